// Start-up environment: the open-file limit and its restoring, the
// interrupt and termination signals, and the file-handle test (run in child
// processes, since they change process-wide state or end the program).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "console/console.h"
#include "console/headless.h"
#include "console/process.h"
#include "shell/shell.h"
#include "tests/support/open_fds.h"

namespace {

// Sets soft and hard open-file limits so that exactly `room` more files can
// be opened.
void LeaveRoomForFiles(int room) {
    // New descriptors take the lowest free numbers below the soft limit, so the room is the limit
    // less the descriptors already open below it. With 0, 1, 2 and 5 open and a room of 24, limit
    // 27 leaves 23 and limit 28 leaves 24, so 28 is chosen.
    std::set<int> open = OpenDescriptors();
    for (rlim_t limit = 1; limit < 4096; limit++) {
        int below = 0;
        for (int fd : open)
            if ((rlim_t)fd < limit) below++;
        if ((int)limit - below == room) {
            // The hard limit drops too, and an unprivileged process can't raise it again, so this
            // belongs in a child process.
            struct rlimit rl = {limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) {
                fprintf(stderr, "setrlimit failed\n");
                _exit(90);
            }
            return;
        }
    }
    // Exit codes 90 and 91 mark a failed setup; they match no code the tests expect.
    _exit(91);
}

rlim_t SoftLimit() {
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    return rl.rlim_cur;
}

// The bell count lives in the child's memory, so it is printed to stderr, the stream EXPECT_EXIT
// matches.
void NoteBells() { fprintf(stderr, "bells=%d\n", HeadlessBellCount()); }

void FailingFileTest(bool raiseFirst) {
    LeaveRoomForFiles(24);
    // These texts must be gone from the final screen: the expected output is anchored at both ends
    // and doesn't contain them.
    PutText("left over from before", 1, 1, 0x07);
    PutText("more", 30, 20, 0x07);
    RegisterExitStep(NoteBells);
    if (raiseFirst) StartupEnvironment();
    CheckFileHandles();
    // Reached if CheckFileHandles returns, in which case both the text and code 5 fail the test.
    fprintf(stderr, "returned\n");
    _exit(5);
}

TEST(FileHandleTestDeathTest, TwentyFourFilesShowTheMessageAndEndWithCodeZero) {
    // The bell line comes first, so the exit steps must run before the screen's text is written
    // out. A count such as {7} stands for that many leading spaces.
    const char* screen =
        "^bells=3\n"
        " {7}SORRY! You need FILES=32 in your CONFIG\\.SYS file to run DIZARUZE!\n"
        " {11}DIZARUZE was only able to successfully open 24 test files\\.\n"
        " {14}PLEASE CONSULT YOUR MANUAL FOR FURTHER INFORMATION\\.\n$";
    EXPECT_EXIT(FailingFileTest(false), testing::ExitedWithCode(0), screen);
    // The raised limit never goes beyond the hard limit, so the test still
    // counts what can really be opened.
    EXPECT_EXIT(FailingFileTest(true), testing::ExitedWithCode(0), screen);
}

void PassingFileTest() {
    LeaveRoomForFiles(25);
    std::set<int> before = OpenDescriptors();
    CheckFileHandles();
    std::set<int> after = OpenDescriptors();
    // The failing case ends with code 0 as well, so this text is what tells a pass from a refusal.
    fprintf(stderr, "returned, %s\n", before == after ? "all closed" : "left files open");
    _exit(0);
}

TEST(FileHandleTestDeathTest, TwentyFiveFilesPassAndAreClosedAgain) {
    EXPECT_EXIT(PassingFileTest(), testing::ExitedWithCode(0), "^returned, all closed\n$");
}

TEST(FileHandleTest, ReturnsWithTheUsualLimitAndLeavesNoFileOpen) {
    // Runs in the test process itself under its own limit, so a descriptor left open would show
    // here and stay open for later tests.
    std::set<int> before = OpenDescriptors();
    HeadlessStart(4);
    CheckFileHandles();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(HeadlessBellCount(), 0);
}

rlim_t FoundSoft = 0;
void NoteRestoredLimit() {
    fprintf(stderr, "restored=%s\n", SoftLimit() == FoundSoft ? "yes" : "no");
}

void RaiseLimit(rlim_t soft, rlim_t hard, bool twice) {
    struct rlimit rl = {soft, hard};
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(90);
    FoundSoft = soft;
    // Registered before StartupEnvironment, yet it expects the old limit, so the limit must be put
    // back before this earlier step runs.
    RegisterExitStep(NoteRestoredLimit);
    StartupEnvironment();
    if (twice) StartupEnvironment();
    fprintf(stderr, "raised=%lu\n", (unsigned long)SoftLimit());
    // EndProgram runs the exit steps; _exit would skip them and the "restored" line would be
    // missing.
    EndProgram(0, false);
}

struct LimitCase {
    rlim_t Soft, Hard, Raised;
    bool Twice;
};

TEST(StartupEnvironmentDeathTest, RaisesTheOpenFileLimitAndRestoresItAtExit) {
    struct rlimit found;
    getrlimit(RLIMIT_NOFILE, &found);
    const rlim_t hard = found.rlim_max == RLIM_INFINITY || found.rlim_max > 4096 ? 4096 : found.rlim_max;
    ASSERT_GE(hard, 300u) << "the tests need a hard limit of at least 300 open files";
    // The soft limit rises to 255 but no higher than the hard limit, so 20/100 gives 100, and a
    // soft limit of 300 is not lowered. In the last case a second call must not take the raised
    // 255 for the limit to restore.
    const LimitCase cases[] = {
        {20, hard, 255, false},
        {20, 100, 100, false},
        {20, 20, 20, false},
        {300, hard, 300, false},
        {20, hard, 255, true},
    };
    for (const LimitCase& c : cases) {
        std::string expected = "^raised=" + std::to_string(c.Raised) + "\nrestored=yes\n$";
        EXPECT_EXIT(RaiseLimit(c.Soft, c.Hard, c.Twice), testing::ExitedWithCode(0), expected)
            << c.Soft << "/" << c.Hard;
    }
}

bool IsIgnored(int sig) {
    // With a null new action, sigaction just reports the current one and changes nothing.
    struct sigaction sa;
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler == SIG_IGN;
}

bool IsDefault(int sig) {
    struct sigaction sa;
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler == SIG_DFL;
}

void NoteRestoredSignals() {
    bool restored = IsDefault(SIGINT) && IsDefault(SIGQUIT) && IsDefault(SIGTSTP) &&
                    IsDefault(SIGTERM) && IsDefault(SIGHUP) && IsDefault(SIGPIPE);
    fprintf(stderr, "signals %s\n", restored ? "restored" : "not restored");
}

void InterruptKeys(bool twice) {
    const int all[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP, SIGPIPE};
    // A child inherits ignored signals from its parent, so all six are set to default first;
    // otherwise the restored state might not be the default that NoteRestoredSignals looks for.
    for (int sig : all) signal(sig, SIG_DFL);
    RegisterExitStep(NoteRestoredSignals);
    StartupEnvironment();
    if (twice) StartupEnvironment();
    // By default each of these three signals would end the process, so printing "alive" proves
    // they were caught or ignored.
    raise(SIGINT);
    raise(SIGQUIT);
    raise(SIGPIPE);
    // A stop would hang the test, so the suspend key is checked, not sent.
    fprintf(stderr, "alive, suspend %s\n", IsIgnored(SIGTSTP) ? "ignored" : "not ignored");
    EndProgram(0, false);
}

TEST(StartupEnvironmentDeathTest, InterruptKeysNeitherEndNorStopTheProgramUntilItEnds) {
    EXPECT_EXIT(InterruptKeys(false), testing::ExitedWithCode(0),
                "^alive, suspend ignored\nsignals restored\n$");
    EXPECT_EXIT(InterruptKeys(true), testing::ExitedWithCode(0),
                "^alive, suspend ignored\nsignals restored\n$");
}

void NoteExitSteps() { fprintf(stderr, "exit steps ran\n"); }

void Terminate(int sig, bool duringWrite) {
    RegisterExitStep(NoteExitSteps);
    StartupEnvironment();
    if (duringWrite) BeginCriticalWrite();
    // Outside a write the signal ends the program here. Inside one, raise returns, "went on" is
    // printed, and EndCriticalWrite ends the program before the next line.
    raise(sig);
    fprintf(stderr, "went on\n");
    if (duringWrite) EndCriticalWrite();
    fprintf(stderr, "after the write\n");
    _exit(0);
}

TEST(StartupEnvironmentDeathTest, TerminationSignalsEndTheProgramSafely) {
    // The code is 128 plus the signal number, 143 for SIGTERM and 129 for SIGHUP. ExitedWithCode
    // also demands a normal exit, so a child killed by the signal itself would fail.
    EXPECT_EXIT(Terminate(SIGTERM, false), testing::ExitedWithCode(128 + SIGTERM), "^exit steps ran\n$");
    EXPECT_EXIT(Terminate(SIGHUP, false), testing::ExitedWithCode(128 + SIGHUP), "^exit steps ran\n$");
    // Inside a record write the end waits for the write to finish.
    EXPECT_EXIT(Terminate(SIGTERM, true), testing::ExitedWithCode(128 + SIGTERM),
                "^went on\nexit steps ran\n$");
    EXPECT_EXIT(Terminate(SIGHUP, true), testing::ExitedWithCode(128 + SIGHUP),
                "^went on\nexit steps ran\n$");
}

}  // namespace

// Start-up environment: a larger open-file limit, interrupt and suspend
// keys that cannot end or stop the program, safe ends on SIGTERM and
// SIGHUP, and the test that 25 files can really be opened.  Each measure
// registers an exit step that puts back what it found.
#include "shell/shell.h"

#include <csignal>
#include <string>
#include <sys/resource.h>

#include "console/console.h"
#include "console/process.h"
#include "engine/recordfile.h"

enum { WantedFiles = 255, TestFiles = 25 };

// What the start-up steps found, kept until their exit steps run.
static bool LimitSaved = false;
static struct rlimit SavedLimit;
static bool SignalsSaved = false;

// SIGXFSZ too: past the file size limit a write then fails and the run-time
// error report ends the program with the terminal put back.
static const int IgnoredSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ};
static const int EndingSignals[] = {SIGTERM, SIGHUP};
enum { IgnoredCount = 5, EndingCount = 2 };
static struct sigaction SavedIgnored[IgnoredCount];
static struct sigaction SavedEnding[EndingCount];

// The soft limit the program runs with: 255 where the hard limit allows,
// at least 32 where it allows that, and never below the limit found.
static rlim_t RaisedLimit(const struct rlimit& found) {
    if (found.rlim_cur == RLIM_INFINITY || found.rlim_cur >= WantedFiles) return found.rlim_cur;
    rlim_t wanted = WantedFiles;
    if (found.rlim_max != RLIM_INFINITY && found.rlim_max < wanted) wanted = found.rlim_max;
    return wanted > found.rlim_cur ? wanted : found.rlim_cur;
}

static void RestoreFileLimit() {
    if (!LimitSaved) return;
    setrlimit(RLIMIT_NOFILE, &SavedLimit);
    LimitSaved = false;
}

static void RaiseFileLimit() {
    if (LimitSaved || getrlimit(RLIMIT_NOFILE, &SavedLimit) != 0) return;
    struct rlimit raised = SavedLimit;
    raised.rlim_cur = RaisedLimit(SavedLimit);
    if (raised.rlim_cur != SavedLimit.rlim_cur) setrlimit(RLIMIT_NOFILE, &raised);
    LimitSaved = true;
    RegisterExitStep(RestoreFileLimit);
}

static void EndOnSignal(int sig) { RequestTermination(sig); }

static void RestoreSignals() {
    if (!SignalsSaved) return;
    for (int i = 0; i < EndingCount; i++) sigaction(EndingSignals[i], &SavedEnding[i], nullptr);
    for (int i = 0; i < IgnoredCount; i++) sigaction(IgnoredSignals[i], &SavedIgnored[i], nullptr);
    SignalsSaved = false;
}

// The interrupt, quit and suspend keys (and a closed pipe, and the file
// size limit) are ignored;
// SIGTERM and SIGHUP end the program through RequestTermination, which
// waits for a record write in progress.
static void SetSignals() {
    if (SignalsSaved) return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < IgnoredCount; i++) sigaction(IgnoredSignals[i], &ignore, &SavedIgnored[i]);

    struct sigaction ending = {};
    ending.sa_handler = EndOnSignal;
    sigemptyset(&ending.sa_mask);
    for (int i = 0; i < EndingCount; i++) sigaddset(&ending.sa_mask, EndingSignals[i]);
    ending.sa_flags = SA_RESTART;
    for (int i = 0; i < EndingCount; i++) sigaction(EndingSignals[i], &ending, &SavedEnding[i]);
    SignalsSaved = true;
    RegisterExitStep(RestoreSignals);
}

void StartupEnvironment() {
    RaiseFileLimit();
    SetSignals();
}

void CheckFileHandles() {
    TextFile files[TestFiles];
    int count = 0;
    bool failed = false;
    while (count < TestFiles && !failed) {
        files[count].Fd = -1;
        OpenTextFile(files[count], "NUL", ModeCreate);
        if (OpenResult == 0)
            count++;
        else
            failed = true;
    }
    int tried = failed ? count + 1 : count;
    for (int i = 0; i < tried; i++)
        if (files[i].Fd >= 0) CloseTextFile(files[i]);
    if (count == TestFiles) return;

    FullWindow();
    ClearWindow();
    GotoXY(8, 12);
    WriteText("\a\a\aSORRY! You need FILES=32 in your CONFIG.SYS file to run DIZARUZE!");
    GotoXY(12, 13);
    WriteText("DIZARUZE was only able to successfully open " + std::to_string(count) + " test files.");
    GotoXY(15, 14);
    WriteText("PLEASE CONSULT YOUR MANUAL FOR FURTHER INFORMATION.");
    EndProgram(0, true);
}

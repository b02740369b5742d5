// Test helpers of the fault walks: a job run in a child process with one
// file operation made to fail, and what the child saw at its end.
//
//     FaultRun clean = RunFaultJob(setup, job, FileOpRead, 0, 0);   // counts only
//     FaultWalk walk = WalkFaults(FileOpWrite, clean.Counts[FileOpWrite], 50, prepare, setup, job,
//                                 [](const FaultRun& r, FileOp op, int err) { return CheckFailureEnd(r, op, err); });
//     EXPECT_TRUE(walk.Failures.empty()) << WalkReport(walk);
//
// WalkFaults makes each point of WalkPoints fail with each errno of
// FaultErrnos, one RunFaultJob each, and collects what check says about
// the runs (r.Returned, r.Outcome, r.Ended, r.EndCode, r.ReportLine,
// r.RuntimeLine, ...).
//
// The child is a fork of the test, so every run starts from the same state
// and an end of the program (which runs the exit steps and then calls the
// end hook) ends only the child.  The child runs setup, arms the fault
// (SetFileFault), runs job and reports through a pipe: whether job
// returned (with its outcome and the descriptors it left open) or the
// program ended (with the code, the engine's report line as the error
// handler saw it, the run-time error line, and whether the exit steps had
// run).  A child that crashes, hangs or ends any other way is a Problem.
// Its stderr goes to a file of its own (test programs run side by side),
// read for the run-time error line and quoted in Problem.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/process.h"
#include "engine/dosfile.h"
#include "engine/recordfile.h"
#include "tests/support/open_fds.h"

// The errors every operation is made to fail with: a full disk, a failing
// device, access refused and a medium that cannot be written.
inline const std::vector<int>& FaultErrnos() {
    static const std::vector<int> errs = {ENOSPC, EIO, EACCES, EROFS};
    return errs;
}

inline const char* FileOpName(int op) {
    static const char* const names[] = {"read", "write", "create", "close"};
    return op >= 0 && op < FileOpKinds ? names[op] : "?";
}

// Which operations of a kind a walk makes fail: all of them when there are
// at most limit, else limit of them spread evenly from the first to the last.
inline std::vector<long> WalkPoints(long count, long limit = 50) {
    std::vector<long> points;
    if (count <= limit) {
        for (long n = 1; n <= count; n++) points.push_back(n);
        return points;
    }
    for (long i = 0; i < limit; i++) {
        long n = 1 + i * (count - 1) / (limit - 1);
        if (points.empty() || points.back() != n) points.push_back(n);
    }
    return points;
}

struct FaultRun {
    std::string Problem;     // empty when the child reported as it should
    bool Fired = false;      // the armed operation did fail
    long Counts[FileOpKinds] = {0, 0, 0, 0};
    // The job returned: its outcome, and descriptors left open by it.
    bool Returned = false;
    int Outcome = -1;
    int FdsLeft = 0;
    // The program ended.
    bool Ended = false;
    int EndCode = -1;
    bool ExitStepsRan = false;
    // The engine's error report: the handler was called with this exit code
    // and row 7 showing ReportLine under the line of row 6.
    bool Reported = false;
    int ReportCode = -1;
    bool ReportRuleShown = false;
    std::string ReportLine;
    // "Runtime error N at ..." on stderr, and whether the console showed it.
    std::string RuntimeLine;
    bool RuntimeOnScreen = false;
    // The screen the child left: 25 rows of 80 characters (a cell holding
    // 0 as a blank), and the same rows cut to their text, one a line.
    std::vector<std::string> Rows;
    std::string Screen;
};

// Whether one row of the screen holds the text.
inline bool ScreenShows(const FaultRun& r, const std::string& text) {
    for (const std::string& row : r.Rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

inline std::ostream& operator<<(std::ostream& os, const FaultRun& r) {
    if (!r.Problem.empty()) return os << "problem: " << r.Problem;
    if (r.Returned) return os << "returned outcome " << r.Outcome << ", " << r.FdsLeft << " descriptors left";
    os << "ended with " << r.EndCode;
    if (r.Reported) os << " after the report [" << r.ReportLine << "] code " << r.ReportCode;
    if (!r.RuntimeLine.empty()) os << " after [" << r.RuntimeLine << "]";
    return os;
}

// ---- the child's side ------------------------------------------------------

struct FaultFacts {
    int Returned, Outcome, FdsLeft;
    int Ended, EndCode, ExitStepsRan;
    int Reported, ReportCode, ReportRuleShown;
    int Fired;
    long Counts[FileOpKinds];
    char ReportLine[100];
    // The cells' characters, row by row, without a terminating zero: a
    // cell may hold 0.
    char Cells[ScreenRows][ScreenCols];
};

inline FaultFacts& ChildFacts() {
    static FaultFacts facts;
    return facts;
}
inline int& ChildPipe() {
    static int fd = -1;
    return fd;
}
inline int& ChildFdsBefore() {
    static int n = 0;
    return n;
}

inline void CopyText(char* to, size_t size, const std::string& from) {
    size_t n = from.size() < size - 1 ? from.size() : size - 1;
    memcpy(to, from.data(), n);
    to[n] = 0;
}

// Row `row` of the screen cut to its text, a cell holding 0 as a blank.
inline std::string TrimmedRow(int row) {
    std::string text = ScreenRowText(row);
    for (char& ch : text)
        if (ch == 0) ch = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Sends the facts and ends the child.
[[noreturn]] inline void ChildSend() {
    FaultFacts& f = ChildFacts();
    f.Fired = FileFaultFired() ? 1 : 0;
    for (int k = 0; k < FileOpKinds; k++) f.Counts[k] = FileOpCount((FileOp)k);
    ClearFileFault();
    for (int row = 1; row <= ScreenRows; row++)
        for (int col = 1; col <= ScreenCols; col++) f.Cells[row - 1][col - 1] = (char)CellChar(col, row);
    const char* p = (const char*)&f;
    size_t left = sizeof f;
    while (left > 0) {
        ssize_t put = write(ChildPipe(), p, left);
        if (put <= 0) _exit(91);
        p += put;
        left -= (size_t)put;
    }
    _exit(0);
}

inline void ChildEndHook(int code) {
    ChildFacts().Ended = 1;
    ChildFacts().EndCode = code;
    ChildSend();
}

inline void ChildExitStep() { ChildFacts().ExitStepsRan = 1; }

// Stands in for the screens' handler: draws the report line, notes what
// it showed and returns with the exit code cleared, as the fatal error
// screen does.
inline void ChildErrorHandler(const EngineFault& fault) {
    DrawEngineReport(fault);
    FaultFacts& f = ChildFacts();
    f.Reported = 1;
    f.ReportCode = ExitCode;
    f.ReportRuleShown = ScreenRowText(6) == std::string(80, (char)0xCD);
    CopyText(f.ReportLine, sizeof f.ReportLine, TrimmedRow(7));
    ExitCode = 0;
}

// ---- the parent's side -----------------------------------------------------

inline std::string FaultReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs setup and then job in a child with the n-th operation of kind op
// failing with err (n = 0: nothing fails, the operations are only counted).
// job returns its outcome.  The child's stderr goes to a temporary file,
// removed again.
inline FaultRun RunFaultJob(const std::function<void()>& setup, const std::function<int()>& job, FileOp op,
                            long n, int err) {
    FaultRun r;
    char errName[] = "/tmp/vorn-fault-XXXXXX";
    int errFd = mkstemp(errName);
    if (errFd < 0) {
        r.Problem = "no file for the child's stderr";
        return r;
    }
    std::string errFile = errName;
    int fds[2];
    if (pipe(fds) != 0) {
        close(errFd);
        unlink(errName);
        r.Problem = "no pipe";
        return r;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        r.Problem = "no fork";
        close(fds[0]);
        close(fds[1]);
        close(errFd);
        unlink(errName);
        return r;
    }
    if (pid == 0) {
        close(fds[0]);
        ChildPipe() = fds[1];
        dup2(errFd, 2);
        close(errFd);
        // A job that hangs is ended by the alarm: a Problem, not a test
        // that never ends.
        alarm(30);
        memset(&ChildFacts(), 0, sizeof(FaultFacts));
        setup();
        ErrorHandler = ChildErrorHandler;
        InErrorReport = false;
        ExitCode = 0;
        RegisterExitStep(ChildExitStep);
        SetEndHook(ChildEndHook);
        ChildFdsBefore() = OpenDescriptorCount();
        SetFileFault(op, n, err);
        int outcome = -1;
        try {
            outcome = job();
        } catch (HeadlessOutOfKeys&) {
            ClearFileFault();
            fprintf(stderr, "the job waited for a key the script did not have\n");
            _exit(92);
        }
        FaultFacts& f = ChildFacts();
        f.Returned = 1;
        f.Outcome = outcome;
        f.FdsLeft = OpenDescriptorCount() - ChildFdsBefore();
        ChildSend();
    }
    close(fds[1]);
    close(errFd);
    FaultFacts f;
    memset(&f, 0, sizeof f);
    size_t got = 0;
    char* p = (char*)&f;
    for (;;) {
        ssize_t k = read(fds[0], p + got, sizeof f - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += (size_t)k;
        if (got == sizeof f) break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string diag = FaultReadFile(errFile);
    unlink(errName);
    // The run-time error line is looked for in all of stderr; Problem
    // quotes its start.
    size_t at = diag.find("Runtime error ");
    if (at != std::string::npos) r.RuntimeLine = diag.substr(at, diag.find('\n', at) - at);
    if (diag.size() > 3000) diag = diag.substr(0, 3000) + " ...";
    if (WIFSIGNALED(status)) {
        r.Problem = "killed by signal " + std::to_string(WTERMSIG(status)) + "; stderr: " + diag;
        return r;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof f) {
        r.Problem = "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                    " without reporting; stderr: " + diag;
        return r;
    }
    r.Fired = f.Fired != 0;
    for (int k = 0; k < FileOpKinds; k++) r.Counts[k] = f.Counts[k];
    r.Returned = f.Returned != 0;
    r.Outcome = f.Outcome;
    r.FdsLeft = f.FdsLeft;
    r.Ended = f.Ended != 0;
    r.EndCode = f.EndCode;
    r.ExitStepsRan = f.ExitStepsRan != 0;
    r.Reported = f.Reported != 0;
    r.ReportCode = f.ReportCode;
    r.ReportRuleShown = f.ReportRuleShown != 0;
    f.ReportLine[sizeof f.ReportLine - 1] = 0;
    r.ReportLine = f.ReportLine;
    // A line longer than a row goes on on the next one, so the message is
    // looked for in the rows run together.
    std::string joined;
    for (int row = 0; row < ScreenRows; row++) {
        std::string cells(f.Cells[row], ScreenCols);
        for (char& ch : cells)
            if (ch == 0) ch = ' ';
        joined += cells;
        r.Rows.push_back(cells);
        size_t end = cells.find_last_not_of(' ');
        r.Screen += (end == std::string::npos ? std::string() : cells.substr(0, end + 1)) + "\n";
    }
    r.RuntimeOnScreen = !r.RuntimeLine.empty() && joined.find(r.RuntimeLine) != std::string::npos;
    return r;
}

// ---- what the system gives for a failure -------------------------------------

// The exit codes of the engine's report for a failed operation: a record
// that could not be read (100) or written (101), a close that failed
// (101), a create that failed (the header write then finds no file, 103;
// an index that cannot be made for lack of access, 5).
inline std::vector<int> EngineCodesFor(FileOp op, int err) {
    switch (op) {
    case FileOpRead: return {100};
    case FileOpWrite: return {101};
    case FileOpClose: return {101};
    case FileOpCreate: return err == EACCES ? std::vector<int>{103, 5} : std::vector<int>{103};
    default: return {};
    }
}

// The code of the run-time error for a failed operation on a checked file:
// 100 for a read, 150 for a write or close on a write-protected medium and
// 101 for any other, and the platform's number for a create.
inline int RuntimeCodeFor(FileOp op, int err) {
    if (op == FileOpRead) return 100;
    if (op == FileOpCreate) return DosError(err);
    return err == EROFS ? 150 : 101;
}

// Checks that an end of the program is a report the system gives for this
// failure: the engine's report with its code (handler and exit agreeing,
// the line "ERROR in <file> at Record #<n>" under the rule of row 6), or a
// run-time error "Runtime error N at ..." with N as exit code, shown on
// the console; and that the exit steps ran before the end.  Returns the
// failure text, or empty.
inline std::string CheckFailureEnd(const FaultRun& r, FileOp op, int err) {
    if (!r.Ended) return "the program did not end";
    if (!r.ExitStepsRan) return "the exit steps did not run before the end";
    if (r.Reported) {
        std::vector<int> codes = EngineCodesFor(op, err);
        bool known = false;
        for (int c : codes) known = known || c == r.EndCode;
        if (!known) return "engine report with exit code " + std::to_string(r.EndCode);
        if (r.ReportCode != r.EndCode) return "the error handler saw " + std::to_string(r.ReportCode);
        if (!r.ReportRuleShown) return "no rule on row 6 above the report";
        if (r.ReportLine.rfind("ERROR in ", 0) != 0 || r.ReportLine.find(" at Record #") == std::string::npos)
            return "report line [" + r.ReportLine + "]";
        if (!r.RuntimeLine.empty()) return "a run-time error after the engine's report";
        return std::string();
    }
    if (!r.RuntimeLine.empty()) {
        int code = RuntimeCodeFor(op, err);
        std::string head = "Runtime error " + std::to_string(code) + " at ";
        if (r.RuntimeLine.rfind(head, 0) != 0 || r.RuntimeLine.back() != '.')
            return "[" + r.RuntimeLine + "] where " + head + "... was due";
        if (r.EndCode != code) return "run-time error ended with " + std::to_string(r.EndCode);
        if (!r.RuntimeOnScreen) return "the run-time error is not on the console";
        return std::string();
    }
    return "the program ended with " + std::to_string(r.EndCode) + " without a report";
}

// ---- walks -----------------------------------------------------------------

// What a walk checks after each run: empty when the run was right, else
// what was wrong.
typedef std::function<std::string(const FaultRun& r, FileOp op, int err)> FaultCheck;

struct FaultWalk {
    long Points = 0;                    // operations of the kind made to fail
    long Runs = 0;
    std::vector<std::string> Failures;  // each naming its operation and errno
};

// Makes each point of WalkPoints(count, limit) of kind op fail with each
// errno of FaultErrnos.  Before each run prepare lays the files out anew
// (in the test process); the job runs in a child (RunFaultJob); check
// judges what the run did.  A fault that did not fire is a failure too:
// the run did other operations than the one that counted them.
inline FaultWalk WalkFaults(FileOp op, long count, long limit, const std::function<void()>& prepare,
                            const std::function<void()>& setup, const std::function<int()>& job,
                            const FaultCheck& check) {
    FaultWalk walk;
    std::vector<long> points = WalkPoints(count, limit);
    walk.Points = (long)points.size();
    for (long n : points) {
        for (int err : FaultErrnos()) {
            prepare();
            FaultRun r = RunFaultJob(setup, job, op, n, err);
            walk.Runs++;
            std::string why = !r.Problem.empty() ? r.Problem : !r.Fired ? "the fault did not fire" : check(r, op, err);
            if (why.empty()) continue;
            std::ostringstream line;
            line << FileOpName(op) << " " << n << " of " << count << " failing with " << strerror(err) << ": "
                 << why << " (" << r << ")";
            walk.Failures.push_back(line.str());
        }
    }
    return walk;
}

// The first failures of a walk, one a line, and how many there were.
inline std::string WalkReport(const FaultWalk& walk) {
    std::string text = std::to_string(walk.Failures.size()) + " of " + std::to_string(walk.Runs) + " runs failed";
    for (size_t i = 0; i < walk.Failures.size() && i < 12; i++) text += "\n  " + walk.Failures[i];
    return text;
}

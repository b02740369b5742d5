// Process: exit code, exit steps and the ends of the program (see process.h).
#include "console/process.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "console/console.h"
#include "console/cp437.h"

int ExitCode = 0;

enum { MaxExitSteps = 16 };
static ExitStep ExitSteps[MaxExitSteps];
static int ExitStepCount = 0;
static volatile sig_atomic_t Ending = 0;
static volatile sig_atomic_t CriticalDepth = 0;
static volatile sig_atomic_t PendingSignal = 0;
static volatile sig_atomic_t Held = 0;
static EndHook TestEndHook = nullptr;
static RunTimeForm StderrForm = nullptr;

void RegisterExitStep(ExitStep step) {
    // A step is run once however often it was registered (a process that
    // runs several jobs registers the steps of each).
    for (int i = 0; i < ExitStepCount; i++)
        if (ExitSteps[i] == step) return;
    if (ExitStepCount < MaxExitSteps) ExitSteps[ExitStepCount++] = step;
}

void SetEndHook(EndHook hook) { TestEndHook = hook; }

static void RunExitSteps() {
    while (ExitStepCount > 0) {
        ExitStep step = ExitSteps[--ExitStepCount];
        step();
    }
}

// The screen's rows that hold anything but blanks, as UTF-8, one a line.
static void RepeatScreenOnStderr() {
    std::string out;
    for (int row = 1; row <= ScreenRows; row++) {
        std::string text = ScreenRowText(row);
        for (char& ch : text)
            if (ch == 0 || ch == 7) ch = ' ';
        size_t end = text.find_last_not_of(' ');
        if (end == std::string::npos) continue;
        out += Cp437ToUtf8(text.substr(0, end + 1));
        out += '\n';
    }
    fputs(out.c_str(), stderr);
}

// The last writes on stderr, after the exit steps gave back the signal
// dispositions found at the start: past a file size limit they fail instead
// of ending the program with SIGXFSZ, so that the exit code stays the one of
// the end.
static void IgnoreFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

void EndProgram(int code, bool showScreen) {
    if (Ending) _exit(code);
    Ending = 1;
    RunExitSteps();
    IgnoreFileSizeLimit();
    if (showScreen) RepeatScreenOnStderr();
    fflush(stdout);
    fflush(stderr);
    if (TestEndHook) {
        Ending = 0;
        TestEndHook(code);
    }
    _exit(code);
}

void SetRunTimeForm(RunTimeForm form) { StderrForm = form; }

// The operations the engine and the jobs name before a file.
static const char* const PlaceOperations[] = {"write to ",  "read of ",  "reset of ",  "close of ",
                                              "seek in ",   "size of ",  "rename of ", "create of ", "flush of "};

void SplitRunTimePlace(const std::string& place, std::string& operation, std::string& name) {
    for (const char* op : PlaceOperations) {
        size_t n = std::strlen(op);
        if (place.compare(0, n, op) == 0) {
            operation = place.substr(0, n - 1);
            name = place.substr(n);
            return;
        }
    }
    operation.clear();
    name = place;
}

void RunTimeError(int code, const std::string& place) {
    std::string message = "Runtime error " + std::to_string(code) + " at " + place + ".";
    WriteLine();
    WriteLine(message);
    if (!Ending) {
        // Made before the exit steps, which may remove the file named.
        std::string line = StderrForm ? StderrForm(code, place) : message;
        Ending = 1;
        RunExitSteps();
        IgnoreFileSizeLimit();
        fprintf(stderr, "%s\n", line.c_str());
        fflush(stderr);
        if (TestEndHook) {
            Ending = 0;
            TestEndHook(code);
        }
    }
    _exit(code);
}

void BeginCriticalWrite() { CriticalDepth = CriticalDepth + 1; }

void EndCriticalWrite() {
    CriticalDepth = CriticalDepth - 1;
    if (CriticalDepth == 0 && PendingSignal && !Held) EndProgram(128 + PendingSignal, false);
}

void RequestTermination(int signal) {
    if (CriticalDepth > 0 || Held)
        PendingSignal = signal;
    else
        EndProgram(128 + signal, false);
}

void HoldTermination(bool hold) {
    Held = hold ? 1 : 0;
    if (!hold && PendingSignal && !Ending && CriticalDepth == 0) EndProgram(128 + PendingSignal, false);
}

bool TerminationPending() { return PendingSignal != 0; }

void EndIfTerminationPending() {
    if (PendingSignal && !Ending) EndProgram(128 + PendingSignal, false);
}

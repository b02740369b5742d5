// The command line's console backend and its progress line (see cli.h).
//
// Whatever still goes into the console's cells is never shown and never
// read back.  A command's job reports its progress to the command's port,
// which keeps the figures and calls TickProgress; a few times a second that
// becomes one redraw of the progress line on stderr, when stderr is a
// terminal.
#include <cstdio>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/console.h"
#include "console/process.h"
#include "shell/cli.h"

enum { RedrawMs = 200, BarWidth = 24 };

static ProgressProc Progress = nullptr;
static bool OnTerminal = false;
static bool LineShown = false;
static double Started = 0;
static double LastDraw = 0;
static double PhaseStarted = 0;
static std::string LastPhase;

static double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

double ElapsedSeconds() { return Now() - Started; }

static int TerminalWidth() {
    struct winsize ws;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
    return 80;
}

static std::string Amount(int64_t n, bool bytes) {
    char buf[32];
    if (!bytes) return std::to_string(n);
    if (n >= 1 << 20)
        snprintf(buf, sizeof buf, "%.1f MB", (double)n / (1 << 20));
    else
        snprintf(buf, sizeof buf, "%.0f kB", (double)n / 1024);
    return buf;
}

static void DrawProgress() {
    ProgressState s{"", 0, 0, false, std::string()};
    Progress(s);
    if (s.Phase != LastPhase) {
        LastPhase = s.Phase;
        PhaseStarted = Now();
    }
    std::string line = s.Phase;
    if (s.Total > 0) {
        int64_t done = s.Done < s.Total ? s.Done : s.Total;
        int filled = (int)(done * BarWidth / s.Total);
        line += " [" + std::string((size_t)filled, '#') + std::string((size_t)(BarWidth - filled), '.') + "] ";
        line += std::to_string((int)(done * 100 / s.Total)) + "%  " + Amount(done, s.Bytes) + " of " +
                Amount(s.Total, s.Bytes);
    } else if (s.Done > 0) {
        line += "  " + Amount(s.Done, s.Bytes) + (s.Bytes ? "" : " records");
    }
    double seconds = Now() - PhaseStarted;
    if (s.Done > 0 && seconds > 0.5)
        line += "  " + Amount((int64_t)((double)s.Done / seconds), s.Bytes) + (s.Bytes ? "/s" : " records/s");
    if (!s.Counts.empty()) line += "  " + s.Counts;
    size_t width = (size_t)TerminalWidth() - 1;
    if (line.size() > width) line.resize(width);
    fprintf(stderr, "\r%s\033[K", line.c_str());
    fflush(stderr);
    LineShown = true;
}

void SetProgress(ProgressProc proc) {
    Progress = proc;
    LastDraw = 0;
}

void ClearProgress() {
    if (!LineShown) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    LineShown = false;
}

void TickProgress() {
    if (!OnTerminal || Progress == nullptr) return;
    double now = Now();
    if (now - LastDraw < (double)RedrawMs / 1000.0) return;
    LastDraw = now;
    DrawProgress();
}

class CliConsole : public ConsoleBackend {
public:
    void Present(bool force) override {
        if (!force) TickProgress();
    }
    // Nothing of a command waits for a key: a wait would be a dialogue
    // the command line does not have.
    int ReadKeyByte() override {
        CliMessage("internal error: a dialogue waited for a key");
        EndProgram(ExitError, false);
    }
    bool KeyWaiting() override { return false; }
    void Sound(int) override {}
    void NoSound() override {}
    void Delay(int) override {}
    void Bell() override {}
    int AdapterClass() override { return 4; }
    void Shutdown() override { ClearProgress(); }
};

static CliConsole Console;

void InstallCliConsole() {
    OnTerminal = isatty(STDERR_FILENO) == 1;
    Started = Now();
    SetConsoleBackend(&Console);
    FullWindow();
    ClearWindow();
}

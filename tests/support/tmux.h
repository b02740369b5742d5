// tmux sessions for the end-to-end tests: a command runs in a detached
// terminal of a given size on a private tmux server; tests send keys, read
// the screen as text (or with its attributes) and read the exit code.
//
// Each TmuxSession owns a scratch folder (tmux configuration, the
// command's working directory, its stderr and exit code) and its server;
// both go when the session is destroyed.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs a program with arguments (no shell); its stdout goes to *out when
// given.  Returns the exit status, or -1 when it could not run.
inline int TmuxRunTool(const std::vector<std::string>& args, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 2);
        }
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool TmuxInstalled() {
    static int installed = -1;
    if (installed < 0) installed = TmuxRunTool({"tmux", "-V"}) == 0 ? 1 : 0;
    return installed == 1;
}

// The program under test: $VORN_BINARY_DIR/f-vorn (ctest sets the
// variable), else the f-vorn built beside the test program.
inline std::string VornBinary() {
    const char* dir = getenv("VORN_BINARY_DIR");
    if (dir && *dir) return std::string(dir) + "/f-vorn";
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::current_path() : self.parent_path()).string() + "/f-vorn";
}

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// UTF-8 text to code points (invalid bytes become U+FFFD).
inline std::u32string DecodeUtf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out += U'\uFFFD';
            i++;
            continue;
        }
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len; k++) cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

inline std::string EncodeUtf8(const std::u32string& s) {
    std::string out;
    for (char32_t cp : s) {
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The screen as rows of code points, each padded with blanks to the width.
typedef std::vector<std::u32string> TmuxScreen;

struct TmuxSession {
    std::string Socket;
    std::string Dir;      // scratch folder
    std::string WorkDir;  // the command's working directory (Dir/work)
    int Cols = 80, Rows = 25;
    bool Started = false;
    // Set before TmuxStart: the command and its wrapper ignore SIGHUP, so
    // that a hang-up (TmuxHangUp) shows what the program itself does when
    // its terminal is gone, and the exit code is still recorded.
    bool IgnoreHangup = false;
    // Set before TmuxStart: the pane stays open after the command ended, so
    // that the terminal's state afterwards can be read (TmuxPaneState).
    bool KeepPane = false;

    TmuxSession() = default;
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;
    ~TmuxSession();
};

inline std::vector<std::string> TmuxArgs(const TmuxSession& s, std::vector<std::string> rest) {
    std::vector<std::string> args = {"tmux", "-u", "-L", s.Socket, "-f", s.Dir + "/tmux.conf"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// Kills what the session's command left running after its terminal went
// (processes whose working directory is the session's own folder).
inline void TmuxKillLeftovers(const TmuxSession& s) {
    if (s.WorkDir.empty()) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        std::filesystem::path cwd = std::filesystem::read_symlink(entry.path() / "cwd", linkError);
        if (!linkError && cwd == std::filesystem::path(s.WorkDir)) kill((pid_t)atoi(name.c_str()), SIGKILL);
    }
}

inline void TmuxStop(TmuxSession& s) {
    if (!s.Socket.empty()) TmuxRunTool(TmuxArgs(s, {"kill-server"}));
    TmuxKillLeftovers(s);
    if (!s.Dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(s.Dir, ec);
    }
    s.Socket.clear();
    s.Dir.clear();
    s.Started = false;
}

inline TmuxSession::~TmuxSession() { TmuxStop(*this); }

// Starts the shell command in a terminal of cols x rows whose type is
// term; env is put before the command (for example "LC_ALL=C.UTF-8").
// The command's stderr goes to a file (TmuxStderr) and its exit code to
// another (TmuxExitCode).  The pane closes when the command ends.
inline bool TmuxStart(TmuxSession& s, const std::string& command, int cols = 80, int rows = 25,
                      const std::string& env = "LC_ALL=C.UTF-8", const std::string& term = "tmux-256color") {
    char tmpl[] = "/tmp/vorn-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    s.Dir = tmpl;
    s.WorkDir = s.Dir + "/work";
    s.Socket = "vorn-e2e-" + std::to_string(getpid()) + "-" + s.Dir.substr(s.Dir.size() - 6);
    s.Cols = cols;
    s.Rows = rows;
    std::filesystem::create_directory(s.WorkDir);
    {
        std::ofstream conf(s.Dir + "/tmux.conf");
        conf << "set -g status off\n"
             << "set -g escape-time 0\n"
             << "set -g history-limit 0\n"
             << "set -g default-terminal " << term << "\n";
    }
    // The terminal's modes are recorded before and after the command
    // (TmuxTtyModes).
    std::string dir = ShellQuote(s.Dir);
    std::string inner = std::string(s.IgnoreHangup ? "trap '' HUP; " : "") + "cd " + ShellQuote(s.WorkDir) +
                        " && stty -g >" + dir + "/tty.before; env TERM=" + term + " " + env + " " + command +
                        " 2>" + dir + "/stderr; code=$?; stty -g >" + dir + "/tty.after 2>/dev/null; echo $code >" +
                        dir + "/code.part && mv " + dir + "/code.part " + dir + "/code" +
                        (s.KeepPane ? "; exec sleep 600" : "");
    int rc = TmuxRunTool(TmuxArgs(s, {"new-session", "-d", "-s", "e2e", "-x", std::to_string(cols), "-y",
                                      std::to_string(rows), "sh -c " + ShellQuote(inner)}));
    s.Started = rc == 0;
    return s.Started;
}

// Sends tmux key names ("Escape", "F1", "M-a", "x"...), one key each.
inline void TmuxSendKeys(const TmuxSession& s, const std::vector<std::string>& keys) {
    std::vector<std::string> rest = {"send-keys", "-t", "e2e"};
    rest.insert(rest.end(), keys.begin(), keys.end());
    TmuxRunTool(TmuxArgs(s, rest));
}

// Sends text literally.
inline void TmuxSendText(const TmuxSession& s, const std::string& text) {
    TmuxRunTool(TmuxArgs(s, {"send-keys", "-t", "e2e", "-l", text}));
}

// Closes the terminal under the command (the whole tmux server goes).
inline void TmuxHangUp(TmuxSession& s) {
    TmuxRunTool(TmuxArgs(s, {"kill-server"}));
    s.Started = false;
}

inline bool TmuxResize(const TmuxSession& s, int cols, int rows) {
    return TmuxRunTool(TmuxArgs(s, {"resize-window", "-t", "e2e", "-x", std::to_string(cols), "-y",
                                    std::to_string(rows)})) == 0;
}

// The pane's text; with attributes, the raw capture with its escape
// sequences, one line a row.  Empty when the pane is gone.
inline std::string TmuxCaptureRaw(const TmuxSession& s, bool attributes) {
    std::vector<std::string> rest = {"capture-pane", "-p", "-N", "-t", "e2e"};
    if (attributes) rest.push_back("-e");
    std::string out;
    if (TmuxRunTool(TmuxArgs(s, rest), &out) != 0) return std::string();
    return out;
}

inline TmuxScreen TmuxCapture(const TmuxSession& s) {
    TmuxScreen screen;
    std::string raw = TmuxCaptureRaw(s, false);
    size_t start = 0;
    while (start < raw.size() && (int)screen.size() < s.Rows) {
        size_t end = raw.find('\n', start);
        if (end == std::string::npos) end = raw.size();
        std::u32string row = DecodeUtf8(raw.substr(start, end - start));
        if ((int)row.size() < s.Cols) row.append((size_t)(s.Cols - (int)row.size()), U' ');
        screen.push_back(row);
        start = end + 1;
    }
    return screen;
}

// Row r (1-based) of a captured screen as UTF-8, or "" when absent.
inline std::string ScreenRow(const TmuxScreen& screen, int row) {
    if (row < 1 || row > (int)screen.size()) return std::string();
    return EncodeUtf8(screen[(size_t)row - 1]);
}

// The UTF-8 text of length n from (col, row), 1-based.
inline std::string ScreenText(const TmuxScreen& screen, int col, int row, int n) {
    if (row < 1 || row > (int)screen.size() || col < 1) return std::string();
    const std::u32string& r = screen[(size_t)row - 1];
    if ((size_t)col - 1 >= r.size()) return std::string();
    return EncodeUtf8(r.substr((size_t)col - 1, (size_t)n));
}

// The main menu's prompt on row 25, and whether the screen shows it.
const char* const MenuPrompt = "Select :  G)EDCOM to FAMILY VORN PLUS,  F)AMILY VORN PLUS to GEDCOM,  Q)uit? ";

inline bool MenuShown(const TmuxScreen& screen) {
    return ScreenText(screen, 1, 25, (int)std::string(MenuPrompt).size()) == MenuPrompt;
}

inline bool ScreenContains(const TmuxScreen& screen, const std::string& text) {
    for (int r = 1; r <= (int)screen.size(); r++)
        if (ScreenRow(screen, r).find(text) != std::string::npos) return true;
    return false;
}

// Polls the screen until pred holds or timeoutMs passes; the last capture
// goes to *last when given.
inline bool TmuxWaitFor(const TmuxSession& s, const std::function<bool(const TmuxScreen&)>& pred,
                        int timeoutMs = 5000, TmuxScreen* last = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        TmuxScreen screen = TmuxCapture(s);
        bool ok = pred(screen);
        if (last) *last = screen;
        if (ok) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline bool TmuxWaitForText(const TmuxSession& s, const std::string& text, int timeoutMs = 5000,
                            TmuxScreen* last = nullptr) {
    return TmuxWaitFor(s, [&](const TmuxScreen& screen) { return ScreenContains(screen, text); }, timeoutMs,
                       last);
}

// Watches the screen for quietMs and reports whether it stayed equal to
// expected all that time (for keys that must change nothing).
inline bool TmuxStaysSame(const TmuxSession& s, const TmuxScreen& expected, int quietMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (TmuxCapture(s) != expected) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return TmuxCapture(s) == expected;
}

// The command's exit code once it has ended, or -1 after timeoutMs.
inline int TmuxExitCode(const TmuxSession& s, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string text = ReadWholeFile(s.Dir + "/code");
        if (!text.empty()) return atoi(text.c_str());
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline std::string TmuxStderr(const TmuxSession& s) { return ReadWholeFile(s.Dir + "/stderr"); }

// The terminal modes (stty -g) before the command started and after it ended.
inline void TmuxTtyModes(const TmuxSession& s, std::string& before, std::string& after) {
    before = ReadWholeFile(s.Dir + "/tty.before");
    after = ReadWholeFile(s.Dir + "/tty.after");
}

// tmux's view of the pane (a format such as "#{alternate_on}"), or "" when
// the pane is gone.
inline std::string TmuxPaneState(const TmuxSession& s, const std::string& format) {
    std::string out;
    if (TmuxRunTool(TmuxArgs(s, {"display-message", "-p", "-t", "e2e", format}), &out) != 0) return std::string();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The pid of the running program (the process whose executable is exe and
// whose working directory is the session's), or -1.
inline int TmuxProgramPid(const TmuxSession& s, const std::string& exe) {
    std::error_code ec;
    std::filesystem::path want = std::filesystem::weakly_canonical(exe, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e1, e2;
        std::filesystem::path cwd = std::filesystem::read_symlink(entry.path() / "cwd", e1);
        std::filesystem::path self = std::filesystem::read_symlink(entry.path() / "exe", e2);
        if (!e1 && !e2 && cwd == std::filesystem::path(s.WorkDir) && self == want) return atoi(name.c_str());
    }
    return -1;
}

// One cell of the screen with its attributes as the terminal received
// them.  Colours are palette numbers (0-7 normal, 8-15 bright, up to 255),
// -1 for the terminal's default.
struct TmuxCell {
    char32_t Ch = U' ';
    int Fg = -1, Bg = -1;
    bool Bold = false, Underline = false, Blink = false, Reverse = false;
};
typedef std::vector<std::vector<TmuxCell>> TmuxCells;

// Applies the parameters of one SGR sequence to the current attributes.
inline void ApplySgr(const std::string& params, TmuxCell& a) {
    std::vector<int> p;
    std::string cur;
    for (char c : params + ";") {
        if (c == ';' || c == ':') {
            p.push_back(cur.empty() ? 0 : atoi(cur.c_str()));
            cur.clear();
        } else {
            cur += c;
        }
    }
    for (size_t i = 0; i < p.size(); i++) {
        int v = p[i];
        if (v == 0) {
            TmuxCell blank;
            blank.Ch = a.Ch;
            a = blank;
        } else if (v == 1) a.Bold = true;
        else if (v == 4) a.Underline = true;
        else if (v == 5) a.Blink = true;
        else if (v == 7) a.Reverse = true;
        else if (v == 22) a.Bold = false;
        else if (v == 24) a.Underline = false;
        else if (v == 25) a.Blink = false;
        else if (v == 27) a.Reverse = false;
        else if (v >= 30 && v <= 37) a.Fg = v - 30;
        else if (v == 39) a.Fg = -1;
        else if (v >= 40 && v <= 47) a.Bg = v - 40;
        else if (v == 49) a.Bg = -1;
        else if (v >= 90 && v <= 97) a.Fg = v - 90 + 8;
        else if (v >= 100 && v <= 107) a.Bg = v - 100 + 8;
        else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (v == 38 ? a.Fg : a.Bg) = p[i + 2];
            i += 2;
        } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            i += 4;  // direct colour: not used by the program
        }
    }
}

// The pane's cells with attributes (capture-pane -e), padded to the size.
inline TmuxCells TmuxCaptureCells(const TmuxSession& s) {
    std::u32string raw = DecodeUtf8(TmuxCaptureRaw(s, true));
    TmuxCells cells;
    std::vector<TmuxCell> row;
    TmuxCell attr;
    auto endRow = [&]() {
        row.resize((size_t)s.Cols);
        cells.push_back(row);
        row.clear();
    };
    for (size_t i = 0; i < raw.size() && (int)cells.size() < s.Rows; i++) {
        char32_t c = raw[i];
        if (c == U'\n') {
            endRow();
        } else if (c == 0x1B && i + 1 < raw.size() && raw[i + 1] == U'[') {
            size_t j = i + 2;
            std::string params;
            while (j < raw.size() && ((raw[j] >= U'0' && raw[j] <= U'9') || raw[j] == U';' || raw[j] == U':'))
                params += (char)raw[j++];
            if (j < raw.size() && raw[j] == U'm') ApplySgr(params, attr);
            i = j;
        } else if (c == 0x1B && i + 1 < raw.size() && raw[i + 1] == U']') {
            // Operating system command: skipped up to BEL or ST.
            size_t j = i + 2;
            while (j < raw.size() && raw[j] != 7 && !(raw[j] == 0x1B && j + 1 < raw.size() && raw[j + 1] == U'\\'))
                j++;
            i = j < raw.size() && raw[j] == 0x1B ? j + 1 : j;
        } else {
            TmuxCell cell = attr;
            cell.Ch = c;
            row.push_back(cell);
        }
    }
    if (!row.empty()) endRow();
    return cells;
}

// Command line: dispatch, help texts, paths, start-up, the work files made
// by a command and the ends of the program (see cli.h).
#include "shell/cli.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include "console/console.h"
#include "console/fieldedit.h"
#include "console/process.h"
#include "engine/dosfile.h"
#include "engine/recordfile.h"
#include "import/import.h"
#include "shell/shell.h"

// Turns argv into one run of a command and gives the commands their shared services.
// RunCommandLine looks the first argument up in a table and passes the rest to that command, which
// has ParseCommand sort them and works with paths in Linux and DOS form. CliStartup installs the
// console, the error reports, the exit step RemoveWork and the Ctrl-C handler, so it has to run
// before a command makes work files. MakeWorkDir and WatchFile note paths in fixed slots, and
// RemoveWork deletes what is still noted there when the program ends. The handler and
// SetInterruptMode share two signal-safe variables that decide when Ctrl-C takes effect.
static const char* const ProgramName = "f-vorn";
// VORN_VERSION comes from the project() line of CMakeLists.txt.
static const char* const VersionText = "f-vorn " VORN_VERSION;

// Limit for the whole DOS name: "C:", the directories, the separators and the file name together.
enum { EngineNameLength = 66 };

static const char* const ProgramHelp =
    "Usage: f-vorn                    the full-screen program\n"
    "       f-vorn COMMAND ARGS...    one job without the screens\n"
    "\n"
    "Commands:\n"
    "  export DATADIR FILE.GED   write the data set of DATADIR as a GEDCOM file\n"
    "  import FILE.GED DATADIR   add a GEDCOM file to the data set of DATADIR\n"
    "  answers FILE.GED          list the questions an import of FILE.GED asks\n"
    "  check DATADIR             report on the integrity of a data set\n"
    "  reindex DATADIR           write the seven index files anew from the data files\n"
    "\n"
    "f-vorn COMMAND --help tells more about a command.  --version shows the version.\n"
    "Exit codes: 0 done, 1 error, 2 wrong usage, 130 stopped by Ctrl-C, and the\n"
    "engine's error number when a data or index file fails.\n";

// Run receives the arguments after the command's name, and what it returns becomes the result of
// RunCommandLine.
struct CommandEntry {
    const char* Name;
    int (*Run)(const std::vector<std::string>& args);
};

static const CommandEntry Commands[] = {
    {"export", ExportCommand}, {"import", ImportCommand}, {"answers", AnswersCommand},
    {"check", CheckCommand},   {"reindex", ReindexCommand},
};

// ---- messages --------------------------------------------------------------

void CliMessage(const std::string& text) {
    // The progress line has no newline at its end, so without this the message would start in the
    // middle of it.
    ClearProgress();
    fprintf(stderr, "%s: %s\n", ProgramName, text.c_str());
    fflush(stderr);
}

int CliFail(const std::string& text) {
    CliMessage(text);
    return ExitError;
}

int CliUsage(const std::string& command, const std::string& text) {
    CliMessage(text);
    // The inserted command brings its own space: "export" gives 'f-vorn export --help', while the
    // empty name used by RunCommandLine gives 'f-vorn --help'.
    fprintf(stderr, "Try '%s %s--help' for more information.\n", ProgramName,
            command.empty() ? "" : (command + " ").c_str());
    return ExitUsage;
}

// ---- arguments -------------------------------------------------------------

static bool Listed(const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& s : list)
        if (s == name) return true;
    return false;
}

// Works from left to right and stops at the first fault or --help, so "--bad --help" is a usage
// error and "--help --bad" prints the help. Results are appended to out, which the caller must
// pass in empty; after a result other than -1 it may be partly filled.
int ParseCommand(const CommandSyntax& syntax, const std::vector<std::string>& args, CliArgs& out) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        // A lone "-" counts as positional, which lets export take it as standard output. An empty
        // string also goes this way and is refused by the last check below.
        if (optionsEnded || a == "-" || a.size() < 2 || a[0] != '-') {
            out.Positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            fputs(syntax.Help, stdout);
            return ExitOk;
        }
        std::string name = a, value;
        size_t eq = a.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        // A flag written with a value, such as "--force=1", fails this test, is not found among
        // the valued options either, and so is reported as unknown. A repeated flag is stored
        // once.
        if (Listed(syntax.Flags, name) && !inlineValue) {
            if (!HasFlag(out, name)) out.Flags.push_back(name);
        } else if (Listed(syntax.Valued, name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) return CliUsage(syntax.Name, name + " needs a value");
                // The next argument is taken whatever it looks like: "--submitter --force" makes
                // "--force" the value. Advancing i keeps the loop from reading it a second time.
                // "--submitter=" yields an empty value, which is left to the command to judge.
                value = args[++i];
            }
            std::string old;
            if (OptionValue(out, name, old)) return CliUsage(syntax.Name, name + " given twice");
            out.Values.push_back({name, value});
        } else {
            return CliUsage(syntax.Name, "unknown option " + a);
        }
    }
    if (out.Positional.size() < syntax.Positional)
        return CliUsage(syntax.Name, "missing arguments");
    // With two arguments expected and three given, the index 2 names the third, the first one too
    // many.
    if (out.Positional.size() > syntax.Positional)
        return CliUsage(syntax.Name, "too many arguments: " + out.Positional[syntax.Positional]);
    for (const std::string& p : out.Positional)
        if (p.empty()) return CliUsage(syntax.Name, "an empty argument");
    // Exit codes are not negative, so callers can test for a result >= 0 to know that they must
    // return it.
    return -1;
}

bool HasFlag(const CliArgs& args, const std::string& flag) { return Listed(args.Flags, flag); }

// Leaves value untouched when the option is absent, so a caller can put its default there first,
// as ExportCommand does with the submitter's file name.
bool OptionValue(const CliArgs& args, const std::string& option, std::string& value) {
    for (const auto& v : args.Values)
        if (v.first == option) {
            value = v.second;
            return true;
        }
    return false;
}

// ---- paths -----------------------------------------------------------------

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) p = path;
    // The normalising works on the text alone: the path need not exist and symbolic links are not
    // resolved. The loop then turns "/data/" into "/data" but keeps "/" itself.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// "/home/x" becomes "C:\home\x\". For "/" the converted text already ends in a backslash, so none
// is added. Upper and lower case stay as they are.
std::string DosDirOf(const std::string& hostDir) {
    std::string dos = "C:";
    for (char c : hostDir) dos += c == '/' ? '\\' : c;
    if (dos.back() != '\\') dos += '\\';
    return dos;
}

std::string DosFileOf(const std::string& hostFile) {
    std::string dos = "C:";
    for (char c : hostFile) dos += c == '/' ? '\\' : c;
    return dos;
}

std::string DosPathProblem(const std::string& hostDir, size_t tail) {
    // Since '/' is turned into '\', a backslash inside a Linux name could no longer be told from a
    // separator.
    if (hostDir.find('\\') != std::string::npos)
        return hostDir + ": a directory whose path holds a backslash cannot be used";
    // "/data" becomes "C:\data\", 8 characters; with a tail of 12 that makes 20. For that tail the
    // directory form may have at most 54.
    size_t length = DosDirOf(hostDir).size() + tail;
    if (length > EngineNameLength)
        return hostDir + ": the path is too long (the data set's file names may have " +
               std::to_string(EngineNameLength) + " characters, this one would have " +
               std::to_string(length) + ")";
    return std::string();
}

// Follows symbolic links, so a link to a directory counts. A stat that fails for whatever reason
// gives false.
bool IsDirectory(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- what a command made, removed at every end ------------------------------

enum { MaxWatched = 8 };
// An empty string marks a free slot, here and in WatchedFiles.
static std::string WorkDirs[MaxWatched];
static std::string WatchedFiles[MaxWatched];
// Written inside the signal handler, hence the type; the same holds for reading Mode there.
static volatile sig_atomic_t InterruptSeen = 0;
static volatile sig_atomic_t Mode = InterruptEnds;

std::string MakeWorkDir(const std::string& parent) {
    std::string tmpl = parent + (parent == "/" ? "" : "/") + "vorn-XXXXXX";
    // mkdtemp writes the unique name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) return std::string();
    std::string dir = buf.data();
    // A slot whose directory is gone (removed by an end that did not
    // return here, as a test's jobs do) is free again.
    for (std::string& slot : WorkDirs)
        if (slot.empty() || access(slot.c_str(), F_OK) != 0) {
            slot = dir;
            break;
        }
    return dir;
}

void RemoveWorkDir(const std::string& hostDir) {
    std::error_code ec;
    // The error_code form does not throw, so the slot is cleared even when the removal fails.
    std::filesystem::remove_all(hostDir, ec);
    for (std::string& slot : WorkDirs)
        if (slot == hostDir) slot.clear();
}

void WatchFile(const std::string& hostPath) {
    for (std::string& slot : WatchedFiles)
        if (slot.empty()) {
            slot = hostPath;
            return;
        }
}

// Only forgets the path; the file is not touched. PlaceOutput calls it once the rename has
// succeeded.
void KeepFile(const std::string& hostPath) {
    for (std::string& slot : WatchedFiles)
        if (slot == hostPath) slot.clear();
}

// The exit step: whatever the command made and did not keep goes.
static void RemoveWork() {
    ClearProgress();
    for (std::string& f : WatchedFiles)
        if (!f.empty()) {
            unlink(f.c_str());
            f.clear();
        }
    for (std::string& d : WorkDirs)
        if (!d.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
            d.clear();
        }
    // The claim that nothing was written is made only while Ctrl-C ends the command at once.
    // Export switches to InterruptDeferred before it places its output, and a press after that
    // gets no such line.
    if (InterruptSeen && Mode == InterruptEnds) {
        fprintf(stderr, "%s: stopped by Ctrl-C; nothing was written\n", ProgramName);
        fflush(stderr);
    }
}

// ---- Ctrl-C ----------------------------------------------------------------

static void OnInterrupt(int) {
    // Recorded in every mode. Under InterruptDeferred this is all that happens, and
    // SetInterruptMode acts on it later.
    InterruptSeen = 1;
    if (Mode == InterruptStopsImport)
        ImportInterrupted = 1;
    else if (Mode == InterruptEnds)
        RequestTermination(SIGINT);
}

void SetInterruptMode(InterruptMode mode) {
    // The mode is stored before the check: a signal arriving between the two is then handled by
    // OnInterrupt, while in the reverse order it would only be recorded and the termination
    // missed.
    Mode = mode;
    if (mode == InterruptEnds && InterruptSeen) RequestTermination(SIGINT);
}

// ---- the engine's error report ----------------------------------------------

static std::string EngineErrorCause(int code) {
    // Codes without a text of their own get the general one; both callers print the number beside
    // it.
    switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid file handle";
    case 100: return "a data or index file is damaged (read past its end)";
    case 101: return "write failed (is the disk full?)";
    case 103: return "a necessary file could not be opened";
    case 104: return "file not open for reading";
    case 105: return "file not open for writing";
    case 150: return "the disk is write-protected";
    case 152: return "the drive is not ready";
    case 162: return "the device failed";
    case 1000: return "record too big";
    case 1001: return "record too small";
    case 1002: return "key too long";
    case 1003: return "index too deep (the index file is damaged)";
    case 1004: return "the index file's record size is wrong (the file is damaged)";
    case 1005: return "not enough memory";
    default: return "engine error";
    }
}

// Installed as the engine's ErrorHandler: the engine's report as one line
// on stderr, naming the file by its Linux path, and the program ends with
// the error number, as after the fatal error screen.
static void ReportEngineError(const EngineFault& fault) {
    std::string file = fault.File.empty() ? std::string() : HostPath(fault.File);
    CliMessage("ERROR in " + file + " at Record #" + std::to_string(fault.Record) + " (error " +
               std::to_string(fault.Code) + ": " + EngineErrorCause(fault.Code) + ")");
    EndProgram(fault.Code, false);
}

// A run-time error on stderr: the operation, the file by its Linux path
// and the cause in words, as the engine's report has them.
static std::string RunTimeLine(int code, const std::string& place) {
    std::string operation, name;
    SplitRunTimePlace(place, operation, name);
    std::string host = HostPath(name);
    // When no Linux path results, the name is shown as it was reported.
    std::string file = host.empty() ? name : AbsolutePath(host);
    // A run-time error 100 is a read that failed, not a record past the end.
    std::string cause = code == 100 ? "read failed" : EngineErrorCause(code);
    return std::string(ProgramName) + ": Runtime error " + std::to_string(code) + " at " +
           (operation.empty() ? "" : operation + " ") + file + " (error " + std::to_string(code) + ": " + cause +
           ")";
}

// ---- start-up --------------------------------------------------------------

void CliStartup() {
    // Also starts the clock that ElapsedSeconds measures from, so the time in a summary does not
    // include the argument checks made before.
    InstallCliConsole();
    StartupEnvironment();
    RegisterExitStep(RemoveWork);
    InitEngine();
    HighColor = 0x0F;
    NormalColor = 0x07;
    PromptColor = 0x70;
    TextAttr = NormalColor;
    FieldInsertEnabled = false;
    ErrorHandler = ReportEngineError;
    SetRunTimeForm(RunTimeLine);
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // Lets system calls that can be restarted go on after the handler returns, instead of failing
    // with EINTR in the deferred and import modes.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

// ---- dispatch --------------------------------------------------------------

int RunCommandLine(int argc, char** argv) {
    // Needs argc of at least 2. Help, version and usage errors return from here without
    // CliStartup, so they leave console, engine and signals alone.
    std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        fputs(ProgramHelp, stdout);
        return ExitOk;
    }
    if (first == "--version") {
        printf("%s\n", VersionText);
        return ExitOk;
    }
    std::vector<std::string> args;
    for (int i = 2; i < argc; i++) args.push_back(argv[i]);
    for (const CommandEntry& c : Commands)
        if (first == c.Name) return c.Run(args);
    if (!first.empty() && first[0] == '-') return CliUsage("", "unknown option " + first);
    return CliUsage("", "unknown command " + first);
}

// Command line: export, import, answers, check and reindex without the
// screens.  Each command runs the same export and import code as the main
// menu, on a console backend of its own that never waits for a key and
// draws a progress line on stderr when stderr is a terminal.
//
// Owns the command line's state: the command's paths in Linux and DOS form,
// the work files it made (removed again at every end of the program), the
// progress line and the Ctrl-C handling.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "export/export.h"

// Exit codes of the commands.  An engine error ends with the engine's error
// number, as on the screens.
enum { ExitOk = 0, ExitError = 1, ExitUsage = 2, ExitCancelled = 130 };

// The whole command line (argv[1] is the command); returns the exit code.
int RunCommandLine(int argc, char** argv);

// ---- shared by the commands (cli.cpp) ---------------------------------------

// A command's arguments: the positional ones, the flags given and the
// options with their values.
struct CliArgs {
    std::vector<std::string> Positional;
    std::vector<std::string> Flags;
    std::vector<std::pair<std::string, std::string>> Values;
};
struct CommandSyntax {
    const char* Name;
    const char* Help;                  // printed for --help
    size_t Positional;                 // how many positional arguments
    std::vector<std::string> Flags;    // options without a value
    std::vector<std::string> Valued;   // options with a value ("--x V" or "--x=V")
};
// Parses the arguments of a command; returns -1 when the command is to
// run, otherwise the exit code (help printed, or a usage error reported).
int ParseCommand(const CommandSyntax& syntax, const std::vector<std::string>& args, CliArgs& out);
bool HasFlag(const CliArgs& args, const std::string& flag);
// The value of an option; false when it was not given.
bool OptionValue(const CliArgs& args, const std::string& option, std::string& value);

// One clear line on stderr: "f-vorn: " + text.
void CliMessage(const std::string& text);
// The error line and the error exit code.
int CliFail(const std::string& text);
// A usage error: the line, a hint to --help, exit code 2.
int CliUsage(const std::string& command, const std::string& text);

// An absolute, normalised Linux path.
std::string AbsolutePath(const std::string& path);
// The DOS form of an absolute Linux directory: "C:\DIR\SUB\" ("C:\" for /).
std::string DosDirOf(const std::string& hostDir);
// The DOS form of an absolute Linux file path.
std::string DosFileOf(const std::string& hostFile);
// Checks that a Linux path can be handed to the engine: no backslash in it,
// and the DOS form of the directory plus the longest file name the command
// appends to it (tail characters) within the engine's 66.  Returns the
// error text, empty when the path is usable.
std::string DosPathProblem(const std::string& hostDir, size_t tail);
bool IsDirectory(const std::string& hostPath);
bool IsRegularFile(const std::string& hostPath);

// Start-up of a command: the engine, the console backend, the colours, the
// signals and the engine's error report on stderr.
void CliStartup();

// A directory the command made for its work; removed with everything in it
// at every end of the program (normal end, error, Ctrl-C, engine error).
// Returns the Linux path, or empty when none could be made.
std::string MakeWorkDir(const std::string& parent);
void RemoveWorkDir(const std::string& hostDir);
// A file the command writes; removed at every end unless KeepFile was
// called for it.
void WatchFile(const std::string& hostPath);
void KeepFile(const std::string& hostPath);

// What Ctrl-C does while a command works.
enum InterruptMode { InterruptEnds, InterruptStopsImport, InterruptDeferred };
void SetInterruptMode(InterruptMode mode);
// Set by Ctrl-C while the interrupt mode is InterruptStopsImport; the
// import command clears it when its job starts and its port's
// CancelRequested returns it (cli_import.cpp).
extern volatile std::sig_atomic_t ImportInterrupted;

// ---- the progress line (cli_console.cpp) ------------------------------------

struct ProgressState {
    const char* Phase;     // what is being done
    int64_t Done;          // bytes or records done
    int64_t Total;         // 0 when not known
    bool Bytes;            // Done and Total count bytes (else records)
    std::string Counts;    // counts to show after the bar
};
typedef void (*ProgressProc)(ProgressState& state);

// The console backend of the command line: no keys, no sound, and a
// progress line on stderr when stderr is a terminal, drawn from what the
// progress procedure reports.
void InstallCliConsole();
void SetProgress(ProgressProc proc);
// Redraws the progress line when it is due (a few times a second); for a
// job that reports its progress to the command's port instead of drawing
// on the screen.
void TickProgress();
// Removes the progress line from the terminal (before a message).
void ClearProgress();
// Seconds since the command started.
double ElapsedSeconds();

// ---- the commands -----------------------------------------------------------

int ExportCommand(const std::vector<std::string>& args);
int ImportCommand(const std::vector<std::string>& args);
int AnswersCommand(const std::vector<std::string>& args);
int CheckCommand(const std::vector<std::string>& args);
int ReindexCommand(const std::vector<std::string>& args);

// Process: the exit code, the exit steps and the ends of the program.
//
// Exit steps are registered during start-up and run in reverse order of
// registration at every end of the program (normal end, engine error,
// run-time error, SIGTERM, SIGHUP).  A message shown just before an end
// would vanish with the terminal's alternate screen, so an end that asks for
// it writes the screen's text again on stderr after the exit steps ran.
#pragma once

#include <cstdint>
#include <string>

// The program's exit code as the engine and the fatal error screen see it.
extern int ExitCode;

typedef void (*ExitStep)();
// Adds a step the end of the program runs (the last added first); a step
// already there is not added again.
void RegisterExitStep(ExitStep step);

// Runs the exit steps, writes the screen's non-blank rows to stderr when
// showScreen is set, and ends the process with the code.  Never returns.
[[noreturn]] void EndProgram(int code, bool showScreen);

// A run-time error: "Runtime error N at PLACE." on the console, then the
// end of the program with exit code N (the message is repeated on stderr).
// PLACE is the operation and the file's DOS name ("write to C:\DIR\F.VRN")
// or the DOS name alone.
[[noreturn]] void RunTimeError(int code, const std::string& place);
// The line a run-time error writes on stderr in place of the console's
// message, when a form is set (the command line names the file by its
// Linux path); the console keeps the DOS form.
typedef std::string (*RunTimeForm)(int code, const std::string& place);
void SetRunTimeForm(RunTimeForm form);
// Splits a run-time error's place into the operation ("write to", empty
// when the place is a name alone) and the file's DOS name.
void SplitRunTimePlace(const std::string& place, std::string& operation, std::string& name);

// Tests replace the process end: EndProgram then calls the hook (which must
// not return, for example by throwing) after the exit steps ran.
typedef void (*EndHook)(int code);
void SetEndHook(EndHook hook);

// Writes that must not be cut short: SIGTERM and SIGHUP arriving inside a
// critical section end the program when the outermost section ends.
void BeginCriticalWrite();
void EndCriticalWrite();
// Called by the termination signal handler: ends the program now (exit
// code 128 + signal) unless a critical write is in progress.
void RequestTermination(int signal);
// While held (a transaction on a data set is open), SIGTERM, SIGHUP and an
// ending Ctrl-C only take note; the program ends at the next
// EndIfTerminationPending, or when the hold is let go, so that the end's
// steps (the rollback among them) never run inside the signal handler.
void HoldTermination(bool hold);
void EndIfTerminationPending();
// Whether a termination is waiting for the hold to be let go.
bool TerminationPending();

// Program entry: with arguments a command of the command line, without them
// the terminal console and the main program.
#include <clocale>
#include <cstdio>

#include "console/console.h"
#include "console/process.h"
#include "console/terminal.h"
#include "engine/journal.h"
#include "shell/cli.h"
#include "shell/shell.h"

static void TerminalExitStep() {
    if (ConsoleBackend* backend = GetConsoleBackend()) backend->Shutdown();
}

int main(int argc, char** argv) {
    if (argc > 1) EndProgram(RunCommandLine(argc, argv), false);
    setlocale(LC_ALL, "");
    ConsoleBackend* terminal = StartTerminalBackend();
    if (!terminal) return 1;
    SetConsoleBackend(terminal);
    // A rollback at an end of the program tells of it once the terminal
    // is given back.
    JournalDeferMessage = true;
    RegisterExitStep(JournalExitMessage);
    // Registered first (after the message), so it runs last but one: every
    // other exit step still draws into the console before the terminal is
    // given back.
    RegisterExitStep(TerminalExitStep);
    int code = RunProgram();
    EndProgram(code, false);
}

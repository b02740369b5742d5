// Program shell: start-up, the main menu, shut-down, and the measures
// around them (start-up environment, fatal error screen, title screen).
//
// Owns the run's global flags: LcdScreen and the menu key.
#pragma once

extern bool LcdScreen;

// The whole program after the process-level start-up; returns the exit
// code of a normal end.
int RunProgram();
// The main menu loop (returns after Q or Esc).
void MainMenu();

// Start-up environment: open-file limit, interrupt keys and termination
// signals, each with its exit step.
void StartupEnvironment();
// Proves that 25 files can be opened on "NUL"; ends the program otherwise.
void CheckFileHandles();

// The fatal error screen for the error number in ExitCode (nothing for 0).
void FatalErrorScreen();
// The screens' handler of the engine's errors, installed as its
// ErrorHandler: the engine's report line, then the fatal error screen.
struct EngineFault;
void ShowEngineFault(const EngineFault& fault);

// The title screen; returns after a key.
void ShowTitleScreen();

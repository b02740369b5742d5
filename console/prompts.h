// Prompts and keyboard: one-key questions, beeps, row clearing, the
// Insert/Overwrite indicator and the message-and-wait step.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

typedef std::bitset<256> KeySet;
KeySet MakeKeySet(const std::string& keys);

// Row of the Insert/Overwrite indicator (2 once the program runs).
extern int ModeRow;

void ErrorBeep();
void ShortBeep();
// The one-key question: Prompt + "? " at (col, row) of the window; returns
// the accepted key (letters upper-cased).
char AskKey(const std::string& prompt, int col, int row, const KeySet& allowed);
// Reads and drops every waiting key; returns the sentinel 'Z'.
char FlushKeys();
// Waits for one key and drops every further waiting key; returns 'Z'.
char WaitKey();
void ClearRows(int first, int last);
void WriteAt(const std::string& text, int col, int row);
void BlankRow(int row);
void ShowEditMode();
void ToggleEditMode();
void ShowMessageAndWait(const std::string& message);

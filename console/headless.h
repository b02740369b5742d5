// Headless console backend, for tests: keys in, screen cells out.
//
// Scripted keys are delivered only when the program waits for a key, so
// FlushKeys does not swallow them; typed-ahead keys are waiting at once (as
// a key pressed while the program polls during long work).  Tones, delays
// and bells are recorded on a virtual clock and cost no time.  When the
// script runs out while the program waits for a key, HeadlessOutOfKeys is
// thrown so a test never hangs.
#pragma once

#include <string>
#include <vector>

struct HeadlessOutOfKeys {};

struct HeadlessEvent {
    char Kind;   // 'S' sound (Value = Hz), 'N' no sound, 'D' delay (ms), 'B' bell
    int Value;
    long Clock;  // virtual time in ms when it happened
};

// Installs a fresh headless backend with the given adapter class (screen,
// keys and records cleared; console state reset to a full window).
void HeadlessStart(int adapterClass = 4);
// Appends keys to the script (delivered when the program reads a key).
void HeadlessKeys(const std::string& keys);
// Puts keys into the keyboard buffer at once (typed ahead).
void HeadlessTypeAhead(const std::string& keys);
// Puts keys into the keyboard buffer after the program has asked n more
// times whether a key is waiting (a key pressed during long work).
void HeadlessKeysAfterPolls(const std::string& keys, int polls);
// Keys of the script not yet read, and keys waiting in the buffer.
int HeadlessPendingKeys();
// An extended key: character 0 followed by the scan code.
std::string ExtKey(int scan);
const std::vector<HeadlessEvent>& HeadlessEvents();
void HeadlessClearEvents();
int HeadlessBellCount();
long HeadlessClock();
// How often the program read a key, and how often it asked whether one
// was waiting.
int HeadlessKeyReads();
int HeadlessKeyPolls();

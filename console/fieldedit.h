// Field editor: the one-line editor of every typed answer.
//
// Owns the insert mode, the switch for the place parts that ALT-1 to ALT-9
// paste, and the place parts themselves (filled by the place entry).
#pragma once

#include <cstdint>
#include <string>

#include "console/prompts.h"

extern bool InsertMode;
extern bool FieldInsertEnabled;
extern int PlacePartCount;
extern std::string PlaceParts[9];

// Key codes EditField returns for mapped extended keys.
enum {
    FieldKeyUp = 5, FieldKeyDown = 24, FieldKeyPgUp = 11, FieldKeyPgDn = 10,
    FieldKeyF9 = 254, FieldKeyF10 = 26, FieldKeyAltF = 255
};

// Edits Text in the field of maxLen cells at (col, row) of the window;
// returns when the last key is in Terminators; Key receives the
// terminating key.  The text returned is cut to 80 characters.
void EditField(std::string& text, int maxLen, int col, int row,
               const KeySet& terminators, char& key, bool digitsOnly);
// The same for a text of up to maxLen characters in a field of width
// cells: the text scrolls inside the field so that the cursor always
// stands in it.  Width maxLen (or 0) is EditField; at the end the field
// shows the answer from its start.
void EditFieldScrolled(std::string& text, int maxLen, int width, int col, int row,
                       const KeySet& terminators, char& key, bool digitsOnly);
void EditNumber(int32_t& n, int maxLen, int col, int row,
                const KeySet& terminators, char& key);

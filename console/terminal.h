// Terminal backend: shows the console's 80 x 25 cells on the terminal the
// program runs in (ncursesw), centred on a larger terminal in a blank
// margin and centred anew after a resize, and turns the terminal's keys
// into the DOS key stream (character 0 plus scan code for extended keys).
//
// Owns the curses screen, the screen's place on it, the copy of the cells
// last drawn, the colour pairs and the queue of decoded key bytes.  The glyph tables and the key decoder
// are plain functions so that they can be checked without a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

enum { TerminalMinCols = 80, TerminalMinRows = 25 };

// Starts the backend on standard input and output.  Returns nullptr, after
// a message on stderr, when there is no usable terminal: not a terminal,
// an unknown terminal type, or fewer than 80 columns or 25 rows.
ConsoleBackend* StartTerminalBackend();
// Gives the terminal back (cursor, modes, screen).  Safe to call more than
// once and when the backend never started; the backend's Shutdown().
void StopTerminalBackend();

// Glyphs.  The plain-ASCII stand-in of a CP437 code, for terminals whose
// locale is not UTF-8 (code 0 is a blank; box lines become + - | =).
char Cp437ToAscii(uint8_t code);
// The CP437 code (128 to 255) of a Unicode character, or -1 when it has
// none there.  Codes below 128 are never returned: the symbols of the
// control codes would arrive as control keys.
int UnicodeToCp437(uint32_t codePoint);

// How a cell attribute is shown.  Colours are curses colour numbers.
struct TermStyle {
    int Fg, Bg;      // -1 on a terminal without colours
    bool Bold;       // bright foreground shown as bold
    bool Blink;
    bool Reverse;    // without colours: light background
    bool Underline;  // without colours: foreground blue on black
    bool Blank;      // without colours: foreground equals background
};
// colours: 0 (none), 8 (bright foregrounds shown as bold) or 16.
TermStyle MapAttribute(uint8_t attr, int colours);

// Key decoder.  Input is what curses delivers: bytes 0 to 255 and curses key
// codes (KEY_UP, KEY_F(1), ...).  Output is the DOS key stream.  An Esc is
// held until the next input or a pause: Esc and a letter or digit is the
// Alt combination, a lone Esc is Esc.  Escape sequences that curses did not
// know are swallowed whole.  Bytes above 127 are UTF-8 (or Latin-1 when the
// locale is not UTF-8) and become CP437 codes where one exists.
struct KeyDecoder {
    bool Utf8;
    bool EscPending;
    int Sequence;        // 0 none, '[' after Esc [, 'O' after Esc O
    int SequenceLength;  // bytes after the '['
    int Utf8Left;        // continuation bytes still expected
    uint32_t Utf8Code;
    uint32_t Utf8Min;    // smallest code point of that sequence length
};
void ResetKeyDecoder(KeyDecoder& decoder, bool utf8);
// Decodes one input, appending the bytes of finished keys to out.
void DecodeKeyInput(KeyDecoder& decoder, int input, std::string& out);
// Nothing came within the short wait after a held input: a held Esc
// becomes Esc, an unfinished sequence or character is dropped.
void DecodeKeyPause(KeyDecoder& decoder, std::string& out);
// True while the decoder holds an unfinished key.
bool KeyDecoderPending(const KeyDecoder& decoder);
// The scan code of Alt and the key ch, or 0 when that has none.
int AltScanCode(int ch);

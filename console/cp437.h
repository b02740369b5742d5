// Code page 437: the Unicode character of every code, for showing screen
// cells on a UTF-8 terminal and on stderr, and back, for showing UTF-8 text
// in screen cells.
#pragma once

#include <cstdint>
#include <string>

// The Unicode code point of a CP437 code (code 0 shows as a blank).
uint32_t Cp437ToUnicode(uint8_t code);
// The UTF-8 bytes of a CP437 text.
std::string Cp437ToUtf8(const std::string& text);
// The code (128 to 255) whose glyph is the Unicode character, or -1 when
// the upper half has none.  ASCII and the symbols of the codes below 128
// are never returned.
int Cp437FromUnicode(uint32_t codePoint);

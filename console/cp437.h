// Code page 437: the Unicode character of every code, for showing screen
// cells on a UTF-8 terminal and on stderr.
#pragma once

#include <cstdint>
#include <string>

// The Unicode code point of a CP437 code (code 0 shows as a blank).
uint32_t Cp437ToUnicode(uint8_t code);
// The UTF-8 bytes of a CP437 text.
std::string Cp437ToUtf8(const std::string& text);

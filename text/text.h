// Text utilities: the string and number routines every module uses.
//
// A text is a std::string of code page 437 bytes.  Routines that hold at
// most N characters cut longer values to their first N characters without
// a message.  Key texts are compared as unsigned bytes by the index files;
// numbers inside keys are four bytes, most significant first.
#pragma once

#include <cstdint>
#include <string>

// Removes spaces (code 32 only) from both ends of S.
void Trim(std::string& s);
// Replaces every '@' by '|'.
void AtToBar(std::string& s);
// a-z become A-Z; all other characters stay.
void UpcaseInPlace(std::string& s);
// S cut to 80 characters, then upper-cased as UpcaseInPlace.
std::string Upcased(const std::string& s);
// Decimal digits of N when 1 <= N <= 9,999,999; otherwise "0".
std::string NumberText(int32_t n);
// S cut to 7 characters and converted (leading spaces, optional sign,
// decimal digits or '$' and hex digits); the value when the conversion
// succeeds and is above 0, otherwise 0.
int32_t TextNumber(const std::string& s);
// The same conversion without the cut and the positive test; false when
// the text does not convert.  EditNumber uses it.
bool ConvertNumber(const std::string& s, int32_t& value);
// The four bytes of N, most significant first.
std::string NumberKey(int32_t n);
// Inverse of NumberKey, built from characters 1 to 4 of S (missing ones 0).
int32_t KeyNumber(const std::string& s);
// N copies of Ch (N below 0 counts as 0, above 255 as 255).
std::string Replicate(char ch, int n);
// Upper-cases a-z and deletes every character that is not a letter A-Z.
void LettersOnly(std::string& s);
// The part of a stored name before the first character 0 ("???" when the
// name starts with it, empty when there is none); at most 60 characters.
std::string SurnamePart(const std::string& name);
// The part after the first character 0 ("???" when it is the last
// character, empty when there is none); at most 60 characters.
std::string GivenPart(const std::string& name);
// True when S begins with Prefix.
bool StartsWith(const std::string& s, const std::string& prefix);
// N with bit 30 set: a date value referring to text-date record N.
int32_t TextDateRef(int32_t n);
// Deletes every «...» section (while the first « comes before the first »),
// then trims; at most 60 characters.
std::string RemoveBracketed(const std::string& s);
// Two spaces followed by the trimmed insides of the «...» sections joined
// together, or the empty text when there are none; at most 60 characters.
std::string BracketedContents(const std::string& s);

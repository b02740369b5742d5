// Dates: the database's 32-bit date encoding and its GEDCOM date text.
//
// 0 is no date; a value above 0x40000000 refers to a free-text date record
// of RECORDS.DTA (low 30 bits); any other value packs the year (bits 16-31),
// the day-month code (bits 3-15: month * 33 + day, or for a range the second
// year - the first + 431) and the qualifier (bits 0-2).
#pragma once

#include <cstdint>
#include <string>

typedef int32_t EncodedDate;

// GEDCOM date text of at most 32 characters.
std::string FormatDate(EncodedDate v);
// The stored text of a free-text date (at most 23 characters, after
// AtToBar), empty when the record number is not valid for RECORDS.DTA.
std::string FreeTextDate(EncodedDate v);
// Today as '5 JAN 1991': the local date, or the date of SOURCE_DATE_EPOCH
// when that is set.
std::string TodayText();
// Reads a GEDCOM date text (trimmed, 1 to 23 characters) as a calendar
// date or a range of years; false when it must be stored as text (VALUE
// is then left alone).
bool ParseGedcomDate(const std::string& text, EncodedDate& value);

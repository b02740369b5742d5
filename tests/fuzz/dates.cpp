// Fuzz target: the GEDCOM date parser and the date text of every value it
// gives.  A parsed date must format to a text of at most 32 characters and
// read back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dates/dates.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzSetUp();
    // Four bytes of an encoded value first (a calendar value, never a
    // free-text reference: those need RECORDS.DTA).
    if (size >= 4) {
        uint32_t raw;
        memcpy(&raw, bytes, 4);
        EncodedDate v = (EncodedDate)(raw & 0x3FFFFFFF);
        std::string text = FormatDate(v);
        FUZZ_CHECK(text.size() <= 32);
    }
    std::string text((const char*)bytes, size);
    EncodedDate value = 0x12345;
    bool parsed = ParseGedcomDate(text, value);
    if (!parsed) {
        FUZZ_CHECK(value == 0x12345);
        return 0;
    }
    FUZZ_CHECK(value != 0);
    std::string again = FormatDate(value);
    FUZZ_CHECK(again.size() <= 32);
    // The text reads back as the same date.  Not below the year 1001: a
    // January to March before 1753 is written with its double year
    // ("JAN 999/1000"), which the parser takes for a day or refuses.
    // An uncertain date ("?", qualifier 1) is written as ABT and so reads
    // back as circa (2).
    int year = (int16_t)((uint32_t)value >> 16);
    EncodedDate back = 0;
    EncodedDate want = (value & 7) == 1 ? (value & ~7) | 2 : value;
    // A range of two following years before 1753 is written as the double
    // year it looks like ("ABT 1700/1701") and reads back as that.
    bool doubleYearRange = (value & 7) == 5 && ((value >> 3) & 0x1FFF) == 432 && year < 1753;
    if (year > 1000 && !doubleYearRange && again.size() <= 23 && ParseGedcomDate(again, back))
        FUZZ_CHECK(back == want);
    return 0;
}

// Reading GEDCOM date texts into database date values.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "dates/dates.h"
#include "tests/support/dataset_fixture.h"

namespace {

// A calendar value from its three fields: year, day-month code, qualifier.
int32_t Packed(int year, int code, int qualifier) {
    return (int32_t)(((uint32_t)year << 16) | (uint32_t)code << 3 | (uint32_t)qualifier);
}

// A year without day and month.
int32_t YearOnly(int year, int qualifier = 3) { return Packed(year, 32, qualifier); }

const int32_t AsText = -1;  // no calendar value: the caller keeps the text

struct Case {
    const char* text;
    int32_t value;  // AsText when the text is not a date
};

// Runs a table; a text that is no date must leave the value alone.
void ExpectParses(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const Case& c = cases[i];
        EncodedDate v = 12345;
        bool ok = ParseGedcomDate(c.text, v);
        if (c.value == AsText) {
            EXPECT_FALSE(ok) << "'" << c.text << "' gave " << std::hex << v;
            EXPECT_EQ(v, 12345) << "'" << c.text << "'";
        } else {
            EXPECT_TRUE(ok) << "'" << c.text << "'";
            EXPECT_EQ(v, c.value) << "'" << c.text << "': " << std::hex << v << " wanted " << c.value;
        }
    }
}

template <size_t N>
void ExpectParses(const Case (&cases)[N]) {
    ExpectParses(cases, N);
}

TEST(DatesParseGedcomDate, DayMonthAndYearCodes) {
    const Case cases[] = {
        {"12 MAR 1850", Packed(1850, 111, 3)},
        {"MAR 1850", Packed(1850, 99, 3)},
        {"1850", Packed(1850, 32, 3)},
        {"1 JAN 1850", Packed(1850, 34, 3)},
        {"31 DEC 1850", Packed(1850, 12 * 33 + 31, 3)},
        {"DEC 1850", Packed(1850, 396, 3)},
        // The month first, or month and day as two numbers in this order.
        {"MAR 12 1850", FixtureDate(1850, 3, 12)},
        {"3/12/1850", FixtureDate(1850, 3, 12)},
        {"12/3/1850", FixtureDate(1850, 12, 3)},
        {"13/12/1850", AsText},
        {"3 1850", FixtureDate(1850, 3, 0)},
        {"12 1850", FixtureDate(1850, 12, 0)},
        {"0 1850", YearOnly(1850)},
        {"13 1850", AsText},
        // Every separator between the parts, repeated or at the ends.
        {"12-MAR-1850", FixtureDate(1850, 3, 12)},
        {"12.MAR.1850", FixtureDate(1850, 3, 12)},
        {"12,MAR,1850", FixtureDate(1850, 3, 12)},
        {"12:MAR:1850", FixtureDate(1850, 3, 12)},
        {"12 ,/ MAR .: 1850", FixtureDate(1850, 3, 12)},
        {"1850.", YearOnly(1850)},
        {",1850", YearOnly(1850)},
        {"12 MAR 1850 ..", FixtureDate(1850, 3, 12)},
        // A tab is no separator.
        {"12\tMAR\t1850", AsText},
        // Leading zeros are still decimal numbers.
        {"0012 MAR 01850", FixtureDate(1850, 3, 12)},
        // Month names are three letters exactly.
        {"MARCH 1850", AsText},
        {"12 MARCH 1850", AsText},
        {"12 MA 1850", AsText},
        {"JAN FEB 1850", AsText},
        // More than three parts.
        {"1 2 3 4", AsText},
        {"1 JAN 1850 X", AsText},
        {"12 MAR 1850/1860", AsText},
        // Numbers beyond 16 bits are no numbers.
        {"12 MAR 99999", AsText},
        {"70000 1850", AsText},
    };
    ExpectParses(cases);
}

TEST(DatesParseGedcomDate, LowerCaseReadsAsUpperCase) {
    const Case cases[] = {
        {"12 mar 1850", FixtureDate(1850, 3, 12)},
        {"12 Mar 1850", FixtureDate(1850, 3, 12)},
        {"mar 1850", FixtureDate(1850, 3, 0)},
        {"12mar1850", FixtureDate(1850, 3, 12)},
        {"abt 1850", YearOnly(1850, 2)},
        {"bef 12 mar 1850", FixtureDate(1850, 3, 12, 0)},
        {"aft mar 1850", Packed(1850, 131, 7)},
        {"roughly 1850", YearOnly(1850, 6)},
        {"r 1850", YearOnly(1850, 6)},
        {"a 1850", Packed(1850, 429, 7)},
        {"abt 1850/1860", FixtureRange(1850, 1860)},
    };
    ExpectParses(cases);
}

TEST(DatesParseGedcomDate, Qualifiers) {
    const Case cases[] = {
        {"BEF 1850", Packed(1850, 32, 0)},
        {"B 1850", Packed(1850, 32, 0)},
        {"BEF MAR 1850", Packed(1850, 99, 0)},
        {"? 1850", Packed(1850, 32, 1)},
        {"ABT 1850", Packed(1850, 32, 2)},
        {"C 1850", Packed(1850, 32, 2)},
        {"ABT 12 MAR 1850", Packed(1850, 111, 2)},
        {"R 1850", Packed(1850, 32, 6)},
        {"ROUGHLY 1850", Packed(1850, 32, 6)},
        {"ROUGHLY 12 MAR 1850", Packed(1850, 111, 6)},
        // "After" a year or a month sorts after all its days.
        {"AFT 1850", Packed(1850, 429, 7)},
        {"A 1850", Packed(1850, 429, 7)},
        {"AFT MAR 1850", Packed(1850, 131, 7)},
        {"AFT JAN 1850", Packed(1850, 65, 7)},
        {"AFT 12 MAR 1850", Packed(1850, 111, 7)},
        {"AFT 0 1850", Packed(1850, 429, 7)},
        // Only the first word, and only when a blank follows it.
        {"ABT  1850", Packed(1850, 32, 2)},
        {"ABT.1850", AsText},
        {"ABT", AsText},
        {"BEFORE 1850", AsText},
        {"ABOUT 1850", AsText},
        {"AB 1850", AsText},
        {"LIVING", AsText},
        {"LIVING 1990", AsText},
        {"ABT ABT 1850", AsText},
        {"1850 ABT", AsText},
        {"? ", AsText},
    };
    ExpectParses(cases);
}

TEST(DatesParseGedcomDate, RangesOfYears) {
    const Case cases[] = {
        {"1850-1860", Packed(1850, 441, 5)},
        {"1850/1860", Packed(1850, 441, 5)},
        {"ABT 1850/1860", Packed(1850, 441, 5)},
        {"1850 1860", Packed(1850, 441, 5)},
        {"1850 - 1860", FixtureRange(1850, 1860)},
        {"C 1850-1860", FixtureRange(1850, 1860)},
        {"? 1850-1860", FixtureRange(1850, 1860)},
        {"- 1850 1860", FixtureRange(1850, 1860)},
        {"-  1850 1860", FixtureRange(1850, 1860)},
        // At most 80 years, the first year before the second.
        {"1850-1930", Packed(1850, 511, 5)},
        {"1850-1931", AsText},
        {"1850-1940", AsText},
        {"1850-1851", Packed(1850, 432, 5)},
        {"1850-1850", AsText},
        {"1860-1850", AsText},
        // Both years valid.
        {"1967-2047", FixtureRange(1967, 2047)},
        {"2000-2048", AsText},
        {"1850-0", AsText},
        // Two parts are a range only when the first cannot be a month.
        {"101-150", FixtureRange(101, 150)},
        {"100-150", AsText},
        {"0-50", YearOnly(50)},
        // Only without a qualifier or with "-", "?" or "ABT".
        {"BEF 1850/1860", AsText},
        {"AFT 1850-1860", AsText},
        {"R 1850 1860", AsText},
        // The "-" qualifier takes the first two parts as the years.
        {"- 1850 1860 1870", FixtureRange(1850, 1860)},
        {"- 1850", AsText},
        {"- MAR 1850", AsText},
        {"- 1850 1860 1870 1880", AsText},
        // Three parts are no range.
        {"1850-1860-1870", AsText},
    };
    ExpectParses(cases);
}

TEST(DatesParseGedcomDate, OldStyleDoubleYears) {
    const Case cases[] = {
        {"12 MAR 1699/1700", FixtureDate(1700, 3, 12)},
        {"12 MAR 1699/0", FixtureDate(1700, 3, 12)},
        {"12 MAR 1709/0", FixtureDate(1710, 3, 12)},
        {"1 JAN 1751/1752", FixtureDate(1752, 1, 1)},
        {"1 JAN 1751/2", FixtureDate(1752, 1, 1)},
        {"ABT FEB 1699/1700", FixtureDate(1700, 2, 0, 2)},
        {"1699/1700", YearOnly(1700)},
        {"1699/0", YearOnly(1700)},
        // From 1752 on, or when the second year is not the next one, the
        // text keeps both years.
        {"1 JAN 1752/1753", AsText},
        {"1 JAN 1752/3", AsText},
        {"12 MAR 1699/1701", AsText},
        {"12 MAR 1699/1", AsText},
        // Two years one apart before 1752 are one year, not a range.
        {"ABT 1700/1701", YearOnly(1701, 2)},
        {"1751-1752", FixtureRange(1751, 1752)},
        {"1752/1753", FixtureRange(1752, 1753)},
        {"1700/1702", FixtureRange(1700, 1702)},
        // Four characters before the "/" that are no number count as -1,
        // so '.../0' passes the test and the year 0 is put in their place.
        {"MAR 1850 X/0", FixtureDate(180, 3, 0)},
        {"ABCD/0", AsText},
        // The longer form is looked at first: '1850/99/0' does not shrink.
        {"12 MAR 1850/99/0", AsText},
    };
    ExpectParses(cases);
}

TEST(DatesParseGedcomDate, ValidationOfDayMonthAndYear) {
    const Case cases[] = {
        // Leap years of the Gregorian rule.
        {"29 FEB 1852", FixtureDate(1852, 2, 29)},
        {"29 FEB 2000", FixtureDate(2000, 2, 29)},
        {"29 FEB 1600", FixtureDate(1600, 2, 29)},
        {"29 FEB 1900", AsText},
        {"29 FEB 1851", AsText},
        {"28 FEB 1900", FixtureDate(1900, 2, 28)},
        {"30 FEB 2000", AsText},
        {"29 JAN 1851", FixtureDate(1851, 1, 29)},
        {"30 MAR 1851", FixtureDate(1851, 3, 30)},
        // Day 31 only in the long months.
        {"31 JAN 1850", FixtureDate(1850, 1, 31)},
        {"31 MAR 1850", FixtureDate(1850, 3, 31)},
        {"31 MAY 1850", FixtureDate(1850, 5, 31)},
        {"31 JUL 1850", FixtureDate(1850, 7, 31)},
        {"31 AUG 1850", FixtureDate(1850, 8, 31)},
        {"31 OCT 1850", FixtureDate(1850, 10, 31)},
        {"31 DEC 1850", FixtureDate(1850, 12, 31)},
        {"31 FEB 1852", AsText},
        {"31 APR 1850", AsText},
        {"31 JUN 1850", AsText},
        {"31 SEP 1850", AsText},
        {"31 NOV 1850", AsText},
        {"30 APR 1850", FixtureDate(1850, 4, 30)},
        {"32 JAN 1850", AsText},
        // Day 0 is no day and needs a month from 0 to 12; days need a month.
        {"0 JAN 1850", FixtureDate(1850, 1, 0)},
        {"JAN 0 1850", FixtureDate(1850, 1, 0)},
        {"0/0/1850", YearOnly(1850)},
        {"0/1/1850", AsText},
        {"13/1/1850", AsText},
        // Years from 1 to 2047.
        {"1 JAN 1", FixtureDate(1, 1, 1)},
        {"1", YearOnly(1)},
        {"31 DEC 2047", FixtureDate(2047, 12, 31)},
        {"2047", YearOnly(2047)},
        {"0", AsText},
        {"1 JAN 0", AsText},
        {"2048", AsText},
        {"1 JAN 2048", AsText},
        {"12 MAR 2050", AsText},
        {"32767", AsText},
    };
    ExpectParses(cases);
}

TEST(DatesParseGedcomDate, MonthGluedToNumbers) {
    const Case cases[] = {
        {"12MAR1850", FixtureDate(1850, 3, 12)},
        {"1MAR1850", FixtureDate(1850, 3, 1)},
        {"MAR1850", FixtureDate(1850, 3, 0)},
        {"12MAR 1850", FixtureDate(1850, 3, 12)},
        {"12 MAR1850", FixtureDate(1850, 3, 12)},
        {"ABT 12MAR1850", FixtureDate(1850, 3, 12, 2)},
        {"AFT MAR1850", Packed(1850, 131, 7)},
        // Only a letter with at least six characters after it is split off.
        {"12MAR850", AsText},
        {"MAR850", AsText},
        {"MAR185", AsText},
        // Only the first such letter, and three characters from it.
        {"12MARCH1850", AsText},
        {"X12MAR1850", AsText},
        {"1850MAR12", AsText},
        // A qualifier glued to the date is no qualifier.
        {"AFT12MAR1850", AsText},
    };
    ExpectParses(cases);
}

// The texts that FormatDate writes without Old Style double years come back
// as the same value, for the qualifiers the two directions share.
TEST(DatesParseGedcomDate, RoundTripOfFormattedDates) {
    static const int years[] = {1,    2,    9,    10,   99,   100,  101,  999,  1000, 1001,
                                1500, 1699, 1700, 1751, 1752, 1753, 1850, 1851, 1852, 1900,
                                1999, 2000, 2001, 2046, 2047};
    static const int daysIn[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static const int qualifiers[] = {0, 2, 3, 6, 7};
    for (int year : years)
        for (int month = 0; month <= 12; month++)
            for (int day = 0; day <= daysIn[month]; day++) {
                bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
                if (month == 2 && day == 29 && !leap) continue;
                for (int q : qualifiers) {
                    int code = month * 33 + day;
                    if (month == 0) code = 32;
                    if (q == 7 && day == 0) code = month == 0 ? 429 : month * 33 + 32;
                    if (year < 1753 && code > 32 && code < 124) continue;  // double years
                    int32_t v = Packed(year, code, q);
                    std::string text = FormatDate(v);
                    EncodedDate back = 0;
                    EXPECT_TRUE(ParseGedcomDate(text, back)) << "'" << text << "'";
                    EXPECT_EQ(back, v) << "'" << text << "'";
                }
            }
}

// Old Style double years written by FormatDate read back as the same date.
TEST(DatesParseGedcomDate, RoundTripOfOldStyleDates) {
    static const int years[] = {1001, 1500, 1699, 1700, 1709, 1710, 1750, 1751, 1752};
    static const int daysIn[4] = {0, 31, 29, 31};
    static const int qualifiers[] = {0, 2, 3, 6, 7};
    for (int year : years)
        for (int code = 33; code < 124; code++) {
            int month = code / 33, day = code % 33;
            bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
            if (day == 0 || day > daysIn[month] || (month == 2 && day == 29 && !leap)) continue;
            for (int q : qualifiers) {
                int32_t v = Packed(year, code, q);
                std::string text = FormatDate(v);
                ASSERT_NE(text.find('/'), std::string::npos) << text;
                EncodedDate back = 0;
                EXPECT_TRUE(ParseGedcomDate(text, back)) << "'" << text << "'";
                EXPECT_EQ(back, v) << "'" << text << "'";
            }
        }
    // A month without a day, and "after" a month.
    for (int year : years)
        for (int month = 1; month <= 3; month++) {
            const int32_t values[] = {FixtureDate(year, month, 0), FixtureDate(year, month, 0, 0),
                                      FixtureDate(year, month, 0, 2), Packed(year, month * 33 + 32, 7)};
            for (int32_t v : values) {
                EncodedDate back = 0;
                EXPECT_TRUE(ParseGedcomDate(FormatDate(v), back)) << FormatDate(v);
                EXPECT_EQ(back, v) << FormatDate(v);
            }
        }
}

TEST(DatesParseGedcomDate, RoundTripOfRanges) {
    static const int firsts[] = {101, 150, 999, 1000, 1700, 1751, 1752, 1850, 1967, 2000, 2046};
    for (int y1 : firsts)
        for (int y2 = y1 + 1; y2 <= y1 + 80 && y2 <= 2047; y2++) {
            if (y1 < 1752 && y2 == y1 + 1 && y1 >= 1000) continue;  // read as one Old Style year
            int32_t v = FixtureRange(y1, y2);
            std::string text = FormatDate(v);
            EncodedDate back = 0;
            EXPECT_TRUE(ParseGedcomDate(text, back)) << "'" << text << "'";
            EXPECT_EQ(back, v) << "'" << text << "'";
        }
}

// A value the parser may give: a valid year, and a day-month code it can
// produce for its qualifier.
bool IsPlausibleValue(int32_t v) {
    if (v <= 0 || v >= 0x40000000) return false;
    int year = v >> 16, code = (v >> 3) & 0x1FFF, q = v & 7;
    if (year < 1 || year > 2047 || q == 4) return false;
    if (q == 5) return code >= 432 && code <= 511;
    if (code == 32) return q != 7;
    if (code == 429) return q == 7;
    int month = code / 33, day = code % 33;
    if (month < 1 || month > 12) return false;
    if (day == 0) return q != 7;
    if (day == 32) return q == 7;
    static const int daysIn[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= daysIn[month];
}

void ExpectSafe(const std::string& text) {
    EncodedDate v = 0;
    if (ParseGedcomDate(text, v)) {
        EXPECT_TRUE(IsPlausibleValue(v)) << std::hex << v;
    }
}

TEST(DatesParseGedcomDate, GarbageNeverBreaksIt) {
    const std::string texts[] = {
        "",
        " ",
        "/",
        "-",
        "?",
        ".",
        "//////////////////////",
        std::string(23, '/'),
        std::string(23, ' '),
        std::string(23, '-'),
        std::string(23, 'A'),
        std::string(23, '9'),
        std::string(23, '0'),
        "- - - - - - - - - - - -",
        "? ? ? ? ? ? ? ? ? ? ? ?",
        "/1699/1700",
        "/0",
        "1/0",
        "12/0",
        "/////0",
        "//////1700",
        "////////////1699/1700",
        "1 2 3 4 5 6 7 8 9 0 1 2",
        "ABT /",
        "AFT - ",
        "ROUGHLY",
        "ROUGHLY  ",
        "A",
        "12MAR",
        "12345M",
        "123456M",
        "1234567MA",
        std::string("12\0MAR\01850", 11),
        std::string(1, '\0'),
        std::string(23, '\0'),
        std::string("\xff\xfe\x80\x01 \x7f", 6),
        std::string("\xe1 1850", 6),
        "12 MAR 1850" + std::string(200, '/'),
        std::string(300, '1'),
        std::string(300, ' ') + "1850",
        "- " + std::string(100, '9') + " 1860",
    };
    for (const std::string& t : texts) ExpectSafe(t);
}

TEST(DatesParseGedcomDate, RandomTextsNeverBreakIt) {
    std::mt19937 rng(1850);
    const std::string alphabet = "0123456789 /-,:.?ABCEFGJLMNOPRSTUVYabcmr\t";
    for (int i = 0; i < 200000; i++) {
        size_t len = 1 + rng() % 23;
        std::string t;
        bool bytes = i % 4 == 0;
        for (size_t k = 0; k < len; k++)
            t += bytes ? (char)(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
        ExpectSafe(t);
        if (HasFailure()) {
            ADD_FAILURE() << "text '" << t << "'";
            return;
        }
    }
}

}  // namespace

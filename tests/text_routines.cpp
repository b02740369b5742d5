// String routines: trimming, case, numbers and their key bytes, name parts,
// prefixes and the «...» routines.
#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace {

// The count-and-character constructor gives a string of length 1. The literal "\0" would give an
// empty string, because conversion from const char* stops at the first zero byte.
const std::string Z(1, '\0');            // separator of a stored name
const std::string Open(1, (char)0xAE);   // «
const std::string Close(1, (char)0xAF);  // »

TEST(TextTrim, RemovesOnlyOuterSpaces) {
    // The last row passes a length of 3 for the same reason: without it the text would end at the
    // zero byte and the closing space would never be tested.
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {"     ", ""},
        {"  a b  ", "a b"},
        {"a  b", "a  b"},
        {"\tx\t", "\tx\t"},   // only code 32 is a space here
        {std::string(" \0 ", 3), std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        // Trim edits its argument, so it works on a copy and c.in stays intact for the failure
        // message.
        std::string s = c.in;
        Trim(s);
        EXPECT_EQ(s, c.out) << "[" << c.in << "]";
    }
}

TEST(TextCase, UpcaseTouchesOnlyAsciiLetters) {
    // The characters @ [ ` { have codes 64, 91, 96 and 123, just outside A-Z and a-z, so a range
    // test that is off by one changes one of them. The last two bytes lie above 127 and must pass
    // through untouched.
    std::string s = "abz AZ 09 @[`{ \x84\xA4";
    UpcaseInPlace(s);
    EXPECT_EQ(s, "ABZ AZ 09 @[`{ \x84\xA4");
    // Upcased returns at most 80 characters: 100 go in and 80 come out.
    EXPECT_EQ(Upcased(std::string(100, 'q')), std::string(80, 'Q'));
    EXPECT_EQ(Upcased("mixed Case"), "MIXED CASE");
}

TEST(TextAtToBar, ReplacesEveryAt) {
    std::string s = "@a@@b@";
    AtToBar(s);
    EXPECT_EQ(s, "|a||b|");
}

TEST(TextNumberText, WritesOnlyOneToSevenDigits) {
    // 9999999 is the largest number written out. Zero, negatives and anything from 10000000 up all
    // give "0", so that text does not tell a real zero from a refused number.
    struct Case { int32_t n; const char* text; } cases[] = {
        {1, "1"}, {27, "27"}, {9999999, "9999999"}, {0, "0"}, {-5, "0"},
        {10000000, "0"}, {INT32_MIN, "0"}, {INT32_MAX, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(NumberText(c.n), c.text) << c.n;
}

TEST(TextTextNumber, ConvertsCutPositiveValues) {
    // A result of 0 stands for a failed conversion as well as for zero or a negative value. The
    // cut to seven characters comes first: six spaces and a 9 still give 9, while with seven
    // spaces the 9 is lost.
    struct Case { std::string text; int32_t value; } cases[] = {
        {"12345678", 1234567},  // the eighth digit is cut before the conversion
        {"  42", 42},
        {"42 ", 0},             // a trailing space fails
        {"-42", 0},             // negative is not above 0
        {"0", 0},
        {"", 0},
        {"+7", 7},
        {"$1F", 31},
        {"$ff", 255},
        {"$", 0},
        {"+", 0},
        {"1x", 0},
        {"$1G", 0},
        {"      9", 9},
        {"       9", 0},        // cut to seven spaces: no digit left
        {"0000012", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(TextNumber(c.text), c.value) << "[" << c.text << "]";
}

TEST(TextConvertNumber, FullRangeWithoutCut) {
    // The sign counts in the range check of hexadecimal text too: $80000000 is 2147483648, one
    // above INT32_MAX, yet with a minus sign it is exactly INT32_MIN.
    struct Case { std::string text; bool ok; int32_t value; } cases[] = {
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$7FFFFFFF", true, INT32_MAX},
        {"$80000000", false, 0},
        {"-$80000000", true, INT32_MIN},
        {"-0", true, 0},
        {"  -12", true, -12},
        {"- 12", false, 0},
        {"12345678", true, 12345678},
        {"", false, 0},
        {"   ", false, 0},
        {"1.5", false, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 777;
        bool ok = ConvertNumber(c.text, v);
        EXPECT_EQ(ok, c.ok) << "[" << c.text << "]";
        // The value is compared only after a success; the 0 in the failing rows is a filler, and
        // the test leaves open what v holds then.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << "[" << c.text << "]";
        }
    }
}

TEST(TextNumberKey, MostSignificantByteFirst) {
    // The explicit length keeps the three leading zero bytes in the expected key.
    EXPECT_EQ(NumberKey(1), std::string("\0\0\0\x01", 4));
    EXPECT_EQ(NumberKey(-1), std::string(4, (char)0xFF));
    EXPECT_EQ(NumberKey(0x12345678), "\x12\x34\x56\x78");
    // The values sit at byte borders and at both ends of the range, so a swapped byte or a lost
    // sign shows in the round trip.
    for (int32_t n : {0, 1, 255, 256, 65535, 0x01020304, INT32_MAX, -1, INT32_MIN})
        EXPECT_EQ(KeyNumber(NumberKey(n)), n) << n;
    // Keys of non-negative numbers sort as the numbers do.
    EXPECT_LT(NumberKey(255), NumberKey(256));
    // The keys are 00 00 FF FF and 00 01 00 00, and the second byte decides. std::string compares
    // bytes as unsigned, so a negative number sorts after the others: the key of -1 is FF FF FF
    // FF.
    EXPECT_LT(NumberKey(65535), NumberKey(65536));
    // Characters beyond the text count as 0; characters after 4 are ignored.
    EXPECT_EQ(KeyNumber(std::string("\x01\x02", 2)), 0x01020000);
    EXPECT_EQ(KeyNumber(""), 0);
    EXPECT_EQ(KeyNumber(std::string("\0\0\0\x05\x09", 5)), 5);
}

TEST(TextReplicate, CopiesOfOneCharacter) {
    EXPECT_EQ(Replicate('x', 0), "");
    EXPECT_EQ(Replicate('-', 3), "---");
    EXPECT_EQ(Replicate((char)0xCD, 80), std::string(80, (char)0xCD));
    // A negative count gives an empty string; converted straight to an unsigned size it would
    // become a huge length.
    EXPECT_EQ(Replicate('a', -4), "");
    // The result stops at 255 characters, whatever larger count is asked for.
    EXPECT_EQ(Replicate('a', 300).size(), 255u);
}

TEST(TextLettersOnly, KeepsUpperCasedLetters) {
    // Dropped characters leave no gap, and a zero byte does not end the walk: the letters on both
    // sides of Z are joined.
    struct Case { std::string in, out; } cases[] = {
        {"O'Brien-Smith 2nd", "OBRIENSMITHND"},
        {"", ""},
        {"123 !?", ""},
        {"M\x81ller", "MLLER"},  // accented letters are not letters A-Z
        {"abc" + Z + "def", "ABCDEF"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        LettersOnly(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(TextNameParts, SurnameAndGivenPart) {
    struct Case { std::string name, surname, given; } cases[] = {
        {"Smith" + Z + "John", "Smith", "John"},
        {"Smith", "", ""},                         // no separator
        {"", "", ""},
        {Z + "John", "???", "John"},               // no surname
        {"Smith" + Z, "Smith", "???"},             // no given names
        {Z, "???", "???"},
        {"A" + Z + "B" + Z + "C", "A", "B" + Z + "C"},  // the first separator counts
        {std::string(70, 's') + Z + std::string(70, 'g'), std::string(60, 's'), std::string(60, 'g')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SurnamePart(c.name), c.surname);
        EXPECT_EQ(GivenPart(c.name), c.given);
    }
}

TEST(TextStartsWith, PrefixTest) {
    // The comparison is case-sensitive, an empty prefix fits every text, and a prefix longer than
    // the text fails.
    struct Case { const char* s; const char* prefix; bool result; } cases[] = {
        {"ABC", "", true}, {"", "", true}, {"ABC", "AB", true}, {"ABC", "ABC", true},
        {"ABC", "ABCD", false}, {"ABC", "AC", false}, {"", "A", false}, {"abc", "AB", false},
    };
    for (const Case& c : cases) EXPECT_EQ(StartsWith(c.s, c.prefix), c.result) << c.s << "/" << c.prefix;
}

TEST(TextTextDateRef, SetsBitThirty) {
    EXPECT_EQ(TextDateRef(5), 0x40000005);
    EXPECT_EQ(TextDateRef(0), 0x40000000);
    // The bit is set, not added: a value that already has it comes back unchanged, where an
    // addition would give 0x80000007.
    EXPECT_EQ(TextDateRef(0x40000007), 0x40000007);
}

TEST(TextBracketed, RemoveAndContents) {
    // Contents are joined without a divider, trimmed, and given two leading spaces, so « Sir »
    // yields two spaces and "Sir". The remaining text is trimmed only at its ends: "x « Sir » y"
    // keeps both inner spaces.
    struct Case { std::string in, removed, contents; } cases[] = {
        {"John", "John", ""},
        {Open + "Dr." + Close + " John", "John", "  Dr."},
        {"John " + Open + "Jr." + Close, "John", "  Jr."},
        {Open + "a" + Close + "x" + Open + "b" + Close + "y", "xy", "  ab"},
        {"x " + Open + " Sir " + Close + " y", "x  y", "  Sir"},
        // A « without a later » is not a section.
        {"a" + Open + "b", "a" + Open + "b", ""},
        // A » before the first « stops the walk.
        {"a" + Close + "b" + Open + "c" + Close, "a" + Close + "b" + Open + "c" + Close, ""},
        // An empty section is removed and collects nothing.
        {"a" + Open + Close + "b", "ab", ""},
        // A section of spaces collects something: two spaces and nothing after the trim.
        {"a" + Open + "  " + Close, "a", "  "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveBracketed(c.in), c.removed) << c.in;
        EXPECT_EQ(BracketedContents(c.in), c.contents) << c.in;
    }
    // Both inputs exceed 60 characters, with and without a section. Only the upper limit is
    // checked, not the exact length.
    std::string longText = Open + std::string(70, 'x') + Close;
    EXPECT_LE(BracketedContents(longText).size(), 60u);
    EXPECT_LE(RemoveBracketed(std::string(70, 'y')).size(), 60u);
}

}  // namespace

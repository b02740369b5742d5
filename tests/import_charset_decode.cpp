// Decoding of single characters into code page 437: the micro sign, NUL
// bytes beside replaced characters, combining marks that have no letter,
// and characters that composition (NFC) turns into a code page 437 letter.
#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "import/import_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/import_run.h"

namespace {

// The bytes of UTF-8 text as UTF-16 LE behind a byte order mark.
std::string Utf16Le(const std::string& utf8) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::string out = "\xFF\xFE";
    for (int32_t i = 0; i < u.length(); i++) {
        out += (char)(u.charAt(i) & 0xFF);
        out += (char)(u.charAt(i) >> 8);
    }
    return out;
}

struct StoredCase {
    const char* Label;
    std::string Bytes;     // the whole file
    std::string Stored;    // in code page 437
    int Replaced;
};

// A file of one person in the set of charLine, with the person's
// occupation line as given (its text is stored as a note) and last;
// lastEnded false leaves that line without its line end.
std::string OccupationFile(const std::string& charLine, const std::string& occu, bool lastEnded = true) {
    std::string s = ImportRun::Lines({"0 HEAD", charLine, "0 @I1@ INDI", "1 NAME A /X/", occu});
    if (!lastEnded) s.resize(s.size() - 2);
    return s;
}

void ExpectOccupations(const std::vector<StoredCase>& cases) {
    for (const StoredCase& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(c.Bytes), ImportCompleted) << c.Label;
        EXPECT_EQ(run.NoteText(Get32(run.Person(1).OccupationRef)), c.Stored) << c.Label;
        EXPECT_EQ(Import.Counts.ReplacedCharacters, c.Replaced) << c.Label;
        EXPECT_EQ(run.Log(), "") << c.Label;
    }
}

// Code page 437 has one letter (0xE6) for the micro sign and the Greek
// small mu.
TEST(ImportCharsetDecode, MicroSignAndGreekMuAreOneLetter) {
    const std::string mu = "\xE6";
    ExpectOccupations({
        {"Windows-1252", OccupationFile("1 CHAR ANSI", "1 OCCU 5 \xB5g"), "5 " + mu + "g", 0},
        {"Mac Roman", OccupationFile("1 CHAR MACINTOSH", "1 OCCU 5 \xB5g"), "5 " + mu + "g", 0},
        {"UTF-8 micro sign", OccupationFile("1 CHAR UTF-8", "1 OCCU 5 \xC2\xB5g"), "5 " + mu + "g", 0},
        {"UTF-8 Greek mu", OccupationFile("1 CHAR UTF-8", "1 OCCU 5 \xCE\xBCg"), "5 " + mu + "g", 0},
        {"UTF-16 micro sign and mu", Utf16Le(OccupationFile("1 CHAR UNICODE", "1 OCCU \xC2\xB5\xCE\xBC")),
         mu + mu, 0},
        {"UTF-8 micro sign beside a mark", OccupationFile("1 CHAR UTF-8", "1 OCCU \xC2\xB5 e\xCC\x81"),
         mu + " \x82", 0},
    });
}

// A NUL byte stays a NUL in a line that also holds a replaced character,
// as it does in every other line.
TEST(ImportCharsetDecode, NulBesideAReplacedCharacterStaysNul) {
    struct Case {
        const char* Label;
        std::string Bytes;
        std::string Logged;    // the refused line as logged
        int Replaced;
    } cases[] = {
        {"Windows-1252", OccupationFile("1 CHAR ANSI", std::string("1 _UID \x81 \x00", 10)),
         std::string("1 _UID ? \x00", 10), 1},
        {"Mac Roman", OccupationFile("1 CHAR MACINTOSH", std::string("1 _UID \xDB \x00", 10)),
         std::string("1 _UID ? \x00", 10), 1},
        {"Windows-1252, a code page 437 letter", OccupationFile("1 CHAR ANSI", std::string("1 _UID \xE9 \x00", 10)),
         std::string("1 _UID \x82 \x00", 10), 0},
        {"Windows-1252, ASCII only", OccupationFile("1 CHAR ANSI", std::string("1 _UID a \x00", 10)),
         std::string("1 _UID a \x00", 10), 0},
        {"UTF-8", OccupationFile("1 CHAR UTF-8", std::string("1 _UID \xC5\x81 \x00", 11)),
         std::string("1 _UID L \x00", 10), 1},
        {"ANSEL", OccupationFile("1 CHAR ANSEL", std::string("1 _UID \xBE \x00", 10)),
         std::string("1 _UID ? \x00", 10), 1},
    };
    for (const Case& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(c.Bytes), ImportCompleted) << c.Label;
        EXPECT_EQ(run.Log(), RefusedEntry(5, c.Logged)) << c.Label;
        EXPECT_EQ(Import.Counts.ReplacedCharacters, c.Replaced) << c.Label;
    }
}

// An ANSEL mark stands before its letter; one with no letter after it (at
// the end of a line or of the file) is a character code page 437 cannot
// show: "?", counted.
TEST(ImportCharsetDecode, AnselMarkWithoutALetterAfterItIsReplaced) {
    ExpectOccupations({
        {"acute at the end of a line", OccupationFile("1 CHAR ANSEL", "1 OCCU Bake\xE2"), "Bake?", 1},
        {"two marks at the end of a line", OccupationFile("1 CHAR ANSEL", "1 OCCU Bak\xE2" "e\xE8\xE2"), "Bak\x82?" "?",
         2},
        {"umlaut at the end of the file", OccupationFile("1 CHAR ANSEL", "1 OCCU Gr\xE8" "a\xE8", false), "Gr\x84?", 1},
        {"mark before a letter", OccupationFile("1 CHAR ANSEL", "1 OCCU Gr\xE8" "afin"), "Gr\x84" "fin", 0},
    });
}

// Characters that NFC turns into another one are read as that one: the
// ohm sign is omega, the angstrom sign A with a ring, the Kelvin sign K.
TEST(ImportCharsetDecode, CompatibilityCharactersAreComposed) {
    const std::string ohm = "\xE2\x84\xA6", angstrom = "\xE2\x84\xAB", kelvin = "\xE2\x84\xAA";
    const std::string line = "1 OCCU 5 " + ohm + " 3 " + angstrom + " 2 " + kelvin;
    const std::string stored = "5 \xEA 3 \x8F 2 K";
    ExpectOccupations({
        {"UTF-8", OccupationFile("1 CHAR UTF-8", line), stored, 0},
        {"UTF-16", Utf16Le(OccupationFile("1 CHAR UNICODE", line)), stored, 0},
        {"UTF-8 with a mark to compose", OccupationFile("1 CHAR UTF-8", line + " e\xCC\x81"), stored + " \x82", 0},
        {"Mac Roman omega", OccupationFile("1 CHAR MACINTOSH", "1 OCCU 5 \xBD"), "5 \xEA", 0},
    });
}

// A combining mark that opens a line has no letter to go with: it is "?",
// and the line, which then starts with no level, is refused.
TEST(ImportCharsetDecode, MarkOpeningALineIsReplaced) {
    struct Case {
        const char* Label;
        std::string Bytes;
        std::string Logged;
        int Replaced;
    } cases[] = {
        {"UTF-8", ImportRun::Lines({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "\xCC\x81" "1 NAME X /S/", "1 SEX M"}),
         "?1 NAME X /S/", 1},
        {"UTF-8, two marks", ImportRun::Lines({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI",
                                                "\xCC\x81\xCC\x88" "1 NAME X /S/", "1 SEX M"}),
         "??1 NAME X /S/", 2},
        {"UTF-16", Utf16Le(ImportRun::Lines({"0 HEAD", "1 CHAR UNICODE", "0 @I1@ INDI", "\xCC\x81" "1 NAME X /S/",
                                             "1 SEX M"})),
         "?1 NAME X /S/", 1},
    };
    for (const Case& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(c.Bytes), ImportCompleted) << c.Label;
        EXPECT_EQ(run.Count(FilePersons), 2) << c.Label;
        EXPECT_EQ(run.Name(1), FixtureName("", "")) << c.Label;
        EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD) << c.Label;
        EXPECT_EQ(run.Log(), RefusedEntry(4, c.Logged)) << c.Label;
        EXPECT_EQ(Import.Counts.ReplacedCharacters, c.Replaced) << c.Label;
    }
}

}  // namespace

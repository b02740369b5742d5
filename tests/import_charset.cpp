// Character sets of the GEDCOM files that other programs write: the set is
// found from the byte order mark, the header's CHAR and SOUR lines or the
// bytes, and every text reaches the data set and VORN.LOG in code page 437,
// with the characters that page lacks replaced and counted.
#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "import/import_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/import_run.h"

namespace {

// Code page 437 letters.
const std::string E_ACUTE = "\x82", U_UML = "\x81", N_TILDE = "\xA4", SHARP_S = "\xE1", O_ACUTE = "\xA2",
                  A_ACUTE = "\xA0", O_UML = "\x94";

std::string Utf16(const std::string& utf8, bool little, bool mark) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::string out;
    auto put = [&](char16_t c) {
        char lo = (char)(c & 0xFF), hi = (char)(c >> 8);
        if (little) {
            out += lo;
            out += hi;
        } else {
            out += hi;
            out += lo;
        }
    };
    if (mark) put(0xFEFF);
    for (int32_t i = 0; i < u.length(); i++) put(u.charAt(i));
    return out;
}

std::string File(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    return ImportRun::Lines(lines, end);
}

struct NameCase {
    const char* Label;
    std::string Bytes;
    std::string Name;      // stored name in code page 437
    int Replaced;          // characters replaced
};

// The one name "José Müller /Peña Groß/" in every set, with the header of
// the program that writes it.
std::vector<NameCase> SameNameInEverySet() {
    const std::string utf8Name = "1 NAME Jos\xC3\xA9 M\xC3\xBCller /Pe\xC3\xB1" "a Gro\xC3\x9F/";
    const std::string name = FixtureName("Pe" + N_TILDE + "a Gro" + SHARP_S, "Jos" + E_ACUTE + " M" + U_UML + "ller");
    std::vector<std::string> utf8 = {"0 HEAD", "1 SOUR Other", "1 CHAR UTF-8", "0 @I1@ INDI", utf8Name, "0 TRLR"};
    std::string utf8Text = File(utf8, "\n");
    return {
        {"UTF-8 with a byte order mark and LF", "\xEF\xBB\xBF" + utf8Text, name, 0},
        {"UTF-8 by its CHAR line", utf8Text, name, 0},
        {"UTF-8 without a CHAR line", File({"0 HEAD", "0 @I1@ INDI", utf8Name}), name, 0},
        {"UTF-8 under an unknown CHAR", File({"0 HEAD", "1 CHAR UTF-7", "0 @I1@ INDI", utf8Name}), name, 0},
        {"UTF-8 decomposed", File({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI",
                                   "1 NAME Jose\xCC\x81 Mu\xCC\x88ller /Pen\xCC\x83" "a Gro\xC3\x9F/"}),
         name, 0},
        {"UTF-16 LE with a byte order mark", Utf16(File(utf8), true, true), name, 0},
        {"UTF-16 BE with a byte order mark", Utf16(File(utf8), false, true), name, 0},
        {"UTF-16 LE without a mark", Utf16(File(utf8, "\r"), true, false), name, 0},
        {"ANSEL, marks before the letter", File({"0 HEAD", "1 CHAR ANSEL", "0 @I1@ INDI",
                                                 "1 NAME Jos\xE2" "e M\xE8uller /Pe\xE4na Gro\xC7/"}),
         name, 0},
        {"Windows-1252 under ANSI", File({"0 HEAD", "1 CHAR ANSI", "0 @I1@ INDI",
                                          "1 NAME Jos\xE9 M\xFCller /Pe\xF1" "a Gro\xDF/"}),
         name, 0},
        {"Windows-1252 under IBM WINDOWS", File({"0 HEAD", "1 CHAR IBM WINDOWS", "0 @I1@ INDI",
                                                 "1 NAME Jos\xE9 M\xFCller /Pe\xF1" "a Gro\xDF/"}),
         name, 0},
        {"Windows-1252 without a CHAR line", File({"0 HEAD", "0 @I1@ INDI",
                                                   "1 NAME Jos\xE9 M\xFCller /Pe\xF1" "a Gro\xDF/"}),
         name, 0},
        {"MACINTOSH", File({"0 HEAD", "1 CHAR MACINTOSH", "0 @I1@ INDI",
                            "1 NAME Jos\x8E M\x9Fller /Pe\x96" "a Gro\xA7/"}),
         name, 0},
        {"IBMPC", File({"0 HEAD", "1 CHAR IBMPC", "0 @I1@ INDI", "1 NAME Jos\x82 M\x81ller /Pe\xA4" "a Gro\xE1/"}),
         name, 0},
        {"IBM-PC", File({"0 HEAD", "1 CHAR IBM-PC", "0 @I1@ INDI", "1 NAME Jos\x82 M\x81ller /Pe\xA4" "a Gro\xE1/"}),
         name, 0},
        {"ASCII of this program", File({"0 HEAD", "1 SOUR ROD ADUZEZ VORN PLUS", "1 CHAR ASCII", "0 @I1@ INDI",
                                        "1 NAME Jos\x82 M\x81ller /Pe\xA4" "a Gro\xE1/"}),
         name, 0},
        {"ASCII of another program, UTF-8 bytes", File({"0 HEAD", "1 SOUR Other", "1 CHAR ASCII", "0 @I1@ INDI",
                                                        utf8Name}),
         name, 0},
    };
}

TEST(ImportCharset, OneNameReadFromEverySet) {
    for (const NameCase& c : SameNameInEverySet()) {
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(c.Bytes), ImportCompleted) << c.Label;
        EXPECT_EQ(run.Name(1), c.Name) << c.Label;
        EXPECT_EQ(Import.Counts.ReplacedCharacters, c.Replaced) << c.Label;
        EXPECT_EQ(run.Log(), "") << c.Label;
    }
}

// UTF-16 without a byte order mark is told by the zero bytes of its head,
// whatever its first character; 8-bit text with a stray NUL is not.
TEST(ImportCharset, Utf16WithoutAMarkWhateverItsFirstCharacter) {
    const std::vector<std::string> rest = {"0 HEAD", "1 SOUR Other", "0 @I1@ INDI",
                                           "1 NAME Jos\xC3\xA9 /Pe\xC3\xB1" "a/", "0 TRLR"};
    const std::string name = FixtureName("Pe" + N_TILDE + "a", "Jos" + E_ACUTE);
    const struct {
        const char* Label;
        std::string First;   // the text before the header, in UTF-8
    } starts[] = {
        {"the level of the first line", ""},
        {"a blank first line", "\r\n"},
        {"a leading space", " "},
        {"a tab", "\t\r\n"},
        {"a letter beyond Latin-1", "\xE4\xB8\xAD\xE6\x96\x87\r\n"},
        {"an accented letter", "\xC3\xA9\r\n"},
    };
    for (const auto& c : starts) {
        for (bool little : {true, false}) {
            SCOPED_TRACE(std::string(c.Label) + (little ? " LE" : " BE"));
            std::string bytes = Utf16(c.First + File(rest), little, false);
            int skip = -1;
            bool decided = false;
            EXPECT_EQ(CharsetOfHead(bytes, true, skip, decided), little ? CharsetUtf16Le : CharsetUtf16Be);
            EXPECT_TRUE(decided);
            EXPECT_EQ(skip, 0);
            ImportRun run;
            ASSERT_EQ(run.ImportBytes(bytes), ImportCompleted);
            EXPECT_EQ(run.Count(FilePersons), 2);
            EXPECT_EQ(run.Name(1), name);
        }
    }
    // 8-bit text with one NUL byte, at its start or inside a line.
    for (size_t at : {(size_t)0, (size_t)3, (size_t)20}) {
        SCOPED_TRACE("NUL at " + std::to_string(at));
        std::string bytes = File({"0 HEAD", "1 SOUR Other", "0 @I1@ INDI", "1 NAME Jos\xE9 /Pe\xF1" "a/", "0 TRLR"});
        bytes.insert(at, 1, '\0');
        int skip = -1;
        bool decided = true;
        GedcomCharset set = CharsetOfHead(bytes, true, skip, decided);
        EXPECT_NE(set, CharsetUtf16Le);
        EXPECT_NE(set, CharsetUtf16Be);
        EXPECT_FALSE(decided);
    }
    // A head of zero bytes alone is no text of either order.
    int skip = -1;
    bool decided = true;
    CharsetOfHead(std::string(64, '\0'), true, skip, decided);
    EXPECT_FALSE(decided);
}

TEST(ImportCharset, AsciiOfAnotherProgramIsNotCodePage437) {
    // The code page 437 bytes of é and ü are no UTF-8, so the file is read
    // as Windows-1252: 0x82 is a low quotation mark there, 0x81 nothing.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 HEAD", "1 SOUR Other", "1 CHAR ASCII", "0 @I1@ INDI", "1 NAME Jos\x82 M\x81ller /X/"}),
              ImportCompleted);
    EXPECT_EQ(run.Name(1), FixtureName("X", "Jos, M?ller"));
    EXPECT_EQ(Import.Counts.ReplacedCharacters, 2);
}

TEST(ImportCharset, LettersThatCodePage437LacksBecomeTheirNearestLetters) {
    struct Case {
        const char* Label;
        std::string Utf8;       // the given names as written
        std::string Stored;     // as stored
        int Replaced;
    } cases[] = {
        {"Polish stroke", "\xC5\x81ukasz \xC5\x82" "a", "Lukasz la", 2},
        {"Czech carons", "\xC5\xA0\xC5\xA5" "astn\xC3\xBD Dvo\xC5\x99\xC3\xA1k", "Stastny Dvor" + A_ACUTE + "k", 4},
        {"Hungarian double acute", "Erd\xC5\x91s \xC5\xB0", "Erdos U", 2},
        {"ligatures", "\xC5\x93uvre \xC5\x92sa", "oeuvre OEsa", 2},
        {"Nordic and Croatian", "S\xC3\xB8ren \xC4\x90uro \xC3\x98" "ster", "Soren Duro Oster", 3},
        {"in code page 437 already", "\xC3\xA5" "sa \xC3\x85" "ke \xC3\x87" "a", "\x86" "sa \x8F" "ke \x80" "a", 0},
        {"no nearest letter", "Li \xE4\xB8\xAD \xF0\x9F\x98\x80 \xD0\x94", "Li ? ? ?", 3},
        {"a mark no letter takes", "q\xCC\x83" "a", "qa", 1},
        {"typographic marks", "\xE2\x80\x9CJo\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xA6", "\"Jo\" - ...", 4},
    };
    for (const Case& c : cases) {
        for (bool utf16 : {false, true}) {
            std::string bytes = File({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME " + c.Utf8 + " /X/"});
            if (utf16) bytes = Utf16(bytes, true, true);
            ImportRun run;
            ASSERT_EQ(run.ImportBytes(bytes), ImportCompleted) << c.Label;
            EXPECT_EQ(run.Name(1), FixtureName("X", c.Stored)) << c.Label << (utf16 ? " (UTF-16)" : "");
            EXPECT_EQ(Import.Counts.ReplacedCharacters, c.Replaced) << c.Label << (utf16 ? " (UTF-16)" : "");
        }
    }
}

TEST(ImportCharset, AnselSpacingLettersAndStackedMarks) {
    ImportRun run;
    // Ł (0xA1), ó (acute before o), ź (acute before z), æ (0xB5), ø (0xB2),
    // the pound sign (0xB9), ö (umlaut before o), and an acute before a
    // space, which no letter takes.
    ASSERT_EQ(run.Import({"0 HEAD", "1 CHAR ANSEL", "0 @I1@ INDI", "1 NAME \xA1\xE2o\xE2z \xB5\xB2 \xB9 \xE8o\xE2 /X/",
                          "1 OCCU Gr\xE8" "afin"}),
              ImportCompleted);
    EXPECT_EQ(run.Name(1), FixtureName("X", "L" + O_ACUTE + "z \x91o \x9C " + O_UML));
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).OccupationRef)), "Gr\x84" "fin");
    // Ł, ź, ø and the lone acute.
    EXPECT_EQ(Import.Counts.ReplacedCharacters, 4);
}

TEST(ImportCharset, TheLogShowsTheLineInCodePage437CutAfterDecoding) {
    // 300 é take 600 bytes of UTF-8 and 300 characters of code page 437;
    // the log shows the first 255 characters of the line.
    std::string e300;
    for (int i = 0; i < 300; i++) e300 += "\xC3\xA9";
    std::string line437 = "1 EMAIL " + std::string(300, '\x82');
    ImportRun run;
    ASSERT_EQ(run.Import({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 EMAIL " + e300, "1 SEX \xC3\xBC"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(4, line437.substr(0, 255)) + RefusedEntry(5, "1 SEX \x81"));
    EXPECT_EQ(Import.Counts.ReplacedCharacters, 0);
}

TEST(ImportCharset, KeysAndSharedTextsWorkOnCodePage437) {
    // The same place and occupation written in two sets are one text.
    ImportRun run;
    std::string utf8 = File({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME A /M\xC3\xBCller/",
                             "1 OCCU B\xC3\xA4" "cker", "0 TRLR"});
    ASSERT_EQ(run.ImportBytes(utf8), ImportCompleted);
    ImportRun other;
    other.Data.Host.swap(run.Data.Host);
    other.Data.Dos.swap(run.Data.Dos);
    ASSERT_EQ(other.ImportBytes(File({"0 HEAD", "1 CHAR ANSI", "0 @I1@ INDI", "1 NAME B /M\xFCller/",
                                      "1 OCCU B\xE4" "cker", "0 TRLR"})),
              ImportCompleted);
    EXPECT_EQ(other.Count(FileNotes), 2);   // header and the one occupation
    EXPECT_EQ(Get32(other.Person(1).OccupationRef), Get32(other.Person(2).OccupationRef));
    EXPECT_EQ(other.NoteText(Get32(other.Person(2).OccupationRef)), "B\x84" "cker");
}

TEST(ImportCharset, BrokenBytesAreReplacedNotDropped) {
    struct Case {
        const char* Label;
        std::string Bytes;
        std::string Given;
        int Replaced;
    } cases[] = {
        // Declared UTF-8, but a lone continuation byte and a cut sequence.
        {"bad UTF-8", File({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME a\x80" "b\xC3 /X/"}), "a?b? ", 2},
        // Undefined bytes of Windows-1252.
        {"holes of Windows-1252", File({"0 HEAD", "1 CHAR ANSI", "0 @I1@ INDI", "1 NAME a\x81\x8D" "b /X/"}),
         "a??b", 2},
        // A lone surrogate and an odd last byte in UTF-16.
        {"broken UTF-16", Utf16(File({"0 HEAD", "0 @I1@ INDI"}), true, true) +
                              Utf16("1 NAME a", true, false) + std::string("\x00\xD8", 2) +
                              Utf16("b /X/\r\n", true, false) + "\x41",
         "a?b", 1},
    };
    for (const Case& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(c.Bytes), ImportCompleted) << c.Label;
        std::string given = run.Name(1).substr(2);
        while (!given.empty() && given.back() == ' ') given.pop_back();
        std::string expected = c.Given;
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        EXPECT_EQ(given, expected) << c.Label;
        EXPECT_EQ(Import.Counts.ReplacedCharacters, c.Replaced) << c.Label;
    }
}

TEST(ImportCharset, Utf16LinesEndAtEveryLineEndAndCtrlZ) {
    std::vector<std::string> lines = {"0 HEAD", "1 CHAR UNICODE", "0 @I1@ INDI", "1 NAME J\xC3\xBCrg /X/", "1 SEX M",
                                      "0 @I2@ INDI", "1 NAME Ann /Y/", "0 TRLR"};
    for (const char* end : {"\r\n", "\n", "\r"}) {
        for (bool little : {true, false}) {
            ImportRun run;
            ASSERT_EQ(run.ImportBytes(Utf16(File(lines, end), little, true) + Utf16("\x1A" "0 @I3@ INDI\r\n", little, false)),
                      ImportCompleted);
            EXPECT_EQ(run.Count(FilePersons), 3) << little;
            EXPECT_EQ(run.Name(1), FixtureName("X", "J" + U_UML + "rg")) << little;
            EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD) << little;
            EXPECT_EQ(run.Name(2), FixtureName("Y", "Ann")) << little;
            EXPECT_EQ(run.Log(), "") << little;
        }
    }
}

TEST(ImportCharset, TheCountIsOfOneImport) {
    ImportRun first;
    ASSERT_EQ(first.Import({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME \xC5\x81" "a /X/"}), ImportCompleted);
    EXPECT_EQ(Import.Counts.ReplacedCharacters, 1);
    ImportRun second;
    ASSERT_EQ(second.Import({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME La /X/"}), ImportCompleted);
    EXPECT_EQ(Import.Counts.ReplacedCharacters, 0);
}

// The count goes past what 32 bits hold (a file of billions of replaced
// characters) without going wrong.
TEST(ImportCharset, TheCountHoldsMoreThanThirtyTwoBits) {
    SetInputCharset(CharsetUtf8);
    Import.Counts.ReplacedCharacters = INT32_MAX;
    std::string out;
    DecodeLine("\xC5\x81" "a", 3, 255, out);
    EXPECT_EQ(out, "La");
    EXPECT_EQ(Import.Counts.ReplacedCharacters, (int64_t)INT32_MAX + 1);
    Import.Counts.ReplacedCharacters = 0;
}

}  // namespace

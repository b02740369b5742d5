// Files in the shapes today's programs write, each imported and exported
// again: the export gives back every character that the data set holds, as
// UTF-8 under "1 CHAR UTF-8"; a character that code page 437 lacks comes
// back as its nearest letters.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import/import_internal.h"
#include "tests/support/export_scratch.h"
#include "tests/support/import_gedcom.h"
#include "tests/support/import_run.h"

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One family as a desktop program writes it, in UTF-8: sources and notes as
// records after the individuals, cited by pointer, long texts split with
// CONC; names and places with letters of code page 437 and, unless
// latin1, some beyond it.
std::vector<std::string> FamilyLines(const std::string& charLine, bool latin1 = false) {
    std::vector<std::string> lines = {"0 HEAD", "1 SOUR Desktop", "2 VERS 7.1", "1 GEDC", "2 VERS 5.5.1",
                                      "2 FORM LINEAGE-LINKED"};
    if (!charLine.empty()) lines.push_back(charLine);
    std::vector<std::string> rest = {
        "0 @I1@ INDI",
        "1 NAME Jos\xC3\xA9 M\xC3\xBCller /Pe\xC3\xB1" "a/",
        "1 SEX M",
        "1 BIRT",
        "2 DATE 12 MAR 1850",
        "2 PLAC Z\xC3\xBCrich, Switzerland",
        "2 SOUR @S1@",
        "1 NOTE @N1@",
        "1 FAMS @F1@",
        "0 @I2@ INDI",
        "1 NAME \xC5\x81ucja /Wi\xC5\x9Bniewska/",
        "1 SEX F",
        "1 DEAT",
        "2 DATE 1 JAN 1900",
        "2 NOTE In Gda\xC5\x84sk, by the sea",
        "1 FAMS @F1@",
        "0 @F1@ FAM",
        "1 HUSB @I1@",
        "1 WIFE @I2@",
        "0 @N1@ NOTE He left Z\xC3\xBCrich for the Am",
        "1 CONC ericas in 1872 and never came b",
        "1 CONC ack.",
        "1 CONT A second line with \xC3\xA6 and \xC3\x9F",
        "0 @S1@ SOUR",
        "1 TITL Kirchenb\xC3\xBC" "ch",
        "2 CONC er Z\xC3\xBCrich",
        "1 ABBR KB",
        "0 TRLR"};
    lines.insert(lines.end(), rest.begin(), rest.end());
    if (latin1)
        for (std::string& l : lines) l = Replaced(Replaced(Replaced(l, "\xC5\x81", "L"), "\xC5\x9B", "s"), "\xC5\x84", "n");
    return lines;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string s;
    for (const std::string& l : lines) s += l + end;
    return s;
}

std::string Convert(const char* to, const std::string& utf8) {
    std::string out(utf8.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_convert(to, "UTF-8", &out[0], (int32_t)out.size(), utf8.data(), (int32_t)utf8.size(), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << to;
    out.resize(U_SUCCESS(status) ? (size_t)n : 0);
    return out;
}

// The export's lines of a data set.
std::vector<std::string> ExportLines(const ScratchDir& data) {
    ScratchDir out;
    GedcomFileResult r = GedcomFileOf(data.Dos, out.Host, "OUT.GED");
    EXPECT_TRUE(r.Ok);
    return GedcomLinesOf(GedcomReadHostFile(r.Path));
}

// The ANSEL bytes of the family's letters: spacing letters of their own,
// marks before the letter they modify.
std::string Ansel(std::string text) {
    const char* const pairs[][2] = {
        {"\xC3\xA9", "\xE2" "e"}, {"\xC3\xBC", "\xE8" "u"}, {"\xC3\xB1", "\xE4" "n"}, {"\xC5\x81", "\xA1"},
        {"\xC5\x9B", "\xE2" "s"}, {"\xC5\x84", "\xE2" "n"}, {"\xC3\xA6", "\xB5"},     {"\xC3\x9F", "\xC7"},
    };
    for (const auto& p : pairs) text = Replaced(text, p[0], p[1]);
    return text;
}

struct ShapeCase {
    const char* Name;
    std::string Bytes;
    int Replaced;   // characters that code page 437 lacks
};

std::vector<ShapeCase> Shapes() {
    return {
        {"UTF-8 with a byte order mark and LF", "\xEF\xBB\xBF" + Joined(FamilyLines("1 CHAR UTF-8"), "\n"), 3},
        {"UTF-8 without a CHAR line", Joined(FamilyLines(""), "\r\n"), 3},
        {"UTF-16 LE", Convert("UTF-16LE", "\xEF\xBB\xBF" + Joined(FamilyLines("1 CHAR UNICODE"), "\r\n")), 3},
        {"UTF-16 BE", Convert("UTF-16BE", "\xEF\xBB\xBF" + Joined(FamilyLines("1 CHAR UNICODE"), "\r\n")), 3},
        {"ANSEL with CR LF", Ansel(Joined(FamilyLines("1 CHAR ANSEL"), "\r\n")), 3},
        {"Windows-1252 without a CHAR line", Convert("windows-1252", Joined(FamilyLines("", true), "\r\n")), 0},
        {"Mac Roman with CR", Convert("macintosh", Joined(FamilyLines("1 CHAR MACINTOSH", true), "\r")), 0},
    };
}

// The export after the header's SOUR, DEST and DATE lines: the characters
// of the original (Ł, ś and ń as L, s and n), the note record in place
// with its CONC parts joined, the source record's title as the citation.
const std::vector<std::string> Exported = {
    "1 GEDC", "2 VERS 5.5.1", "2 FORM LINEAGE-LINKED", "1 CHAR UTF-8",
    "0 @I1@ INDI ",
    "1 NAME Jos\xC3\xA9 M\xC3\xBCller/Pe\xC3\xB1" "a/",
    "1 SEX M",
    "1 BIRT",
    "2 DATE 12 MAR 1850",
    "2 PLAC Z\xC3\xBCrich,Switzerland",
    "2 SOUR Kirchenb\xC3\xBC" "cher Z\xC3\xBCrich",
    "1 NOTE He left Z\xC3\xBCrich for the Americas in 1872 and never came back.",
    "2 CONT A second line with \xC3\xA6 and \xC3\x9F",
    "1 FAMS @F1@",
    "0 @I2@ INDI ",
    "1 NAME Lucja/Wisniewska/",
    "1 SEX F",
    "1 DEAT",
    "2 DATE 1 JAN 1900",
    "2 SOUR In Gdansk, by the sea",
    "1 FAMS @F1@",
    "0 @F1@ FAM",
    "1 HUSB @I1@",
    "1 WIFE @I2@",
    "0 TRLR",
};

TEST(ImportRealWorld, EveryShapeComesBackWithItsCharacters) {
    for (const ShapeCase& c : Shapes()) {
        SCOPED_TRACE(c.Name);
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(c.Bytes), ImportCompleted);
        EXPECT_EQ(Import.Counts.ReplacedCharacters, c.Replaced);
        // Only the abbreviation, which the title makes needless, is logged.
        std::string log = run.Log();
        EXPECT_NE(log.find("-> 1 ABBR KB"), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
        std::vector<std::string> lines = ExportLines(run.Data);
        ASSERT_GT(lines.size(), 4u);
        EXPECT_EQ(lines[0], "0 HEAD");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), Exported);
    }
}

}  // namespace

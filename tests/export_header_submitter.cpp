// SUBMIT.VRN, the submitter block and form of the export menu, and the
// header and submitter records at the start of the GEDCOM file.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "dataset/dataset.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "export/export_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_run.h"
#include "tests/support/export_scratch.h"

namespace {

typedef std::array<std::string, 6> Fields;

// SUBMIT.VRN holding the six texts (length byte, text, zeros).
std::string SubmitBytes(const Fields& f) {
    std::string bytes;
    for (const std::string& t : f) {
        std::string field(61, '\0');
        field[0] = (char)t.size();
        field.replace(1, t.size(), t);
        bytes += field;
    }
    return bytes;
}

// The six texts of SUBMIT.VRN bytes as the length bytes say.
Fields FieldsOf(const std::string& bytes) {
    Fields f;
    for (int i = 0; i < 6; i++) {
        size_t at = (size_t)i * 61;
        if (at >= bytes.size()) break;
        size_t n = (unsigned char)bytes[at];
        f[(size_t)i] = bytes.substr(at + 1, n);
    }
    return f;
}

const char* const MenuPrompt = "Select :   C)onvert TFV+ files to GEDCOM format,    S)ubmitter,    Q)uit? ";

std::string Key(int scan) { return ExtKey(scan); }

TEST(SubmitterBlock, DrawsTheFrameLabelsAndTextsAtTheirCells) {
    ScratchCwd cwd;
    ExportScreenStart();
    FixtureWriteFile(cwd.File("SUBMIT.VRN"),
                     SubmitBytes({"Ann Lee", "12 Elm St", "", "Troy, OH", "USA", "Family tree"}));
    LoadSubmitter();
    DrawSubmitterBlock();
    SaveSubmitter();

    std::string top = std::string(34, (char)0xCD) + " SUBMITTER " + std::string(35, (char)0xCD);
    EXPECT_EQ(ScreenRowText(8), top);
    EXPECT_EQ(ScreenRowText(15), std::string(80, (char)0xCD));
    for (int c = 1; c <= 80; c++) {
        EXPECT_EQ(CellAttr(c, 8), HighColor) << c;
        EXPECT_EQ(CellAttr(c, 15), HighColor) << c;
    }
    struct Row {
        int Row;
        std::string Label;
        std::string Text;
    };
    const Row rows[] = {
        {9, "Name :", "Ann Lee"},   {10, "Address 1 :", "12 Elm St"}, {11, "Address 2 :", ""},
        {12, "Address 3 :", "Troy, OH"}, {13, "Address 4 :", "USA"},   {14, "Comment :", "Family tree"},
    };
    for (const Row& r : rows) {
        int labelCol = 15 - (int)r.Label.size();
        EXPECT_EQ(ScreenAt(labelCol, r.Row, (int)r.Label.size()), r.Label) << r.Row;
        EXPECT_EQ(CellChar(14, r.Row), ':') << r.Row;
        EXPECT_EQ(CellAttr(labelCol, r.Row), NormalColor) << r.Row;
        EXPECT_EQ(CellChar(labelCol - 1, r.Row), ' ') << r.Row;
        if (!r.Text.empty()) {
            EXPECT_EQ(ScreenAt(15, r.Row, (int)r.Text.size()), r.Text) << r.Row;
            EXPECT_EQ(CellAttr(15, r.Row), HighColor) << r.Row;
        }
        EXPECT_EQ(CellChar(15 + (int)r.Text.size(), r.Row), ' ') << r.Row;
    }
}

struct FormCase {
    const char* What;
    std::string Keys;     // after S on the export menu; the menu then gets Q
    Fields Expected;
};

TEST(SubmitterForm, KeysMoveAmongTheSixFieldsAndEndTheForm) {
    const std::string enter = "\r", tab = "\t";
    const std::string up = Key(ScanUp), down = Key(ScanDown), shiftTab = Key(ScanShiftTab);
    const std::string pgUp = Key(ScanPgUp), pgDn = Key(ScanPgDn), f10 = Key(ScanF10);
    const FormCase cases[] = {
        {"Enter moves on; Enter on the comment ends",
         "a" + enter + "b" + enter + "c" + enter + "d" + enter + "e" + enter + "f" + enter,
         {"a", "b", "c", "d", "e", "f"}},
        {"Tab and Down move on; Tab on the comment goes to the name without ending",
         "a" + tab + "b" + down + "c" + tab + "d" + down + "e" + tab + "f" + tab + "g" + f10,
         {"g", "b", "c", "d", "e", "f"}},
        {"Down on the comment goes to the name without ending",
         pgDn + "x" + down + "n" + f10, {"n", "", "", "", "", "x"}},
        {"Up and Shift-Tab go back; before the name comes the comment",
         up + "z" + up + "y" + shiftTab + "x" + f10, {"", "", "", "x", "y", "z"}},
        {"PgDn goes to the comment, PgUp to the name",
         pgDn + "c" + pgUp + "n" + tab + "a" + f10, {"n", "a", "", "", "", "c"}},
        {"F10 on any field ends the form with every edit kept",
         "Jo" + tab + "Main St" + tab + "Apt 2" + f10, {"Jo", "Main St", "Apt 2", "", "", ""}},
        {"Enter on the name goes to address line 1",
         enter + "first line" + f10, {"", "first line", "", "", "", ""}},
        {"Up from an inner field, then Enter runs on to the end",
         tab + tab + "3" + up + "2" + enter + enter + enter + enter + "6" + enter,
         {"", "2", "3", "", "", "6"}},
    };
    for (const FormCase& c : cases) {
        ScratchCwd cwd;
        ExportScreenStart();
        HeadlessKeys("s" + c.Keys + "q");
        bool convert = true;
        try {
            convert = ExportMenu();
        } catch (HeadlessOutOfKeys&) {
            ADD_FAILURE() << c.What << ": the form did not end where it should";
            SaveSubmitter();
            continue;
        }
        EXPECT_FALSE(convert) << c.What;
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.What;
        std::string bytes = FixtureReadFile(cwd.File("SUBMIT.VRN"));
        EXPECT_EQ(bytes.size(), 366u) << c.What;
        Fields got = FieldsOf(bytes);
        for (int i = 0; i < 6; i++) EXPECT_EQ(got[(size_t)i], c.Expected[(size_t)i]) << c.What << ", field " << i + 1;
    }
}

TEST(SubmitterForm, FieldsAreEditedInPlaceAndTheMenuIsAskedAgain) {
    ScratchCwd cwd;
    ExportScreenStart();
    FixtureWriteFile(cwd.File("SUBMIT.VRN"), SubmitBytes({"Old Name", "Old Street", "", "", "", ""}));
    // Esc empties the name field; the new name is typed; F10 ends the form,
    // then the menu's question comes again and is answered with Esc.
    HeadlessKeys(std::string("s") + "\x1B" + "New" + Key(ScanF10));
    try {
        ExportMenu();
        FAIL() << "the menu ended without a key";
    } catch (HeadlessOutOfKeys&) {
    }
    std::string prompt = MenuPrompt;
    EXPECT_EQ(ScreenAt(1, 25, (int)prompt.size()), prompt);
    // The edited field is redrawn with blanks in place of the underscores.
    EXPECT_EQ(ScreenAt(15, 9, 60), "New" + std::string(57, ' '));
    EXPECT_EQ(CellAttr(15, 9), HighColor);
    EXPECT_EQ(ScreenAt(15, 10, 10), "Old Street");
    // What the form changed is in SubmitterData, written back as it is.
    SaveSubmitter();
    Fields got = FieldsOf(FixtureReadFile(cwd.File("SUBMIT.VRN")));
    EXPECT_EQ(got[0], "New");
    EXPECT_EQ(got[1], "Old Street");
}

struct MenuEndCase {
    std::string Key;
    bool Convert;
};

TEST(ExportMenu, EveryEndRewritesSubmitVrnAndOnlyConvertGoesOn) {
    const MenuEndCase cases[] = {{"q", false}, {"Q", false}, {"\x1B", false}, {"c", true}, {"C", true}};
    for (const MenuEndCase& c : cases) {
        // No SUBMIT.VRN yet: it is created with 366 zero bytes.
        {
            ScratchCwd cwd;
            ExportScreenStart();
            for (int r = 3; r <= 23; r++) PutText(std::string(80, 'x'), 1, r, NormalColor);
            HeadlessKeys(c.Key);
            EXPECT_EQ(ExportMenu(), c.Convert) << c.Key;
            EXPECT_EQ(FixtureReadFile(cwd.File("SUBMIT.VRN")), std::string(366, '\0')) << c.Key;
            if (!c.Convert) {
                for (int r = 3; r <= 23; r++) EXPECT_EQ(ScreenRowText(r), std::string(80, ' ')) << c.Key << r;
            }
        }
        // An existing file keeps every byte, also those behind the texts
        // and behind the 366 bytes.
        {
            ScratchCwd cwd;
            ExportScreenStart();
            std::string bytes = SubmitBytes({"Ann", "Street", "", "", "", "note"});
            bytes[10] = 'J';                 // behind the name's three characters
            bytes += "tail";
            FixtureWriteFile(cwd.File("SUBMIT.VRN"), bytes);
            HeadlessKeys(c.Key);
            EXPECT_EQ(ExportMenu(), c.Convert) << c.Key;
            EXPECT_EQ(FixtureReadFile(cwd.File("SUBMIT.VRN")), bytes) << c.Key;
        }
    }
}

TEST(ExportMenu, AShortSubmitVrnIsReadAndPaddedWithZeros) {
    ScratchCwd cwd;
    ExportScreenStart();
    std::string full = SubmitBytes({"Ann Lee", "12 Elm", "", "", "", ""});
    std::string shortFile = full.substr(0, 70);   // the name and the start of address line 1
    FixtureWriteFile(cwd.File("SUBMIT.VRN"), shortFile);
    try {
        ExportMenu();
        FAIL() << "the menu ended without a key";
    } catch (HeadlessOutOfKeys&) {
    }
    EXPECT_EQ(ScreenAt(15, 9, 8), "Ann Lee ");
    EXPECT_EQ(ScreenAt(15, 10, 7), "12 Elm ");
    SaveSubmitter();
    std::string bytes = FixtureReadFile(cwd.File("SUBMIT.VRN"));
    ASSERT_EQ(bytes.size(), 366u);
    EXPECT_EQ(bytes.substr(0, 70), shortFile);
    EXPECT_EQ(bytes.substr(70), std::string(296, '\0'));
}

// ---- header and submitter records ------------------------------------------

const char* const HeaderLines[] = {"0 HEAD", "1 SOUR ROD ADUZEZ VORN PLUS", "1 DEST FAMILY.GED",
                                   "1 DATE 14 NOV 2023"};

// Writes the start of a GEDCOM file for an empty data set with SUBMIT.VRN
// as given (none when submit is null), in the classic form or the default
// one, and returns the file's lines after HEAD, SOUR, DEST and DATE.
std::vector<std::string> WriteStart(const std::string* submit, bool classic) {
    ScratchCwd cwd;
    ExportScreenStart();
    ExportForm form(classic);
    if (submit != nullptr) FixtureWriteFile(cwd.File("SUBMIT.VRN"), *submit);
    FixtureDataSet ds;
    ds.Close();
    OpenDataFiles(ds.Path);
    EXPECT_TRUE(OperationOk);
    MakeIndex(Export.FamilyIndex, cwd.Dos + "FAMI.$$$", 8, true);
    GedcomOpen(cwd.Dos + "FAMILY.GED");
    EXPECT_EQ(OpenResult, 0);
    WriteHeaderAndPersons("FAMILY.GED");
    CloseDataFiles();
    EXPECT_FALSE(cwd.Has("FAMI.$$$"));
    if (submit != nullptr) {
        EXPECT_EQ(FixtureReadFile(cwd.File("SUBMIT.VRN")), *submit);
    }
    std::vector<std::string> lines = CrLfLines(FixtureReadFile(cwd.File("FAMILY.GED")));
    for (size_t i = 0; i < 4; i++) {
        EXPECT_LT(i, lines.size());
        if (i < lines.size()) {
            EXPECT_EQ(lines[i], HeaderLines[i]);
        }
    }
    if (lines.size() < 4) return {};
    return std::vector<std::string>(lines.begin() + 4, lines.end());
}

const std::vector<std::string> GedcLines = {"1 GEDC", "2 VERS 5.5.1", "2 FORM LINEAGE-LINKED"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Without SUBMIT.VRN no submitter is named in the header or follows it.
TEST(GedcomHeader, WithoutSubmitVrnTheHeaderStandsAlone) {
    EXPECT_EQ(WriteStart(nullptr, true), std::vector<std::string>({"1 CHAR ASCII"}));
    EXPECT_EQ(WriteStart(nullptr, false), Joined(GedcLines, {"1 CHAR ASCII"}));
}

struct SubmitterCase {
    const char* What;
    std::string Submit;
    std::vector<std::string> Lines;   // the lines under the record's level-0 line
};

// The classic file has "0 SUBM" after the CHAR line; the default form names
// the record in the header and gives it its cross-reference.
TEST(GedcomHeader, SubmitterRecordFromTheStoredTexts) {
    std::string longName = SubmitBytes({std::string(60, 'N'), "", "", "", "", ""});
    longName[0] = (char)200;   // a damaged length byte counts as 60
    const SubmitterCase cases[] = {
        {"empty submitter", std::string(366, '\0'), {}},
        {"everything", SubmitBytes({"Ann Lee", "12 Elm St", "Apt 3", "Troy, OH 45373", "USA", "Lee family"}),
         {"1 NAME Ann Lee", "1 ADDR 12 Elm St", "2 CONT Apt 3", "2 CONT Troy, OH 45373", "2 CONT USA",
          "1 COMM Lee family"}},
        {"address lines 1 and 3", SubmitBytes({"", "Line one", "", "Line three", "", ""}),
         {"1 ADDR Line one", "2 CONT Line three"}},
        {"only address line 4", SubmitBytes({"", "", "", "", "Line four", ""}), {"1 ADDR Line four"}},
        {"at-signs are kept", SubmitBytes({"Ann @Lee@", "", "", "", "", "mail@home"}),
         {"1 NAME Ann @Lee@", "1 COMM mail@home"}},
        {"short file padded with zeros", SubmitBytes({"Ann Lee", "12 Elm St", "", "", "", ""}).substr(0, 71),
         {"1 NAME Ann Lee", "1 ADDR 12 Elm St"}},
        {"only a name's worth of bytes", SubmitBytes({"Ann", "", "", "", "", ""}).substr(0, 4), {"1 NAME Ann"}},
        {"empty file", std::string(), {}},
        {"length byte above 60", longName, {"1 NAME " + std::string(60, 'N')}},
    };
    for (const SubmitterCase& c : cases) {
        EXPECT_EQ(WriteStart(&c.Submit, true), Joined({"1 CHAR ASCII", "0 SUBM"}, c.Lines)) << c.What;
        EXPECT_EQ(WriteStart(&c.Submit, false),
                  Joined(Joined(Joined({"1 SUBM @U1@"}, GedcLines), {"1 CHAR ASCII", "0 @U1@ SUBM"}), c.Lines))
            << c.What;
    }
}

}  // namespace

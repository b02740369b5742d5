// CONC lines and the SOUR and NOTE records of today's files: a value and
// its CONC lines are one value wherever it is stored; a pointer gets its
// record's text wherever the record stands in the file, as if the text
// were written in place; a text record's lines that give no text are
// logged; long texts go on over lines of the history file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "import/import_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/import_run.h"

namespace {

using Lines = std::vector<std::string>;

// Walks the person's source references from FirstSourceRef over ChainLink and returns topic and
// text in chain order, which need not be file order. References live in the records of FileDeaths,
// so their numbers are checked against that file's count.
std::vector<std::pair<int, std::string>> Chain(const ImportRun& run, int32_t person) {
    std::vector<std::pair<int, std::string>> out;
    int32_t n = Get32(run.Person(person).FirstSourceRef);
    // Number 0 ends the chain. A link past the last record is not followed, and the cap of 100
    // entries ends the walk even if a broken import links the chain in a circle, so the test fails
    // on the comparison instead of hanging.
    while (n > 0 && n < run.Count(FileDeaths) && out.size() < 100) {
        DeathRecord d = run.Death(n);
        out.push_back({d.Source.SourceTopic, GetText(d.Source.SourceText, 60)});
        n = Get32(d.ChainLink);
    }
    return out;
}

// The data files and history files of the data set (not VORN.LOG).
std::map<std::string, std::string> DataSetBytes(const ImportRun& run) {
    // Keys are paths relative to the run's own directory, so the maps of two runs in different
    // scratch directories can be compared directly. The walk is recursive to take in files in
    // subdirectories as well.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(run.Data.Host)) {
        if (!e.is_regular_file()) continue;
        std::string rel = std::filesystem::relative(e.path(), run.Data.Host).string();
        if (rel != "VORN.LOG") files[rel] = FixtureReadFile(e.path().string());
    }
    return files;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// ---- a text in place and the same text through a record ---------------------

TEST(ImportRecords, ARecordGivesTheDataSetOfTheTextWrittenInPlace) {
    // The record form shifts levels: a CONT under "1 NOTE" has level 2, under "0 @N1@ NOTE" level
    // 1. The records stand before or after the person that cites them. What CONT means depends on
    // the place: in a history it starts a new line, in an event's note or a source it becomes a
    // space, so "Parish regi", CONC "ster of", CONT "St. Mary,", CONT "Troy" must equal "Parish
    // register of St. Mary, Troy".
    struct Case {
        const char* Label;
        Lines InPlace, ByRecord;
    } cases[] = {
        {"history note of several lines",
         {"0 @I1@ INDI", "1 NAME A /B/", "1 NOTE First line", "2 CONT Second line", "2 CONT", "2 CONT Fourth"},
         {"0 @I1@ INDI", "1 NAME A /B/", "1 NOTE @N1@", "0 @N1@ NOTE First", "1 CONC  line", "1 CONT Second line",
          "1 CONT", "1 CONT Fourth"}},
        {"short history note",
         {"0 @I1@ INDI", "1 NOTE Born at sea"},
         {"0 @I1@ INDI", "1 NOTE @N7@", "0 @N7@ NOTE Born at sea"}},
        {"two notes in a row",
         {"0 @I1@ INDI", "1 NOTE One", "1 NOTE Two", "2 CONT more"},
         {"0 @N1@ NOTE One", "0 @I1@ INDI", "1 NOTE @N1@", "1 NOTE @N2@", "0 @N2@ NOTE Two", "1 CONT more"}},
        {"note of an event",
         {"0 @I1@ INDI", "1 CHR", "2 DATE 1850", "2 NOTE Baptised in the old church by the vicar"},
         {"0 @I1@ INDI", "1 CHR", "2 DATE 1850", "2 NOTE @N1@", "0 @N1@ NOTE Baptised in the old",
          "1 CONT church by the vicar"}},
        {"note of the birth block",
         {"0 @I1@ INDI", "1 BIRT", "2 NOTE Twin"},
         {"0 @I1@ INDI", "1 BIRT", "2 NOTE @N1@", "0 @N1@ NOTE Twin"}},
        {"source title with CONT and CONC",
         {"0 @I1@ INDI", "1 SOUR Parish register of St. Mary, Troy", "1 BIRT", "2 SOUR Parish register of St. Mary, Troy"},
         {"0 @I1@ INDI", "1 SOUR @S1@", "1 BIRT", "2 SOUR @S1@", "0 @S1@ SOUR", "1 TITL Parish regi",
          "2 CONC ster of", "2 CONT St. Mary,", "2 CONT Troy"}},
        {"source abbreviation alone",
         {"0 @I1@ INDI", "1 SOUR PRSM"},
         {"0 @I1@ INDI", "1 SOUR @S1@", "0 @S1@ SOUR", "1 ABBR PRSM"}},
        {"source of an event",
         {"0 @I1@ INDI", "1 PROB", "2 SOUR Will book 3"},
         {"0 @S1@ SOUR Will book 3", "0 @I1@ INDI", "1 PROB", "2 SOUR @S1@"}},
    };
    for (const Case& c : cases) {
        ImportRun inPlace, byRecord;
        ASSERT_EQ(inPlace.Import(c.InPlace), ImportCompleted) << c.Label;
        ASSERT_EQ(byRecord.Import(c.ByRecord), ImportCompleted) << c.Label;
        // Whole files are compared byte for byte, so record numbers, links and flags must agree
        // too, not only the texts. A failure names the case by its label and the map key tells the
        // file.
        EXPECT_EQ(DataSetBytes(byRecord), DataSetBytes(inPlace)) << c.Label;
        EXPECT_EQ(inPlace.Log(), "") << c.Label;
        // The empty log shows that the lines of a cited record count as used: none of them may be
        // reported as refused.
        EXPECT_EQ(byRecord.Log(), "") << c.Label;
    }
}

TEST(ImportRecords, HistoryOfANoteRecordAndItsContinuations) {
    ImportRun run;
    // The literal is split after \x9F because the following "e" would otherwise be read as one
    // more hex digit. The space at the end of the NOTE line matters: CONC adds none, so it alone
    // separates the two words.
    ASSERT_EQ(run.Import({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME A /B/", "1 NOTE @N1@", "0 @I2@ INDI",
                          "1 NOTE @N1@", "0 @N1@ NOTE Gro\xC3\x9F" "e ", "1 CONC Reise", "1 CONT nach Amerika",
                          "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.History(1), "Gro\xE1" "e Reise\r\nnach Amerika\r\n");
    // Both persons cite the one record, and each gets the full text in a history of its own.
    EXPECT_EQ(run.History(2), run.History(1));
    EXPECT_EQ(run.Log(), "");
}

// A source's own text goes on over its CONT lines (and their CONC lines),
// as its title does: either gives the data set of the text in one line.
TEST(ImportRecords, ASourcesOwnTextGoesOnOverItsContLines) {
    struct Case {
        const char* Label;
        Lines Source;        // the record S1
        std::string Text;    // its text as the citation holds it
        std::vector<int> Logged;
    } cases[] = {
        {"one CONT line", {"0 @S1@ SOUR Parish register of St. Mary", "1 CONT baptisms 1700-1750"},
         "Parish register of St. Mary baptisms 1700-1750", {}},
        {"CONC lines", {"0 @S1@ SOUR Parish regi", "1 CONC ster", "1 CONT of St. ", "1 CONC Mary", "1 CONT  Troy  "},
         "Parish register of St. Mary Troy", {}},
        {"an empty value", {"0 @S1@ SOUR", "1 CONT Parish register", "1 TITL Not its text"}, "Parish register", {5}},
        {"CONT after the title", {"0 @S1@ SOUR Parish", "1 TITL Not its text", "1 CONT register"},
         "Parish register", {4}},
        {"empty CONT lines", {"0 @S1@ SOUR Parish", "1 CONT", "1 CONT   ", "1 CONT register"}, "Parish register", {}},
        {"cut to the citation", {"0 @S1@ SOUR " + Repeat("a", 50), "1 CONT " + Repeat("b", 50)},
         Repeat("a", 50) + " " + Repeat("b", 9), {}},
    };
    for (const Case& c : cases) {
        Lines lines = {"0 @I1@ INDI", "1 SOUR @S1@"};
        lines.insert(lines.end(), c.Source.begin(), c.Source.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Label;
        EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{{8, c.Text}})) << c.Label;
        std::string log;
        for (int n : c.Logged) log += RefusedEntry(n, lines[(size_t)n - 1]);
        EXPECT_EQ(run.Log(), log) << c.Label;
    }
    ImportRun own, title;
    ASSERT_EQ(own.Import({"0 @I1@ INDI", "1 SOUR @S1@", "0 @S1@ SOUR Parish register of St. Mary",
                          "1 CONT baptisms 1700-1750", "0 TRLR"}),
              ImportCompleted);
    ASSERT_EQ(title.Import({"0 @I1@ INDI", "1 SOUR @S1@", "0 @S1@ SOUR", "1 TITL Parish register of St. Mary",
                            "2 CONT baptisms 1700-1750", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(DataSetBytes(own), DataSetBytes(title));
}

// ---- the lines of the records --------------------------------------------------

TEST(ImportRecords, LinesOfTextRecordsThatGiveNoTextAreLogged) {
    ImportRun run;
    Lines lines = {"0 @I1@ INDI", "1 SOUR @S1@", "1 SOUR @S2@", "1 SOUR @S3@", "1 NOTE @N1@",
                   "0 @S1@ SOUR Own text",      // 6
                   "1 TITL Not its text",       // 7: logged
                   "0 @S2@ SOUR",               // 8
                   "1 ABBR Short",              // 9: logged, the title is the text
                   "1 TITL Long title",         // 10
                   "2 CONT goes on",            // 11
                   "2 DATE 1900",               // 12: logged
                   "1 TITL Second title",       // 13: logged
                   "0 @S3@ SOUR",               // 14
                   "1 REPO @R1@",               // 15: logged
                   "0 @N1@ NOTE Note",          // 16
                   "1 CONT more",               // 17
                   "1 SOUR @S1@",               // 18: logged
                   "2 PAGE 4",                  // 19: logged
                   "0 @N1@ NOTE Again",         // 20: logged, the id keeps its first text
                   "1 CONT ignored",            // 21: logged
                   "0 @S1@ SOUR Again",         // 22: logged
                   "1 TITL ignored",            // 23: logged
                   "0 TRLR"};
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(7, lines[6]) + RefusedEntry(9, lines[8]) + RefusedEntry(12, lines[11]) +
                             RefusedEntry(13, lines[12]) + RefusedEntry(15, lines[14]) +
                             RefusedEntry(18, lines[17]) + RefusedEntry(19, lines[18]) +
                             RefusedEntry(20, lines[19]) + RefusedEntry(21, lines[20]) +
                             RefusedEntry(22, lines[21]) + RefusedEntry(23, lines[22]));
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{
                                 {8, "Own text"}, {8, "Long title goes on"}, {8, ""}}));
    EXPECT_EQ(run.History(1), "Note\r\nmore\r\n");
}

// A second record of an id gives no text: its level-0 line is refused and
// logged with its CONC lines, and its lines after it, as the lines of any
// record that cannot be stored.
TEST(ImportRecords, ASecondRecordOfAnIdIsLoggedWholeAndTheFirstTextStays) {
    struct Case {
        const char* Label;
        Lines Records;              // after "0 @I1@ INDI", "1 SOUR @S1@", "1 NOTE @N1@"
        std::vector<int> Logged;    // line numbers
    } cases[] = {
        {"two notes",
         {"0 @S1@ SOUR first", "0 @N1@ NOTE first", "0 @N1@ NOTE second", "1 CONC  more", "1 CONT line"},
         {6, 7, 8}},
        {"two sources",
         {"0 @N1@ NOTE first", "0 @S1@ SOUR first", "0 @S1@ SOUR second", "1 CONC  more", "1 TITL title"},
         {6, 7, 8}},
        {"a second source with its title alone",
         {"0 @N1@ NOTE first", "0 @S1@ SOUR first", "0 @S1@ SOUR", "1 TITL title"}, {7}},
        {"a second source pointing to another",
         {"0 @N1@ NOTE first", "0 @S1@ SOUR first", "0 @S1@ SOUR @S2@", "0 @S2@ SOUR x"}, {6}},
        {"a first record without text",
         {"0 @N1@ NOTE", "1 CONT", "0 @N1@ NOTE first", "0 @S1@ SOUR", "0 @S1@ SOUR first"}, {}},
    };
    for (const Case& c : cases) {
        Lines lines = {"0 @I1@ INDI", "1 SOUR @S1@", "1 NOTE @N1@"};
        lines.insert(lines.end(), c.Records.begin(), c.Records.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Label;
        std::string log;
        for (int n : c.Logged) log += RefusedEntry(n, lines[(size_t)n - 1]);
        EXPECT_EQ(run.Log(), log) << c.Label;
        EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{{8, "first"}})) << c.Label;
        EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "first") << c.Label;
    }
}

TEST(ImportRecords, PointersOfTheWrongKindOrToNothingGiveNothing) {
    ImportRun run;
    // X1 names both a note and an individual, so a pointer must be looked up by kind as well as by
    // id. No record has the id I9.
    ASSERT_EQ(run.Import({"0 @X1@ NOTE A note", "0 @X1@ INDI", "1 NOTE @I9@", "1 SOUR @X1@", "1 CHR",
                          "2 DATE 1850", "2 NOTE @X1@", "0 @I2@ INDI", "1 NOTE @X1@ and text", "1 NOTE @home",
                          "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    // X1 the note is no source, and I9 no note; X1 the note is the note of
    // the christening.
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{{8, ""}}));
    // The same pointer that gave nothing as a source finds its text here, because this line asks
    // for a note.
    EXPECT_EQ(run.NoteText(Get32(run.Event(1).Christening.NoteRef)), "A note");
    EXPECT_FALSE(run.HasHistory(1));
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "");
    // Not a pointer alone: text.
    EXPECT_EQ(run.History(2), "@X1@ and text\r\n\r\n@home\r\n");
}

// ---- CONC ---------------------------------------------------------------------

TEST(ImportRecords, ConcIsJoinedWithoutASpaceWhereverTheValueIsStored) {
    ImportRun run;
    // The name is split inside the surname, so its slashes can be read only once the value is
    // whole. In "2 CONC  two" the first space ends the tag and the second belongs to the value,
    // which gives "One two". The last CONC has the level of the CONT before it and extends that
    // line, not the note's first one.
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME Anna /Ma", "2 CONC ier/", "1 OCCU Black", "2 CONC smith",
                          "1 SOUR Family ", "2 CONC bible", "1 CHR", "2 NOTE Bapt", "3 CONC ised", "1 BIRT",
                          "2 PLAC Troy", "3 SOUR Town ", "4 CONC hall", "1 NOTE One", "2 CONC  two", "2 CONT three",
                          "2 CONC  four", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.Name(1), FixtureName("Maier", "Anna"));
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).OccupationRef)), "Blacksmith");
    EXPECT_EQ(run.NoteText(Get32(run.Event(1).Christening.NoteRef)), "Baptised");
    // The source of the birth place, topic 3, comes first in the chain although the person's own
    // source, topic 8, stands earlier in the file.
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{{3, "Town hall"}, {8, "Family bible"}}));
    EXPECT_EQ(run.History(1), "One two\r\nthree four\r\n");
}

TEST(ImportRecords, ARefusedLineIsLoggedWithItsConcLines) {
    Lines lines = {"0 @I1@ INDI", "1 EMAIL a@b", "2 CONC .org", "1 SEX Q", "2 CONC X", "3 CONC not this one",
                   "2 CONC stray", "1 CONC stray too"};
    ImportRun run;
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    // "3 CONC" continues a level-2 line only; a CONC after a line of its own
    // level (not CONT) continues nothing.
    EXPECT_EQ(run.Log(), RefusedEntry(2, lines[1]) + RefusedEntry(3, lines[2]) + RefusedEntry(4, lines[3]) +
                             RefusedEntry(5, lines[4]) + RefusedEntry(6, lines[5]) + RefusedEntry(7, lines[6]) +
                             RefusedEntry(8, lines[7]));
}

// A pointer is the whole value of its line: a CONC after it is stored
// nowhere and logged, and the pointer still does its work.
TEST(ImportRecords, AConcAfterAPointerIsLoggedAndThePointerStillHolds) {
    struct Case {
        const char* Label;
        Lines Gedcom;
        int ConcLine;   // the line that is logged
    } cases[] = {
        {"source of the person", {"0 @I1@ INDI", "1 SOUR @S1@", "2 CONC x", "1 SEX M"}, 3},
        {"source of the birth", {"0 @I1@ INDI", "1 BIRT", "2 SOUR @S1@", "3 CONC x", "1 SEX M"}, 4},
        {"source of a parent", {"0 @I1@ INDI", "1 FATH", "2 SOUR @S1@", "3 CONC x", "1 SEX M"}, 4},
        {"family of a spouse", {"0 @I1@ INDI", "1 SEX M", "1 FAMS @F1@", "2 CONC y"}, 4},
        {"family of a child", {"0 @I1@ INDI", "1 SEX M", "1 FAMC @F1@", "2 CONC y"}, 4},
        {"husband", {"0 @I1@ INDI", "1 SEX M", "0 @F1@ FAM", "1 HUSB @I1@", "2 CONC z"}, 5},
        {"child", {"0 @I1@ INDI", "1 SEX M", "0 @F1@ FAM", "1 CHIL @I1@", "2 CONC z"}, 5},
    };
    for (const Case& c : cases) {
        Lines lines = c.Gedcom;
        lines.insert(lines.end(), {"0 @S1@ SOUR Register", "0 TRLR"});
        ImportRun run;
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Label;
        EXPECT_EQ(run.Log(), RefusedEntry(c.ConcLine, lines[(size_t)c.ConcLine - 1])) << c.Label;
        EXPECT_EQ(run.Person(1).SexAndGroup & 3, 1) << c.Label;
    }
    // The citations keep the source's text alone.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 SOUR @S1@", "2 CONC x", "1 BIRT", "2 SOUR @S1@", "3 CONC x",
                          "0 @S1@ SOUR Register", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{{2, "Register"}, {8, "Register"}}));
    // The child is in the family.
    ImportRun family;
    ASSERT_EQ(family.Import({"0 @I1@ INDI", "0 @I2@ INDI", "0 @F1@ FAM", "1 HUSB @I2@", "2 CONC z", "1 CHIL @I1@",
                             "2 CONC z", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(Get32(family.Person(1).FatherRef), 2);
    // A refused pointer line is logged before its CONC line.
    Lines refused = {"0 @N1@ NOTE text", "1 SOUR @S1@", "2 CONC x", "0 TRLR"};
    ImportRun note;
    ASSERT_EQ(note.Import(refused), ImportCompleted);
    EXPECT_EQ(note.Log(), RefusedEntry(2, refused[1]) + RefusedEntry(3, refused[2]));
}

// ---- long texts -------------------------------------------------------------------

TEST(ImportRecords, LongNoteLinesGoOnOverLinesOfTheHistoryFile) {
    // The joined a and b have 400 characters and split into 255 and 145; c has 600 and splits into
    // 255, 255 and 90. The running digits of c show a character lost or doubled at a cut: the
    // second piece must start with "5".
    std::string a = Repeat("a", 200), b = Repeat("b", 200), c = Repeat("0123456789", 60);
    struct Case {
        const char* Label;
        Lines Gedcom;
        std::string History;
    } cases[] = {
        {"CONC past 255", {"0 @I1@ INDI", "1 NOTE " + a, "2 CONC " + b},
         (a + b).substr(0, 255) + "\r\n" + (a + b).substr(255) + "\r\n"},
        {"a physical line of 600 characters", {"0 @I1@ INDI", "1 NOTE " + c},
         c.substr(0, 255) + "\r\n" + c.substr(255, 255) + "\r\n" + c.substr(510) + "\r\n"},
        {"a long CONT line", {"0 @I1@ INDI", "1 NOTE x", "2 CONT " + c},
         "x\r\n" + c.substr(0, 255) + "\r\n" + c.substr(255, 255) + "\r\n" + c.substr(510) + "\r\n"},
        {"a long note record", {"0 @I1@ INDI", "1 NOTE @N1@", "0 @N1@ NOTE " + c, "1 CONT " + a, "1 CONC " + b},
         c.substr(0, 255) + "\r\n" + c.substr(255, 255) + "\r\n" + c.substr(510) + "\r\n" +
             (a + b).substr(0, 255) + "\r\n" + (a + b).substr(255) + "\r\n"},
    };
    for (const Case& k : cases) {
        ImportRun run;
        ASSERT_EQ(run.Import(k.Gedcom), ImportCompleted) << k.Label;
        EXPECT_EQ(run.History(1), k.History) << k.Label;
        EXPECT_EQ(run.Log(), "") << k.Label;
        // Bit 8 of the flags must be set along with the history that each of these cases writes.
        EXPECT_NE(Get16(run.Person(1).PersonFlags) & 8, 0) << k.Label;
    }
    // A line of another tag is still cut at 255 characters.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 EMAIL " + c}), ImportCompleted);
    // The 255 characters count from the level number, so 8 go to "1 EMAIL " and 247 to the value.
    // The rest gives no entry of its own.
    EXPECT_EQ(run.Log(), RefusedEntry(2, ("1 EMAIL " + c).substr(0, 255)));
}

TEST(ImportRecords, AValueStopsGrowingAndTheRestIsLogged) {
    // 1000 CONC lines of 100 characters: the value takes what fits into
    // 32767 characters, and every CONC line beyond is refused and logged.
    Lines lines = {"0 @I1@ INDI", "1 NOTE start"};
    std::string piece = Repeat("x", 100);
    for (int i = 0; i < 1000; i++) lines.push_back("2 CONC " + piece);
    lines.push_back("1 SEX M");
    ImportRun run;
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    // A CONC line is taken whole or not at all: 5 + 327 * 100 = 32705 characters fit, and the next
    // piece would make 32805. The 62 characters still free stay unused.
    std::string joined = "start" + Repeat(piece, 327);
    std::string history;
    for (size_t at = 0; at < joined.size(); at += 255) history += joined.substr(at, 255) + "\r\n";
    EXPECT_EQ(run.History(1), history);
    std::string log;
    for (int i = 327; i < 1000; i++) log += RefusedEntry(3 + i, "2 CONC " + piece);
    EXPECT_EQ(run.Log(), log);
    // The SEX line after the refused ones is still stored: a full value does not stop the rest of
    // the record.
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD);
}

// Sizes far beyond normal files, to show that the import completes on them. The first loop checks
// only the result and the leftovers; the content is checked once, on the big note.
TEST(ImportRecords, HugeRecordsAndEndlessContinuationsEndTheImport) {
    std::string manyConc = "0 @I1@ INDI\r\n1 NOTE n\r\n";
    for (int i = 0; i < 300000; i++) manyConc += "2 CONC\r\n";
    manyConc += "1 SEX F\r\n";
    std::string bigNote = "0 @I1@ INDI\r\n1 NOTE @N1@\r\n0 @N1@ NOTE x\r\n";
    for (int i = 0; i < 20000; i++) bigNote += "1 CONT line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* Label;
        std::string Bytes;
    } cases[] = {
        {"300,000 empty CONC lines", manyConc},
        {"a note record of 20,000 lines", bigNote},
        {"an endless note record line", "0 @N1@ NOTE " + std::string(3000000, 'n')},
        {"an endless UTF-16 line", "\xFF\xFE" + std::string(2000000, 'a')},
        {"records without ids", "0 SOUR x\r\n1 TITL y\r\n0 NOTE z\r\n1 CONT w\r\n0 @ NOTE\r\n0 @N1@\r\n"},
    };
    for (const Case& c : cases) {
        ImportRun run;
        EXPECT_EQ(run.ImportBytes(c.Bytes), ImportCompleted) << c.Label;
        // GEDRef.$$$ must not be left in the data directory once the import has ended.
        EXPECT_FALSE(run.Data.Has("GEDRef.$$$")) << c.Label;
    }
    ImportRun run;
    ASSERT_EQ(run.ImportBytes(bigNote), ImportCompleted);
    std::string history = run.History(1);
    // "x" and the first two lines with their line ends make 3 + 8 + 8 = 19 characters, and the
    // last line makes 10 + 2 = 12. Start and end together show that the long record was not cut
    // short.
    EXPECT_EQ(history.substr(0, 19), "x\r\nline 0\r\nline 1\r\n");
    EXPECT_EQ(history.substr(history.size() - 12), "line 19999\r\n");
}

}  // namespace

// The GEDCOM line reader as the import sees it: line ends and the end of the
// input, levels, ids and pointers, the tag table, refused lines in VORN.LOG,
// the texts of source records, the line counter and the cancel dialogue,
// and files no import should choke on.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "dataset/dataset.h"
#include "dataset/records.h"
#include "import/import.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/import_run.h"

namespace {

// The count constructor is needed here: std::string("\0") would stop at the zero byte and be
// empty. A person who exists merely because a pointer named it has this one zero byte as its name.
const std::string Nul(1, '\0');

// The citations of a person from FirstSourceRef on: kind and text.
std::vector<std::pair<int, std::string>> Chain(const ImportRun& run, int32_t person) {
    std::vector<std::pair<int, std::string>> out;
    // The person holds the number of its first citation, and each citation holds the number of the
    // next in ChainLink, so the vector keeps the order of the chain. A person without citations
    // has 0 here and gives an empty vector.
    int32_t n = Get32(run.Person(person).FirstSourceRef);
    // A link of 0 or one beyond the end of the file ends the walk. The limit of 100 entries keeps
    // a chain that runs back into itself from looping for ever; such a chain then fails the
    // comparison instead of hanging the test.
    while (n > 0 && n < run.Count(FileDeaths) && out.size() < 100) {
        DeathRecord d = run.Death(n);
        // The text is read with a length of 60, so a longer source is expected as its first 60
        // characters.
        out.push_back({d.Source.SourceTopic, GetText(d.Source.SourceText, 60)});
        n = Get32(d.ChainLink);
    }
    return out;
}

// Every file of the data directory (HISTORY included) with its bytes.
std::map<std::string, std::string> DataFiles(const ImportRun& run) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(run.Data.Host)) {
        if (!e.is_regular_file()) continue;
        // Keys are relative to the run's own directory. Two runs therefore compare equal when
        // their file names and bytes agree, wherever each directory lies.
        std::string rel = std::filesystem::relative(e.path(), run.Data.Host).string();
        files[rel] = FixtureReadFile(e.path().string());
    }
    return files;
}

// Gives 2n + 2 lines: two for each person between HEAD and TRLR. With n = 20 that is 42 lines, and
// person i becomes record i, because the ids come in rising order.
std::vector<std::string> ManyPersons(int n) {
    std::vector<std::string> lines = {"0 HEAD"};
    for (int i = 1; i <= n; i++) {
        lines.push_back("0 @I" + std::to_string(i) + "@ INDI");
        lines.push_back("1 NAME Person" + std::to_string(i) + " /Test/");
    }
    lines.push_back("0 TRLR");
    return lines;
}

// ---- line ends and the end of the input -----------------------------------

const std::vector<std::string> MixedFile = {
    "0 HEAD", "1 SOUR X", "0 @S1@ SOUR Parish book", "", "0 @I1@ INDI", "1 NAME John /Smith/",
    "   ", "1 SEX Q", "1 OCCU Farmer", "1 NOTE First line", "2 CONT Second line", "1 SOUR @S1@",
    "1 BIRT", "2 DATE 12 MAR 1850", "0 @I2@ INDI", "1 NAME Mary /Jones/", "1 EMAIL m@x", "0 TRLR"};

TEST(ImportReader, LfCrAndCrLfFilesGiveTheSameDataSetAndLog) {
    ImportRun twin;
    // The import with plain LF is the yardstick. The cases below are not checked field by field
    // but must reproduce its files byte for byte.
    ASSERT_EQ(twin.Import(MixedFile, "\n"), ImportCompleted);
    std::map<std::string, std::string> expected = DataFiles(twin);
    // Makes sure the yardstick holds a history file at all, so that the comparison below really
    // covers the HISTORY directory.
    ASSERT_TRUE(expected.count("HISTORY/E1.VRN"));
    EXPECT_EQ(twin.Log(), RefusedEntry(8, "1 SEX Q") + RefusedEntry(17, "1 EMAIL m@x"));
    struct Case {
        const char* Label;
        std::string Bytes;
    } cases[] = {
        {"CR LF", ImportRun::Lines(MixedFile, "\r\n")},
        {"CR", ImportRun::Lines(MixedFile, "\r")},
        {"byte order mark and CR LF", "\xEF\xBB\xBF" + ImportRun::Lines(MixedFile, "\r\n")},
        {"mixed ends", [] {
             std::string s;
             const char* ends[] = {"\r\n", "\n", "\r"};
             // The ends rotate by index. The third line ends in CR and the empty fourth one in CR
             // LF, giving the bytes CR CR LF, which must read as two line ends. The order matters:
             // with a lone LF after that blank line, the CR before it would join it into a single
             // CR LF and a line would vanish.
             for (size_t i = 0; i < MixedFile.size(); i++) s += MixedFile[i] + ends[i % 3];
             return s;
         }()},
        {"Ctrl-Z after the trailer", ImportRun::Lines(MixedFile, "\r\n") + "\x1A" "0 @I3@ INDI\r\n"},
    };
    for (const Case& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(c.Bytes), ImportCompleted) << c.Label;
        EXPECT_EQ(DataFiles(run), expected) << c.Label;
    }
}

TEST(ImportReader, CtrlZEndsTheInputEvenInsideALine) {
    ImportRun run;
    ASSERT_EQ(run.ImportBytes("0 @I1@ INDI\r\n1 NAME John /Sm\x1A" "ith/\r\n0 @I2@ INDI\r\n1 NAME Mary /Jones/\r\n"),
              ImportCompleted);
    // Count includes the header record, so 2 means one stored person; I2, which follows the
    // Ctrl-Z, is not among them.
    EXPECT_EQ(run.Count(FilePersons), 2);
    // The cut line is still used up to the Ctrl-Z: the surname "Sm" is taken although its closing
    // slash was never reached.
    EXPECT_EQ(run.Name(1), FixtureName("Sm", "John"));
    EXPECT_EQ(run.Log(), "");
}

TEST(ImportReader, AByteOrderMarkCountsOnlyAtTheVeryStart) {
    ImportRun run;
    // The literals are split after \xBF because a hex escape swallows every hex digit behind it;
    // joined, the "0" or "1" that follows would become part of the escape.
    ASSERT_EQ(run.ImportBytes("\xEF\xBB\xBF" "0 @I1@ INDI\r\n1 NAME John /Smith/\r\n\xEF\xBB\xBF" "1 SEX M\r\n"),
              ImportCompleted);
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFC);
    // Inside the UTF-8 text it is a character code page 437 lacks.
    EXPECT_EQ(run.Log(), RefusedEntry(3, "?1 SEX M"));
}

TEST(ImportReader, AFileWithoutTrailerStoresItsLastRecord) {
    ImportRun run;
    // The last line lacks its line end as well as a trailer, so both the pending line and the
    // pending record have to be finished by the end of the input.
    ASSERT_EQ(run.ImportBytes("0 @I1@ INDI\n1 NAME John /Smith/"), ImportCompleted);
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    EXPECT_EQ(run.Log(), "");
}

TEST(ImportReader, LinesAfterTheTrailerAreNotRead) {
    ImportRun run;
    // The bogus line would be logged if it were read, so the empty log shows that reading stopped
    // at TRLR, not merely that I2 was left unstored.
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "0 TRLR", "0 @I2@ INDI", "1 BOGUS line"}), ImportCompleted);
    EXPECT_EQ(run.Count(FilePersons), 2);
    EXPECT_EQ(run.Log(), "");
}

// ---- levels, blank lines, long lines --------------------------------------

TEST(ImportReader, MalformedLevelsAreRefusedWithTheRestOfTheLine) {
    struct Case {
        std::string Line;
        bool Logged;
    } cases[] = {
        {"10 NOTE deep", true},       // level 10
        {"A NAME John /Smith/", true},  // a letter as level
        {"1x SEX M", true},
        {"-1 SEX M", true},
        {"1", true},                  // no space at all: the whole line stays as value
        {"1 ", false},                // level 1, no tag, no value
        {"1 EMAIL", false},           // unknown tag without value
        {"1 EMAIL a@b", true},
        {"2 NOTE stray", true},       // level 2 straight under the record
    };
    // Each case gets a run of its own, since the log is compared as a whole and entries of an
    // earlier case would spoil it.
    for (const Case& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.Import({"0 @I1@ INDI", c.Line, "1 NAME John /Smith/", "0 TRLR"}), ImportCompleted) << c.Line;
        EXPECT_EQ(run.Log(), c.Logged ? RefusedEntry(2, c.Line) : "") << c.Line;
        // The record goes on after the refused line.
        EXPECT_EQ(run.Name(1), FixtureName("Smith", "John")) << c.Line;
    }
}

TEST(ImportReader, BlankLinesAndLinesOfSpacesAreCountedButIgnored) {
    ImportRun run;
    ASSERT_EQ(run.Import({"", "0 @I1@ INDI", "", "     ", "\t", "1 SEX Q", "1 NAME A /B/"}), ImportCompleted);
    // A tab is not a space: that line is a line of its own and is refused.
    EXPECT_EQ(run.Log(), RefusedEntry(5, "\t") + RefusedEntry(6, "1 SEX Q"));
    EXPECT_EQ(run.Name(1), FixtureName("B", "A"));
}

TEST(ImportReader, ALongLineIsReadAsItsFirst255Characters) {
    std::string value;
    // Repeating digits instead of one letter make a cut that is off by a single character show up
    // in the comparison.
    for (int i = 0; value.size() < 300; i++) value += std::to_string(i % 10);
    std::string line = "   1 EMAIL " + value;   // 311 characters, leading spaces kept in the log
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", line, "1 SEX Q", "1 OCCU " + value}), ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(2, line.substr(0, 255)) + RefusedEntry(3, "1 SEX Q"));
    // Two limits apply in turn: the line is cut to 255 characters, which leaves 248 digits after
    // "1 OCCU ", and the stored occupation then keeps the first 60.
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).OccupationRef)), value.substr(0, 60));
}

// ---- ids and pointers --------------------------------------------------------

TEST(ImportReader, FamilyPointersMustBeExactlyOnePointer) {
    struct Case {
        std::string Line;
        bool NewPerson;   // the pointer named a new person
        bool Logged;
    } cases[] = {
        {"1 HUSB @I7@", true, false},
        {"1 HUSB @ABCDEFGH@", true, false},     // 8 characters
        {"1 HUSB  @I7@", false, true},          // two spaces before the pointer
        {"1 HUSB @I7@ Smith", false, true},     // text after the pointer
        {"1 HUSB @I7@   ", true, false},        // spaces after it are nothing
        {"1 HUSB", false, false},               // nothing after the tag
        {"1 HUSB ", false, false},
        {"1 HUSB @ABCDEFGHI@", false, true},    // 9 characters
        {"1 HUSB @@", false, true},
        {"1 HUSB @I7", false, true},
        {"1 WIFE Mary Jones", false, true},
        {"1 CHIL @I7@", true, false},
        {"1 CHIL I7", false, true},
    };
    for (const Case& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.Import({"0 @I1@ INDI", "0 @F1@ FAM", c.Line, "0 TRLR"}), ImportCompleted) << c.Line;
        // The header and I1 make 2. A valid pointer to an id not seen before adds a person at
        // once, without an INDI record for it; a refused or missing one must add nothing.
        EXPECT_EQ(run.Count(FilePersons), c.NewPerson ? 3 : 2) << c.Line;
        EXPECT_EQ(run.Log(), c.Logged ? RefusedEntry(3, c.Line) : "") << c.Line;
    }
}

TEST(ImportReader, ANineCharacterIdIsTakenButNoPointerCanNameIt) {
    ImportRun run;
    // The same nine characters go through both paths: as the id of a record they are accepted, as
    // a pointer they exceed the limit of eight. John is stored, but the family cannot reach him.
    ASSERT_EQ(run.Import({"0 @ABCDEFGHI@ INDI", "1 NAME John /Smith/", "0 @F1@ FAM", "1 HUSB @ABCDEFGHI@",
                          "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    EXPECT_EQ(run.Count(FilePersons), 2);
    EXPECT_EQ(run.Log(), RefusedEntry(4, "1 HUSB @ABCDEFGHI@"));
}

TEST(ImportReader, ATenCharacterIdRefusesTheLevelZeroLine) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @ABCDEFGHIJ@ INDI", "1 NAME John /Smith/", "0 @I2@ INDI", "1 NAME Mary /Jones/"}),
              ImportCompleted);
    // The record's lines then meet the record loop, which refuses them.
    EXPECT_EQ(run.Log(), RefusedEntry(1, "0 @ABCDEFGHIJ@ INDI") + RefusedEntry(2, "1 NAME John /Smith/"));
    EXPECT_EQ(run.Count(FilePersons), 2);
    // Mary is record 1, so the refused INDI line did not use up a person number.
    EXPECT_EQ(run.Name(1), FixtureName("Jones", "Mary"));
}

TEST(ImportReader, LevelZeroIdForms) {
    struct Case {
        std::string Line;
        bool Stored;   // an INDI record was stored
        bool Logged;
    } cases[] = {
        {"0 @I1@ INDI", true, false},
        {"0   @  I1@   INDI", true, false},   // spaces around the id are dropped
        {"0 @@ INDI", false, true},
        {"0 @I1 INDI", false, true},
        {"0 INDI", true, false},              // no id
        {"0 INDI @", false, false},           // an "@" further on: "NDI " is read as the id, no tag left
    };
    for (const Case& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.Import({c.Line, "1 SEX M", "0 TRLR"}), ImportCompleted) << c.Line;
        // With no person stored the count is 1, the header alone.
        EXPECT_EQ(run.Count(FilePersons), c.Stored ? 2 : 1) << c.Line;
        if (c.Stored) {
            EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD) << c.Line;
            EXPECT_EQ(run.Log(), "") << c.Line;
        } else {
            // When the level-0 line opens no record, the SEX line has nothing to belong to and is
            // refused in its turn. This also exposes "0 INDI @", which itself leaves no entry in
            // the log.
            EXPECT_EQ(run.Log(), (c.Logged ? RefusedEntry(1, c.Line) : "") + RefusedEntry(2, "1 SEX M")) << c.Line;
        }
    }
}

TEST(ImportReader, PersonIdsAndSourceIdsAreToldApart) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @X1@ SOUR Parish book", "0 @X1@ INDI", "1 NAME John /Smith/", "1 SOUR @X1@",
                          "0 @I2@ INDI", "1 SOUR @I2@", "1 SOUR @X1@", "0 @F1@ FAM", "1 HUSB @X1@",
                          "1 WIFE @S9@", "0 @S9@ SOUR Late", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    // X1 the person is a person of its own beside X1 the source.
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    // Kind 8 is what a SOUR line directly under the person gives; sources under FATH and MOTH give
    // 6 and 7, as a later test shows.
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{{8, "Parish book"}}));
    // A source pointer that names a person gives an empty citation.
    EXPECT_EQ(Chain(run, 2), (std::vector<std::pair<int, std::string>>{{8, ""}, {8, "Parish book"}}));
    // HUSB names the person X1; WIFE names a source id, which makes a person.
    EXPECT_EQ(run.Count(FilePersons), 4);
    // Numbers are given in order of first mention: X1 is 1, I2 is 2, and S9, first met in the WIFE
    // line, is 3.
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 3);
    EXPECT_EQ(run.Name(3), Nul);
}

// ---- tags ------------------------------------------------------------------

TEST(ImportReader, OnlyTheTagSourItselfIsAPointerOrASourceRecord) {
    ImportRun run;
    // S2 never becomes a source because its level-0 line is refused. The pointer to it on the last
    // citation is well formed all the same, so it is not logged and leaves a citation with empty
    // text.
    ASSERT_EQ(run.Import({"0 @S1@ SOUR Book one", "0 @S2@ SOURCE Book two", "1 TITL Book two", "0 @I1@ INDI",
                          "1 SOURCE Town records", "1 SOURCE @S1@", "1 SOUR @S2@", "0 TRLR"}),
              ImportCompleted);
    // A level-0 SOURCE is no source record: the record loop refuses it.
    EXPECT_EQ(run.Log(), RefusedEntry(2, "0 @S2@ SOURCE Book two") + RefusedEntry(3, "1 TITL Book two"));
    // SOURCE has the code of SOUR, so it is a citation, but its "@" is text.
    EXPECT_EQ(Chain(run, 1),
              (std::vector<std::pair<int, std::string>>{{8, "Town records"}, {8, "@S1@"}, {8, ""}}));
}

TEST(ImportReader, ASourValueIsAPointerOnlyWhenItBeginsWithAnAt) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @S1@ SOUR Book", "0 @I1@ INDI", "1 SOUR Letter @ home", "1 SOUR @S1@ page 4",
                          "1 SOUR @S1", "1 SOUR  @S1@", "1 SOUR @S1@", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(4, "1 SOUR @S1@ page 4") + RefusedEntry(5, "1 SOUR @S1"));
    // One space separates tag and value. In "1 SOUR  @S1@" the second space belongs to the value,
    // which therefore does not begin with "@" and is kept as text, space included. The same form
    // after HUSB is refused.
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{
                                 {8, "Letter @ home"}, {8, " @S1@"}, {8, "Book"}}));
}

TEST(ImportReader, UnderscoreParentAndStoneTagsReadAsThePlainOnes) {
    const std::vector<std::string> plain = {
        "0 @I1@ INDI", "1 NAME John /Smith/", "1 FATH", "2 SOUR Family bible", "1 MOTH",
        "2 SOUR Parish book", "1 BURI", "2 PLAC Oak Hill, Troy, Adams, Ohio", "2 TBS", "3 INSC Rest in peace",
        "3 NOTE Grey stone", "0 TRLR"};
    std::vector<std::string> underscored = plain;
    // The indexes pick the FATH, MOTH and TBS lines of the plain list; inserting a line there
    // means adjusting them.
    underscored[2] = "1 _FATH";
    underscored[4] = "1 _MOTH";
    underscored[8] = "2 _TBS";
    ImportRun a, b;
    ASSERT_EQ(a.Import(plain), ImportCompleted);
    ASSERT_EQ(b.Import(underscored), ImportCompleted);
    EXPECT_EQ(b.Log(), a.Log());
    EXPECT_EQ(DataFiles(b), DataFiles(a));
    // Equal files alone would not show that anything was stored, since both runs might have
    // dropped these lines. The chain proves that the parents' sources arrived.
    EXPECT_EQ(Chain(b, 1), (std::vector<std::pair<int, std::string>>{{6, "Family bible"}, {7, "Parish book"}}));
}

TEST(ImportReader, QuayLinesAreDroppedSilently) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 QUAY 1", "0 @I1@ INDI", "1 QUAY 2", "1 SOUR Book", "2 QUAY 3", "1 NAME A /B/",
                          "2 QUAY 3", "2 QUAYS 3", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(8, "2 QUAYS 3"));
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{{8, "Book"}}));
}

// ---- source records ----------------------------------------------------------

TEST(ImportReader, SourceRecordsGiveTheirTextBeforeAndAfterTheCitation) {
    ImportRun run;
    std::string longText(250, 'x');
    ASSERT_EQ(run.Import({"0 @S1@ SOUR   Parish book  ", "0 @S3@ SOUR " + longText, "0 @S4@ SOUR",
                          "0 @I1@ INDI", "2 SOUR @S1@", "1 SOUR @S1@", "1 SOUR @S2@", "1 SOUR @S3@", "1 SOUR @S4@",
                          "0 @S2@ SOUR Later book", "0 @S1@ SOUR Second text", "0 @I2@ INDI", "1 SOUR @S2@",
                          "1 SOUR @S1@", "0 TRLR"}),
              ImportCompleted);
    // A level-2 line straight under the record is refused, with its text;
    // so is the second record of S1, which gives no text.
    EXPECT_EQ(run.Log(), RefusedEntry(5, "2 SOUR @S1@") + RefusedEntry(11, "0 @S1@ SOUR Second text"));
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{
                                 {8, "Parish book"}, {8, "Later book"}, {8, longText.substr(0, 60)}, {8, ""}}));
    // Placed before or after, a source gives its text; an id keeps its
    // first text.
    EXPECT_EQ(Chain(run, 2), (std::vector<std::pair<int, std::string>>{{8, "Later book"}, {8, "Parish book"}}));
}

TEST(ImportReader, TheLinesOfASourceRecordBelongToIt) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "0 @S1@ SOUR Parish book", "1 TITL Rev.",
                          "2 CONT more", "1 NOTE A note", "1 QUAY 2", "1 SEX", "3 DATE 1850", "0 @I2@ INDI",
                          "1 NAME Mary /Jones/", "1 SOUR @S1@", "0 @S2@ SOUR", "1 TITL Untitled", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(4, "1 TITL Rev.") + RefusedEntry(5, "2 CONT more") +
                             RefusedEntry(6, "1 NOTE A note") + RefusedEntry(9, "3 DATE 1850"));
    // The title of S2, which has no text of its own, is its text: not logged.
    // Not the title, the note or the sex of the person before it.
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    PersonRecord john = run.Person(1);
    // A note or title that slipped through to John, the last person before the source record,
    // would set this reference or create his history file.
    EXPECT_EQ(Get32(john.NoteRef), 0);
    EXPECT_FALSE(run.HasHistory(1));
    EXPECT_EQ(run.Name(2), FixtureName("Jones", "Mary"));
    EXPECT_EQ(Chain(run, 2), (std::vector<std::pair<int, std::string>>{{8, "Parish book"}}));
}

TEST(ImportReader, ASourceRecordAtTheEndOfTheFileEndsTheInput) {
    ImportRun run;
    // The input stops inside the source record and without a line end, so the last line still has
    // to be read and refused, and the person before it has to be stored already.
    ASSERT_EQ(run.ImportBytes("0 @I1@ INDI\r\n1 SEX M\r\n0 @S1@ SOUR Book\r\n1 TITL Book"), ImportCompleted);
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD);
    EXPECT_EQ(run.Log(), RefusedEntry(4, "1 TITL Book"));
}

// ---- the screen and the keyboard --------------------------------------------

// Title questions answered from here see the screen as the transfer left it.
std::vector<std::vector<std::string>> Shots;
// Runs parallel to Shots: the number of keys read so far at the moment of each title question. A
// rise between two entries shows that a dialogue read keys in between.
std::vector<int> ShotReads;
// Copies the 25 screen rows, with row r at index r - 1, and gives the fixed answer 1. The copies
// pile up in the globals above, so a test that looks at them must clear them first.
int ShotTitle(const std::string&) {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; r++) rows.push_back(ScreenRowText(r));
    Shots.push_back(rows);
    ShotReads.push_back(HeadlessKeyReads());
    return 1;
}
const JobPort ShotQuestions = OnTheScreen(PortWith(nullptr, ShotTitle));

TEST(ImportReader, TheLineCounterStandsAtColumn73OfRowOne) {
    HeadlessStart(4);
    Shots.clear();
    ImportRun run;
    run.Answers = &ShotQuestions;
    std::vector<std::string> lines = {"0 @I1@ INDI", "1 TITL A"};
    for (int i = 0; i < 9; i++) lines.push_back("");
    lines.push_back("1 TITL B");   // line 12
    for (int i = 0; i < 100; i++) lines.push_back("1 SEX M");
    lines.push_back("1 TITL C");   // line 113
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    ASSERT_EQ(Shots.size(), 3u);
    // Index 67 is column 68, where "Line " begins, so the number starts at column 73. The 13
    // characters reach to column 80, and the padding shows that nothing else stands behind the
    // number.
    EXPECT_EQ(Shots[0][0].substr(67), "Line 2       ");
    EXPECT_EQ(Shots[1][0].substr(67), "Line 12      ");
    EXPECT_EQ(Shots[2][0].substr(67), "Line 113     ");
    // Erased when the transfer is over.
    EXPECT_EQ(ScreenRowText(1).substr(67), std::string(13, ' '));
}

// The polls of the keyboard an import of the lines makes (once per line).
int PollsFor(const std::vector<std::string>& lines) {
    HeadlessStart(4);
    ImportRun run;
    run.Answers = &KeyboardTransfer;
    // Taken after the run is set up, so the difference covers the polls of the import itself.
    int before = HeadlessKeyPolls();
    run.Import(lines);
    return HeadlessKeyPolls() - before;
}

TEST(ImportReader, OtherKeysDuringTheTransferAreThrownAway) {
    std::vector<std::string> lines = ManyPersons(20);
    int polls = PollsFor(lines);
    // A trial run without keys shows that there is at least one poll per line. With 42 lines, a
    // key that is due after 10 polls surely arrives while the transfer is running.
    ASSERT_GE(polls, (int)lines.size());
    // In the last case the Ctrl-C stands behind two other keys. It is thrown away together with
    // them and opens no dialogue.
    for (std::string key : {std::string("x"), std::string("\r"), ExtKey(59), std::string("ab\x03")}) {
        HeadlessStart(4);
        ImportRun run;
        run.Answers = &KeyboardTransfer;
        HeadlessKeysAfterPolls(key, 10);
        ASSERT_EQ(run.Import(lines), ImportCompleted);
        EXPECT_EQ(HeadlessPendingKeys(), 0);
        EXPECT_TRUE(HeadlessEvents().empty());   // no dialogue, no beep
        EXPECT_EQ(HeadlessBellCount(), 0);
        EXPECT_EQ(run.Count(FilePersons), 21);
        EXPECT_EQ(run.Name(20), FixtureName("Test", "Person20"));
        EXPECT_EQ(run.Log(), "");
        EXPECT_TRUE(run.Data.Has("Person.IXN"));
    }
}

TEST(ImportReader, CancellingWithYesTwiceStopsTheTransfer) {
    for (std::string key : {std::string("\x03"), std::string("\x1B")}) {
        HeadlessStart(4);
        ImportRun run;
        run.Answers = &KeyboardTransfer;
        // Ctrl-C and Esc are tried in turn. The file has 202 lines and is polled once per line, so
        // after 40 polls the import is well under way and has data to undo.
        HeadlessKeysAfterPolls(key, 40);
        HeadlessKeys("yy");
        ASSERT_EQ(run.Import(ManyPersons(100)), ImportCancelled);
        // Nothing left over means that both answers were read: one "y" is not enough to cancel.
        EXPECT_EQ(HeadlessPendingKeys(), 0);
        // The new data set is undone: the directory holds nothing, journal,
        // work files and VORN.LOG included.
        EXPECT_TRUE(run.Data.Entries().empty());
        EXPECT_EQ(run.Log(), "");
        // A later import starts afresh.
        ImportRun next;
        EXPECT_EQ(next.Import(ManyPersons(3)), ImportCompleted);
        EXPECT_EQ(next.Count(FilePersons), 4);
    }
}

TEST(ImportReader, AnsweringNoContinuesWithTheRowsAsBefore) {
    std::vector<std::string> lines = {"0 HEAD"};
    for (int i = 1; i <= 40; i++) {
        lines.push_back("0 @I" + std::to_string(i) + "@ INDI");
        lines.push_back("1 TITL Title" + std::to_string(i));
    }
    // "n" declines at the first question and "yn" at the second; either way the import has to go
    // on to the end.
    for (std::string answers : {"n", "yn"}) {
        for (std::string key : {std::string("\x03"), std::string("\x1B")}) {
            HeadlessStart(4);
            Shots.clear();
            ShotReads.clear();
            ImportRun run;
            run.Answers = &ShotQuestions;
            // With 81 lines and a title on every second one, 30 polls put the dialogue between
            // title questions, so there are pictures from before and after it.
            HeadlessKeysAfterPolls(key, 30);
            HeadlessKeys(answers);
            ASSERT_EQ(run.Import(lines), ImportCompleted) << answers;
            EXPECT_EQ(HeadlessPendingKeys(), 0);
            EXPECT_EQ(run.Count(FilePersons), 41);
            ASSERT_EQ(Shots.size(), 40u);
            ASSERT_EQ(ShotReads.front(), 0);
            ASSERT_GT(ShotReads.back(), 0);   // the dialogue came between
            // The first picture was taken before the dialogue opened. Rows 12 to 14 of every later
            // one must match it, which they would not if the dialogue left traces behind.
            for (size_t i = 1; i < Shots.size(); i++)
                for (int row = 12; row <= 14; row++)
                    EXPECT_EQ(Shots[i][row - 1], Shots[0][row - 1]) << answers << " row " << row << " shot " << i;
            // Row 14 is a full line of character 0xC4, the horizontal rule of code page 437. This
            // shows that the rows compared above were not simply blank.
            EXPECT_EQ(Shots.back()[13], std::string(80, (char)0xC4));
            EXPECT_TRUE(run.Data.Has("Person.IXN"));
        }
    }
}

// ---- robustness ----------------------------------------------------------------

std::string NoiseBytes(size_t n, uint32_t seed) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
        // A linear congruential generator on 32 unsigned bits, where overflow wraps by definition.
        // A fixed seed gives the same bytes on every run, so a failure can be repeated. The byte
        // is taken from bit 16 upward because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        s += (char)(seed >> 16);
    }
    return s;
}

// Lines of GEDCOM-looking noise: random levels, tags, ids and values.
std::string NoiseLines(int n, uint32_t seed) {
    static const char* const tags[] = {"INDI", "FAM", "SOUR", "NAME", "TITL", "NOTE", "CONT", "BIRT", "DEAT",
                                       "PLAC", "DATE", "HUSB", "WIFE", "CHIL", "CENS", "FATH", "BURI", "TBS",
                                       "INSC", "CHR",  "IMMI", "PROB", "SEX",  "OCCU", "QUAY", "LVG", "SLGC"};
    std::string s;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int i = 0; i < n; i++) {
        int level = (int)(next() % 5);
        // One draw in five is replaced by a level from 0 to 11, so levels 0 to 3 stay common while
        // deeper ones, including the two-digit 10 and 11, turn up now and then.
        if (level == 4) level = (int)(next() % 12);
        s += std::to_string(level) + " ";
        // Just 30 different ids are used for records and pointers, so that they collide and hit
        // each other often instead of nearly always missing.
        if (level == 0 && next() % 2) s += "@X" + std::to_string(next() % 30) + "@ ";
        s += tags[next() % (sizeof tags / sizeof *tags)];
        switch (next() % 4) {
        case 0: break;
        case 1: s += " @X" + std::to_string(next() % 30) + "@"; break;
        case 2: s += " " + std::to_string(next() % 2000) + ", Adams, OH"; break;
        default: s += " " + NoiseBytes(next() % 80, next()); break;
        }
        s += "\r\n";
    }
    return s;
}

TEST(ImportReader, NoInputStopsOrBreaksTheImport) {
    std::string deep = "0 @I1@ INDI\r\n";
    for (int i = 0; i < 3000; i++) deep += std::to_string(1 + i % 9) + " NOTE level\r\n";
    std::string ids;
    // Lengths 0 to 20 run past the limits for pointers (8) and record ids (9). Each id serves as
    // person, as source and in every kind of pointer.
    for (int len = 0; len <= 20; len++) {
        std::string id(len, 'A');
        ids += "0 @" + id + "@ INDI\r\n1 SOUR @" + id + "@\r\n0 @" + id + "@ SOUR Text\r\n0 @F@ FAM\r\n1 HUSB @" +
               id + "@\r\n1 CHIL @" + id + "@\r\n1 WIFE @" + id + "@\r\n";
    }
    std::string children = "0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n";
    // The ids repeat after 7000, so the last 3000 lines name children the family has already
    // listed.
    for (int i = 0; i < 10000; i++) children += "1 CHIL @C" + std::to_string(i % 7000) + "@\r\n";
    std::string crowded = "0 @I1@ INDI\r\n";
    // Loads a single person with 300 citations, census places, notes and titles, the titles being
    // drawn from 50 different ones.
    for (int i = 0; i < 300; i++)
        crowded += "1 SOUR s" + std::to_string(i) + "\r\n1 CENS\r\n2 PLAC p" + std::to_string(i) +
                   "\r\n1 NOTE n\r\n2 CONT c\r\n1 TITL t" + std::to_string(i % 50) + "\r\n";
    std::string longest = "0 @I1@ INDI\r\n1 NAME " + std::string(300, '/') + "\r\n1 TITL " + std::string(300, 'T') +
                          "\r\n1 OCCU " + std::string(300, ' ') + "x\r\n1 NOTE " + std::string(300, '!') +
                          "\r\n1 BIRT\r\n2 PLAC " + std::string(300, ',') + "\r\n2 DATE " + std::string(300, '9') +
                          "\r\n";
    struct Case {
        const char* Label;
        std::string Bytes;
    } cases[] = {
        {"empty file", ""},
        {"only line ends", std::string(1000, '\r') + std::string(1000, '\n')},
        {"only Ctrl-Z", "\x1A"},
        {"binary bytes", NoiseBytes(200000, 7)},
        {"binary bytes without Ctrl-Z", [] {
             // A Ctrl-Z among the bytes would end the input there. With each one replaced, the
             // reader has to get through all 100,000.
             std::string s = NoiseBytes(100000, 11);
             for (char& ch : s)
                 if (ch == '\x1A') ch = 'z';
             return s;
         }()},
        {"NULs", "0 @I1@ INDI\r\n1 NAME J\0hn /Sm\0th/\r\n" + std::string(5000, '\0') + "\r\n1 SEX \0M\r\n"},
        {"an endless line", std::string(2000000, 'a')},
        {"an endless line of ats", "0 " + std::string(500000, '@')},
        {"an endless line after a record", "0 @I1@ INDI\r\n1 NOTE " + std::string(1000000, 'n')},
        {"deep levels", deep},
        {"levels of every size", "0 @I1@ INDI\r\n9 SOUR @S1@\r\n99999999999999 NAME x\r\n-0 SEX M\r\n+1 SEX M\r\n"
                                 "00000000001 SEX F\r\n"},
        {"ids of every length", ids},
        {"10,000 children", children},
        {"a crowded person", crowded},
        {"long values", longest},
        {"noise lines", NoiseLines(20000, 3)},
        {"odd level-0 lines", "0\r\n@\r\n0 @\r\n0 @@\r\n0 @ @ INDI\r\n0 @I1@\r\n0 @I1@ \r\n0 @S1@ SOUR @S1@\r\n"},
    };
    for (const Case& c : cases) {
        ImportRun run;
        // EXPECT and not ASSERT, so that one failing input does not keep the others from being
        // tried.
        EXPECT_EQ(run.ImportBytes(c.Bytes), ImportCompleted) << c.Label;
        EXPECT_FALSE(run.Data.Has("PERSON.$$$")) << c.Label;
    }
}

TEST(ImportReader, TenThousandChildLinesKeepTheFirst63AndLogTheRest) {
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"};
    for (int i = 0; i < 10000; i++) lines.push_back("1 CHIL @C" + std::to_string(i) + "@");
    lines.push_back("0 @C9999@ INDI");
    lines.push_back("1 NAME Last /Child/");
    ImportRun run;
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    // I1 and I2 are persons 1 and 2, C0 to C62 are 3 to 65, and C9999 is 66, made by its own INDI
    // record.
    EXPECT_EQ(run.Count(FilePersons), 1 + 2 + 63 + 1);   // header, parents, children, C9999
    EXPECT_EQ(Get32(run.Person(65).FatherRef), 1);
    EXPECT_EQ(Get32(run.Person(65).MotherRef), 2);
    EXPECT_EQ(run.Name(66), FixtureName("Child", "Last"));
    // The CHIL line for C9999 was among those refused, so its own record does not link it to the
    // parents.
    EXPECT_EQ(Get32(run.Person(66).FatherRef), 0);
    std::string log = run.Log();
    EXPECT_EQ(log.substr(0, RefusedEntry(67, "1 CHIL @C63@").size()), RefusedEntry(67, "1 CHIL @C63@"));
    size_t entries = 0;
    // Each log entry contains this phrase once, so counting it counts the entries: 9937, one for
    // every child line beyond the 63rd.
    for (size_t at = log.find("Unable to store"); at != std::string::npos; at = log.find("Unable to store", at + 1))
        entries++;
    EXPECT_EQ(entries, 10000u - 63u);
}

}  // namespace

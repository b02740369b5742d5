// Individual records of the import: persons for ids, the lines of an INDI
// record and what they become, names and titles, sex and occupation, and
// the HISTORY files a stored person finds already there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "import/import_internal.h"
#include "dataset/dataset.h"
#include "dataset/records.h"
#include "import/import.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/import_run.h"

namespace {

// Feeds short lists of GEDCOM lines to an import and compares the records it leaves, byte by byte
// where layout matters, together with the log of refused lines. An ImportRun goes from Import to
// its Person, Name, Event, NoteText and Log readers, and the HISTORY cases import into a prepared
// fixture data set and read its files back. Title questions go through an ImportQuestions table
// whose functions record into namespace-level vectors, so those vectors have to be reset before
// the import that uses them. The table and any settings must also be in place before Import is
// called.
const std::string Nul(1, '\0');
// The bytes that enclose a title inside the stored name. They count towards the name's 60
// characters like any other character.
const std::string Open = "\xAE", Close = "\xAF";

// Walks a person's sources from FirstSourceRef through ChainLink, giving topic and text in chain
// order. The source records are read from FileDeaths, and link 0 ends the chain. The bounds check
// stops at a link past the file's end, and the limit of 100 ends the walk if a damaged chain
// loops.
std::vector<std::pair<int, std::string>> Chain(const ImportRun& run, int32_t person) {
    std::vector<std::pair<int, std::string>> out;
    int32_t n = Get32(run.Person(person).FirstSourceRef);
    while (n > 0 && n < run.Count(FileDeaths) && out.size() < 100) {
        DeathRecord d = run.Death(n);
        out.push_back({d.Source.SourceTopic, GetText(d.Source.SourceText, 60)});
        n = Get32(d.ChainLink);
    }
    return out;
}

// Title questions that count how often they are asked and answer from a
// list (the last answer repeats).
std::vector<std::string> Asked;
std::vector<int> Answers;
int CountingPlacement(const std::string& title) {
    Asked.push_back(title);
    return Answers.empty() ? 1 : Answers[std::min(Asked.size(), Answers.size()) - 1];
}
const JobPort CountingQuestions = PortWith(nullptr, CountingPlacement);
void StartCounting(ImportRun& run, std::vector<int> answers) {
    Asked.clear();
    Answers = std::move(answers);
    run.Answers = &CountingQuestions;
}

// ---- persons for ids ---------------------------------------------------------

TEST(ImportPersons, APersonNamedFirstByAFamilyIsFilledInByItsIndi) {
    // The family names its members before any INDI does, which gives them records 1, 2 and 3 in
    // order of mention. The INDI records then follow in the order 3, 1, 2, so a person stored
    // under a new number instead of the reserved one would show up here.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "0 @I3@ INDI",
                          "1 NAME Ann /Smith/", "1 SEX F", "0 @I1@ INDI", "1 NAME John /Smith/", "1 SEX M",
                          "0 @I2@ INDI", "1 NAME Mary /Jones/", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    // Record 0 is counted too: three persons make 4.
    EXPECT_EQ(run.Count(FilePersons), 4);
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    EXPECT_EQ(run.Name(2), FixtureName("Jones", "Mary"));
    EXPECT_EQ(run.Name(3), FixtureName("Smith", "Ann"));
    PersonRecord ann = run.Person(3);
    EXPECT_EQ(Get32(ann.FatherRef), 1);
    EXPECT_EQ(Get32(ann.MotherRef), 2);
    EXPECT_EQ(ann.SexAndGroup, 1 << 2 | 3);   // first child, female
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
    EXPECT_EQ(Get32(run.Person(2).SpouseRef), 1);
    // SexAndGroup holds the sex in its low two bits (1 male, 3 female, 0 unknown) and the child
    // order above them. Order 63 stands for a person who is no family's child: 63 << 2 | 1 = 0xFD
    // for John, and 0xFC for Mary, whose INDI has no SEX line.
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD);
    EXPECT_EQ(run.Person(2).SexAndGroup, 0xFC);
}

TEST(ImportPersons, ABlankPersonIsZerosWithUnknownSexOrder63AndAnEmptyName) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @F1@ FAM", "1 HUSB @I7@", "0 TRLR"}), ImportCompleted);
    ASSERT_EQ(run.Count(FilePersons), 2);
    PersonRecord p = run.Person(1);
    // Comparing the raw bytes also fixes the record size at 146 and catches any field that is left
    // unset, which field-by-field checks would miss.
    std::string bytes(reinterpret_cast<const char*>(&p), sizeof p);
    std::string expected(146, '\0');
    // Byte 4 is SexAndGroup, 63 << 2 | 0. Byte 5 is the length of the name: an empty name still
    // has length 1, because the zero byte between surname and given name is part of it.
    expected[4] = '\xFC';
    expected[5] = 1;
    EXPECT_EQ(bytes, expected);
}

TEST(ImportPersons, TwoIndiRecordsWithOneIdFillOnePerson) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "1 SEX M", "1 OCCU Farmer", "1 CHR",
                          "2 DATE 1850", "0 @I2@ INDI", "1 NAME Other /Person/", "0 @I1@ INDI",
                          "1 NAME Johann /Schmidt/", "1 SEX F", "1 OCCU Miller", "1 CHR", "2 DATE 1851",
                          "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Count(FilePersons), 3);
    PersonRecord p = run.Person(1);
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));   // the first name stands
    EXPECT_EQ(p.SexAndGroup, 0xFF);
    EXPECT_EQ(run.NoteText(Get32(p.OccupationRef)), "Farmer");  // a set field keeps its text
    ASSERT_NE(Get32(p.ChristeningRef), 0);
    EXPECT_EQ(Get32(run.Event(Get32(p.ChristeningRef)).Christening.Date), (1850 << 16 | 32 << 3 | 3));
    // The later christening is a history line.
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.History(1), "Also named: Johann Schmidt\r\nOccupation: Miller\r\nChristened: 1851\r\n");
    EXPECT_EQ(run.Count(FileRecords), 2);
}

// A missing id acts as an id of its own: the first and the last INDI both fill person 1, although
// person 2 comes between them.
TEST(ImportPersons, IndiRecordsWithoutIdShareThePersonOfTheEmptyId) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 INDI", "1 NAME John /Smith/", "0 @I1@ INDI", "1 NAME Mary /Jones/", "0 INDI",
                          "1 SEX M", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Count(FilePersons), 3);
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD);
    EXPECT_EQ(run.Name(2), FixtureName("Jones", "Mary"));
    EXPECT_EQ(run.Log(), "");
}

// ---- names --------------------------------------------------------------

TEST(ImportPersons, NameForms) {
    // Long enough to pass the 60-character limit from either side of the name. The separator
    // counts: a given name alone keeps 59 characters after it, "Smith" leaves room for 54, and a
    // surname of 70 takes all 60, so that neither separator nor given name remains.
    std::string given70(70, 'g');
    // The text before the first slash is the given name and the text up to the next slash, or the
    // end of the line, is the surname. What follows is dropped without a log entry. With
    // Underscores set they become spaces before trimming, so "_John_" ends as "John".
    struct Case {
        std::string Value;
        bool Underscores;
        std::string Name;
    } cases[] = {
        {"John Paul /Smith/", false, FixtureName("Smith", "John Paul")},
        {"/Smith/", false, FixtureName("Smith", "")},
        {"John", false, FixtureName("", "John")},
        {"John /Smith/ Jr.", false, FixtureName("Smith", "John")},
        {"  John   /  Smith  /  Jr.  ", false, FixtureName("Smith", "John")},
        {"John /Smith", false, FixtureName("Smith", "John")},
        {"John/Smith/", false, FixtureName("Smith", "John")},
        {"John //", false, FixtureName("", "John")},
        {"A /B/ /C/", false, FixtureName("B", "A")},
        {"Mary_Ann /Le_Blanc/", true, FixtureName("Le Blanc", "Mary Ann")},
        {"Mary_Ann /Le_Blanc/", false, FixtureName("Le_Blanc", "Mary_Ann")},
        {"_John_ /_Smith_/", true, FixtureName("Smith", "John")},
        {"", false, Nul},
        {given70, false, Nul + given70.substr(0, 59)},
        {given70 + " /Smith/", false, FixtureName("Smith", given70).substr(0, 60)},
        {"John /" + std::string(70, 's') + "/", false, std::string(60, 's')},
    };
    for (const Case& c : cases) {
        ImportRun run;
        run.Settings.ReplaceUnderscores = c.Underscores;
        ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME " + c.Value, "0 TRLR"}), ImportCompleted) << c.Value;
        EXPECT_EQ(run.Name(1), c.Name) << c.Value;
        EXPECT_EQ(run.Log(), "") << c.Value;
    }
}

// The first name of the record is the person's name (an empty one aside);
// every later one is a history line of the name as written, with its TYPE
// and its other sub-lines as the first name's are kept.
TEST(ImportPersons, LaterNamesAreHistoryLines) {
    std::string long70 = "Bartholomew Alexander Fitzwilliam /Montgomery-Smythe/ of Little Snoring";
    struct Case {
        std::vector<std::string> Lines;   // after "0 @I1@ INDI"
        std::string Name;
        std::string History;              // the history file; empty: none
        std::string Note;                 // the single-line note text
        std::string Log;
    } cases[] = {
        {{"1 NAME " + long70, "1 NAME Al /Li/"}, FixtureName("Montgomery-Smythe", "Bartholomew Alexander Fitzwilliam"),
         "", "Also named: Al Li", ""},
        {{"1 NAME John /Smith/", "1 NAME Johann  /Schmidt/ Jr.", "2 TYPE birth", "2 NICK Hans", "2 GIVN Johann",
          "2 SOUR Register", "2 FOO x", "1 NAME /Schmied/", "2 TYPE   "},
         FixtureName("Smith", "John"), "Also named (birth): Johann Schmidt Jr.\r\nNickname: Hans\r\nAlso named: Schmied\r\n",
         "", RefusedEntry(8, "2 FOO x")},
        // An empty first name is no name; an empty later one says nothing.
        {{"1 NAME", "1 NAME Mary /Jones/", "1 NAME  //  "}, FixtureName("Jones", "Mary"), "", "", ""},
        {{"1 NAME John /Smith/", "2 TYPE birth", "1 NAME Jack"}, FixtureName("Smith", "John"),
         "Type of name: birth\r\nAlso named: Jack\r\n", "", ""},
    };
    for (const Case& c : cases) {
        ImportRun run;
        std::vector<std::string> lines = {"0 @I1@ INDI"};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        lines.push_back("0 TRLR");
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Lines[1];
        EXPECT_EQ(run.Name(1), c.Name) << c.Lines[1];
        EXPECT_EQ(run.HasHistory(1), !c.History.empty()) << c.Lines[1];
        if (!c.History.empty()) {
            EXPECT_EQ(run.History(1), c.History) << c.Lines[1];
        }
        EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), c.Note) << c.Lines[1];
        EXPECT_EQ(run.Log(), c.Log) << c.Lines[1];
    }
    // The name stays exactly the first, with no byte of the later one.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME Al /Li/", "1 NAME " + long70, "0 TRLR"}), ImportCompleted);
    PersonRecord p = run.Person(1);
    std::string name = FixtureName("Li", "Al");
    EXPECT_EQ(p.Name[0], name.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Name + 1), name.size()), name);
    for (size_t i = 1 + name.size(); i < sizeof p.Name; i++) EXPECT_EQ(p.Name[i], 0) << "byte " << i;
}

// A SOUR under NAME gets topic 1. Its PAGE and NOTE neither reach the source text nor the log, and
// the pointer @S9@, which no record defines, still makes a source with empty text. SURN has no
// value and passes unlogged, while GIVN and NOTE are refused.
TEST(ImportPersons, LinesUnderANameAreSourcesOrRefused) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "2 SOUR Birth register", "3 PAGE 12",
                          "3 NOTE deep note", "2 GIVN Johnny", "2 SURN", "2 SOUR @S9@", "2 NOTE A name note",
                          "1 SEX M", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(6, "2 GIVN Johnny") + RefusedEntry(9, "2 NOTE A name note"));
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{{1, "Birth register"}, {1, ""}}));
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD);
    EXPECT_EQ(Get32(run.Person(1).NoteRef), 0);
}

// ---- titles --------------------------------------------------------------

TEST(ImportPersons, TitlePlacements) {
    // Placements 1 and 2 put the title before or after the given name, 3 and 4 before or after the
    // surname. The separator shows the side: with no surname, 3 and 4 leave the title alone in the
    // surname part, and no space is added where there is no name to set it apart from.
    struct Case {
        std::string Value;   // NAME value, or none
        int Placement;
        std::string Name;
    } cases[] = {
        {"John /Smith/", 1, "Smith" + Nul + Open + "Rev." + Close + " John"},
        {"John /Smith/", 2, "Smith" + Nul + "John " + Open + "Rev." + Close},
        {"John /Smith/", 3, Open + "Rev." + Close + " Smith" + Nul + "John"},
        {"John /Smith/", 4, "Smith " + Open + "Rev." + Close + Nul + "John"},
        {"John", 1, Nul + Open + "Rev." + Close + " John"},
        {"John", 2, Nul + "John " + Open + "Rev." + Close},
        {"John", 3, Open + "Rev." + Close + Nul + "John"},
        {"John", 4, Open + "Rev." + Close + Nul + "John"},
        {"/Smith/", 1, "Smith" + Nul + Open + "Rev." + Close},
        {"/Smith/", 2, "Smith" + Nul + Open + "Rev." + Close},
        {"/Smith/", 3, Open + "Rev." + Close + " Smith" + Nul},
        {"/Smith/", 4, "Smith " + Open + "Rev." + Close + Nul},
        {"", 1, Nul + Open + "Rev." + Close},
        {"", 3, Open + "Rev." + Close + Nul},
    };
    for (const Case& c : cases) {
        ImportRun run;
        run.TitlePlacement = c.Placement;
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 TITL Rev."};
        if (!c.Value.empty()) lines.push_back("1 NAME " + c.Value);   // the title waits for the name
        ASSERT_EQ(run.Import(lines), ImportCompleted);
        EXPECT_EQ(run.Name(1), c.Name) << c.Value << " placement " << c.Placement;
    }
}

// Only the placement is shared; each person keeps the full text of their own title. "Reverend
// Doctor " with its space is exactly 16 characters, so the Beta title reuses the answer given for
// Alpha. "Reverend Doctor" has 15, differs from that key and is asked again. The spaces around the
// last "Rev." are trimmed before the lookup.
TEST(ImportPersons, ATitleIsAskedOncePerImportAndSharedByItsFirst16Characters) {
    ImportRun run;
    // Used in order of asking: 3 for "Rev.", 2 for "Rev. Dr.", 4 for the Alpha title and 1 for
    // "Reverend Doctor".
    StartCounting(run, {3, 2, 4, 1});
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "1 TITL Rev.", "0 @I2@ INDI",
                          "1 NAME Mary /Jones/", "1 TITL Rev.", "0 @I3@ INDI", "1 NAME Ann /Brown/",
                          "1 TITL Rev. Dr.", "0 @I4@ INDI", "1 NAME Al /Green/", "1 TITL Reverend Doctor Alpha",
                          "0 @I5@ INDI", "1 NAME Bo /White/", "1 TITL Reverend Doctor Beta", "0 @I6@ INDI",
                          "1 NAME Cy /Black/", "1 TITL Reverend Doctor", "0 @I7@ INDI", "1 NAME Di /Gray/",
                          "1 TITL   Rev.  ", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(Asked, (std::vector<std::string>{"Rev.", "Rev. Dr.", "Reverend Doctor Alpha", "Reverend Doctor"}));
    EXPECT_EQ(run.Name(1), Open + "Rev." + Close + " Smith" + Nul + "John");
    EXPECT_EQ(run.Name(2), Open + "Rev." + Close + " Jones" + Nul + "Mary");
    EXPECT_EQ(run.Name(3), "Brown" + Nul + "Ann " + Open + "Rev. Dr." + Close);
    EXPECT_EQ(run.Name(4), "Green " + Open + "Reverend Doctor Alpha" + Close + Nul + "Al");
    EXPECT_EQ(run.Name(5), "White " + Open + "Reverend Doctor Beta" + Close + Nul + "Bo");
    EXPECT_EQ(run.Name(6), "Black" + Nul + Open + "Reverend Doctor" + Close + " Cy");
    EXPECT_EQ(run.Name(7), Open + "Rev." + Close + " Gray" + Nul + "Di");
    EXPECT_EQ(run.Log(), "");
    // A new import asks again.
    ImportRun next;
    StartCounting(next, {2});
    ASSERT_EQ(next.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "1 TITL Rev.", "0 TRLR"}), ImportCompleted);
    EXPECT_EQ(Asked.size(), 1u);
    EXPECT_EQ(next.Name(1), "Smith" + Nul + "John " + Open + "Rev." + Close);
}

// A TITL under another line names that line's object (the caption of a
// picture, the title of a source), not the person: it is not asked, not
// put into the name, and logged as a line not stored.
TEST(ImportPersons, ATitleUnderAnotherLineIsNoTitleOfThePerson) {
    ImportRun run;
    StartCounting(run, {2});
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME Louis /Bourbon/", "1 OBJE", "2 FILE louis.jpg",
                          "2 TITL Louis XIII par Rubens", "1 SOUR @S1@", "2 TITL Gazette de France",
                          "1 BIRT", "2 DATE 1601", "1 TITL King", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(Asked, (std::vector<std::string>{"King"}));
    EXPECT_EQ(run.Name(1), "Bourbon" + Nul + "Louis " + Open + "King" + Close);
    std::string log = run.Log();
    // The picture's caption is kept with the picture as the person's note
    // (a single short history line); the source's title line is not stored.
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "Picture: louis.jpg, Louis XIII par Rubens");
    EXPECT_EQ(log.find("Louis XIII"), std::string::npos) << log;
    EXPECT_NE(log.find(RefusedEntry(7, "2 TITL Gazette de France")), std::string::npos) << log;
}

// A NAME under another line (the template of a citation) names that
// line's object, not the person: it is no later name of the person and no
// history line, and is logged as a line not stored.
TEST(ImportPersons, ANameUnderAnotherLineIsNoNameOfThePerson) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME Mary /Jones/", "1 SOUR @S1@", "2 _TMPLT",
                          "2 NAME File imported in 2026", "1 BIRT", "2 DATE 1920", "2 SOUR @S1@", "3 NAME Page 4",
                          "1 NAME Molly /Jones/", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Name(1), FixtureName("Jones", "Mary"));
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "Also named: Molly Jones");
    EXPECT_FALSE(run.HasHistory(1));
    std::string log = run.Log();
    EXPECT_NE(log.find(RefusedEntry(5, "2 NAME File imported in 2026")), std::string::npos) << log;
}

// Both orders are needed. If places and titles shared one memory, the first import would not ask
// about the title "Ohio", and the second could take the title's placement for the state.
TEST(ImportPersons, TitlesAndStatesKeepTheirOwnMemory) {
    // A place remembered for its last part, then a title of the same text.
    ImportRun run;
    StartCounting(run, {2});
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 BIRT", "2 PLAC Troy, Adams, Ohio", "0 @I2@ INDI",
                          "1 NAME John /Smith/", "1 TITL Ohio", "0 @I3@ INDI", "1 BIRT",
                          "2 PLAC Dayton, Montgomery, Ohio", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(Asked, (std::vector<std::string>{"Ohio"}));
    EXPECT_EQ(GetText(run.Person(1).BirthState, 2), "OH");
    EXPECT_EQ(run.Name(2), "Smith" + Nul + "John " + Open + "Ohio" + Close);
    EXPECT_EQ(GetText(run.Person(3).BirthState, 2), "OH");
    // A title first, then a place whose last part is that title.
    ImportRun other;
    StartCounting(other, {3});
    ASSERT_EQ(other.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "1 TITL Ohio", "0 @I2@ INDI", "1 BIRT",
                            "2 PLAC Troy, Adams, Ohio", "0 @I3@ INDI", "1 TITL Ohio", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(Asked.size(), 1u);
    EXPECT_EQ(GetText(other.Person(2).BirthState, 2), "OH");
    EXPECT_EQ(other.Name(1), Open + "Ohio" + Close + " Smith" + Nul + "John");
    // Person 3 has a title but no NAME line. The remembered placement 3 still applies, and the
    // title stands alone in the surname part.
    EXPECT_EQ(other.Name(3), Open + "Ohio" + Close + Nul);
}

TEST(ImportPersons, TitleValues) {
    // 40 characters, of which the first 31 end with "of". The enclosing bytes are not counted in
    // the 31.
    std::string long40 = "The Most Reverend Archbishop of Canterbu";
    struct Case {
        std::vector<std::string> Lines;   // after "0 @I1@ INDI", "1 NAME John /Smith/"
        bool Underscores;
        std::vector<std::string> Asked;
        std::string Name;
    } cases[] = {
        // The last title of the record stands.
        {{"1 TITL Rev.", "1 TITL Dr."}, false, {"Rev.", "Dr."}, "Smith" + Nul + "John " + Open + "Dr." + Close},
        // An empty title changes nothing and asks nothing.
        {{"1 TITL Rev.", "1 TITL   "}, false, {"Rev."}, "Smith" + Nul + "John " + Open + "Rev." + Close},
        {{"1 TITL"}, false, {}, FixtureName("Smith", "John")},
        // Asked with the whole value; stored as its first 31 characters.
        {{"1 TITL " + long40}, false, {long40}, "Smith" + Nul + "John " + Open + long40.substr(0, 31) + Close},
        {{"1 TITL Rev._Dr."}, true, {"Rev. Dr."}, "Smith" + Nul + "John " + Open + "Rev. Dr." + Close},
        {{"1 TITL Rev._Dr."}, false, {"Rev._Dr."}, "Smith" + Nul + "John " + Open + "Rev._Dr." + Close},
    };
    for (const Case& c : cases) {
        ImportRun run;
        run.Settings.ReplaceUnderscores = c.Underscores;
        // The fixed answer 2 puts each title after the given name, so the cases differ only in the
        // title's text and in what was asked.
        StartCounting(run, {2});
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 NAME John /Smith/"};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        lines.push_back("0 @I2@ INDI");   // a title does not carry over
        lines.push_back("1 NAME Mary /Jones/");
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Lines.back();
        EXPECT_EQ(Asked, c.Asked) << c.Lines.back();
        EXPECT_EQ(run.Name(1), c.Name) << c.Lines.back();
        EXPECT_EQ(run.Name(2), FixtureName("Jones", "Mary")) << c.Lines.back();
        EXPECT_EQ(run.Log(), "") << c.Lines.back();
    }
}

// The cut falls after the title has been put in: surname and separator take 6 characters, the
// given name 50 and the space 1, which leaves 3 for the opening byte and "Re". The closing byte is
// lost, so a stored title need not have its end mark.
TEST(ImportPersons, ANameWithItsTitleIsCutTo60) {
    ImportRun run;
    run.TitlePlacement = 2;
    std::string given(50, 'g');
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME " + given + " /Smith/", "1 TITL Rev.", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Name(1), ("Smith" + Nul + given + " " + Open + "Rev." + Close).substr(0, 60));
}

// A surname that fills the name: the title goes in at its place all the
// same, and the name is cut to 60 after it.
TEST(ImportPersons, ATitleGoesIntoANameThatTheSurnameFills) {
    std::string s70(70, 'S');
    for (int placement = 1; placement <= 4; placement++) {
        ImportRun run;
        run.TitlePlacement = placement;
        ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME /" + s70 + "/", "1 TITL Rev.", "0 TRLR"}), ImportCompleted);
        std::string name = s70.substr(0, 60) + Nul;
        std::string title = Open + "Rev." + Close;
        std::string full = placement == 1 || placement == 2 ? name + title
                           : placement == 3                ? title + " " + name
                                                           : s70.substr(0, 60) + " " + title + Nul;
        EXPECT_EQ(run.Name(1), full.substr(0, 60)) << "placement " << placement;
    }
}

// ---- sex and occupation ------------------------------------------------------

TEST(ImportPersons, SexValues) {
    // Each line follows a valid SEX F, so a result of 0 shows that an empty or unknown value
    // clears the sex instead of keeping the earlier one. Only the unknown values are logged. Upper
    // and lower case count the same, but only the single letter or the whole word is accepted:
    // "MA" is refused.
    struct Case {
        std::string Line;
        int Sex;
        bool Logged;
    } cases[] = {
        {"1 SEX M", 1, false},      {"1 SEX MALE", 1, false},   {"1 SEX male", 1, false},
        {"1 SEX   m  ", 1, false},  {"1 SEX F", 3, false},      {"1 SEX Female", 3, false},
        {"1 SEX f", 3, false},      {"1 SEX", 0, false},        {"1 SEX    ", 0, false},
        {"1 SEX U", 0, true},       {"1 SEX MA", 0, true},      {"1 SEX M F", 0, true},
    };
    for (const Case& c : cases) {
        ImportRun run;
        // The person is the first child of a family: its order stays.
        ASSERT_EQ(run.Import({"0 @F1@ FAM", "1 CHIL @I1@", "0 @I1@ INDI", "1 SEX F", c.Line, "0 TRLR"}),
                  ImportCompleted);
        EXPECT_EQ(run.Person(1).SexAndGroup & 3, c.Sex) << c.Line;
        // The sex shares its byte with the child order, so setting it must leave the upper six
        // bits alone.
        EXPECT_EQ(run.Person(1).SexAndGroup >> 2, 1) << c.Line;
        EXPECT_EQ(run.Log(), c.Logged ? RefusedEntry(5, c.Line) : "") << c.Line;
    }
}

// The first occupation with a text is the field; every later one is a
// history line with its date and place, and nothing is logged.
TEST(ImportPersons, ALaterOccupationIsAHistoryLine) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 OCCU    ", "1 OCCU  Farmer ", "1 OCCU Miller", "2 DATE 1900",
                          "2 PLAC Salem", "2 NOTE at the mill", "1 OCCU Farmer", "2 FOO bar", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).OccupationRef)), "Farmer");
    EXPECT_EQ(run.Count(FileNotes), 2);
    EXPECT_EQ(run.History(1), "Occupation: Miller (1900, Salem)\r\nat the mill\r\nOccupation: Farmer\r\n");
    EXPECT_EQ(run.Log(), RefusedEntry(9, "2 FOO bar"));
}

// ---- the lines of the record ------------------------------------------------------

TEST(ImportPersons, SubLinesOfOneLineHandlersGoThroughThePersonTable) {
    // Lines below SEX, OCCU, TITL, FAMC and FAMS are treated as if they stood directly under the
    // person. That is why the NOTE under OCCU becomes the person's note and the SOUR under SEX or
    // TITL gets topic 8, the same as the SOUR of the person itself.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 SEX M", "2 SOUR Baptism book", "1 OCCU Farmer",
                          "2 NOTE Worked the land", "1 TITL Rev.", "2 SOUR Ordination list", "1 FAMC @F1@",
                          "2 DATE 1900", "2 PEDI birth", "1 FAMS @F2@", "2 SEX F", "1 SOUR Census", "2 OCCU Smith",
                          "0 TRLR"}),
              ImportCompleted);
    PersonRecord p = run.Person(1);
    EXPECT_EQ(p.SexAndGroup, 0xFF);   // the SEX under FAMS is a SEX line too
    EXPECT_EQ(run.NoteText(Get32(p.NoteRef)), "Worked the land");
    EXPECT_EQ(run.NoteText(Get32(p.OccupationRef)), "Farmer");
    EXPECT_EQ(Chain(run, 1), (std::vector<std::pair<int, std::string>>{
                                 {8, "Baptism book"}, {8, "Ordination list"}, {8, "Census"}}));
    EXPECT_EQ(run.Log(), RefusedEntry(9, "2 DATE 1900") + RefusedEntry(10, "2 PEDI birth") +
                             RefusedEntry(14, "2 OCCU Smith"));
    EXPECT_EQ(run.Count(FilePersons), 2);   // FAMC and FAMS name no one
}

// CHAN, NUMB and REFN vanish with everything below them and leave no log entry. LVG and its
// sub-lines are logged, but only those that carry a value, so the bare "2 DATE" and the second "1
// LVG" are missing from the log. A FAMC value without the @ signs is refused, unlike a proper
// pointer.
TEST(ImportPersons, ChangeNumberAndReferenceLinesAreDroppedLivingLinesLogged) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 CHAN", "2 DATE 1 JAN 2000", "3 TIME 12:00", "1 NUMB 12",
                          "2 NOTE about the number", "1 REFN 99", "2 TYPE user", "1 SEX M", "1 LVG Y",
                          "2 NOTE still living", "2 DATE", "3 TIME 12:00", "1 LVG", "1 OCCU Farmer",
                          "1 EMAIL john@example", "1 FAMC F1", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD);
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).OccupationRef)), "Farmer");
    EXPECT_EQ(run.Log(), RefusedEntry(10, "1 LVG Y") + RefusedEntry(11, "2 NOTE still living") +
                             RefusedEntry(13, "3 TIME 12:00") + RefusedEntry(16, "1 EMAIL john@example") +
                             RefusedEntry(17, "1 FAMC F1"));
    // The DATE lines under CHAN and LVG must not end up as a date of the person.
    EXPECT_EQ(Get32(run.Person(1).BirthDate), 0);
    EXPECT_EQ(run.Count(FileRecords), 1);
}

// A DATE without a value, or with blanks only, counts as no date. The place in the same event is
// still stored.
TEST(ImportPersons, AnEmptyDateGivesNoDateAndNoLogEntry) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 BIRT", "2 DATE", "2 PLAC Troy, Adams, Ohio", "1 DEAT",
                          "2 DATE    ", "0 TRLR"}),
              ImportCompleted);
    PersonRecord p = run.Person(1);
    EXPECT_EQ(Get32(p.BirthDate), 0);
    EXPECT_EQ(Get32(p.DeathDate), 0);
    EXPECT_EQ(GetText(p.BirthState, 2), "OH");
    EXPECT_EQ(run.Count(FileRecords), 1);   // no date text record
    EXPECT_EQ(run.Log(), "");
}

// ---- HISTORY files already in the data set ----------------------------------------

// An import into the data set of a fixture (closed before).
ImportOutcome ImportInto(const FixtureDataSet& ds, const std::vector<std::string>& lines) {
    ScratchDir input;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(lines));
    return ImportGedcom(ds.Path, input.Dos + "IN.GED", ImportSettings{false, false}, ProposedAnswers);
}

// Reads record n straight from the file, at offset n * sizeof p, since record 0 takes the first
// slot. If the file ends before the record does, the result is all zeros, so a missing person
// shows up as a failed comparison and not as a read past the end.
PersonRecord PersonAt(const FixtureDataSet& ds, int32_t n) {
    PersonRecord p;
    std::memset(&p, 0, sizeof p);
    std::string bytes = FixtureReadFile(ds.Host("PERSONS.DTA"));
    if ((size_t)(n + 1) * sizeof p <= bytes.size()) std::memcpy(&p, bytes.data() + (size_t)n * sizeof p, sizeof p);
    return p;
}

// A deleted person's record number is given out again, but their HISTORY file carries that number
// in its name and is still there. It has to be moved to .OLD before the new notes are written, or
// the old person's notes would pass to the new one.
TEST(ImportPersons, AHistoryFileOfAReusedRecordNumberIsKeptAsOld) {
    FixtureDataSet ds;
    RecordNumber gone = ds.AddPerson("Old", "Gone");
    RecordNumber kept = ds.AddPerson("Old", "Kept");
    ds.WriteHistory(gone, {"Notes of the deleted person"});
    ds.WriteHistory(kept, {"Notes of a person that stays"});
    // An .OLD file is already in the way, so the test also shows that the later file replaces it.
    FixtureWriteFile(ds.Host("HISTORY/E1.OLD"), "an older file\r\n");
    // Deleting record 1 frees it for the import, while record 2 stays in use. The new persons
    // therefore get 1 and 3.
    ds.Delete(FilePersons, gone);
    ds.Close();
    ASSERT_EQ(ImportInto(ds, {"0 @I1@ INDI", "1 NAME New /Person/", "1 NOTE New first line",
                              "2 CONT New second line", "0 @I2@ INDI", "1 NAME Other /Person/", "0 TRLR"}),
              ImportCompleted);
    // The free record 1 is taken again, the next person goes to the end.
    EXPECT_EQ(GetText(PersonAt(ds, 1).Name, 60), FixtureName("Person", "New"));
    EXPECT_EQ(GetText(PersonAt(ds, 3).Name, 60), FixtureName("Person", "Other"));
    EXPECT_EQ(FixtureReadFile(ds.Host("HISTORY/E1.VRN")), "New first line\r\nNew second line\r\n");
    EXPECT_EQ(FixtureReadFile(ds.Host("HISTORY/E1.OLD")), "Notes of the deleted person\r\n");
    EXPECT_EQ(FixtureReadFile(ds.Host("HISTORY/E2.VRN")), "Notes of a person that stays\r\n");
    EXPECT_FALSE(std::filesystem::exists(ds.Host("HISTORY/E2.OLD")));
}

// Files kept as old before stay: the one kept last is E<n>.OLD, the one
// that was E<n>.OLD goes to the first free E<n>.O01 to E<n>.O99.
TEST(ImportPersons, HistoryFilesKeptAsOldBeforeAreNeverReplaced) {
    struct Case {
        const char* Name;
        std::vector<std::string> Before;   // names in HISTORY, each holding its own name
        const char* Moved;                 // where the E1.OLD before goes
    } cases[] = {
        {"an E1.OLD", {"E1.OLD"}, "E1.O01"},
        {"E1.OLD and E1.O01", {"E1.OLD", "E1.O01"}, "E1.O02"},
        {"E1.OLD and E1.O02", {"E1.OLD", "E1.O02"}, "E1.O01"},
        {"E1.OLD to E1.O09", {"E1.OLD", "E1.O01", "E1.O02", "E1.O03", "E1.O04", "E1.O05", "E1.O06", "E1.O07",
                              "E1.O08", "E1.O09"}, "E1.O10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixtureDataSet ds;
        RecordNumber gone = ds.AddPerson("Old", "Gone");
        ds.AddPerson("Old", "Kept");
        ds.WriteHistory(gone, {"Notes of the deleted person"});
        for (const std::string& f : c.Before) FixtureWriteFile(ds.Host("HISTORY/" + f), f + "\r\n");
        ds.Delete(FilePersons, gone);
        ds.Close();
        ASSERT_EQ(ImportInto(ds, {"0 @I1@ INDI", "1 NAME New /Person/", "1 NOTE New first line",
                                  "2 CONT New second line", "0 TRLR"}),
                  ImportCompleted);
        EXPECT_EQ(FixtureReadFile(ds.Host("HISTORY/E1.OLD")), "Notes of the deleted person\r\n");
        EXPECT_EQ(FixtureReadFile(ds.Host(std::string("HISTORY/") + c.Moved)), "E1.OLD\r\n");
        for (const std::string& f : c.Before) {
            if (f == "E1.OLD") continue;
            EXPECT_EQ(FixtureReadFile(ds.Host("HISTORY/" + f)), f + "\r\n") << f;
        }
    }
}

// The two new persons get records 2 and 3, the numbers of the stale files. Both files are moved
// aside, including the one of person 3, who brings no notes at all.
TEST(ImportPersons, AStaleHistoryFileIsNeverTakenAsTheNewPersonsNotes) {
    FixtureDataSet ds;
    ds.AddPerson("Only", "One");
    // A file beyond the last record, left from a person cut off the file.
    FixtureWriteFile(ds.Host("HISTORY/E2.VRN"), "Stale first\r\nStale second\r\n");
    FixtureWriteFile(ds.Host("HISTORY/E3.VRN"), "Stale third\r\n");
    ds.Close();
    ASSERT_EQ(ImportInto(ds, {"0 @I1@ INDI", "1 NOTE Short note", "0 @I2@ INDI", "1 NAME No /Notes/",
                              "0 @I1@ INDI", "1 NOTE Second record", "0 TRLR"}),
              ImportCompleted);
    PersonRecord p2 = PersonAt(ds, 2), p3 = PersonAt(ds, 3);
    // Person 2's single note became its note text; the stale file is not
    // taken for it and is not continued.
    EXPECT_EQ(FixtureReadFile(ds.Host("HISTORY/E2.OLD")), "Stale first\r\nStale second\r\n");
    EXPECT_NE(Get32(p2.NoteRef), 0);
    EXPECT_EQ(FixtureReadFile(ds.Host("HISTORY/E2.VRN")), "Second record\r\n");
    // Bit 8 of PersonFlags goes with a HISTORY file of the person's own. The first note went to
    // NoteRef, and the one from the repeated INDI went to the file, so person 2 has both. Person 3
    // has neither file nor flag.
    EXPECT_EQ(Get16(p2.PersonFlags) & 8, 8);
    EXPECT_FALSE(std::filesystem::exists(ds.Host("HISTORY/E3.VRN")));
    EXPECT_EQ(FixtureReadFile(ds.Host("HISTORY/E3.OLD")), "Stale third\r\n");
    EXPECT_EQ(Get16(p3.PersonFlags) & 8, 0);
}

// ---- the title question on the screen -------------------------------------------

std::vector<std::vector<std::string>> QuestionRows;
std::vector<std::string> RowsBefore, RowsAfter;
std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; r++) rows.push_back(ScreenRowText(r));
    return rows;
}
// The screen question; when it waits for a key that is not there, the
// screen as it asks is kept and 2 is the answer.
int ScreenPlacement(const std::string& title) {
    RowsBefore = Rows();
    try {
        int answer = ScreenPort.TitlePlacement(title);
        RowsAfter = Rows();
        return answer;
    } catch (HeadlessOutOfKeys&) {
        QuestionRows.push_back(Rows());
        return 2;
    }
}
const JobPort ScreenTitle = PortWith(nullptr, ScreenPlacement, ScreenPort.Progress);

// The first import has no keys waiting and captures the question as it is shown; the second
// answers it by key and compares the screen before and after. Both set up the screen anew and
// clear QuestionRows, so nothing carries over from one to the other.
TEST(ImportPersons, TheTitleQuestionShowsTheWholeTitleAndPutsTheRowsBack) {
    std::string title = "The Most Reverend Archbishop of Somewhere";
    HeadlessStart(4);
    QuestionRows.clear();
    ImportRun run;
    run.Answers = &ScreenTitle;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "1 TITL " + title, "0 TRLR"}), ImportCompleted);
    ASSERT_EQ(QuestionRows.size(), 1u);
    const std::vector<std::string>& q = QuestionRows[0];
    EXPECT_EQ(q[14].substr(14, 21), "Store this Title --> ");
    EXPECT_EQ(q[14].substr(36, title.size()), title);
    const std::string line16 = "1) Before the GIVEN Name           3) Before the SURNAME";
    const std::string line17 = "2) After  the GIVEN Name           4) After  the SURNAME";
    EXPECT_EQ(q[15].substr(10, line16.size()), line16);
    EXPECT_EQ(q[16].substr(10, line17.size()), line17);
    EXPECT_EQ(q[17], std::string(80, ' '));
    EXPECT_EQ(q[19].substr(0, 25), "Select :  1,  2,  3,  4? ");
    // The screen shows the whole title, but the name gets only its first 31 characters.
    EXPECT_EQ(run.Name(1), "Smith" + Nul + "John " + Open + title.substr(0, 31) + Close);

    // Answered: the rows the question used are as before.
    HeadlessStart(4);
    QuestionRows.clear();
    ImportRun answered;
    answered.Answers = &ScreenTitle;
    HeadlessKeys("x4");   // a key that is no answer, then 4
    ASSERT_EQ(answered.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "1 TITL Rev.", "0 TRLR"}), ImportCompleted);
    EXPECT_TRUE(QuestionRows.empty());
    // Both keys are used up: "x" was read and passed over, and nothing was read beyond "4".
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    // Guards the row lookups below, which would go out of range on an empty snapshot.
    ASSERT_EQ(RowsAfter.size(), 25u);
    for (int r = 15; r <= 20; r++) EXPECT_EQ(RowsAfter[r - 1], RowsBefore[r - 1]) << "row " << r;
    EXPECT_EQ(answered.Name(1), "Smith " + Open + "Rev." + Close + Nul + "John");
}

// ---- LDS ordinances ---------------------------------------------------------------

TEST(ImportPersons, OrdinancesOfAPersonShareOneLdsRecord) {
    // Person 1 gets ordinances from three places: the family's sealing, a BAPL and, in a second
    // INDI with the same id, an ENDL. Each has to find the LDS record that is already there and
    // fill its own entry without clearing the others.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 SLGS", "2 DATE 1950", "2 TEMP SLAKE",
                          "0 @I1@ INDI", "1 BAPL", "2 DATE 1940", "2 TEMP LOGAN", "0 @I1@ INDI", "1 ENDL",
                          "2 DATE 1941", "0 @I3@ INDI", "1 BAPL", "0 TRLR"}),
              ImportCompleted);
    int32_t lds = Get32(run.Person(1).OrdinanceRef);
    ASSERT_NE(lds, 0);
    EventRecord e = run.Event(lds);
    EXPECT_EQ(e.Kind, KindOrdinances);
    auto year = [](int y) { return y << 16 | 32 << 3 | 3; };
    EXPECT_EQ(Get32(e.Ordinances.Entry[1].OrdinanceDate), year(1940));
    // Temple codes are kept as three characters: LOGAN becomes LOG and SLAKE becomes SLA.
    EXPECT_EQ(GetText(e.Ordinances.Entry[1].TempleCode, 3), "LOG");
    EXPECT_EQ(Get32(e.Ordinances.Entry[2].OrdinanceDate), year(1941));
    EXPECT_EQ(Get32(e.Ordinances.Entry[3].OrdinanceDate), year(1950));   // the family's sealing stays
    EXPECT_EQ(GetText(e.Ordinances.Entry[3].TempleCode, 3), "SLA");
    // Only the spouses have LDS records; a BAPL without date or temple
    // stores nothing.
    int ldsRecords = 0;
    // Starts at 1 because record 0 is not an event. Counting through the whole file also finds an
    // LDS record that no person refers to.
    for (int32_t n = 1; n < run.Count(FileRecords); n++)
        if (run.Event(n).Kind == KindOrdinances) ldsRecords++;
    EXPECT_EQ(ldsRecords, 2);
    EXPECT_EQ(Get32(run.Person(3).OrdinanceRef), 0);
}

}  // namespace

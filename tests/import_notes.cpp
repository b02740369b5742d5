// Citations and history notes of an individual (the DEATHS.DTA chain, the
// HISTORY\E<n>.VRN file or the single note text), and the shared texts of
// PNOTES.DTA and COUNTY.DTA.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/keys.h"
#include "dataset/records.h"
#include "engine/dosfile.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/import_run.h"

namespace {

using Citations = std::vector<std::pair<int, std::string>>;

// Follows the links from the person's FirstSourceRef through FileDeaths and gives the kind and
// text of the records in link order. A link of 0, a negative one or one at or past the record
// count ends the walk. The limit of 100 entries makes a chain that loops come back as a list that
// fails its comparison, instead of hanging the test.
Citations Chain(const ImportRun& run, int32_t person) {
    Citations out;
    int32_t n = Get32(run.Person(person).FirstSourceRef);
    while (n > 0 && n < run.Count(FileDeaths) && out.size() < 100) {
        DeathRecord d = run.Death(n);
        out.push_back({d.Source.SourceTopic, GetText(d.Source.SourceText, 60)});
        n = Get32(d.ChainLink);
    }
    return out;
}

// The mask 8 is bit 3 of PersonFlags. The tests below expect it to be set exactly when the person
// has a history file, so a mismatch means that file and record have gone out of step.
bool HasHistoryBit(const ImportRun& run, int32_t n) { return (Get16(run.Person(n).PersonFlags) & 8) != 0; }

// ---- history notes -------------------------------------------------------------

TEST(ImportNotes, ASingleShortNoteBecomesTheNoteText) {
    // These cases sit at the upper border of a note text: 60 characters still fit, and the three
    // spaces after them in the last case do not count because outer spaces go first. The next test
    // has 61 characters, which stay in the file.
    struct Case {
        std::string Line;
        std::string Text;
    } cases[] = {
        {"1 NOTE A short note", "A short note"},
        {"1 NOTE    spaced out   ", "spaced out"},
        {"1 NOTE " + std::string(60, 'n'), std::string(60, 'n')},
        {"1 NOTE " + std::string(60, 'n') + "   ", std::string(60, 'n')},
    };
    for (const Case& c : cases) {
        ImportRun run;
        // Person 2, so that the file name must follow the person's number.
        ASSERT_EQ(run.Import({"0 @I0@ INDI", "0 @I1@ INDI", c.Line, "0 TRLR"}), ImportCompleted) << c.Line;
        PersonRecord p = run.Person(2);
        EXPECT_EQ(run.NoteText(Get32(p.NoteRef)), c.Text) << c.Line;
        EXPECT_FALSE(run.HasHistory(2)) << c.Line;
        EXPECT_FALSE(HasHistoryBit(run, 2)) << c.Line;
        EXPECT_EQ(run.Log(), "") << c.Line;
    }
}

// A note stays in its file when it has more than one line or a line of over 60 characters, and
// NoteRef is then 0. Two NOTE lines directly after each other are parted by a blank line, but with
// a SEX line between them the blank line is missing. Unlike a note text, a line in the file keeps
// its trailing spaces.
TEST(ImportNotes, LongerNotesKeepTheirFileAndSetBit3) {
    std::string n61(61, 'n');
    struct Case {
        std::vector<std::string> Lines;
        std::string File;
    } cases[] = {
        {{"1 NOTE First line", "2 CONT Second line"}, "First line\r\nSecond line\r\n"},
        {{"1 NOTE " + n61}, n61 + "\r\n"},
        {{"1 NOTE First note", "1 NOTE Second note"}, "First note\r\n\r\nSecond note\r\n"},
        {{"1 NOTE One", "1 NOTE Two", "2 CONT more", "1 NOTE Three"}, "One\r\n\r\nTwo\r\nmore\r\n\r\nThree\r\n"},
        // Notes that do not follow each other at once are one run.
        {{"1 NOTE One", "1 SEX M", "1 NOTE Two"}, "One\r\nTwo\r\n"},
        // Leading spaces after the tag's own space stay.
        {{"1 NOTE   indented", "2 CONT    more  "}, "  indented\r\n   more  \r\n"},
    };
    for (const Case& c : cases) {
        ImportRun run;
        std::vector<std::string> lines = {"0 @I0@ INDI", "0 @I1@ INDI"};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Lines[0];
        EXPECT_EQ(run.History(2), c.File) << c.Lines[0];
        EXPECT_TRUE(HasHistoryBit(run, 2)) << c.Lines[0];
        EXPECT_EQ(Get32(run.Person(2).NoteRef), 0) << c.Lines[0];
        // Person 1 has no note, so a file here would mean that the name was taken from something
        // other than the number of the person being read.
        EXPECT_FALSE(run.HasHistory(1)) << c.Lines[0];
        EXPECT_EQ(run.Log(), "") << c.Lines[0];
    }
}

// A value that starts with a full stop is dropped when it is short: ".abc" with four characters
// goes, ".abcd" with five stays. Dropped lines leave no gap, so "First", ".", "Last" gives two
// lines. What is left is then judged as usual: in the fourth case only "Real text" remains, one
// short line, and it becomes the note text. With Strip the whole run of leading bangs goes, while
// those further on in the line stay.
TEST(ImportNotes, FullStopsAndBangs) {
    struct Case {
        std::vector<std::string> Lines;
        bool Strip;
        std::string File;   // empty: no file
        std::string Note;   // the note text
    } cases[] = {
        {{"1 NOTE ."}, false, "", ""},
        {{"1 NOTE .abc"}, false, "", ""},
        {{"1 NOTE .abcd"}, false, "", ".abcd"},
        {{"1 NOTE .", "2 CONT ...", "2 CONT Real text"}, false, "", "Real text"},
        {{"1 NOTE First", "2 CONT .", "2 CONT Last"}, false, "First\r\nLast\r\n", ""},
        {{"1 NOTE !!Hello", "2 CONT !x!y", "2 CONT plain!"}, true, "Hello\r\nx!y\r\nplain!\r\n", ""},
        {{"1 NOTE !!Hello", "2 CONT !x!y"}, false, "!!Hello\r\n!x!y\r\n", ""},
        {{"1 NOTE !!!"}, true, "", ""},
        {{"1 NOTE !. "}, true, "", "."},   // the full stop rule looks at the value before the bangs go
    };
    for (const Case& c : cases) {
        ImportRun run;
        run.Settings.StripLeadingBangs = c.Strip;
        std::vector<std::string> lines = {"0 @I1@ INDI"};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Lines[0];
        EXPECT_EQ(run.HasHistory(1), !c.File.empty()) << c.Lines[0];
        if (!c.File.empty()) {
            EXPECT_EQ(run.History(1), c.File) << c.Lines[0];
        }
        EXPECT_EQ(HasHistoryBit(run, 1), !c.File.empty()) << c.Lines[0];
        EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), c.Note) << c.Lines[0];
        EXPECT_EQ(run.Log(), "") << c.Lines[0];
    }
}

TEST(ImportNotes, OtherLinesUnderANoteAreRefused) {
    // Refused lines are logged with their number in the input, counted from 1 with the INDI line
    // as the first. The CONT at level 3 is refused although the same tag at level 2 is taken, so
    // the level counts as well as the tag.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NOTE First", "2 CONC joined", "2 CONT Second", "3 CONT deeper",
                          "2 SOUR Note source", "1 SEX M", "0 TRLR"}),
              ImportCompleted);
    // The CONC line is joined to the note's first line, without a space.
    EXPECT_EQ(run.Log(), RefusedEntry(5, "3 CONT deeper") + RefusedEntry(6, "2 SOUR Note source"));
    EXPECT_EQ(run.History(1), "Firstjoined\r\nSecond\r\n");
    // The SEX line follows two refused lines, so this shows that reading goes on normally at the
    // next level 1 line.
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD);
}

// What the first record left decides where the second one's text goes. If a file exists, even a
// short note is appended to it after a blank line. If NoteRef is already taken by "First", the
// short "Second" cannot go there and gets a file of its own, and both stay. Only a person with
// neither gets a short second note as the note text. The census case has 7 + 60 = 67 characters,
// too long for a citation, so it is appended to the file as well.
TEST(ImportNotes, TwoIndiRecordsOfOneIdContinueOneHistory) {
    struct Case {
        const char* Label;
        std::vector<std::string> First, Second;
        std::string File;   // empty: no file
        std::string Note;
    } cases[] = {
        {"file, then a short note", {"1 NOTE First", "2 CONT more"}, {"1 NOTE Second"},
         "First\r\nmore\r\n\r\nSecond\r\n", ""},
        {"file, then a longer note", {"1 NOTE First", "2 CONT more"}, {"1 NOTE Second", "2 CONT again"},
         "First\r\nmore\r\n\r\nSecond\r\nagain\r\n", ""},
        {"file, then no note", {"1 NOTE First", "2 CONT more"}, {"1 SEX M"}, "First\r\nmore\r\n", ""},
        {"file, then a long census", {"1 NOTE First", "2 CONT more"}, {"1 CENS", "2 PLAC " + std::string(60, 'p')},
         "First\r\nmore\r\n\r\nCensus " + std::string(60, 'p') + "\r\n", ""},
        {"short note, then a short note", {"1 NOTE First"}, {"1 NOTE Second"}, "Second\r\n", "First"},
        {"short note, then nothing", {"1 NOTE First"}, {"1 SEX M"}, "", "First"},
        {"nothing, then a longer note", {"1 SEX M"}, {"1 NOTE Second", "2 CONT again"}, "Second\r\nagain\r\n", ""},
        {"nothing, then a short note", {"1 SEX M"}, {"1 NOTE Second"}, "", "Second"},
    };
    for (const Case& c : cases) {
        ImportRun run;
        std::vector<std::string> lines = {"0 @I1@ INDI"};
        lines.insert(lines.end(), c.First.begin(), c.First.end());
        // Another person with a file of their own stands between the two records. The import
        // therefore has to come back to the first person's history after writing a different one,
        // and the check of History(2) shows that the texts did not mix.
        lines.push_back("0 @I2@ INDI");
        lines.push_back("1 NOTE Someone else");
        lines.push_back("2 CONT entirely");
        lines.push_back("0 @I1@ INDI");
        lines.insert(lines.end(), c.Second.begin(), c.Second.end());
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Label;
        EXPECT_EQ(run.HasHistory(1), !c.File.empty()) << c.Label;
        EXPECT_EQ(run.History(1), c.File) << c.Label;
        EXPECT_EQ(HasHistoryBit(run, 1), !c.File.empty()) << c.Label;
        EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), c.Note) << c.Label;
        EXPECT_EQ(run.History(2), "Someone else\r\nentirely\r\n") << c.Label;
        EXPECT_EQ(run.Log(), "") << c.Label;
    }
}

TEST(ImportNotes, AThirdRecordOfOneIdContinuesTheFileOfTheSecond) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NOTE A", "0 @I1@ INDI", "1 NOTE B", "0 @I1@ INDI", "1 NOTE C",
                          "0 TRLR"}),
              ImportCompleted);
    // The first note holds NoteRef, the second starts the file because that place is taken, and
    // the third finds the file and is appended after a blank line.
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "A");
    EXPECT_EQ(run.History(1), "B\r\n\r\nC\r\n");
    EXPECT_TRUE(HasHistoryBit(run, 1));
}

// The screens give the data path in DOS form, upper-cased here so that
// every folder of it is matched by reading its parent.  The HISTORY folder
// is found once for the job: the folders read do not grow with the note
// files made, and each file is in place with its lines.
TEST(ImportNotes, NoteFilesAreMadeInTheFolderFoundOnce) {
    // The same import runs with 3 and with 40 persons. If the folder were looked up again for the
    // note files, the second count would be the larger one.
    const int persons[] = {3, 40};
    long listings[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        ImportRun run;
        std::vector<std::string> lines;
        for (int i = 1; i <= persons[k]; i++) {
            std::string n = std::to_string(i);
            // Two lines to a note, because a single short line would become the note text and
            // leave no file to look for.
            lines.insert(lines.end(), {"0 @I" + n + "@ INDI", "1 NOTE First of " + n, "2 CONT Second of " + n});
        }
        lines.push_back("0 TRLR");
        // The input is written and imported by hand here, since the data path handed to
        // ImportGedcom has to be the upper-cased one and not the path the fixture made.
        FixtureWriteFile(run.Input.File("IN.GED"), ImportRun::Lines(lines));
        std::string upper = run.Data.Dos;
        for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
        // Without a lower-case letter in the path the two forms would be equal, and the test would
        // pass without having tried the matching of folder names.
        ASSERT_NE(upper, run.Data.Dos);
        ProposedTitlePlacement = 1;
        // The counter runs on from earlier work, so only the difference across the import counts.
        // It is read after the input file has been written, to keep that step out of the figure.
        long before = DosFolderListings();
        ASSERT_EQ(ImportGedcom(upper, run.Input.Dos + "IN.GED", run.Settings, ProposedAnswers), ImportCompleted);
        listings[k] = DosFolderListings() - before;
        for (int i = 1; i <= persons[k]; i++) {
            std::string n = std::to_string(i);
            EXPECT_EQ(run.History(i), "First of " + n + "\r\nSecond of " + n + "\r\n") << i;
            EXPECT_TRUE(HasHistoryBit(run, i)) << i;
        }
    }
    // Guards the comparison below it: if the counter did not move at all, 0 would equal 0 and the
    // test would prove nothing.
    EXPECT_GT(listings[0], 0);
    EXPECT_EQ(listings[1], listings[0]);
}

// ---- census ---------------------------------------------------------------------

TEST(ImportNotes, CensusForms) {
    std::string long70 = std::string(70 - 12, 'p');   // "1900 Census " + 58 = 70 characters
    // The text is put together as date, the word Census and place, whichever line comes first,
    // with outer spaces removed. Without a date and a place nothing is stored. Up to 60 characters
    // it is a citation of kind 8: "Census " and 53 letters make exactly 60. The 70 characters of
    // the case before it go to the history file instead, and the chain stays empty.
    struct Case {
        std::vector<std::string> Lines;
        Citations Chain;
        std::string File;
        std::string Log;
    } cases[] = {
        {{"1 CENS", "2 DATE 1900", "2 PLAC Troy, Ohio"}, {{8, "1900 Census Troy, Ohio"}}, "", ""},
        {{"1 CENS", "2 PLAC Troy"}, {{8, "Census Troy"}}, "", ""},
        {{"1 CENS", "2 DATE  1900 "}, {{8, "1900 Census"}}, "", ""},
        {{"1 CENS", "2 PLAC Troy", "2 DATE 1900"}, {{8, "1900 Census Troy"}}, "", ""},
        {{"1 CENS"}, {}, "", ""},
        {{"1 CENS", "2 DATE", "2 PLAC   "}, {}, "", ""},
        {{"1 CENS", "2 NOTE counted", "3 SOUR roll 4", "2 PLAC Troy"}, {{8, "Census Troy"}}, "",
         RefusedEntry(3, "2 NOTE counted") + RefusedEntry(4, "3 SOUR roll 4")},
        {{"1 CENS", "2 DATE 1900", "2 PLAC " + long70}, {}, "1900 Census " + long70 + "\r\n", ""},
        {{"1 CENS", "2 PLAC " + std::string(53, 'p')}, {{8, "Census " + std::string(53, 'p')}}, "", ""},
    };
    for (const Case& c : cases) {
        ImportRun run;
        std::vector<std::string> lines = {"0 @I1@ INDI"};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        // The last line of a case is its label in a failure message, because the first one is "1
        // CENS" throughout.
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Lines.back();
        EXPECT_EQ(Chain(run, 1), c.Chain) << c.Lines.back();
        EXPECT_EQ(run.History(1), c.File) << c.Lines.back();
        EXPECT_EQ(HasHistoryBit(run, 1), !c.File.empty()) << c.Lines.back();
        EXPECT_EQ(run.Log(), c.Log) << c.Lines.back();
    }
}

// ---- citations --------------------------------------------------------------------

TEST(ImportNotes, TheChainRunsByKindAndWithinAKindInReadingOrder) {
    // The citations stand in the input in an order far from that of the chain, so that sorting by
    // kind has to do the work. Two of them test how a text is found: "@S1@" takes the text of the
    // level 0 SOUR record, and the bare "1 SOUR" still makes an entry, with an empty text. The
    // NOTE under DEAT is not refused but becomes the citation of kind 4.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @S1@ SOUR Register", "0 @I1@ INDI", "1 SOUR General one", "1 DEAT", "2 NOTE Died young",
                          "2 PLAC Troy, Adams, Ohio", "3 SOUR Death place", "1 NAME John /Smith/",
                          "2 SOUR Name one", "2 SOUR @S1@", "1 BIRT", "2 DATE 1850", "3 SOUR Birth date",
                          "2 PLAC Troy, Adams, Ohio", "3 SOUR Birth place", "2 SOUR Birth itself",
                          "1 MOTH", "2 SOUR Mother", "1 FATH", "2 SOUR Father", "1 SOUR General two",
                          "1 SOUR", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    // Within one kind the reading order holds: "Birth date" comes before "Birth itself" because
    // its line comes first, although one hangs on the DATE line and the other on BIRT. "General
    // one" is read first of all but moves behind the kinds 1 to 7.
    EXPECT_EQ(Chain(run, 1), (Citations{{1, "Name one"},
                                        {1, "Register"},
                                        {2, "Birth date"},
                                        {2, "Birth itself"},
                                        {3, "Birth place"},
                                        {4, "Died young"},
                                        {5, "Death place"},
                                        {6, "Father"},
                                        {7, "Mother"},
                                        {8, "General one"},
                                        {8, "General two"},
                                        {8, ""}}));
    // The last of the chain ends it; every link is a record of its own.
    int32_t n = Get32(run.Person(1).FirstSourceRef);
    int links = 0;
    // Counts the records up to and including the one whose link is 0. The limit of 20 lies above
    // the 12 expected, so a chain that loops ends with a wrong count rather than not at all.
    while (n != 0 && links < 20) {
        n = Get32(run.Death(n).ChainLink);
        links++;
    }
    EXPECT_EQ(links, 12);
    // Twelve citations and record 0, which is in the file even without citations: the test of a
    // person without any finds a count of 1. That is also why a reference of 0 can mean none.
    EXPECT_EQ(run.Count(FileDeaths), 13);
}

TEST(ImportNotes, TheFourKindsOfTheExampleComeInOrder) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 SOUR Level one", "1 BIRT", "2 PLAC Troy, Adams, Ohio",
                          "3 SOUR Place", "2 DATE 1850", "3 SOUR Date", "1 NAME John /Smith/", "2 SOUR Name",
                          "0 TRLR"}),
              ImportCompleted);
    // Kinds without a citation leave no placeholder, so the chain goes straight from 3 to 8.
    EXPECT_EQ(Chain(run, 1), (Citations{{1, "Name"}, {2, "Date"}, {3, "Place"}, {8, "Level one"}}));
}

// A second INDI record of the same id adds its citations after the first
// record's chain instead of leaving that chain unreachable.
TEST(ImportNotes, TwoRecordsOfOneIdKeepBothChains) {
    // The third record of the first person has a note but no citations. It is there to show that
    // such a record leaves the existing chain as it is.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 SOUR First general", "1 NAME A /B/", "2 SOUR First name",
                          "0 @I2@ INDI", "1 SOUR Other person",
                          "0 @I1@ INDI", "1 SOUR Second general", "1 BIRT", "2 SOUR Second birth",
                          "0 @I1@ INDI", "1 NOTE no citations here",
                          "0 TRLR"}),
              ImportCompleted);
    // Sorting by kind covers only the citations of one INDI record. The second record's kind 2
    // therefore stands after the first record's kind 8, and anything that reads the chain must not
    // expect the kinds to rise from start to end.
    EXPECT_EQ(Chain(run, 1), (Citations{{1, "First name"}, {8, "First general"}, {2, "Second birth"},
                                        {8, "Second general"}}));
    EXPECT_EQ(Chain(run, 2), (Citations{{8, "Other person"}}));
    EXPECT_EQ(run.Log(), "");
}

// A person's record takes 21 citations, and the limit works in reading order, before the sorting.
// The name source would be first in the chain by its kind, but it is read when the places are gone
// and is refused. The census text is not lost: it goes the way of a text too long for a citation,
// by way of the history.
TEST(ImportNotes, The22ndCitationIsRefusedAndCensusTextsThenGoToTheFile) {
    ImportRun run;
    std::vector<std::string> lines = {"0 @I1@ INDI"};
    for (int i = 1; i <= 22; i++) lines.push_back("1 SOUR Source " + std::to_string(i));
    lines.push_back("1 NAME John /Smith/");
    lines.push_back("2 SOUR Name source");
    lines.push_back("1 CENS");
    lines.push_back("2 DATE 1900");
    lines.push_back("0 @I2@ INDI");
    lines.push_back("1 SOUR Next person");
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(23, "1 SOUR Source 22") + RefusedEntry(25, "2 SOUR Name source"));
    Citations expected;
    for (int i = 1; i <= 21; i++) expected.push_back({8, "Source " + std::to_string(i)});
    EXPECT_EQ(Chain(run, 1), expected);
    // A short census text alone in the file is the note text.
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "1900 Census");
    // The count of citations starts again with the next person, who would otherwise have no place
    // left.
    EXPECT_EQ(Chain(run, 2), (Citations{{8, "Next person"}}));
}

TEST(ImportNotes, ParentLinesGiveOnlyTheirSources) {
    // A name after FATH is refused, yet the SOUR below it is still taken: refusing a line does not
    // refuse the lines under it. A MOTH line with only spaces has nothing to lose and is not
    // logged. The pointer "@S9@" has no SOUR record and gives a citation with an empty text, again
    // without a log entry.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 FATH John Smith", "2 SOUR Bible", "2 NOTE His name", "3 SOUR x",
                          "1 MOTH   ", "2 SOUR @S9@", "1 SEX M", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(2, "1 FATH John Smith") + RefusedEntry(4, "2 NOTE His name") +
                             RefusedEntry(5, "3 SOUR x"));
    EXPECT_EQ(Chain(run, 1), (Citations{{6, "Bible"}, {7, ""}}));
    EXPECT_EQ(run.Person(1).SexAndGroup, 0xFD);
}

TEST(ImportNotes, CitationTextsAreCutTo60AndPaddedWithZeros) {
    ImportRun run;
    std::string text(70, 'c');
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 SOUR " + text, "1 SOUR ab", "0 TRLR"}), ImportCompleted);
    EXPECT_EQ(Chain(run, 1), (Citations{{8, text.substr(0, 60)}, {8, "ab"}}));
    DeathRecord d = run.Death(Get32(run.Person(1).FirstSourceRef));
    EXPECT_EQ(Get32(d.Status), 0);
    // The first byte of SourceText is the length and the characters start at index 1, so a full
    // text of 60 uses indexes 0 to 60.
    EXPECT_EQ(d.Source.SourceText[0], 60);
    DeathRecord last = run.Death(Get32(d.ChainLink));
    EXPECT_EQ(Get32(last.ChainLink), 0);
    // "ab" fills index 0 with its length and indexes 1 and 2 with its letters. The bytes from 3 to
    // 60 must be zero, so that nothing left over from the longer text before it gets into the
    // record.
    for (int i = 3; i < 61; i++) EXPECT_EQ(last.Source.SourceText[i], 0) << i;
}

TEST(ImportNotes, NoCitationsLeaveNoChain) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "0 TRLR"}), ImportCompleted);
    EXPECT_EQ(Get32(run.Person(1).FirstSourceRef), 0);
    EXPECT_EQ(run.Count(FileDeaths), 1);
}

// ---- shared texts -------------------------------------------------------------------

TEST(ImportSharedTexts, ASharedOccupationIsMarkedShared) {
    // A text is shared only when it matches exactly, so "Farmer" and "farmer" are two records.
    // Occupations and note texts lie in the same file, and the fifth person's note therefore finds
    // the occupation of the first.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 OCCU Farmer", "0 @I2@ INDI", "1 OCCU Farmer", "0 @I3@ INDI",
                          "1 OCCU farmer", "0 @I4@ INDI", "1 OCCU Miller", "0 @I5@ INDI", "1 NOTE Farmer",
                          "0 TRLR"}),
              ImportCompleted);
    int32_t farmer = Get32(run.Person(1).OccupationRef);
    EXPECT_EQ(Get32(run.Person(2).OccupationRef), farmer);
    EXPECT_EQ(Get32(run.Person(5).NoteRef), farmer);   // a note text shares too
    int32_t lower = Get32(run.Person(3).OccupationRef);
    EXPECT_NE(lower, farmer);
    EXPECT_EQ(run.NoteText(lower), "farmer");
    // Record 0 and the three different texts: "Farmer", "farmer" and "Miller".
    EXPECT_EQ(run.Count(FileNotes), 4);
    PersonNoteRecord r;
    run.Read(FileNotes, farmer, &r);
    // UseState is 1 while a text has one user and becomes 0 when a second one joins. An import
    // that finds an existing text has to rewrite that record, not just copy its number.
    EXPECT_EQ(r.UseState, 0);
    run.Read(FileNotes, lower, &r);
    EXPECT_EQ(r.UseState, 1);
    run.Read(FileNotes, Get32(run.Person(4).OccupationRef), &r);
    EXPECT_EQ(r.UseState, 1);
    EXPECT_EQ(Get32(r.Status), 0);
}

TEST(ImportSharedTexts, CountyTextsOfOneKeyStayApartWhenTheyDiffer) {
    // "Cook" and "COOK" have the same key, so a search that stopped at the first entry of the key
    // would give the second person the wrong spelling. The third person comes after both records
    // exist and must still be led to the first.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 BIRT", "2 PLAC Chicago, Cook, IL", "0 @I2@ INDI", "1 BIRT",
                          "2 PLAC Elgin, COOK, IL", "0 @I3@ INDI", "1 BIRT", "2 PLAC Evanston, Cook, IL",
                          "0 TRLR"}),
              ImportCompleted);
    int32_t cook = Get32(run.Person(1).BirthCountyRef), upper = Get32(run.Person(2).BirthCountyRef);
    EXPECT_NE(cook, 0);
    EXPECT_NE(upper, 0);
    EXPECT_NE(cook, upper);
    EXPECT_EQ(run.CountyText(cook), "Cook");
    EXPECT_EQ(run.CountyText(upper), "COOK");
    EXPECT_EQ(Get32(run.Person(3).BirthCountyRef), cook);
    EXPECT_EQ(run.Count(FileCounties), 3);
    // Confirms what the test rests on. If the two keys differed, the texts would stay apart
    // without the comparison ever being needed.
    EXPECT_EQ(TextHash("Cook", true), TextHash("COOK", true));
    CountyRecord c;
    run.Read(FileCounties, cook, &c);
    EXPECT_EQ(c.UseState, 0);
    run.Read(FileCounties, upper, &c);
    EXPECT_EQ(c.UseState, 1);
}

// An answer that puts the middle part of the place, whole, into the county.
bool MiddlePartAsCounty(PlaceForm& f) {
    size_t a = f.Text.find(", "), b = f.Text.rfind(", ");
    // Takes what lies between the first and the last ", ", so the text needs two of them. In
    // "Troy, Cook, OH" they are at 4 and 10, and the county is the 10 - 4 - 2 = 4 characters from
    // index 6, "Cook".
    f.County = f.Text.substr(a + 2, b - a - 2);
    return true;
}

TEST(ImportSharedTexts, ALongCountyIsStoredAsItsFirst20Characters) {
    // A copy of the usual answers with only the place question replaced. The run is given its
    // address, not a copy, so it has to exist until the import has finished.
    static JobPort port = ProposedAnswers;
    port.SettlePlace = MiddlePartAsCounty;
    ImportRun run;
    run.Answers = &port;
    std::string county = "Abcdefghijklmnopqrstuvwxy";   // 25
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 BIRT", "2 PLAC Troy, " + county + ", OH", "0 @I2@ INDI", "1 BIRT",
                          "2 PLAC Dayton, " + county.substr(0, 20) + ", OH", "0 TRLR"}),
              ImportCompleted);
    int32_t ref = Get32(run.Person(1).BirthCountyRef);
    EXPECT_EQ(run.CountyText(ref), county.substr(0, 20));
    // The second person's county is just the first 20 of the 25 letters. That both get one record
    // shows that the text is cut before it is looked up; a search with the full 25 letters would
    // have made a second record.
    EXPECT_EQ(Get32(run.Person(2).BirthCountyRef), ref);
    CountyRecord c;
    run.Read(FileCounties, ref, &c);
    EXPECT_EQ(c.CountyName[0], 20);
}

TEST(ImportSharedTexts, ATextOfSpacesStoresNothing) {
    // The spaces are removed first, and an empty text is not a text to store: both references stay
    // 0, and the note file keeps only record 0. The lines are not refused either, so the log is
    // empty.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 OCCU      ", "1 NOTE      ", "0 TRLR"}), ImportCompleted);
    EXPECT_EQ(Get32(run.Person(1).OccupationRef), 0);
    EXPECT_EQ(Get32(run.Person(1).NoteRef), 0);
    EXPECT_EQ(run.Count(FileNotes), 1);
    EXPECT_FALSE(run.HasHistory(1));
    EXPECT_FALSE(HasHistoryBit(run, 1));
    EXPECT_EQ(run.Log(), "");
}

// An occupation has no history file to go to, so its end is cut off where a note of this length
// would be kept whole. As with counties the cut comes before the search, and the second person's
// 60 letters find the record of the first person's 70.
TEST(ImportSharedTexts, ANoteTextOver60IsCutAndSharedByItsFirst60) {
    ImportRun run;
    std::string text(70, 'o');
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 OCCU " + text, "0 @I2@ INDI", "1 OCCU " + text.substr(0, 60),
                          "0 TRLR"}),
              ImportCompleted);
    int32_t ref = Get32(run.Person(1).OccupationRef);
    EXPECT_EQ(run.NoteText(ref), text.substr(0, 60));
    EXPECT_EQ(Get32(run.Person(2).OccupationRef), ref);
}

// Texts of a data set made before the import.
struct Existing {
    FixtureDataSet Ds;
    ScratchDir Input;

    // Imports into a data set that the test has already filled through Ds. The tests call Ds.Close
    // before this, as the import opens the same files by their path.
    ImportOutcome Import(const std::vector<std::string>& lines) {
        FixtureWriteFile(Input.File("IN.GED"), ImportRun::Lines(lines));
        return ImportGedcom(Ds.Path, Input.Dos + "IN.GED", ImportSettings{false, false}, ProposedAnswers);
    }
    // Reads record n straight from the file, at the offset n times the size of R, so R must be the
    // record type of that file. If the file ends before the record does, the result is a record of
    // zeros and not a read past the buffer.
    template <typename R>
    R Read(int file, int32_t n) const {
        R r;
        std::memset(&r, 0, sizeof r);
        std::string bytes = FixtureReadFile(Ds.Host(DataFileNames[file]));
        if ((size_t)(n + 1) * sizeof r <= bytes.size()) std::memcpy(&r, bytes.data() + (size_t)n * sizeof r, sizeof r);
        return r;
    }
    // The count includes record 0, and a piece at the end shorter than a record is not counted.
    int32_t Count(int file) const {
        return (int32_t)(FixtureReadFile(Ds.Host(DataFileNames[file])).size() / (size_t)DataRecordSizes[file]);
    }
};

TEST(ImportSharedTexts, TextsAlreadyInTheDataSetAreShared) {
    Existing e;
    RecordNumber old = e.Ds.AddPerson("Old", "Timer");
    RecordNumber farmer = e.Ds.SetOccupation(old, "Farmer");
    FixturePlace place = e.Ds.MakePlace("OH", "Adams", "Troy");
    e.Ds.SetBirth(old, FixtureDate(1800), place);
    e.Ds.Close();
    ASSERT_EQ(e.Import({"0 @I1@ INDI", "1 OCCU Farmer", "1 BIRT", "2 PLAC Troy, Adams, OH", "0 TRLR"}),
              ImportCompleted);
    // The person made beforehand is record 1, so the imported one is record 2.
    PersonRecord p = e.Read<PersonRecord>(FilePersons, 2);
    EXPECT_EQ(Get32(p.OccupationRef), farmer);
    EXPECT_EQ(Get32(p.BirthCountyRef), place.CountyRef);
    EXPECT_EQ(Get32(p.BirthCityRef), place.CityRef);
    EXPECT_EQ(e.Read<PersonNoteRecord>(FileNotes, farmer).UseState, 0);
    EXPECT_EQ(e.Read<PersonNoteRecord>(FileNotes, place.CityRef).UseState, 0);
    EXPECT_EQ(e.Read<CountyRecord>(FileCounties, place.CountyRef).UseState, 0);
    // City texts are kept in the note file too: record 0, "Farmer" and "Troy" make 3. A higher
    // number would mean that the import stored a text again instead of finding it.
    EXPECT_EQ(e.Count(FileNotes), 3);
    EXPECT_EQ(e.Count(FileCounties), 2);
}

// An index entry alone does not prove that its record can be used. The search has to look at the
// record, pass over a deleted one or a number past the end of the file, and go on with the next
// entry of the key. Here no usable record is found for "Miller" or "Adams", so both have to be
// stored anew.
TEST(ImportSharedTexts, TheSearchPassesOverDeletedAndMissingRecords) {
    Existing e;
    RecordNumber keep = e.Ds.AddNote("Keeper");
    RecordNumber gone = e.Ds.AddNote("Miller");
    RecordNumber goneCounty = e.Ds.AddCounty("Adams");
    e.Ds.AddCounty("Brown");
    // Entries naming a deleted record and a record beyond the file's end.
    e.Ds.ExtraKey(IndexNotes, TextHash("Miller", false), gone);
    e.Ds.ExtraKey(IndexNotes, TextHash("Miller", false), 999);
    // County entries lie in the same index as note entries. The second argument of TextHash is
    // true for a county and false for a note text or occupation.
    e.Ds.ExtraKey(IndexNotes, TextHash("Adams", true), goneCounty);
    e.Ds.ExtraKey(IndexNotes, TextHash("Adams", true), 777);
    e.Ds.Delete(FileNotes, gone);
    e.Ds.Delete(FileCounties, goneCounty);
    e.Ds.Close();
    ASSERT_EQ(e.Import({"0 @I1@ INDI", "1 OCCU Miller", "1 BIRT", "2 PLAC Troy, Adams, OH", "0 @I2@ INDI",
                        "1 OCCU Miller", "1 NOTE Keeper", "0 TRLR"}),
              ImportCompleted);
    PersonRecord p1 = e.Read<PersonRecord>(FilePersons, 1), p2 = e.Read<PersonRecord>(FilePersons, 2);
    // The checks below look at what the record holds and not at its number, so they leave open
    // whether a deleted record's place is used again.
    int32_t miller = Get32(p1.OccupationRef);
    ASSERT_NE(miller, 0);
    PersonNoteRecord m = e.Read<PersonNoteRecord>(FileNotes, miller);
    EXPECT_EQ(Get32(m.Status), 0);
    EXPECT_EQ(GetText(m.Text, 60), "Miller");
    EXPECT_EQ(m.UseState, 0);   // shared by the second person
    EXPECT_EQ(Get32(p2.OccupationRef), miller);
    CountyRecord c = e.Read<CountyRecord>(FileCounties, Get32(p1.BirthCountyRef));
    EXPECT_EQ(Get32(c.Status), 0);
    EXPECT_EQ(GetText(c.CountyName, 20), "Adams");
    EXPECT_EQ(c.UseState, 1);
    // "Keeper" was never deleted and is still found, so passing over the bad entries has not made
    // the search miss good ones.
    EXPECT_EQ(Get32(p2.NoteRef), keep);
}

// Texts that all have one key: the search must walk every entry of it, over
// many index pages.
TEST(ImportSharedTexts, ManyTextsOfOneKeyAreEachFoundAgain) {
    std::map<std::string, std::vector<std::string>> byKey;
    std::string best;
    for (int i = 0; i < 200000; i++) {
        std::string t = "Occ" + std::to_string(i);
        // Groups made-up texts by their key to find many that share one. The reference stays valid
        // while other keys are added, because a std::map does not move its elements.
        std::vector<std::string>& v = byKey[TextHash(t, false)];
        v.push_back(t);
        // Keeps the key with the longest list so far. The test for an empty best covers only the
        // first round, and an equal length does not replace the earlier key.
        if (best.empty() || v.size() > byKey[best].size()) best = TextHash(t, false);
    }
    std::vector<std::string> texts = byKey[best];
    // Fewer texts than this would not make the search run through enough entries to be worth the
    // test, so it stops here rather than pass on too little.
    ASSERT_GE(texts.size(), 40u);
    if (texts.size() > 100) texts.resize(100);
    std::vector<std::string> lines;
    int id = 0;
    for (const std::string& t : texts) {
        lines.push_back("0 @I" + std::to_string(++id) + "@ INDI");
        lines.push_back("1 OCCU " + t);
    }
    // The second round gives the same texts in reverse order. The condition compares before it
    // counts down, so the body sees size - 1 down to 0 and the unsigned index never wraps inside
    // it.
    for (size_t i = texts.size(); i-- > 0;) {
        lines.push_back("0 @I" + std::to_string(++id) + "@ INDI");
        lines.push_back("1 OCCU " + texts[i]);
    }
    ImportRun run;
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    int n = (int)texts.size();
    EXPECT_EQ(run.Count(FileNotes), n + 1);
    for (int i = 0; i < n; i++) {
        int32_t first = Get32(run.Person(i + 1).OccupationRef);
        EXPECT_EQ(run.NoteText(first), texts[(size_t)i]);
        // Text i belongs to person i + 1 in the first round and to person 2n - i in the second.
        // With n = 100, text 0 has persons 1 and 200, and text 99 has persons 100 and 101.
        EXPECT_EQ(Get32(run.Person(2 * n - i).OccupationRef), first) << texts[(size_t)i];
        PersonNoteRecord r;
        run.Read(FileNotes, first, &r);
        EXPECT_EQ(r.UseState, 0) << texts[(size_t)i];
    }
}

}  // namespace

// ---- facts without a field ----------------------------------------------------

namespace {

// Facts that the data set has no field for become lines of the history, in
// file order with the notes; bookkeeping is still logged.
TEST(ImportFacts, FactsWithoutAFieldAreHistoryLines) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "2 NSFX Jr.", "2 NICK Jack", "2 _MARNM Brown",
                          "1 BIRT", "2 DATE 1850", "1 BIRT", "2 DATE 1851", "2 PLAC Salem",
                          "1 EDUC B.A., Harvard University", "2 DATE 1940", "2 PLAC Cambridge, Middlesex, MA",
                          "1 NOTE A note", "1 RELI Catholic", "1 EVEN Drafted", "2 TYPE Military service",
                          "2 DATE 1917", "2 PLAC France", "1 DEAT", "2 DATE 1950", "2 CAUS pneumonia", "2 AGE 99",
                          "1 DEAT Y", "1 OBJE", "2 FILE portrait.jpg", "2 TITL Louis XIII par Rubens",
                          "1 ASSO @I1@", "2 RELA Godfather", "1 DSCR Tall", "2 NOTE very", "1 RIN 12",
                          "1 _UID ABC", "1 CHR Y", "1 CHR", "2 DATE 1852", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(32, "1 RIN 12") + RefusedEntry(33, "1 _UID ABC"));
    // The first BIRT and the dated DEAT fill fields, and the later ones become lines. Details
    // stand in brackets after a value, as for Education, but directly after the colon when there
    // is no value, as for Born. TYPE and RELA go into the label, and the pointer of ASSO is
    // replaced by that person's name without slashes. Unlike two notes, a note and a fact have no
    // blank line between them.
    EXPECT_EQ(run.History(1),
              "Name suffix: Jr.\r\n"
              "Nickname: Jack\r\n"
              "Married name: Brown\r\n"
              "Born: 1851, Salem\r\n"
              "Education: B.A., Harvard University (1940, Cambridge, Middlesex, MA)\r\n"
              "A note\r\n"
              "Religion: Catholic\r\n"
              "Event (Military service): Drafted (1917, France)\r\n"
              "Cause of death: pneumonia\r\n"
              "Age at death: 99\r\n"
              "Died\r\n"
              "Picture: portrait.jpg, Louis XIII par Rubens\r\n"
              "Associate (Godfather): John Smith\r\n"
              "Description: Tall\r\n"
              "very\r\n"
              "Christened\r\n");
    PersonRecord p = run.Person(1);
    // The shifts are worked out before the bars, which join three parts that do not overlap: the
    // year from bit 16 up, then 256 and 3. The second BIRT with 1851 must not have changed this.
    EXPECT_EQ(Get32(p.BirthDate), 1850 << 16 | 32 << 3 | 3);   // the first birth stays
    EXPECT_NE(Get32(p.DeathDate), 0);
    EXPECT_NE(Get32(p.ChristeningRef), 0);   // the christening with a date after the one without
}

// The phone, email, fax and web page beside a fact's address are details of
// its history line, after the address.
TEST(ImportFacts, ContactLinesAreDetailsOfAFact) {
    // The second history line is exactly 60 characters long and so ends up as the note text, while
    // the first is longer and stays in the file. The details stand in brackets only in the first
    // case, where EDUC has a value of its own. The dated DEAT fills its field and adds no line.
    struct Case {
        std::vector<std::string> Lines;   // after the INDI line
        std::string History;
    } cases[] = {
        {{"1 EDUC Harvard", "2 ADDR Main Street", "3 CITY Cambridge", "2 PHON 555 1234", "2 EMAIL info@example.edu",
          "2 WWW example.edu"},
         "Education: Harvard (Main Street, Cambridge, 555 1234, info@example.edu, example.edu)\r\n"},
        {{"1 DEAT", "2 DATE 1950", "1 RESI", "2 ADDR Ann Lee", "3 CONT 12 Elm Street", "3 CITY Troy, Miami County",
          "2 FAX 555 9"},
         "Residence: Ann Lee, 12 Elm Street, Troy, Miami County, 555 9\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines[0]);
        std::vector<std::string> lines = {"0 @I1@ INDI"};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        ASSERT_EQ(run.Import(lines), ImportCompleted);
        EXPECT_EQ(run.Log(), "");
        // A single short line is the person's note, longer text the history.
        std::string note = run.NoteText(Get32(run.Person(1).NoteRef));
        // Whichever place the text went to, it is brought to the form of the file, with a line
        // end, so that one expected string serves both.
        EXPECT_EQ(run.HasHistory(1) ? run.History(1) : note + "\r\n", c.History);
    }
}

// A baptism is the christening of a person that has none; with one it is a
// history line.
TEST(ImportFacts, ABaptismIsTheChristeningOfAPersonWithoutOne) {
    // The order in the input decides: whichever of BAPM and CHR comes first with its date takes
    // the field, and the other becomes a line under its own label. The first person's christening
    // of 1851 is therefore the line, because the baptism was there before it.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 BAPM", "2 DATE 1850", "1 CHR", "2 DATE 1851", "0 @I2@ INDI", "1 CHR",
                          "2 DATE 1852", "1 BAPM", "2 DATE 1853", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    EXPECT_NE(Get32(run.Person(1).ChristeningRef), 0);
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "Christened: 1851");
    EXPECT_EQ(run.NoteText(Get32(run.Person(2).NoteRef)), "Baptized: 1853");
}

// A picture that points to a level-0 OBJE record is the history line of
// that record's FILE and TITL, wherever the record stands; the record's
// FILE, TITL and FORM lines are taken, its other lines logged as before.
TEST(ImportFacts, APictureOfAnObjectRecord) {
    std::string longTitle(300, 't');
    struct Case {
        const char* Name;
        std::vector<std::string> Lines;
        std::string Note;
        std::vector<int> Refused;   // line numbers in the file
    } cases[] = {
        {"after the person",
         {"0 @I1@ INDI", "1 OBJE @M1@", "0 @M1@ OBJE", "1 FILE portrait.jpg", "2 FORM jpg", "3 TYPE photo",
          "2 TITL Louis XIII", "1 REFN 7", "1 TITL Other title"},
         "Picture: portrait.jpg, Louis XIII", {6, 8}},
        {"before the person, older form",
         {"0 @M1@ OBJE", "1 FORM jpeg", "1 TITL Grave", "1 FILE grave.jpg", "0 @I1@ INDI", "1 OBJE @M1@",
          "2 DATE 1900"},
         "Picture: grave.jpg, Grave (1900)", {}},
        {"a file alone", {"0 @I1@ INDI", "1 OBJE @M1@", "0 @M1@ OBJE", "1 FILE a.jpg"}, "Picture: a.jpg", {}},
        {"a title alone", {"0 @I1@ INDI", "1 OBJE @M1@", "0 @M1@ OBJE", "1 TITL Wedding"}, "Picture: Wedding", {}},
        // A second record of the id gives nothing and is refused.
        {"a second record",
         {"0 @M1@ OBJE", "1 FILE a.jpg", "0 @M1@ OBJE", "1 FILE b.jpg", "0 @I1@ INDI", "1 OBJE @M1@"},
         "Picture: a.jpg", {4}},
        // No record, or one without a picture: the line is refused as before.
        {"no record", {"0 @I1@ INDI", "1 OBJE @M9@", "2 TITL x"}, "", {2, 3}},
        {"an empty record", {"0 @I1@ INDI", "1 OBJE @M1@", "0 @M1@ OBJE", "1 FILE", "1 NOTE n"}, "", {2, 5}},
        // The text is cut as a source's text is.
        {"a long title", {"0 @I1@ INDI", "1 OBJE @M1@", "0 @M1@ OBJE", "1 FILE a.jpg", "2 TITL " + longTitle},
         "Picture: " + ("a.jpg, " + longTitle).substr(0, 244), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ImportRun run;
        std::vector<std::string> lines = c.Lines;
        lines.push_back("0 TRLR");
        ASSERT_EQ(run.Import(lines), ImportCompleted);
        std::string log;
        for (int n : c.Refused) log += RefusedEntry(n, lines[(size_t)n - 1]);
        EXPECT_EQ(run.Log(), log);
        // The same border of 60 characters as for notes decides where the picture's line is found.
        // The long title makes 9 + 244 = 253 characters and goes to the history; the short ones,
        // and the empty text of a refused line, leave no file.
        EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), c.Note.size() > 60 ? "" : c.Note);
        if (c.Note.size() > 60) {
            EXPECT_EQ(run.History(1), c.Note + "\r\n");
        } else {
            EXPECT_FALSE(run.HasHistory(1));
        }
    }
}

// Every label of the table, with value and details or alone.
TEST(ImportFacts, LabelForms) {
    // FactRest joins value and details, and FactLineText adds the colon only if that gave
    // something. Details without a value come out without brackets, as in the third case.
    EXPECT_EQ(FactLineText("Religion", FactRest("Catholic", "")), "Religion: Catholic");
    EXPECT_EQ(FactLineText("Died", FactRest("", "")), "Died");
    EXPECT_EQ(FactLineText("Engaged to Anne Smith", FactRest("", "1898, Boston")),
              "Engaged to Anne Smith: 1898, Boston");
    for (const char* tag : {"EDUC", "RELI", "RESI", "EVEN", "DSCR", "_MARNM", "OBJE", "ENGA", "MARL", "ANUL"})
        EXPECT_NE(FactLabel(tag), nullptr) << tag;
    // A null label marks a tag that makes no history line. It is what sends lines such as RIN and
    // _UID to the log in the test of facts without a field, so giving one of these a label would
    // move it into people's histories.
    for (const char* tag : {"RIN", "_UID", "_UPD", "CHAN", "REFN", "FSID", "_SOSADA"})
        EXPECT_EQ(FactLabel(tag), nullptr) << tag;
}

}  // namespace

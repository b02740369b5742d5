// Events of an individual in the import: birth, death and residence in the
// person record, christening, immigration and probate records, burials with
// their cemeteries and tombstones, LDS ordinances, dates stored as text, and
// what is refused into VORN.LOG.  Records are compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import/import_internal.h"
#include "tests/support/import_run.h"
#include "text/text.h"

namespace {

// A year alone (day-month code 32) with a qualifier (3 exact, 4 living).
int32_t Year(int year, int qualifier = 3) { return FixtureDate(year, 0, 32, qualifier); }

// Renders a record's raw memory as hex with a bar before each group of eight bytes, so that a
// failed comparison shows at which offset two records differ. A ten-byte record comes out as two
// groups, the second holding bytes 8 and 9. It reads sizeof r bytes of the object itself, so every
// byte of an expected record has to be set, unused ones included.
template <class R>
std::string Hex(const R& r) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    std::string s;
    char buf[8];
    for (size_t i = 0; i < sizeof r; i++) {
        std::snprintf(buf, sizeof buf, i % 8 == 0 ? "|%02X" : " %02X", p[i]);
        s += buf;
    }
    return s;
}
// Both sides go through Hex, so records are compared over their full size and a failure prints
// readable bytes. Two objects of different sizes differ as strings too.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Hex(actual), Hex(expected))

// Places are written city, county, state. Settled, this one gives the state code OH, a county text
// Adams and a note text Troy, as BirthAndDeathBlocks checks. The two places differ in all three
// parts, so a test can tell from the state alone which of them was kept.
const std::string Troy = "Troy, Adams, Ohio";
const std::string Salem = "Salem, Essex, Massachusetts";

// One INDI record @I1@ with the given lines, then the trailer.
std::vector<std::string> Person(std::vector<std::string> lines) {
    // The vector is taken by value, so the caller's table entry stays unchanged. The INDI line
    // goes in front, which makes the first given line number 2 of the file; the numbers in the
    // tables of refused lines count from there.
    lines.insert(lines.begin(), "0 @I1@ INDI");
    lines.push_back("0 TRLR");
    return lines;
}

// The log entries of the given lines (1-based numbers) of a file.
std::string Refused(const std::vector<std::string>& lines, std::initializer_list<int> numbers) {
    // The result is compared with the whole log, so the numbers have to be given in the order in
    // which the log lists the lines. Number 9 takes lines[8].
    std::string log;
    for (int n : numbers) log += RefusedEntry(n, lines[(size_t)n - 1]);
    return log;
}

// Writes through Le32, so the bytes have the order of the stored records whatever the host uses,
// and copies them with memcpy because the offsets of the record kinds, such as 5 or 9, are not
// aligned. The caller sees to it that offset + 4 stays within the buffer.
void Put32(uint8_t* rec, size_t offset, int32_t v) {
    Le32 le;
    Set32(le, v);
    std::memcpy(rec + offset, le.b, 4);
}

// A plain byte image of an event record. ExpectedEvent can fill it by offset, which lets one
// function serve the christening, immigration and probate layouts.
struct Raw37 {
    uint8_t b[37];
};
// The same for the records of DEATHS.DTA, where a cemetery, a burial and a citation share one
// record size.
struct Raw70 {
    uint8_t b[70];
};

// Copies the record into its byte image. The static_assert stops the build if the record no longer
// has 37 bytes, since the offsets in EventKinds would then no longer describe it.
template <class R>
Raw37 AsRaw37(const R& r) {
    static_assert(sizeof r == 37);
    Raw37 raw;
    std::memcpy(raw.b, &r, 37);
    return raw;
}
// As AsRaw37, for the 70 bytes of a cemetery or burial record.
template <class R>
Raw70 AsRaw70(const R& r) {
    static_assert(sizeof r == 70);
    Raw70 raw;
    std::memcpy(raw.b, &r, 70);
    return raw;
}

// The 11 bytes of the birth place of a person record: what the place
// memory gives for a text settled there.
std::string BirthPlaceBytes(const PersonRecord& p) {
    // Reading starts at the state and runs on past that field, because a settled place is more
    // than its two-letter state code. The length is passed explicitly: the bytes can contain
    // zeros, at which a string built from a plain pointer would end.
    return std::string(reinterpret_cast<const char*>(p.BirthState), 11);
}

// Builds the record the import stores for a date it keeps as text. The memset matters because
// EXPECT_BYTES compares the bytes behind the text as well. A text holds at most 23 characters;
// UnreadableDatesAreStoredAsText checks what happens to one of 24.
EventRecord TextDate(const std::string& text) {
    EventRecord e;
    std::memset(&e, 0, sizeof e);
    e.Kind = KindDateText;
    SetText(e.DateText.DateText, 23, text);
    return e;
}

// ---- birth and death ---------------------------------------------------------

TEST(ImportEvents, BirthKeepsItsFirstDateWithoutLogEntry) {
    // Later dates of a birth are skipped in silence, in contrast to a christening, where
    // ChristeningKeepsItsFirstDateAndLogsTheSecond expects log entries. The third date could not
    // be read as a date, so it would have left a text record and a log entry if the import had
    // looked at it.
    ImportRun run;
    run.Import(Person({"1 BIRT", "2 DATE 12 MAR 1850", "2 DATE 1851", "2 DATE Summer 1852"}));
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(Get32(run.Person(1).BirthDate), FixtureDate(1850, 3, 12));
    // Record numbers start at 1 and the count is one more than the last number in use, so 1 stands
    // for a file to which nothing was added. The counts of the other files in these tests work the
    // same way.
    EXPECT_EQ(run.Count(FileRecords), 1);   // the skipped date was not read
}

TEST(ImportEvents, BirthAndDeathBlocks) {
    ImportRun run;
    std::vector<std::string> lines =
        Person({"1 BIRT", "2 DATE 12 MAR 1850", "2 PLAC " + Troy, "2 AGE 0", "1 DEAT", "2 PLAC " + Salem,
                "2 DATE 1900", "3 NOTE x", "4 SOUR y"});
    run.Import(lines);
    EXPECT_EQ(run.Log(), Refused(lines, {9, 10}));
    PersonRecord p = run.Person(1);
    // The age has no field in the birth block and becomes a line of the person's note with a label
    // in front.
    EXPECT_EQ(run.NoteText(Get32(p.NoteRef)), "Age at birth: 0");
    EXPECT_EQ(Get32(p.BirthDate), FixtureDate(1850, 3, 12));
    EXPECT_EQ(GetText(p.BirthState, 2), "OH");
    EXPECT_EQ(run.CountyText(Get32(p.BirthCountyRef)), "Adams");
    EXPECT_EQ(run.NoteText(Get32(p.BirthCityRef)), "Troy");
    EXPECT_EQ(Get32(p.DeathDate), Year(1900));
    EXPECT_EQ(GetText(p.DeathState, 2), "MA");
    EXPECT_EQ(run.CountyText(Get32(p.DeathCountyRef)), "Essex");
    EXPECT_EQ(run.NoteText(Get32(p.DeathCityRef)), "Salem");
}

// Notes and sources of the birth and death blocks are citations of the
// kind of what they belong to, not history notes.
TEST(ImportEvents, CitationsOfBirthAndDeath) {
    // kind is the expected SourceTopic, and it follows the line that the citation stands under: 2
    // for the birth or its date, 3 for the birth place, 8 for the age, 4 for the death or its
    // date, 5 for the death place. A residence gives 4 like a death, since it is kept in the death
    // block.
    struct Case {
        std::vector<std::string> lines;
        std::string text;
        int kind;
    } cases[] = {
        {{"1 BIRT", "2 NOTE Born at home"}, "Born at home", 2},
        {{"1 BIRT", "2 SOUR Baptism book"}, "Baptism book", 2},
        {{"1 BIRT", "2 DATE 1850", "3 SOUR Family bible"}, "Family bible", 2},
        {{"1 BIRT", "2 PLAC " + Troy, "3 SOUR Town records"}, "Town records", 3},
        {{"1 BIRT", "2 AGE", "3 SOUR Letter"}, "Letter", 8},
        {{"1 DEAT", "2 NOTE Of fever"}, "Of fever", 4},
        {{"1 DEAT", "2 DATE 1900", "3 SOUR Stone"}, "Stone", 4},
        {{"1 DEAT", "2 PLAC " + Troy, "3 SOUR @S1@"}, "Death register", 5},
        {{"1 RESI", "2 SOUR Census of 1880"}, "Census of 1880", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> lines = Person(c.lines);
        // The source record is put before the person in every case, though just one case refers to
        // it. There the pointer @S1@ has to be replaced by the text of that record, Death
        // register.
        lines.insert(lines.begin(), "0 @S1@ SOUR Death register");
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), "");
        PersonRecord p = run.Person(1);
        // Citations are stored in the deaths file. Apart from the text and the topic the expected
        // record is zero, its ChainLink included, which fits a person with a single citation.
        DeathRecord expected;
        std::memset(&expected, 0, sizeof expected);
        SetText(expected.Source.SourceText, 60, c.text);
        expected.Source.SourceTopic = (uint8_t)c.kind;
        int32_t first = Get32(p.FirstSourceRef);
        // An ASSERT, because the number is used to read a record on the next line; with 0 there
        // would be no citation to compare.
        ASSERT_GT(first, 0);
        EXPECT_BYTES(run.Death(first), expected);
        EXPECT_FALSE(run.HasHistory(1));
        EXPECT_EQ(Get32(p.NoteRef), 0);
    }
}

// ---- residence ---------------------------------------------------------------

TEST(ImportEvents, Residence) {
    // What the death date field holds when the date is kept as text: a reference to a record of
    // RECORDS.DTA instead of a coded date. Each test case starts with an empty data set, so the
    // first such text is record 1.
    const int32_t Text1 = TextDateRef(1);
    // A residence shares the death block. Its date is stored with qualifier 4, so 1880 gives
    // Year(1880, 4) where a death gives Year(1880), and ABT does not change that. A place without
    // a date gets the text LIVING as its date. A death with a date or place keeps the residence
    // out of the block; a death with just a note or an empty DATE leaves the block open.
    struct Case {
        const char* name;
        std::vector<std::string> lines;   // after the INDI line
        int32_t death;
        std::string place;                // the death place's state
        std::vector<int> refused;         // line numbers in the file
        std::vector<std::string> dateTexts;   // RECORDS.DTA from record 1
    } cases[] = {
        {"date", {"1 RESI", "2 DATE 1880"}, Year(1880, 4), "", {}, {}},
        {"circa date", {"1 RESI", "2 DATE ABT 12 MAR 1880"}, FixtureDate(1880, 3, 12, 4), "", {}, {}},
        {"date and place", {"1 RESI", "2 PLAC " + Troy, "2 DATE 1880"}, Year(1880, 4), "OH", {}, {}},
        {"place", {"1 RESI", "2 PLAC " + Troy}, Text1, "OH", {}, {"LIVING"}},
        {"place and empty date", {"1 RESI", "2 DATE", "2 PLAC " + Troy}, Text1, "OH", {}, {"LIVING"}},
        {"nothing", {"1 RESI"}, 0, "", {}, {}},
        {"free-text date", {"1 RESI", "2 DATE Summer 1880"}, Text1, "", {}, {"Summer 1880"}},
        {"free-text date and place", {"1 RESI", "2 DATE Summer 1880", "2 PLAC " + Troy}, Text1, "OH", {}, {"Summer 1880"}},
        {"date, then place", {"1 RESI", "2 DATE 1880", "1 RESI", "2 PLAC " + Salem},
         Year(1880, 4), "MA", {}, {}},
        {"place, then place", {"1 RESI", "2 PLAC " + Troy, "1 RESI", "2 PLAC " + Salem}, Text1, "MA", {}, {"LIVING"}},
        {"birth date does not count", {"1 BIRT", "2 DATE 1850", "1 RESI", "2 PLAC " + Troy}, Text1, "OH", {}, {"LIVING"}},
        // A residence after a death is a history line (ResidenceAfterADeath).
        {"after a death date", {"1 DEAT", "2 DATE 1890", "1 RESI", "2 DATE 1880", "2 PLAC " + Troy, "3 SOUR x"},
         Year(1890), "", {}, {}},
        {"after a death place", {"1 DEAT", "2 PLAC " + Salem, "1 RESI Boston", "2 PLAC " + Troy}, 0, "MA", {}, {}},
        {"after a free-text death date", {"1 DEAT", "2 DATE Spring 1890", "1 RESI", "2 DATE 1880"}, Text1, "",
         {}, {"Spring 1890"}},
        {"after a death with a note only", {"1 DEAT", "2 NOTE Lost at sea", "1 RESI", "2 DATE 1880"},
         Year(1880, 4), "", {}, {}},
        {"after a death with an empty date", {"1 DEAT", "2 DATE", "1 RESI", "2 PLAC " + Troy}, Text1, "OH", {}, {"LIVING"}},
        {"death after residence", {"1 RESI", "2 DATE 1880", "1 DEAT", "2 DATE 1890"}, Year(1890), "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = Person(c.lines);
        ImportRun run;
        run.Import(lines);
        std::string log;
        for (int n : c.refused) log += RefusedEntry(n, lines[(size_t)n - 1]);
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i] == "2 DATE Summer 1880" || lines[i] == "2 DATE Spring 1890")
                log = TextDateEntry((int)i + 1, lines[i]) + log;
        EXPECT_EQ(run.Log(), log);
        PersonRecord p = run.Person(1);
        EXPECT_EQ(Get32(p.DeathDate), c.death);
        EXPECT_EQ(GetText(p.DeathState, 2), c.place);
        // Checking the count first keeps the loop below within the stored records, and it shows
        // that no text is left over: two residences with a place each still give one LIVING
        // record, hence a count of 2.
        ASSERT_EQ(run.Count(FileRecords), (int32_t)c.dateTexts.size() + 1);
        for (size_t i = 0; i < c.dateTexts.size(); i++) EXPECT_BYTES(run.Event((int32_t)i + 1), TextDate(c.dateTexts[i]));
    }
}

// A residence after a death is a history line with its place as written;
// the place is not settled.
TEST(ImportEvents, RefusedResidencePlaceIsNotStored) {
    ImportRun run;
    run.Import(Person({"1 DEAT", "2 DATE 1890", "1 RESI", "2 PLAC " + Troy}));
    // Settling the place would have added the county Adams here and a city text to the notes. The
    // county file is still empty, and the notes hold one text, the residence line itself.
    EXPECT_EQ(run.Count(FileCounties), 1);
    EXPECT_EQ(run.Count(FileNotes), 2);
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "Residence: " + Troy);
}

TEST(ImportEvents, ResidenceAfterADeath) {
    // The date and place are joined with a comma after the label. If the RESI line has a value of
    // its own, the value comes first and the place follows in parentheses, as in Residence: Boston
    // (Troy, Adams, Ohio). The source below the place does not appear in the line.
    struct Case {
        std::vector<std::string> lines;
        std::string history;
    } cases[] = {
        {{"1 DEAT", "2 DATE 1890", "1 RESI", "2 DATE 1880", "2 PLAC " + Troy, "3 SOUR x"},
         "Residence: 1880, " + Troy},
        {{"1 DEAT", "2 PLAC " + Salem, "1 RESI Boston", "2 PLAC " + Troy}, "Residence: Boston (" + Troy + ")"},
        {{"1 DEAT", "2 DATE Spring 1890", "1 RESI", "2 DATE 1880"}, "Residence: 1880"},
    };
    for (const Case& c : cases) {
        ImportRun run;
        run.Import(Person(c.lines));
        EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), c.history);
    }
}

// A later INDI record of the same id continues the person: the death block
// an earlier record filled (a death, or the residence it kept there) is
// never replaced, and the deaths and residences of the later record are
// history lines.  A block still empty takes the later record's residence.
TEST(ImportEvents, ALaterRecordOfThePersonKeepsTheDeathBlock) {
    // The first three cases fill the block in the first record, so the second record's date and
    // place must both end up in the note, with the label Residence or Died. In the last case the
    // first record gives only the sex, the block is empty, and the residence goes into it without
    // a note.
    struct Case {
        std::vector<std::string> first, second;
        int32_t death;
        std::string place;   // the death place's state
        std::string note;    // the person's note text
    } cases[] = {
        {{"1 DEAT", "2 DATE 1890", "2 PLAC " + Troy}, {"1 RESI", "2 DATE 1880", "2 PLAC " + Salem}, Year(1890), "OH",
         "Residence: 1880, " + Salem},
        {{"1 RESI", "2 DATE 1880", "2 PLAC " + Troy}, {"1 RESI", "2 DATE 1890", "2 PLAC " + Salem}, Year(1880, 4),
         "OH", "Residence: 1890, " + Salem},
        {{"1 RESI", "2 DATE 1880", "2 PLAC " + Troy}, {"1 DEAT", "2 DATE 1890"}, Year(1880, 4), "OH", "Died: 1890"},
        {{"1 SEX M"}, {"1 RESI", "2 DATE 1880", "2 PLAC " + Salem}, Year(1880, 4), "MA", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first[0] + " then " + c.second[0]);
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 NAME Ann /Lee/"};
        lines.insert(lines.end(), c.first.begin(), c.first.end());
        // Another person stands between the two records of @I1@, so the import has to leave the
        // first person and come back to it. The test then expects the continued record to be
        // person 1 again and not a third person.
        for (const char* l : {"0 @I2@ INDI", "1 NAME Bob /Lee/", "0 @I1@ INDI"}) lines.push_back(l);
        lines.insert(lines.end(), c.second.begin(), c.second.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        ASSERT_EQ(run.Import(lines), ImportCompleted);
        PersonRecord p = run.Person(1);
        EXPECT_EQ(run.Log(), "");
        EXPECT_EQ(Get32(p.DeathDate), c.death);
        EXPECT_EQ(GetText(p.DeathState, 2), c.place);
        // One history line is kept as the person's note, which is why no HISTORY file is expected
        // after it.
        EXPECT_EQ(run.NoteText(Get32(p.NoteRef)), c.note);
        EXPECT_FALSE(run.HasHistory(1));
    }
}

// A residence that a later residence or death replaces in the death block
// is a history line with its date and place as written, at the point
// where it is replaced; the one the block keeps is none.
TEST(ImportEvents, AReplacedResidenceIsAHistoryLine) {
    // The block is replaced field by field. In the first case the second residence has only a
    // place, so the block ends with the date 1880 of the first and the state MA of the second,
    // while the history line still gives the first residence complete. One line goes into note;
    // two or more go into history, each ending in CR LF.
    struct Case {
        std::vector<std::string> lines;
        int32_t death;
        std::string place;                // the death place's state
        std::string note, history;        // the single-line note, or the history file
    } cases[] = {
        {{"1 RESI", "2 DATE 1880", "2 PLAC " + Troy, "1 RESI", "2 PLAC " + Salem}, Year(1880, 4), "MA",
         "Residence: 1880, " + Troy, ""},
        {{"1 RESI", "2 DATE 1870", "1 RESI", "2 DATE 1880", "1 RESI", "2 NOTE x", "2 DATE 1890"}, Year(1890, 4), "",
         "", "Residence: 1870\r\nResidence: 1880\r\n"},
        {{"1 RESI", "2 PLAC " + Troy, "1 DEAT", "2 DATE 1890"}, Year(1890), "OH", "Residence: " + Troy, ""},
        {{"1 RESI Boston", "2 DATE 1880", "1 RESI", "2 DATE 1890"}, Year(1890, 4), "", "",
         "Residence: Boston\r\nResidence: 1880\r\n"},
        // A residence that gives the block nothing replaces nothing.
        {{"1 RESI", "2 DATE 1880", "1 RESI Salem", "1 RESI", "2 AGE 30"}, Year(1880, 4), "", "", "Residence: Salem\r\nAge at residence: 30\r\n"},
        {{"1 RESI", "2 DATE 1880"}, Year(1880, 4), "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[1] + " " + c.lines.back());
        ImportRun run;
        run.Import(Person(c.lines));
        PersonRecord p = run.Person(1);
        EXPECT_EQ(run.Log(), "");
        EXPECT_EQ(Get32(p.DeathDate), c.death);
        EXPECT_EQ(GetText(p.DeathState, 2), c.place);
        EXPECT_EQ(run.NoteText(Get32(p.NoteRef)), c.note);
        // note and history exclude each other: a person has either the single-line note or a
        // HISTORY file, so the file must be absent whenever the case names no history text.
        EXPECT_EQ(run.HasHistory(1), !c.history.empty());
        if (!c.history.empty()) {
            EXPECT_EQ(run.History(1), c.history);
        }
    }
}

// The history of person 1 with each line ending in CR LF, from the
// single-line note or from the HISTORY file.
std::string HistoryOf(const ImportRun& run) {
    // The file is asked for first, because the note is the place of a history of one line. That
    // line is stored without a line end, so CR LF is added to make both forms comparable. A person
    // with neither gives an empty string and not a lone line end.
    if (run.HasHistory(1)) return run.History(1);
    std::string note = run.NoteText(Get32(run.Person(1).NoteRef));
    return note.empty() ? "" : note + "\r\n";
}

// The address under a birth, death or residence is one history line with
// the lines of its address structure; a phone, email, fax or web page
// beside it is a line of its own.  The block keeps what it keeps without
// them.
TEST(ImportEvents, AddressAndContactLinesOfABlock) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;   // after the INDI line
        int32_t death;
        std::string history;
        std::vector<int> refused;         // line numbers in the file
    } cases[] = {
        {"residence with an address only",
         {"1 RESI", "2 ADDR Ann Lee", "3 CONT 12 Elm Street", "3 CONT Troy, Ohio", "2 PHON 555 1234",
          "2 EMAIL ann@example.org"},
         0, "Address: Ann Lee, 12 Elm Street, Troy, Ohio\r\nPhone: 555 1234\r\nEmail: ann@example.org\r\n", {}},
        {"residence with an email only", {"1 RESI", "2 EMAIL ann@example.org"}, 0, "Email: ann@example.org\r\n", {}},
        {"address parts without a first line",
         {"1 DEAT", "2 DATE 1890", "2 ADDR", "3 ADR1 Home for the aged", "3 CITY Troy", "3 POST 45373",
          "3 CTRY USA", "2 WWW example.org", "2 FAX 555 9"},
         Year(1890), "Address: Home for the aged, Troy, 45373, USA\r\nWeb page: example.org\r\nFax: 555 9\r\n", {}},
        {"the address ends at the next sub-line",
         {"1 BIRT", "2 ADDR Farm", "2 AGE 0", "3 CONT not an address", "2 ADDR", "3 CONT Mill"},
         0, "Address: Farm\r\nAge at birth: 0\r\nAddress: Mill\r\n", {5}},
        {"a citation under the address stays one",
         {"1 RESI", "2 DATE 1880", "2 ADDR Farm", "3 SOUR Register", "3 CITY Troy"}, Year(1880, 4),
         "Address: Farm, Troy\r\n", {}},
        {"an empty address gives no line", {"1 DEAT", "2 DATE 1890", "2 ADDR", "3 CONT"}, Year(1890), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = Person(c.lines);
        ImportRun run;
        ASSERT_EQ(run.Import(lines), ImportCompleted);
        std::string log;
        for (int n : c.refused) log += RefusedEntry(n, lines[(size_t)n - 1]);
        EXPECT_EQ(run.Log(), log);
        EXPECT_EQ(Get32(run.Person(1).DeathDate), c.death);
        EXPECT_EQ(HistoryOf(run), c.history);
    }
}

// ---- christening, immigration, probate ---------------------------------------

struct EventCase {
    // Describes where one kind of event keeps its fields. place, note and date are byte offsets
    // from the start of the record, for 11, 4 and 4 bytes. field is the member of the person
    // record that refers to the event, so one test body can handle every tag.
    const char* tag;
    uint8_t kind;
    size_t place, note, date;
    Le32 PersonRecord::*field;
};
// The order counts: later tests take entry 0 for CHR, entry 1 for IMMI and entry 2 for both
// probate tags. A will has the same kind, offsets and person field as a probate, so the two
// compete for one reference.
const EventCase EventKinds[] = {
    {"CHR", KindChristening, 9, 20, 24, &PersonRecord::ChristeningRef},
    {"IMMI", KindImmigration, 17, 28, 32, &PersonRecord::ImmigrationRef},
    {"PROB", KindProbate, 18, 29, 9, &PersonRecord::ProbateRef},
    {"WILL", KindProbate, 18, 29, 9, &PersonRecord::ProbateRef},
};

// The record as it should be: kind, person, and the fields at the offsets
// of the kind; a probate record has 1 in byte 17.
Raw37 ExpectedEvent(const EventCase& k, int32_t person, const std::string& place, int32_t note, int32_t date,
                    int32_t date2 = 0) {
    // The kind is in byte 4 and the person in bytes 5 to 8 for every kind. A christening continues
    // with its place at 9 to 19, note at 20 to 23 and date at 24 to 27; the bytes not written here
    // must be zero in the stored record.
    Raw37 r;
    std::memset(r.b, 0, sizeof r.b);
    r.b[4] = k.kind;
    Put32(r.b, 5, person);
    // place is either empty, which leaves zeros, or holds at least 11 bytes, since that many are
    // copied whatever its length.
    if (!place.empty()) std::memcpy(r.b + k.place, place.data(), 11);
    Put32(r.b, k.note, note);
    Put32(r.b, k.date, date);
    // A probate has room for two dates, at 9 and at 13, and the byte 17 lies between them and the
    // place at 18. For the other kinds date2 is ignored.
    if (k.kind == KindProbate) {
        r.b[17] = 1;
        Put32(r.b, 13, date2);
    }
    return r;
}

// The birth gets the same place text as the event, so that the bytes stored for the birth can
// serve as the expected place bytes of the event. The birth has no date, so the event is the one
// record in RECORDS.DTA.
TEST(ImportEvents, EventRecordLayouts) {
    for (const EventCase& k : EventKinds) {
        SCOPED_TRACE(k.tag);
        ImportRun run;
        run.Import(Person({"1 BIRT", "2 PLAC " + Troy, std::string("1 ") + k.tag, "2 DATE 12 MAR 1850",
                           "2 PLAC " + Troy, "2 NOTE At the old church"}));
        EXPECT_EQ(run.Log(), "");
        PersonRecord p = run.Person(1);
        ASSERT_EQ(run.Count(FileRecords), 2);
        EXPECT_EQ(Get32(p.*k.field), 1);
        EventRecord e = run.Event(1);
        // The number of the note depends on how many texts were stored before it. The test
        // therefore reads it from the record at the offset of the kind, checks the text it leads
        // to, and then uses the same number in the expected record.
        int32_t note = Get32(*reinterpret_cast<const Le32*>(reinterpret_cast<const uint8_t*>(&e) + k.note));
        EXPECT_EQ(run.NoteText(note), "At the old church");
        EXPECT_BYTES(AsRaw37(e), ExpectedEvent(k, 1, BirthPlaceBytes(p), note, FixtureDate(1850, 3, 12)));
    }
}

// What a christening, immigration or probate with only some lines stores.
TEST(ImportEvents, EventsWithFewLines) {
    // An event is stored once it has a date, a place or a text for its single note field. A NOTE
    // or SOUR fills that field and a second text is refused, but an empty NOTE leaves it free for
    // the source. A pointer to a source that does not exist yields no text, so no record and no
    // log entry either. In the case with OFFI and AGE only the first is logged, as AGE has no
    // value.
    struct Case {
        const char* name;
        std::vector<std::string> sub;
        bool stored;
        std::string note;
        std::vector<int> refused;   // numbers of the sub-lines (1 = first)
    } cases[] = {
        {"nothing", {}, false, "", {}},
        {"only a refused line", {"2 OFFI Smith", "2 AGE"}, false, "", {1}},
        {"only an empty date", {"2 DATE"}, false, "", {}},
        {"only a source", {"2 SOUR Parish book"}, true, "Parish book", {}},
        {"only a source record", {"2 SOUR @S1@"}, true, "Register of Troy", {}},
        {"only a source of no record", {"2 SOUR @S9@"}, false, "", {}},
        {"only a note", {"2 NOTE Big party"}, true, "Big party", {}},
        {"note and source", {"2 NOTE Big party", "2 SOUR Parish book"}, true, "Big party", {2}},
        {"empty note and source", {"2 NOTE", "2 SOUR Parish book"}, true, "Parish book", {}},
        {"sub-lines of a note", {"2 NOTE Big party", "3 CONT at home", "3 SOUR x"}, true, "Big party", {2, 3}},
        {"only a place", {"2 PLAC " + Troy}, true, "", {}},
        {"only an empty place", {"2 PLAC"}, false, "", {}},
    };
    for (const EventCase& k : EventKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.tag) + ": " + c.name);
            std::vector<std::string> lines = {"0 @S1@ SOUR Register of Troy", "0 @I1@ INDI",
                                              std::string("1 ") + k.tag};
            lines.insert(lines.end(), c.sub.begin(), c.sub.end());
            lines.push_back("0 TRLR");
            ImportRun run;
            run.Import(lines);
            std::string log;
            for (int n : c.refused) log += RefusedEntry(n + 3, lines[(size_t)n + 2]);
            EXPECT_EQ(run.Log(), log);
            PersonRecord p = run.Person(1);
            if (!c.stored) {
                EXPECT_EQ(Get32(p.*k.field), 0);
                EXPECT_EQ(run.Count(FileRecords), 1);
                continue;
            }
            ASSERT_EQ(run.Count(FileRecords), 2);
            EXPECT_EQ(Get32(p.*k.field), 1);
            EventRecord e = run.Event(1);
            int32_t note = Get32(*reinterpret_cast<const Le32*>(reinterpret_cast<const uint8_t*>(&e) + k.note));
            EXPECT_EQ(run.NoteText(note), c.note);
            // The place bytes are taken from the record itself, so the comparison covers the other
            // fields. Where the case is the Troy place, the state in these bytes is checked after
            // it.
            std::string place(reinterpret_cast<const char*>(&e) + k.place, 11);
            EXPECT_BYTES(AsRaw37(e), ExpectedEvent(k, 1, place, note, 0));
            if (c.sub.size() == 1 && c.sub[0] == "2 PLAC " + Troy) {
                EXPECT_EQ(GetText(reinterpret_cast<const uint8_t*>(place.data()), 2), "OH");
            }
        }
    }
}

TEST(ImportEvents, ChristeningKeepsItsFirstDateAndLogsTheSecond) {
    for (const char* tag : {"CHR", "IMMI"}) {
        SCOPED_TRACE(tag);
        std::vector<std::string> lines =
            Person({std::string("1 ") + tag, "2 DATE 1850", "2 DATE 1851", "2 DATE Summer 1852"});
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), Refused(lines, {4, 5}));
        const EventCase& k = tag[0] == 'C' ? EventKinds[0] : EventKinds[1];
        ASSERT_EQ(run.Count(FileRecords), 2);
        EXPECT_BYTES(AsRaw37(run.Event(1)), ExpectedEvent(k, 1, "", 0, Year(1850)));
    }
}

TEST(ImportEvents, ProbateTakesTwoDates) {
    // An empty DATE does not use up one of the two places, so in the last case 1851 becomes the
    // first date and 1852 the second, with nothing refused. After two real dates a third is
    // logged.
    struct Case {
        std::vector<std::string> dates;
        int32_t first, second;
        std::vector<int> refused;   // numbers of the date lines (1 = first)
    } cases[] = {
        {{"2 DATE 1850"}, Year(1850), 0, {}},
        {{"2 DATE 1850", "2 DATE 3 MAR 1851"}, Year(1850), FixtureDate(1851, 3, 3), {}},
        {{"2 DATE 1850", "2 DATE 1851", "2 DATE 1852"}, Year(1850), Year(1851), {3}},
        {{"2 DATE", "2 DATE 1851", "2 DATE 1852"}, Year(1851), Year(1852), {}},
    };
    for (const char* tag : {"PROB", "WILL"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tag) + " " + std::to_string(c.dates.size()));
            std::vector<std::string> lines = {"0 @I1@ INDI", std::string("1 ") + tag};
            lines.insert(lines.end(), c.dates.begin(), c.dates.end());
            lines.push_back("0 TRLR");
            ImportRun run;
            run.Import(lines);
            std::string log;
            for (int n : c.refused) log += RefusedEntry(n + 2, lines[(size_t)n + 1]);
            EXPECT_EQ(run.Log(), log);
            ASSERT_EQ(run.Count(FileRecords), 2);
            // Both tags are compared with the entry for PROB, which says that a will is stored
            // with the same kind and layout.
            EXPECT_BYTES(AsRaw37(run.Event(1)), ExpectedEvent(EventKinds[2], 1, "", 0, c.first, c.second));
        }
    }
}

// A second christening, immigration or probate of a person is a history
// line, whether it is in the same INDI record or in a later one of the same
// id; a will after a probate is a second probate.
TEST(ImportEvents, ASecondEventIsAHistoryLine) {
    // The pairs with PROB and WILL check that either tag finds the probate reference taken by the
    // other. dateOffset is where the first event keeps its date, which must still be 1850 at the
    // end.
    struct Case {
        const char* first;
        const char* second;
        Le32 PersonRecord::*field;
        size_t dateOffset;
    } cases[] = {
        {"CHR", "CHR", &PersonRecord::ChristeningRef, 24},
        {"IMMI", "IMMI", &PersonRecord::ImmigrationRef, 32},
        {"PROB", "PROB", &PersonRecord::ProbateRef, 9},
        {"PROB", "WILL", &PersonRecord::ProbateRef, 9},
        {"WILL", "PROB", &PersonRecord::ProbateRef, 9},
    };
    for (const Case& c : cases) {
        for (bool laterRecord : {false, true}) {
            SCOPED_TRACE(std::string(c.first) + " " + c.second + (laterRecord ? " in a later record" : ""));
            std::vector<std::string> lines = {"0 @I1@ INDI", std::string("1 ") + c.first, "2 DATE 1850"};
            if (laterRecord) lines.push_back("0 @I1@ INDI");
            size_t from = lines.size() + 1;
            // The value Y of the second event does not show up in the expected history. The third
            // event has no date or place, so its line is the bare label, followed by its note on a
            // line of its own. The label comes from the tag of the later event, not from that of
            // the first.
            std::vector<std::string> second = {std::string("1 ") + c.second + " Y", "2 DATE 1851",
                                               "2 PLAC " + Troy, "3 SOUR Town book", "2 NOTE Again",
                                               std::string("1 ") + c.second, "2 NOTE Third"};
            lines.insert(lines.end(), second.begin(), second.end());
            lines.push_back("1 SEX M");
            lines.push_back("0 TRLR");
            ImportRun run;
            run.Import(lines);
            // The later events are history lines with their notes, their
            // source a citation; their place is not settled.
            (void)from;
            EXPECT_EQ(run.Log(), "");
            std::string label = FactLabel(c.second);
            EXPECT_EQ(run.History(1), label + ": 1851, " + Troy + "\r\nAgain\r\n" + label + "\r\nThird\r\n");
            ASSERT_EQ(run.Count(FileRecords), 2);
            PersonRecord p = run.Person(1);
            EXPECT_EQ(Get32(p.*c.field), 1);
            // The SEX line stands after the events that became history, and the low two bits must
            // be 1 for M. This shows that the person's remaining lines are still read normally.
            EXPECT_EQ(p.SexAndGroup & 3, 1);
            EventRecord e = run.Event(1);
            EXPECT_EQ(Get32(*reinterpret_cast<const Le32*>(reinterpret_cast<const uint8_t*>(&e) + c.dateOffset)),
                      Year(1850));
            // The history file takes the later notes, and the place stays unsettled, so neither a
            // note text nor a county is stored.
            EXPECT_EQ(run.Count(FileNotes), 1);
            EXPECT_EQ(run.Count(FileCounties), 1);
        }
    }
}

// The rebuild after the import points every person at its own records.
TEST(ImportEvents, BackReferencesNameThePersonsRecords) {
    ImportRun run;
    // The two persons take turns, so the records are numbered in file order and not by person:
    // christening of person 1 is 1, probate and christening of person 2 are 2 and 3, immigration
    // and probate of person 1 are 4 and 5. References that were merely counted up within a person
    // would not match.
    run.Import({"0 @I1@ INDI", "1 CHR", "2 DATE 1850", "0 @I2@ INDI", "1 PROB", "2 DATE 1900", "1 CHR",
                "2 DATE 1851", "1 BURI", "2 DATE 1900", "0 @I1@ INDI", "1 IMMI", "2 DATE 1870", "1 BURI",
                "2 NOTE First grave", "1 BURI", "2 NOTE Second grave", "1 PROB", "2 DATE 1910", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    PersonRecord p1 = run.Person(1), p2 = run.Person(2);
    EXPECT_EQ(Get32(p1.ChristeningRef), 1);
    EXPECT_EQ(Get32(p2.ProbateRef), 2);
    EXPECT_EQ(Get32(p2.ChristeningRef), 3);
    EXPECT_EQ(Get32(p1.ImmigrationRef), 4);
    EXPECT_EQ(Get32(p1.ProbateRef), 5);
    // Every kind keeps its person in the same bytes, so the number can be read through the
    // christening view for all five records. Records 2 and 3 belong to person 2, the others to
    // person 1.
    for (int32_t r = 1; r <= 5; r++) ASSERT_EQ(Get32(run.Event(r).Christening.PersonRef), r == 2 || r == 3 ? 2 : 1) << r;
    // DEATHS.DTA: cemetery and burial of person 2, then a cemetery and a
    // burial for the first burial of person 1; its second is a history line.
    EXPECT_EQ(Get32(p2.BurialRef), 2);
    EXPECT_EQ(Get32(p1.BurialRef), 4);
    EXPECT_EQ(run.Count(FileDeaths), 5);
    EXPECT_EQ(Get32(run.Death(4).Burial.BurialPersonRef), 1);
    EXPECT_EQ(run.History(1), "Buried\r\nSecond grave\r\n");
}

// The first burial stays in its records; a later one, of the record or of
// an earlier record of the id, is a history line with its date and place
// as written, and settles no cemetery.
TEST(ImportEvents, ALaterBurialIsAHistoryLine) {
    struct Case {
        std::vector<std::string> lines;   // after the first burial
        std::string note, history;        // the single-line note, or the history file
        std::vector<int> refused;
    } cases[] = {
        {{"1 BURI", "2 DATE 3 MAR 1901", "2 PLAC Oak Hill Cem, " + Troy}, "Buried: 3 MAR 1901, Oak Hill Cem, " + Troy, "", {}},
        {{"1 BURI Y", "2 NOTE Moved", "2 TBS", "3 NAME Ann /Lee/", "1 BURI", "2 CAUS war"}, "",
         "Buried\r\nMoved\r\nBuried: war\r\n", {8}},   // a line without a value is not logged
        {{"0 @I1@ INDI", "1 BURI", "2 PLAC Elm Cem, " + Salem}, "Buried: Elm Cem, " + Salem, "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 BURI", "2 DATE 1900", "2 PLAC Oak Hill Cem, " + Troy};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("0 TRLR");
        SCOPED_TRACE(c.lines[0] + " " + c.lines[1]);
        ImportRun run;
        run.Import(lines);
        std::string log;
        for (int n : c.refused) log += RefusedEntry(n, lines[(size_t)n - 1]);
        EXPECT_EQ(run.Log(), log);
        PersonRecord p = run.Person(1);
        ASSERT_EQ(run.Count(FileDeaths), 3);   // one cemetery, one burial
        EXPECT_EQ(Get32(p.BurialRef), 2);
        // The date of a burial is not coded but kept as a text in the note of the burial. That it
        // still reads 1900 shows that the later burials have not touched the first.
        EXPECT_EQ(run.NoteText(Get32(run.Death(2).Burial.StoneNoteRef)), "1900");
        EXPECT_EQ(run.NoteText(Get32(p.NoteRef)), c.note);
        EXPECT_EQ(run.HasHistory(1), !c.history.empty());
        if (!c.history.empty()) {
            EXPECT_EQ(run.History(1), c.history);
        }
    }
}

// A second import into the same data set: the new persons' references name
// the new records, the old persons keep theirs.
TEST(ImportEvents, BackReferencesAfterASecondImport) {
    // Ids are valid within one import. The @I1@ of the second file is a new person 2 and does not
    // continue person 1, so its christening is no second event and becomes a record of its own,
    // numbered after those already in the file.
    ImportRun run;
    run.Import({"0 @I1@ INDI", "1 CHR", "2 DATE 1850", "1 BURI", "2 DATE 1900", "0 TRLR"});
    ASSERT_EQ(run.Outcome, ImportCompleted);
    run.Import({"0 @I1@ INDI", "1 IMMI", "2 DATE 1870", "1 CHR", "2 DATE 1860", "1 WILL", "2 DATE 1920",
                "1 BURI", "2 NOTE Grave", "0 TRLR"});
    ASSERT_EQ(run.Outcome, ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    PersonRecord old = run.Person(1), p = run.Person(2);
    EXPECT_EQ(Get32(old.ChristeningRef), 1);
    EXPECT_EQ(Get32(old.BurialRef), 2);
    // The old person has no immigration in its own file; a reference here would mean that the
    // second import had matched records by the id.
    EXPECT_EQ(Get32(old.ImmigrationRef), 0);
    EXPECT_EQ(Get32(p.ImmigrationRef), 2);
    EXPECT_EQ(Get32(p.ChristeningRef), 3);
    EXPECT_EQ(Get32(p.ProbateRef), 4);
    // The first import left a cemetery and a burial as records 1 and 2 of DEATHS.DTA. The second
    // adds another cemetery as 3 and the burial as 4.
    EXPECT_EQ(Get32(p.BurialRef), 4);
    EXPECT_EQ(Get32(run.Event(4).Probate.Date1), Year(1920));
}

// ---- burials -----------------------------------------------------------------

DeathRecord Cemetery(const std::string& name, const std::string& place) {
    // place holds the 11 bytes of a settled place, as BirthPlaceBytes returns them, or is empty
    // for a cemetery without a place. The copy begins at State and runs on over the fields that
    // follow it, which together make up the place.
    DeathRecord d;
    std::memset(&d, 0, sizeof d);
    Set32(d.ChainLink, ChainCemetery);
    SetText(d.Cemetery.CemeteryName, 35, name);
    if (!place.empty()) std::memcpy(d.Cemetery.State, place.data(), 11);
    return d;
}

// cemetery and person are record numbers. The references to notes and the stone dates stay 0
// unless the caller sets them.
DeathRecord Burial(int32_t cemetery, int32_t person, int32_t note = 0) {
    DeathRecord d;
    std::memset(&d, 0, sizeof d);
    Set32(d.ChainLink, ChainBurial);
    Set32(d.Burial.CemeteryRef, cemetery);
    // A burial without a tombstone name holds a text of one zero character, which is not the same
    // as an empty text: the length is 1 and not 0. Leaving the field to the memset would give
    // different bytes.
    SetText(d.Burial.StoneName, 35, std::string(1, '\0'));
    Set32(d.Burial.BurialPersonRef, person);
    Set32(d.Burial.StoneNoteRef, note);
    return d;
}

TEST(ImportEvents, BurialPlaceMakesACemeteryUsedAgainForTheSameText) {
    ImportRun run;
    const std::string place = "2 PLAC Oak Hill Cem, " + Troy;
    // The word Cem, with or without a full stop, is removed from the name, so both spellings
    // become Oak Hill. Persons 1 and 2 have the same place text and share cemetery 1. Person 3 has
    // the full stop and gets cemetery 4, because the cemetery is looked up by the text as written
    // and not by the shortened name.
    run.Import({"0 @I1@ INDI", "1 BIRT", "2 PLAC " + Troy, "1 BURI", place, "0 @I2@ INDI", "1 BURI", place,
                "0 @I3@ INDI", "1 BURI", "2 PLAC Oak Hill Cem., " + Troy, "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    ASSERT_EQ(run.Count(FileDeaths), 6);
    // Person 1 was born in the same Troy in which the cemetery lies, so the birth place supplies
    // the bytes expected in both cemetery records.
    std::string troy = BirthPlaceBytes(run.Person(1));
    EXPECT_BYTES(AsRaw70(run.Death(1)), AsRaw70(Cemetery("Oak Hill", troy)));
    EXPECT_BYTES(AsRaw70(run.Death(2)), AsRaw70(Burial(1, 1)));
    EXPECT_BYTES(AsRaw70(run.Death(3)), AsRaw70(Burial(1, 2)));
    // Another text is another cemetery, even of the same name.
    EXPECT_BYTES(AsRaw70(run.Death(4)), AsRaw70(Cemetery("Oak Hill", troy)));
    EXPECT_BYTES(AsRaw70(run.Death(5)), AsRaw70(Burial(4, 3)));
    EXPECT_EQ(Get32(run.Person(1).BurialRef), 2);
    EXPECT_EQ(Get32(run.Person(2).BurialRef), 3);
    EXPECT_EQ(Get32(run.Person(3).BurialRef), 5);
}

TEST(ImportEvents, BurialTextsGoIntoTheBurialNote) {
    // A burial has one note for its date and its NOTE texts, and a date wins even when the NOTE
    // comes first, without a log entry for the text that is dropped. A second real date or note is
    // refused. The date is taken as written, so a long phrase that is no date, and would be too
    // long for a text record, is kept whole.
    struct Case {
        const char* name;
        std::vector<std::string> sub;
        std::string note;
        std::vector<int> refused;   // numbers of the sub-lines (1 = first)
    } cases[] = {
        {"date", {"2 DATE 12 MAR 1900"}, "12 MAR 1900", {}},
        {"unreadable date", {"2 DATE Spring of the flood year, maybe 1900"}, "Spring of the flood year, maybe 1900", {}},
        {"note", {"2 NOTE Family plot"}, "Family plot", {}},
        {"note then date", {"2 NOTE Family plot", "2 DATE 1900"}, "1900", {}},
        {"two dates", {"2 DATE 1900", "2 DATE 1901"}, "1900", {2}},
        {"empty date and date", {"2 DATE", "2 DATE 1901"}, "1901", {}},
        {"two notes", {"2 NOTE a", "2 NOTE b", "3 CONT c"}, "a", {2, 3}},
        {"other lines", {"2 CEME Oak Hill", "2 DATE 1900", "3 SOUR x", "2 AGE"}, "1900", {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 BURI"};
        lines.insert(lines.end(), c.sub.begin(), c.sub.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        run.Import(lines);
        std::string log;
        for (int n : c.refused) log += RefusedEntry(n + 2, lines[(size_t)n + 1]);
        EXPECT_EQ(run.Log(), log);
        EXPECT_EQ(run.Count(FileRecords), 1);   // no date is read
        ASSERT_EQ(run.Count(FileDeaths), 3);
        // Without a PLAC the burial still needs a cemetery to refer to, so one named Unknown with
        // no place is written before it. That makes the burial record 2 here.
        EXPECT_BYTES(AsRaw70(run.Death(1)), AsRaw70(Cemetery("Unknown", "")));
        DeathRecord b = run.Death(2);
        EXPECT_EQ(run.NoteText(Get32(b.Burial.StoneNoteRef)), c.note);
        EXPECT_BYTES(AsRaw70(b), AsRaw70(Burial(1, 1, Get32(b.Burial.StoneNoteRef))));
        // One note is in the file even where the case gives both a note and a date, so the text
        // that lost was not stored at all.
        EXPECT_EQ(run.Count(FileNotes), 2);
        EXPECT_EQ(Get32(run.Person(1).BurialRef), 2);
    }
}

TEST(ImportEvents, BurialWithNothingToStoreStoresNothing) {
    // Blank values count as missing, and a tombstone with empty lines only counts as no tombstone.
    // In none of these cases may the Unknown cemetery appear, so the decision to store has to be
    // made before the cemetery is written.
    for (std::vector<std::string> sub : std::vector<std::vector<std::string>>{
             {}, {"2 DATE"}, {"2 NOTE   "}, {"2 PLAC"}, {"2 TBS"}, {"2 TBS", "3 BIRT", "3 NAME"}}) {
        SCOPED_TRACE(sub.size());
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 BURI"};
        lines.insert(lines.end(), sub.begin(), sub.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), "");
        EXPECT_EQ(run.Count(FileDeaths), 1);
        EXPECT_EQ(run.Count(FileRecords), 1);
        EXPECT_EQ(Get32(run.Person(1).BurialRef), 0);
    }
}

// ---- tombstones --------------------------------------------------------------

TEST(ImportEvents, TombstoneLines) {
    // TBS and _TBS are two spellings of one tag and must give the same records and the same log.
    for (const char* tbs : {"2 TBS", "2 _TBS"}) {
        SCOPED_TRACE(tbs);
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 BURI", tbs, "3 NAME Ann /Lee/", "3 BIRT 1850",
                                          "3 DEAT 12 MAR 1900", "3 INSC Rest in peace", "3 INSC Twice",
                                          "4 SOUR x", "3 DATE 1900", "3 NOTE Stone broken", "3 NOTE Again",
                                          "0 TRLR"};
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), Refused(lines, {8, 9, 10, 12}));
        ASSERT_EQ(run.Count(FileDeaths), 3);
        DeathRecord b = run.Death(2);
        EXPECT_EQ(run.NoteText(Get32(b.Burial.InscriptionRef)), "Rest in peace");
        EXPECT_EQ(run.NoteText(Get32(b.Burial.StoneNoteRef)), "Stone broken");
        // The two note numbers are read from the stored record after their texts have been
        // checked, so the test does not depend on the order in which the texts were written.
        // Everything else is built here from the values in the lines.
        DeathRecord expected = Burial(1, 1, Get32(b.Burial.StoneNoteRef));
        SetText(expected.Burial.StoneName, 35, FixtureName("Lee", "Ann"));
        Set32(expected.Burial.StoneBirthDate, Year(1850));
        Set32(expected.Burial.StoneDeathDate, FixtureDate(1900, 3, 12));
        Set32(expected.Burial.InscriptionRef, Get32(b.Burial.InscriptionRef));
        EXPECT_BYTES(AsRaw70(b), AsRaw70(expected));
        // Bytes after the stone name are zero.
        const uint8_t* name = reinterpret_cast<const uint8_t*>(&b) + 12;
        // Byte 0 of the name field is its length. The name has 7 characters in bytes 1 to 7, so
        // bytes 8 to 35 are the unused rest of the 35 characters.
        EXPECT_EQ(name[0], 7);
        for (int i = 8; i < 36; i++) ASSERT_EQ(name[i], 0) << i;
    }
}

TEST(ImportEvents, TombstoneNameIsCutToThirtyFiveCharacters) {
    ImportRun run;
    // The setting has to be made before Import, which applies it while it reads the names.
    // John_Jacob and Le_Blanc then come out with spaces.
    run.Settings.ReplaceUnderscores = true;
    run.Import({"0 @I1@ INDI", "1 BURI", "2 TBS", "3 NAME John_Jacob Jingleheimer /Schmidtenberger/", "0 @I2@ INDI",
                "1 BURI", "2 TBS", "3 NAME Mary_Ann /Le_Blanc/", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    std::string full = FixtureName("Schmidtenberger", "John Jacob Jingleheimer");
    // Surname and given names have 15 and 23 characters, 38 even without what separates them, so
    // the name exceeds the field. The test cuts the full name itself and expects the import to
    // keep the first 35. The second person's name fits and stays whole.
    EXPECT_EQ(GetText(run.Death(2).Burial.StoneName, 35), full.substr(0, 35));
    EXPECT_EQ(GetText(run.Death(4).Burial.StoneName, 35), FixtureName("Le Blanc", "Mary Ann"));
}

// The tombstone's note comes first; the burial's date and note texts are
// then not stored.
TEST(ImportEvents, TombstoneNoteComesBeforeBurialTexts) {
    // The stone's note is last in the file and still takes the note field, so the import has to
    // decide after the whole burial has been read. The count of 2 means one stored text: the date
    // and the burial's own note are dropped, and nothing is logged for them.
    ImportRun run;
    run.Import({"0 @I1@ INDI", "1 BURI", "2 DATE 1900", "2 NOTE Family plot", "2 TBS", "3 NOTE Stone broken",
                "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.NoteText(Get32(run.Death(2).Burial.StoneNoteRef)), "Stone broken");
    EXPECT_EQ(run.Count(FileNotes), 2);
}

// The default form of the export writes the tombstone as an event of its
// own after the BURI block; it gives the data set that the TBS lines give.
TEST(ImportEvents, TombstoneEventGivesWhatTbsGives) {
    // Each case writes one tombstone in both forms. In the event form the value of EVEN is the
    // name, FROM gives the birth date, TO gives the death date, and a NOTE that starts with
    // Inscription and a colon is the inscription. A note that is just the word Inscription is an
    // ordinary note.
    struct Case {
        const char* name;
        std::vector<std::string> even, tbs;   // after "1 BURI"
    } cases[] = {
        {"every line",
         {"1 EVEN Ann/Lee/", "2 TYPE Tombstone", "2 DATE FROM 1850 TO 12 MAR 1900", "2 NOTE Inscription: Rest in peace",
          "2 NOTE Stone broken"},
         {"2 TBS", "3 NAME Ann/Lee/", "3 BIRT 1850", "3 DEAT 12 MAR 1900", "3 INSC Rest in peace",
          "3 NOTE Stone broken"}},
        {"after a cemetery", {"2 PLAC Oak Hill Cem, " + Troy, "1 EVEN Ann/Lee/", "2 TYPE Tombstone", "2 DATE TO 1900"},
         {"2 PLAC Oak Hill Cem, " + Troy, "2 TBS", "3 NAME Ann/Lee/", "3 DEAT 1900"}},
        {"birth date only", {"1 EVEN", "2 TYPE Tombstone", "2 DATE FROM ABT 1850"}, {"2 TBS", "3 BIRT ABT 1850"}},
        {"death date only", {"1 EVEN", "2 TYPE Tombstone", "2 DATE TO BEF 1900"}, {"2 TBS", "3 DEAT BEF 1900"}},
        {"no surname", {"1 EVEN Ann//", "2 TYPE Tombstone", "2 DATE TO 1900"}, {"2 TBS", "3 NAME Ann", "3 DEAT 1900"}},
        {"no given names", {"1 EVEN /Lee/", "2 TYPE Tombstone", "2 DATE TO 1900"},
         {"2 TBS", "3 NAME /Lee/", "3 DEAT 1900"}},
        {"note that is no inscription", {"1 EVEN", "2 TYPE Tombstone", "2 NOTE Inscription", "2 NOTE x"},
         {"2 TBS", "3 NOTE Inscription"}},
        {"inscription only", {"1 EVEN", "2 TYPE Tombstone", "2 NOTE Inscription: In memory"},
         {"2 TBS", "3 INSC In memory"}},
        {"a burial note and the stone's", {"2 NOTE Family plot", "1 EVEN", "2 TYPE Tombstone", "2 NOTE Moss"},
         {"2 NOTE Family plot", "2 TBS", "3 NOTE Moss"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each form is imported into a data set of its own, so record numbers start alike and the
        // files can be compared as a whole. Any difference in the order of writing would show up
        // as different numbers.
        ImportRun even, tbs;
        for (auto [run, sub] : {std::make_pair(&even, &c.even), std::make_pair(&tbs, &c.tbs)}) {
            std::vector<std::string> lines = {"0 @I1@ INDI", "1 BURI"};
            lines.insert(lines.end(), sub->begin(), sub->end());
            // The SEX line ends the burial or the tombstone event and must be read as a line of
            // the person in both forms; the comparison of PERSONS.DTA covers it.
            lines.insert(lines.end(), {"1 SEX F", "0 TRLR"});
            run->Import(lines);
        }
        // The second note of the stone is refused (line 6) as a second
        // NOTE under TBS is.
        EXPECT_EQ(even.Log(), c.even.back() == "2 NOTE x" ? RefusedEntry(6, "2 NOTE x") : "");
        EXPECT_EQ(tbs.Log(), "");
        // The files are compared inside EXPECT_TRUE, so a failure names the file and does not
        // print its binary content.
        for (const char* file : {"PERSONS.DTA", "DEATHS.DTA", "RECORDS.DTA", "PNOTES.DTA", "COUNTY.DTA"})
            EXPECT_TRUE(even.FileBytes(file) == tbs.FileBytes(file)) << file;
        // Equal files alone would also result if both imports stored nothing. The count of 3
        // requires a cemetery and a burial.
        EXPECT_EQ(even.Count(FileDeaths), 3);
    }
}

// An EVEN line is the tombstone only after a BURI block and before exactly
// "2 TYPE Tombstone"; any other is an event of the history.
TEST(ImportEvents, OtherEventsAreNoTombstone) {
    // The four cases break one condition each: another type, a lower-case t, a DATE between EVEN
    // and TYPE, and a SEX line between the burial and the event.
    const std::vector<std::string> cases[] = {
        {"1 BURI", "2 PLAC Oak Hill Cem", "1 EVEN Ann/Lee/", "2 TYPE Stone", "2 DATE TO 1900"},
        {"1 BURI", "2 PLAC Oak Hill Cem", "1 EVEN Ann/Lee/", "2 TYPE tombstone", "2 DATE TO 1900"},
        {"1 BURI", "2 PLAC Oak Hill Cem", "1 EVEN Ann/Lee/", "2 DATE TO 1900", "2 TYPE Tombstone"},
        {"1 BURI", "2 PLAC Oak Hill Cem", "1 SEX F", "1 EVEN Ann/Lee/", "2 TYPE Tombstone", "2 DATE TO 1900"},
    };
    for (const std::vector<std::string>& sub : cases) {
        SCOPED_TRACE(sub[3]);
        std::vector<std::string> lines = {"0 @I1@ INDI"};
        lines.insert(lines.end(), sub.begin(), sub.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        run.Import(lines);
        // The type appears in the history line as it was written, so the expected text has to
        // follow the case. Element 3 of the lines tells the cases apart; in the last one it is the
        // EVEN line and the type is Tombstone.
        std::string type = sub[3] == "2 DATE TO 1900" ? "Tombstone" : sub[3] == "2 TYPE Stone" ? "Stone"
                           : sub[3] == "2 TYPE tombstone"                ? "tombstone"
                                                                          : "Tombstone";
        EXPECT_EQ(run.Log(), "");
        EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "Event (" + type + "): Ann/Lee/ (TO 1900)");
        ASSERT_EQ(run.Count(FileDeaths), 3);
        DeathRecord b = run.Death(2);
        // The burial itself is stored with its cemetery, but nothing of the event may reach it:
        // the death date is 0, and the name is the single zero character that Burial gives for a
        // missing one.
        EXPECT_EQ(Get32(b.Burial.StoneDeathDate), 0);
        EXPECT_EQ(GetText(b.Burial.StoneName, 35), std::string(1, '\0'));
    }
}

// Inside the tombstone event: a DATE not written as a period, and lines of
// other tags or levels, are refused.
TEST(ImportEvents, TombstoneEventRefusesOtherLines) {
    std::vector<std::string> lines = {"0 @I1@ INDI", "1 BURI", "1 EVEN Ann/Lee/", "2 TYPE Tombstone",
                                      "2 DATE 1900", "2 PLAC Troy", "3 SOUR x", "2 DATE FROM 1850 TO 1900",
                                      "2 NOTE Inscription: a", "2 NOTE b", "2 NOTE c", "1 SEX F", "0 TRLR"};
    ImportRun run;
    run.Import(lines);
    EXPECT_EQ(run.Log(), Refused(lines, {5, 6, 7, 11}));
    DeathRecord b = run.Death(2);
    EXPECT_EQ(Get32(b.Burial.StoneBirthDate), Year(1850));
    EXPECT_EQ(Get32(b.Burial.StoneDeathDate), Year(1900));
    EXPECT_EQ(run.NoteText(Get32(b.Burial.InscriptionRef)), "a");
    EXPECT_EQ(run.NoteText(Get32(b.Burial.StoneNoteRef)), "b");
    EXPECT_EQ(GetText(b.Burial.StoneName, 35), FixtureName("Lee", "Ann"));
    // The low two bits are 3 for F. The SEX line comes right after the refused note and must end
    // the event instead of being refused with it.
    EXPECT_EQ(run.Person(1).SexAndGroup & 3, 3);
}

// ---- LDS ordinances ----------------------------------------------------------

TEST(ImportEvents, OrdinancesGoIntoTheirSlots) {
    // All ordinances of a person share one record with four slots. SLGC and SLGP both go to slot
    // 0, which therefore gets its date from the first line and its temple from the last. BAPL goes
    // to slot 1, ENDL to slot 2 and SLGS to slot 3.
    std::vector<std::string> lines =
        Person({"1 SLGC", "2 DATE 1 JAN 1900", "1 BAPL", "2 TEMP  LOGAN ", "2 PLAC Troy", "1 ENDL", "2 DATE 1902",
                "3 SOUR x", "1 SLGS", "2 DATE 1903", "2 TEMP SL", "1 SLGP", "2 TEMP MANTI"});
    ImportRun run;
    run.Import(lines);
    EXPECT_EQ(run.Log(), Refused(lines, {6, 9}));
    ASSERT_EQ(run.Count(FileRecords), 2);
    EXPECT_EQ(Get32(run.Person(1).OrdinanceRef), 1);
    EventRecord e;
    std::memset(&e, 0, sizeof e);
    e.Kind = KindOrdinances;
    Set32(e.Ordinances.Entry[0].OrdinanceDate, FixtureDate(1900, 1, 1));
    SetText(e.Ordinances.Entry[0].TempleCode, 3, "MAN");
    // The temple text is trimmed and then cut to three characters: LOGAN between spaces becomes
    // LOG, and MANTI becomes MAN. A shorter code such as SL stays as it is.
    SetText(e.Ordinances.Entry[1].TempleCode, 3, "LOG");
    Set32(e.Ordinances.Entry[2].OrdinanceDate, Year(1902));
    Set32(e.Ordinances.Entry[3].OrdinanceDate, Year(1903));
    SetText(e.Ordinances.Entry[3].TempleCode, 3, "SL");
    EXPECT_BYTES(run.Event(1), e);
}

TEST(ImportEvents, SecondSealingToSpouseOverwritesSlotFour) {
    ImportRun run;
    // Each date that comes later replaces the one before, within a sealing as well as across two,
    // and nothing is logged. A christening does the opposite and keeps its first date. The second
    // sealing has no temple, so the slot keeps SLA from the first: the slot is not cleared when
    // another SLGS begins.
    run.Import(Person({"1 SLGS", "2 DATE 1900", "2 TEMP SLAKE", "1 SLGS", "2 DATE 1910", "2 DATE 1911"}));
    EXPECT_EQ(run.Log(), "");
    ASSERT_EQ(run.Count(FileRecords), 2);
    EventRecord e;
    std::memset(&e, 0, sizeof e);
    e.Kind = KindOrdinances;
    Set32(e.Ordinances.Entry[3].OrdinanceDate, Year(1911));
    SetText(e.Ordinances.Entry[3].TempleCode, 3, "SLA");
    EXPECT_BYTES(run.Event(1), e);
}

// ---- dates -------------------------------------------------------------------

// An empty DATE gives no date: nothing is stored for it and nothing logged.
TEST(ImportEvents, EmptyDateGivesNoDate) {
    // The cases cover each block that reads a DATE, as well as BIRT and DEAT of the tombstone.
    // Some have trailing spaces, which must count as no value and not as a text to store.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"birth", {"1 BIRT", "2 DATE"}},
        {"birth, spaces", {"1 BIRT", "2 DATE     "}},
        {"death", {"1 DEAT", "2 DATE"}},
        {"residence", {"1 RESI", "2 DATE"}},
        {"christening", {"1 CHR", "2 DATE"}},
        {"immigration", {"1 IMMI", "2 DATE "}},
        {"probate", {"1 PROB", "2 DATE", "2 DATE"}},
        {"burial", {"1 BURI", "2 DATE"}},
        {"tombstone", {"1 BURI", "2 TBS", "3 BIRT", "3 DEAT"}},
        {"baptism", {"1 BAPL", "2 DATE"}},
        {"sealing", {"1 SLGS", "2 DATE  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportRun run;
        run.Import(Person(c.lines));
        EXPECT_EQ(run.Log(), "");
        EXPECT_EQ(run.Count(FileDeaths), 1);
        PersonRecord p = run.Person(1);
        EXPECT_EQ(Get32(p.BirthDate), 0);
        EXPECT_EQ(Get32(p.DeathDate), 0);
        // At most the LDS record, with no date in it.
        int32_t lds = Get32(p.OrdinanceRef);
        // An ordinance may leave its record behind even when the date is empty, so the expected
        // count depends on whether the person refers to one. For all other cases the file has to
        // stay empty.
        EXPECT_EQ(run.Count(FileRecords), lds == 0 ? 1 : 2);
        if (lds != 0) {
            EventRecord e = run.Event(lds);
            EXPECT_EQ(e.Kind, KindOrdinances);
            for (const OrdinanceEntry& entry : e.Ordinances.Entry) EXPECT_EQ(Get32(entry.OrdinanceDate), 0);
        }
    }
}

TEST(ImportEvents, UnreadableDatesAreStoredAsText) {
    // Spaces around a text are dropped and its case is kept. A day that does not exist, 31 APR, is
    // text as well. The limit is 23 characters: a longer text is refused, not cut. LIVING in
    // capitals is stored without an entry because the import uses that text itself, while Living
    // is logged like other texts.
    struct Case {
        std::string line;
        std::string text;   // stored text; empty: refused
        bool logged;
    } cases[] = {
        {"2 DATE Summer 1850", "Summer 1850", true},
        {"   2 DATE   summer 1850  ", "summer 1850", true},
        {"2 DATE 31 APR 1850", "31 APR 1850", true},
        {"2 DATE abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvw", true},   // 23 characters
        {"2 DATE abcdefghijklmnopqrstuvwx", "", true},                         // 24 characters
        {"2 DATE LIVING", "LIVING", false},
        {"2 DATE Living", "Living", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines = Person({"1 BIRT", c.line, "1 CHR", c.line});
        ImportRun run;
        run.Import(lines);
        PersonRecord p = run.Person(1);
        if (c.text.empty()) {
            // The refused date was the only content of the christening, so no christening record
            // is written either. This path logs a refusal and not a text date.
            EXPECT_EQ(run.Log(), RefusedEntry(3, c.line) + RefusedEntry(5, c.line));
            EXPECT_EQ(Get32(p.BirthDate), 0);
            EXPECT_EQ(run.Count(FileRecords), 1);
            EXPECT_EQ(Get32(p.ChristeningRef), 0);
            continue;
        }
        EXPECT_EQ(run.Log(), c.logged ? TextDateEntry(3, c.line) + TextDateEntry(5, c.line) : "");
        // Three records are in the file: a text for each of the two dates, and then the
        // christening. The text of a date is written when its line is read and the event when it
        // ends, so the christening comes third. Equal texts are not shared.
        ASSERT_EQ(run.Count(FileRecords), 4);
        EXPECT_BYTES(run.Event(1), TextDate(c.text));
        EXPECT_BYTES(run.Event(2), TextDate(c.text));
        EXPECT_EQ(Get32(p.BirthDate), TextDateRef(1));
        EXPECT_EQ(Get32(run.Event(3).Christening.Date), TextDateRef(2));
        EXPECT_EQ(Get32(p.ChristeningRef), 3);
    }
}

// The end of the file ends the person as a trailer would; what its last
// event held is stored.
TEST(ImportEvents, EventsAtTheEndOfAFileWithoutTrailer) {
    // What an event holds is written when the next line of the person or the next record ends it.
    // In these files nothing follows, so the end of the file has to do that for each kind of
    // block.
    struct Case {
        const char* name;
        std::vector<std::string> last;
    } cases[] = {
        {"christening", {"1 CHR", "2 DATE 1850"}},
        {"probate", {"1 PROB", "2 DATE 1850"}},
        {"burial", {"1 BURI", "2 DATE 1850"}},
        {"tombstone", {"1 BURI", "2 TBS", "3 BIRT 1850"}},
        {"residence", {"1 RESI", "2 PLAC " + Troy}},
        {"ordinance", {"1 BAPL", "2 DATE 1850"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 NAME Ann /Lee/"};
        lines.insert(lines.end(), c.last.begin(), c.last.end());
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), "");
        PersonRecord p = run.Person(1);
        EXPECT_EQ(run.Name(1), FixtureName("Lee", "Ann"));
        // Each case should set one of these fields, so a sum of 0 means that the last event was
        // lost. The residence shows in DeathDate, as the reference to the text LIVING.
        int32_t stored = Get32(p.ChristeningRef) + Get32(p.ProbateRef) + Get32(p.BurialRef) +
                         Get32(p.DeathDate) + Get32(p.OrdinanceRef);
        EXPECT_NE(stored, 0);
    }
}

}  // namespace

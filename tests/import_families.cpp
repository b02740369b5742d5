// FAM records of the import: marriages and divorces in RECORDS.DTA, the
// parents, child order and spouse of the persons, extra-parents records,
// LDS sealings, and what is refused into VORN.LOG.  Records are compared
// byte for byte with the records they should be.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/import_run.h"
#include "text/text.h"

namespace {

// ---- expected records --------------------------------------------------------

// A year alone (day-month code 32) with a qualifier (3 exact, 4 living).
int32_t Year(int year, int qualifier = 3) { return FixtureDate(year, 0, 32, qualifier); }

// Turns the raw bytes of a record into text, so that a failed comparison shows where two records
// part. Each group of eight bytes opens with a bar: bytes 0, 8 and 16 are written as "|XX", the
// others as " XX". Bytes nobody has set are compared too, which is why the builders below clear
// the whole record before they fill it.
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
// Compares whole records through their dumps, so a field that a test forgot to expect fails as
// well as one with a wrong value. It is an EXPECT, so the test goes on and can show further
// differences.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Hex(actual), Hex(expected))

// A person made for a pointer and not yet filled in: sex unknown, order 63,
// the name chr(0).
PersonRecord Blank() {
    // Clearing first gives every field and filler byte a known zero; what a test expects beyond a
    // blank person it sets on top of this.
    PersonRecord p;
    std::memset(&p, 0, sizeof p);
    // The child order sits in the upper six bits and the sex code in the lower two: 63 << 2 is
    // 0xFC, with sex code 0.
    p.SexAndGroup = 0xFC;
    // The length is passed because the literal "\0" alone would convert to an empty string, not to
    // a string of one zero character.
    SetText(p.Name, 60, std::string(1, '\0'));
    return p;
}

// The base of each expected event record: what a builder or a test does not set afterwards is
// thereby expected to be zero in the imported record.
EventRecord ZeroEvent(uint8_t kind) {
    EventRecord e;
    std::memset(&e, 0, sizeof e);
    e.Kind = kind;
    return e;
}

// Builds the expected record of a marriage and of a divorce alike: both have the same kind and
// differ in the Divorced byte. The place fields stay zero, so a test with a PLAC line has to bring
// them in from the imported record before it compares bytes.
EventRecord Marriage(int32_t husband, int32_t wife, bool divorce, int32_t date = 0, int32_t second = 0,
                     int32_t note = 0) {
    EventRecord e = ZeroEvent(KindMarriage);
    Set32(e.Marriage.Person1Ref, husband);
    Set32(e.Marriage.Person2Ref, wife);
    e.Marriage.Divorced = divorce ? 1 : 0;
    Set32(e.Marriage.MarriageDate, date);
    Set32(e.Marriage.SecondDate, second);
    Set32(e.Marriage.NoteRef, note);
    return e;
}

// Expected extra-parents record. The order is the child's place among the CHIL lines of this
// further family, not the order kept in the person record.
EventRecord ParentLink(int32_t father, int32_t mother, int32_t child, int order) {
    EventRecord e = ZeroEvent(KindParentLink);
    Set32(e.ParentLink.Parent1Ref, father);
    Set32(e.ParentLink.Parent2Ref, mother);
    Set32(e.ParentLink.ChildRef, child);
    e.ParentLink.LinkChildOrder = (uint8_t)order;
    return e;
}

// Fills one ordinance of a record without touching the others, so an expected record can be built
// up from several calls. Slots count from 1 and the array from 0: slot 4 is Entry[3]. The temple
// code has room for three characters, so tests expect "SLA" where the file says SLAKE.
void SetSlot(EventRecord& lds, int slot, int32_t date, const std::string& temple) {
    Set32(lds.Ordinances.Entry[slot - 1].OrdinanceDate, date);
    SetText(lds.Ordinances.Entry[slot - 1].TempleCode, 3, temple);
}

// An LDS record with one slot filled. The tests below pair slot 1 with the sealing to parents, 2
// with BAPL, 3 with ENDL and 4 with the sealing to spouse.
EventRecord Lds(int slot, int32_t date, const std::string& temple) {
    EventRecord e = ZeroEvent(KindOrdinances);
    SetSlot(e, slot, date, temple);
    return e;
}

// The number of marriage records naming the person is kept in bits 8 to 11 of the flags: 0x0208
// gives 2, and 15 is the most they can hold.
int MarriageCount(const PersonRecord& p) { return (Get16(p.PersonFlags) >> 8) & 15; }
// Bit 3 (value 8) of the flags marks a person with a history; the same word holds the marriage
// count, hence the mask.
bool HasHistoryBit(const ImportRun& run, int32_t n) { return (Get16(run.Person(n).PersonFlags) & 8) != 0; }
// What a person's notes say: the lines of its history file, or, without
// one, its note text as the one line it is.  The lines a family gives a
// spouse without a history are one short line as the note text.
std::string Notes(const ImportRun& run, int32_t n) {
    // The history is asked first, so a note reference is looked at just for persons without one.
    // The line end added to the note text makes both forms comparable with one expected string:
    // the text "Married" comes back as "Married\r\n".
    if (run.HasHistory(n)) return run.History(n);
    int32_t ref = Get32(run.Person(n).NoteRef);
    return ref != 0 ? run.NoteText(ref) + "\r\n" : "";
}

// ---- spouses and marriages ---------------------------------------------------

TEST(ImportFamilies, SpousesWithoutMarriageAreLinkedAndGetNoRecord) {
    // With HUSB and WIFE but no MARR or DIV the family leaves its trace in the two person records
    // alone.
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    // Count() is one higher than the number of the last record: 1 here means no event record at
    // all, and 3 for the persons below means persons 1 and 2.
    EXPECT_EQ(run.Count(FileRecords), 1);
    EXPECT_EQ(run.Count(FilePersons), 3);
    PersonRecord husband = Blank(), wife = Blank();
    Set32(husband.SpouseRef, 2);
    Set32(wife.SpouseRef, 1);
    EXPECT_BYTES(run.Person(1), husband);
    EXPECT_BYTES(run.Person(2), wife);
}

// A marriage or divorce needs both partners: a missing one is made blank,
// the husband before the wife, after the named persons.
TEST(ImportFamilies, MissingPartnerOfMarriageOrDivorceIsMadeBlank) {
    // Here husband and wife are the expected person numbers. In "no husband" the named wife is
    // made first and gets 1, so the blank husband gets 2; in "nobody" both are made blank, husband
    // 1 and wife 2. The note text "Married" is expected where the MARR block has no details; a
    // DATE line keeps the fact in the record alone.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int32_t husband, wife;
        bool divorce;
        int persons;
        int32_t history;   // the named partner, whose note text says "Married"; 0 none
    } cases[] = {
        {"no wife", {"1 HUSB @I1@", "1 MARR"}, 1, 2, false, 2, 1},
        {"no husband", {"1 WIFE @I1@", "1 MARR Y"}, 2, 1, false, 2, 1},
        {"nobody", {"1 MARR", "2 DATE 1870"}, 1, 2, false, 2, 0},
        {"divorce, no wife", {"1 HUSB @I1@", "1 DIV", "2 DATE 1880"}, 1, 2, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportRun run;
        std::vector<std::string> lines = {"0 @F1@ FAM"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("0 TRLR");
        run.Import(lines);
        EXPECT_EQ(run.Log(), "");
        ASSERT_EQ(run.Count(FileRecords), 2);
        EventRecord e = run.Event(1);
        EXPECT_EQ(Get32(e.Marriage.Person1Ref), c.husband);
        EXPECT_EQ(Get32(e.Marriage.Person2Ref), c.wife);
        EXPECT_EQ(e.Marriage.Divorced, c.divorce ? 1 : 0);
        EXPECT_EQ(run.Count(FilePersons), c.persons + 1);
        PersonRecord h = Blank(), w = Blank();
        Set32(h.SpouseRef, c.wife);
        Set32(w.SpouseRef, c.husband);
        // 0x100 is a marriage count of 1. A lone divorce counts as well, since it is stored as a
        // marriage record.
        Set16(h.PersonFlags, 0x100);
        Set16(w.PersonFlags, 0x100);
        // The number of the note text is taken over from the imported person, because the test
        // cares about the text and not its number; the text itself is checked further down.
        if (c.history != 0) Set32((c.history == c.husband ? h : w).NoteRef, Get32(run.Person(c.history).NoteRef));
        EXPECT_BYTES(run.Person(c.husband), h);
        EXPECT_BYTES(run.Person(c.wife), w);
        // The partner made blank has no notes.
        int32_t blank = c.history == 1 ? 2 : 0;
        if (c.history != 0) {
            EXPECT_FALSE(run.HasHistory(c.history));
            EXPECT_EQ(run.NoteText(Get32(run.Person(c.history).NoteRef)), "Married");
        }
        if (blank != 0) {
            EXPECT_EQ(Notes(run, blank), "");
        }
    }
}

// Follows one full MARR block into its fields: the date is compared as bytes, while place and note
// are followed through their references to the texts. The state arrives as "Ohio" and is stored as
// the code "OH".
TEST(ImportFamilies, MarriageRecordHoldsPartnersDatePlaceAndNote) {
    ImportRun run;
    run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "0 @I2@ INDI", "1 NAME Mary /Jones/", "0 @F1@ FAM",
                "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 12 JUN 1870", "2 PLAC Troy, Adams, Ohio",
                "2 NOTE In the church", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    ASSERT_EQ(run.Count(FileRecords), 2);
    EventRecord m = run.Event(1);
    EventRecord expected = Marriage(1, 2, false, FixtureDate(1870, 6, 12));
    // The 11 bytes from State on hold the state and the references to county and city. Copying
    // them from the imported record takes them out of the byte comparison, as the reference
    // numbers are not known beforehand; the texts behind them are checked below.
    std::memcpy(expected.Marriage.State, m.Marriage.State, 11);
    Set32(expected.Marriage.NoteRef, Get32(m.Marriage.NoteRef));
    EXPECT_BYTES(m, expected);
    EXPECT_EQ(GetText(m.Marriage.State, 2), "OH");
    EXPECT_EQ(run.CountyText(Get32(m.Marriage.CountyRef)), "Adams");
    EXPECT_EQ(run.NoteText(Get32(m.Marriage.CityRef)), "Troy");
    EXPECT_EQ(run.NoteText(Get32(m.Marriage.NoteRef)), "In the church");
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
    EXPECT_EQ(Get32(run.Person(2).SpouseRef), 1);
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    // A marriage the record holds is no history line.
    EXPECT_FALSE(run.HasHistory(1));
    // The MARR block has details, so neither spouse gets a "Married" line besides the record.
    EXPECT_FALSE(run.HasHistory(2));
}

// A person has one spouse link, and the first family sets it. The later wife still points back to
// him, so the link from person 3 to person 1 has no counterpart; the second marriage is found
// through its record and the count of 2.
TEST(ImportFamilies, HusbandMarriedBeforeKeepsHisFirstWife) {
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 1870", "0 @F2@ FAM",
                "1 HUSB @I1@", "1 WIFE @I3@", "1 MARR", "2 DATE 1880", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
    EXPECT_EQ(Get32(run.Person(2).SpouseRef), 1);
    EXPECT_EQ(Get32(run.Person(3).SpouseRef), 1);
    ASSERT_EQ(run.Count(FileRecords), 3);
    EXPECT_BYTES(run.Event(1), Marriage(1, 2, false, Year(1870)));
    EXPECT_BYTES(run.Event(2), Marriage(1, 3, false, Year(1880)));
    EXPECT_EQ(MarriageCount(run.Person(1)), 2);
    EXPECT_EQ(MarriageCount(run.Person(2)), 1);
    EXPECT_EQ(MarriageCount(run.Person(3)), 1);
}

// The first DATE is the marriage date, a later one the second date; a
// third replaces the second, without a log entry.
TEST(ImportFamilies, MarriageDates) {
    // The last case shows that an empty DATE line does not take up the first field: 1871 becomes
    // the marriage date and the second date stays 0.
    struct Case {
        std::vector<std::string> dates;
        int32_t first, second;
    } cases[] = {
        {{"2 DATE 1870"}, Year(1870), 0},
        {{"2 DATE 1870", "2 DATE 3 MAR 1871"}, Year(1870), FixtureDate(1871, 3, 3)},
        {{"2 DATE 1870", "2 DATE 1871", "2 DATE 1872"}, Year(1870), Year(1872)},
        {{"2 DATE", "2 DATE 1871"}, Year(1871), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dates.size());
        ImportRun run;
        std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR"};
        lines.insert(lines.end(), c.dates.begin(), c.dates.end());
        lines.push_back("0 TRLR");
        run.Import(lines);
        EXPECT_EQ(run.Log(), "");
        ASSERT_EQ(run.Count(FileRecords), 2);
        EXPECT_BYTES(run.Event(1), Marriage(1, 2, false, c.first, c.second));
    }
}

TEST(ImportFamilies, UnreadableMarriageDateIsStoredAsText) {
    ImportRun run;
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR",
                                      "2 DATE Spring 1870",
                                      "0 TRLR"};
    run.Import(lines);
    EXPECT_EQ(run.Log(), TextDateEntry(5, "2 DATE Spring 1870"));
    ASSERT_EQ(run.Count(FileRecords), 3);
    EventRecord text = ZeroEvent(KindDateText);
    SetText(text.DateText.DateText, 23, "Spring 1870");
    EXPECT_BYTES(run.Event(1), text);
    EXPECT_BYTES(run.Event(2), Marriage(1, 2, false, TextDateRef(1)));
}

// The record holds one marriage: the further ones go to the history of
// both partners, their places as text.
TEST(ImportFamilies, SecondMarriageGoesToTheHistory) {
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR",
                                      "2 DATE 1870", "1 MARR Y", "2 DATE 1880", "2 NOTE Again",
                                      "3 CONT more", "2 SOUR Register", "1 MARR", "2 PLAC Troy, Adams, Ohio", "0 TRLR"};
    ImportRun run;
    run.Import(lines);
    EXPECT_EQ(run.Log(), RefusedEntry(10, "2 SOUR Register"));
    // One literal serves both partners because neither has a name: a named spouse would make the
    // line read "Married to" and the name.
    const char* history = "Married: 1880\r\nAgain\r\nmore\r\nMarried: Troy, Adams, Ohio\r\n";
    EXPECT_EQ(run.History(1), history);
    EXPECT_EQ(run.History(2), history);
    ASSERT_EQ(run.Count(FileRecords), 2);
    EXPECT_BYTES(run.Event(1), Marriage(1, 2, false, Year(1870)));
    // The place of the history line was not settled: no texts were stored for it.
    EXPECT_EQ(run.Count(FileNotes), 1);
    // Counts of 1 mean that neither "Troy" nor "Adams" was entered as a text.
    EXPECT_EQ(run.Count(FileCounties), 1);
}

// NOTE and SOUR lines of a marriage fill its note; the second is refused.
TEST(ImportFamilies, MarriageNoteTakesFirstNoteOrSource) {
    // A marriage has one note field for both kinds of line, and the first one with content wins. A
    // SOUR pointer is resolved to the text of its source record, so @S1@ gives "Register of Troy".
    // An empty NOTE leaves the field free for the next one.
    struct Case {
        const char* name;
        std::vector<std::string> sub;
        std::string note;
        int refusedAt;   // line refused (0 none)
    } cases[] = {
        {"note", {"2 NOTE Church wedding"}, "Church wedding", 0},
        {"source text", {"2 SOUR Parish book"}, "Parish book", 0},
        {"source record", {"2 SOUR @S1@"}, "Register of Troy", 0},
        {"note then source", {"2 NOTE Church wedding", "2 SOUR Parish book"}, "Church wedding", 8},
        {"source then note", {"2 SOUR @S1@", "2 NOTE Church wedding"}, "Register of Troy", 8},
        {"empty note then note", {"2 NOTE", "2 NOTE Church wedding"}, "Church wedding", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The DATE line is a detail, so no "Married" text is made for the spouses; the note file
        // then holds the marriage's own note and nothing more, which the count at the end relies
        // on.
        std::vector<std::string> lines = {"0 @S1@ SOUR Register of Troy", "0 @F1@ FAM", "1 HUSB @I1@",
                                          "1 WIFE @I2@", "1 MARR", "2 DATE 1870"};
        lines.insert(lines.end(), c.sub.begin(), c.sub.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), c.refusedAt == 0 ? "" : RefusedEntry(c.refusedAt, lines[(size_t)c.refusedAt - 1]));
        ASSERT_EQ(run.Count(FileRecords), 2);
        EventRecord m = run.Event(1);
        EXPECT_EQ(run.NoteText(Get32(m.Marriage.NoteRef)), c.note);
        // The note number is copied from the imported record after its text was checked, so this
        // comparison is about all the other bytes.
        EXPECT_BYTES(m, Marriage(1, 2, false, Year(1870), 0, Get32(m.Marriage.NoteRef)));
        EXPECT_EQ(run.Count(FileNotes), 2);
    }
}

TEST(ImportFamilies, OtherLinesOfMarriageAreRefused) {
    // "3 TIME" is refused by itself while the DATE above it is used. "2 AGE" has no value and
    // leaves no log entry.
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 TYPE Civil",
                                      "2 DATE 1870", "3 TIME 10:00", "2 AGE", "0 TRLR"};
    ImportRun run;
    run.Import(lines);
    EXPECT_EQ(run.Log(), RefusedEntry(5, "2 TYPE Civil") + RefusedEntry(7, "3 TIME 10:00"));
    EXPECT_BYTES(run.Event(1), Marriage(1, 2, false, Year(1870)));
}

// ---- divorces ----------------------------------------------------------------

TEST(ImportFamilies, Divorces) {
    // Whether the first DIV becomes a record depends on the line right below it: DATE, PLAC, NOTE
    // or SOUR opens a record. With no line below, or with another one such as TYPE first, the
    // whole block goes to the notes, so a DATE after TYPE ends up in "Divorced (x): 1880". "DIV N"
    // says there was no divorce and gives nothing, and a line below it is refused. A second DIV
    // goes to the notes whatever it holds.
    struct Case {
        const char* name;
        std::vector<std::string> div;
        bool stored;
        int32_t date;
        std::vector<int> refused;   // line numbers logged
        const char* history;        // the notes of both partners ("" none)
    } cases[] = {
        {"DIV N", {"1 DIV N"}, false, 0, {}, ""},
        {"DIV n with spaces", {"1 DIV  N "}, false, 0, {}, ""},
        {"DIV N with a date", {"1 DIV N", "2 DATE 1880"}, false, 0, {5}, ""},
        {"DIV Y alone", {"1 DIV Y"}, false, 0, {}, "Divorced\r\n"},
        {"DIV alone", {"1 DIV"}, false, 0, {}, "Divorced\r\n"},
        {"DIV with a date", {"1 DIV", "2 DATE 1880"}, true, Year(1880), {}, ""},
        {"DIV Y with a date", {"1 DIV Y", "2 DATE 2 FEB 1880"}, true, FixtureDate(1880, 2, 2), {}, ""},
        {"DIV with a place", {"1 DIV", "2 PLAC Troy, Adams, Ohio"}, true, 0, {}, ""},
        {"DIV with a note", {"1 DIV", "2 NOTE By the court"}, true, 0, {}, ""},
        {"DIV with a source", {"1 DIV", "2 SOUR Court book"}, true, 0, {}, ""},
        {"DIV with another line first", {"1 DIV", "2 TYPE x", "2 DATE 1880"}, false, 0, {}, "Divorced (x): 1880\r\n"},
        {"second DIV", {"1 DIV", "2 DATE 1880", "1 DIV Y", "2 DATE 1890"}, true, Year(1880), {}, "Divorced: 1890\r\n"},
        {"second DIV without lines", {"1 DIV", "2 DATE 1880", "1 DIV Y"}, true, Year(1880), {}, "Divorced\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"};
        lines.insert(lines.end(), c.div.begin(), c.div.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        run.Import(lines);
        std::string log;
        for (int n : c.refused) log += RefusedEntry(n, lines[(size_t)n - 1]);
        EXPECT_EQ(run.Log(), log);
        EXPECT_EQ(run.Count(FilePersons), 3);
        // Both partners get the same text, since neither has a name to tell them apart. Notes() is
        // used because a short line may be kept as a note text instead of a history.
        for (int32_t partner : {1, 2}) EXPECT_EQ(Notes(run, partner), c.history);
        if (!c.stored) {
            EXPECT_EQ(run.Count(FileRecords), 1);
            EXPECT_EQ(MarriageCount(run.Person(1)), 0);
            // Without a record there is nothing to compare; the marriage count of 0 confirms that
            // the note line alone does not count as a marriage.
            continue;
        }
        ASSERT_EQ(run.Count(FileRecords), 2);
        EventRecord d = run.Event(1);
        // Note number and place bytes are taken from the imported record, as they vary from case
        // to case; the test of divorce place and note checks the texts behind them.
        EventRecord expected = Marriage(1, 2, true, c.date, 0, Get32(d.Marriage.NoteRef));
        std::memcpy(expected.Marriage.State, d.Marriage.State, 11);
        EXPECT_BYTES(d, expected);
        EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
        EXPECT_EQ(MarriageCount(run.Person(1)), 1);
    }
}

// The two dates of a marriage record: the classic file writes the second
// date first under "1 MARR " and "1 DIV Y", the default form the event's
// own date first under "1 MARR " and "1 DIV".  The header tells the
// classic file: this program's SOUR and no GEDC line.
const std::vector<std::string> ClassicHead = {"0 HEAD", "1 SOUR ROD ADUZEZ VORN PLUS", "1 DEST X.GED",
                                              "1 CHAR ASCII"};
// Has the same SOUR line as the classic header; the GEDC line is what sets the two apart.
const std::vector<std::string> DefaultHead = {"0 HEAD", "1 SOUR ROD ADUZEZ VORN PLUS", "1 DEST X.GED",
                                              "1 GEDC", "2 VERS 5.5.1", "2 FORM LINEAGE-LINKED",
                                              "1 CHAR UTF-8"};
// Has no GEDC line either, but another program's SOUR: the missing GEDC alone must not switch to
// the classic order.
const std::vector<std::string> OtherHead = {"0 HEAD", "1 SOUR OTHER", "1 CHAR ASCII"};
// The file then begins with the family itself, so the import has to manage without any header.
const std::vector<std::string> NoHead = {};

TEST(ImportFamilies, TheTwoDatesOfABlockGoIntoTheirFields) {
    // Here date is what MarriageDate must hold and second what SecondDate must hold, whatever the
    // order of the lines. For a swapped block such as "1 DIV" with 1880 and then 1870, the first
    // line goes to SecondDate and the last to MarriageDate. "1 DIV Y" without the classic header
    // is not swapped and gives 1880 and 1870. A lone date is the MarriageDate in either order, so
    // the swap can be made only once a second date is there.
    struct Case {
        const char* name;
        // Refers to one of the header constants above, which outlive the table; a temporary vector
        // bound here would not be a safe replacement in an array of another lifetime.
        const std::vector<std::string>& head;
        std::vector<std::string> block;
        bool divorce;
        int32_t date, second;
    } cases[] = {
        {"MARR: marriage date, then second date", NoHead, {"1 MARR", "2 DATE 1870", "2 DATE 1880"}, false, Year(1870), Year(1880)},
        {"DIV Y: as a marriage", NoHead, {"1 DIV Y", "2 DATE 1880", "2 DATE 1870"}, true, Year(1880), Year(1870)},
        {"DIV: divorce date, then marriage date", NoHead, {"1 DIV", "2 DATE 1880", "2 DATE 1870"}, true, Year(1870), Year(1880)},
        {"DIV: a lone date", NoHead, {"1 DIV", "2 DATE 1880"}, true, Year(1880), 0},
        {"DIV: an empty date first", NoHead, {"1 DIV", "2 DATE", "2 DATE 1880"}, true, Year(1880), 0},
        {"DIV: the dates around a place", NoHead, {"1 DIV", "2 DATE 1880", "2 PLAC Troy, Adams, Ohio", "2 DATE 1870"}, true,
         Year(1870), Year(1880)},
        {"classic DIV Y: second date first", ClassicHead, {"1 DIV Y", "2 DATE 1880", "2 DATE 1870"}, true, Year(1870), Year(1880)},
        {"classic DIV Y: a lone date", ClassicHead, {"1 DIV Y", "2 DATE 1880"}, true, Year(1880), 0},
        {"classic MARR: second date first", ClassicHead, {"1 MARR ", "2 DATE 1880", "2 DATE 1870"}, false, Year(1870), Year(1880)},
        {"default DIV: divorce date first", DefaultHead, {"1 DIV", "2 DATE 1880", "2 DATE 1870"}, true, Year(1870), Year(1880)},
        {"default MARR: marriage date first", DefaultHead, {"1 MARR ", "2 DATE 1870", "2 DATE 1880"}, false, Year(1870), Year(1880)},
        {"default DIV Y: as a marriage", DefaultHead, {"1 DIV Y", "2 DATE 1880", "2 DATE 1870"}, true, Year(1880), Year(1870)},
        {"other DIV Y: as a marriage", OtherHead, {"1 DIV Y", "2 DATE 1880", "2 DATE 1870"}, true, Year(1880), Year(1870)},
        {"other MARR: marriage date first", OtherHead, {"1 MARR", "2 DATE 1870", "2 DATE 1880"}, false, Year(1870), Year(1880)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header is copied, because the lines of the case are appended to it and the constants
        // serve several cases.
        std::vector<std::string> lines = c.head;
        for (const char* l : {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"}) lines.push_back(l);
        lines.insert(lines.end(), c.block.begin(), c.block.end());
        lines.push_back("0 TRLR");
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), "");
        ASSERT_EQ(run.Count(FileRecords), 2);
        EventRecord d = run.Event(1);
        EventRecord expected = Marriage(1, 2, c.divorce, c.date, c.second);
        // One case has a PLAC line between its dates. The place bytes are taken over so that the
        // comparison is about the dates and the Divorced byte.
        std::memcpy(expected.Marriage.State, d.Marriage.State, 11);
        EXPECT_BYTES(d, expected);
    }
}

// NOTE and PLAC fill the same fields as those of a marriage, and they do so without a DATE line.
TEST(ImportFamilies, DivorcePlaceAndNoteAreStored) {
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 DIV", "2 NOTE By the court",
                "2 PLAC Troy, Adams, Ohio", "0 TRLR"});
    EventRecord d = run.Event(1);
    EXPECT_EQ(run.NoteText(Get32(d.Marriage.NoteRef)), "By the court");
    EXPECT_EQ(GetText(d.Marriage.State, 2), "OH");
    EXPECT_EQ(run.CountyText(Get32(d.Marriage.CountyRef)), "Adams");
    EXPECT_EQ(run.NoteText(Get32(d.Marriage.CityRef)), "Troy");
}

// The DIV block stands before the spouses and before MARR, yet the marriage is record 1 and names
// both. The family is thus gathered as a whole and then written, marriage first, rather than
// stored line by line.
TEST(ImportFamilies, MarriageAndDivorceGiveTwoRecords) {
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 DIV", "2 DATE 1880", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 1870",
                "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    ASSERT_EQ(run.Count(FileRecords), 3);
    EXPECT_BYTES(run.Event(1), Marriage(1, 2, false, Year(1870)));
    EXPECT_BYTES(run.Event(2), Marriage(1, 2, true, Year(1880)));
    // Both are marriage records naming the two.
    EXPECT_EQ(MarriageCount(run.Person(1)), 2);
    EXPECT_EQ(MarriageCount(run.Person(2)), 2);
}

// ---- children ----------------------------------------------------------------

TEST(ImportFamilies, OneChildWithoutParentsGetsOrderOne) {
    // A lone child has no sibling to be tied to, so no parent is made up for it: person 1 is the
    // only one and its father stays 0.
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 CHIL @I1@", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.Count(FilePersons), 2);
    PersonRecord child = Blank();
    // Order 1 with sex code 0, giving 4; the assignment replaces the order 63 of a blank person.
    child.SexAndGroup = 1 << 2;
    EXPECT_BYTES(run.Person(1), child);
    EXPECT_EQ(run.Count(FileRecords), 1);
}

// Siblings are tied together through a common parent, so with more than one child and no named
// parent a father is made. He comes after the children and is person 4.
TEST(ImportFamilies, ChildrenWithoutParentsShareABlankFather) {
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 CHIL @I1@", "1 CHIL @I2@", "1 CHIL @I3@", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    ASSERT_EQ(run.Count(FilePersons), 5);
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        PersonRecord child = Blank();
        // The order follows the CHIL lines: 4, 8 and 12 for the three children, with sex code 0.
        child.SexAndGroup = (uint8_t)(i << 2);
        Set32(child.FatherRef, 4);
        EXPECT_BYTES(run.Person(i), child);
    }
    // He gets no spouse link and no marriage count; a blank mother is not made.
    EXPECT_BYTES(run.Person(4), Blank());
}

// One child has its INDI record before the family and the other after it. Order and sex share a
// byte, so both the family and the INDI record must leave the other's bits alone.
TEST(ImportFamilies, ChildrenTakeParentsAndOrderKeepingTheirSex) {
    ImportRun run;
    run.Import({"0 @I3@ INDI", "1 SEX F", "0 @F1@ FAM", "1 CHIL @I4@", "1 CHIL @I3@", "1 HUSB @I1@",
                "1 WIFE @I2@", "0 @I4@ INDI", "1 NAME Ann /Smith/", "1 SEX F", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    // I3 is person 1, I4 person 2, I1 person 3, I2 person 4.
    PersonRecord first = run.Person(2), second = run.Person(1);
    // Sex code 3 stands for F. I4 is named first by the family and gets order 1, byte 7; I3 gets
    // order 2, byte 11, though it has the lower person number.
    EXPECT_EQ(first.SexAndGroup, (1 << 2) | 3);
    EXPECT_EQ(second.SexAndGroup, (2 << 2) | 3);
    EXPECT_EQ(Get32(first.FatherRef), 3);
    EXPECT_EQ(Get32(first.MotherRef), 4);
    EXPECT_EQ(Get32(second.FatherRef), 3);
    EXPECT_EQ(Get32(second.MotherRef), 4);
    EXPECT_EQ(run.Name(2), FixtureName("Smith", "Ann"));
    EXPECT_EQ(Get32(run.Person(3).SpouseRef), 4);
}

TEST(ImportFamilies, ChildOfASecondFamilyGetsAnExtraParentsRecord) {
    // A person record has room for one pair of parents. F1 fills it and keeps it; F2 adds a record
    // with its own parents, persons 4 and 5, and order 2, as I3 is its second CHIL line. The order
    // in the person record stays 1.
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "0 @F2@ FAM", "1 HUSB @I4@",
                "1 WIFE @I5@", "1 CHIL @I6@", "1 CHIL @I3@", "2 SLGC", "3 DATE 1 JAN 1900", "3 TEMP SLAKE",
                "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    PersonRecord child = Blank();
    child.SexAndGroup = 1 << 2;
    Set32(child.FatherRef, 1);
    Set32(child.MotherRef, 2);
    Set16(child.PersonFlags, 0x10);   // named as child by a parent link
    EXPECT_BYTES(run.Person(3), child);
    // The parent link is the one event record: the sealing lines under the second CHIL give no LDS
    // record and no log entry.
    ASSERT_EQ(run.Count(FileRecords), 2);
    EXPECT_BYTES(run.Event(1), ParentLink(4, 5, 3, 2));
    PersonRecord sibling = run.Person(6);
    EXPECT_EQ(sibling.SexAndGroup, 1 << 2);
    // The sibling had no parents before, so F2 goes into the person record itself and no parent
    // link flag is set.
    EXPECT_EQ(Get32(sibling.FatherRef), 4);
    EXPECT_EQ(Get16(sibling.PersonFlags), 0);
}

// SLGC and SLGP are taken alike, and a temple without a date is enough for a record. The sealing
// belongs to the child above it, so each child gets its own record and the parents none.
TEST(ImportFamilies, ChildSealingGoesIntoSlotOne) {
    ImportRun run;
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@",
                                      "2 SLGC",
                                      "3 DATE 1 JAN 1900",
                                      "3 TEMP SLAKE",
                                      "3 PLAC Troy",
                                      "4 NOTE deep",
                                      "2 BIRT 1850",
                                      "3 DATE 1850",
                                      "1 CHIL @I4@",
                                      "2 SLGP",
                                      "3 TEMP LA",
                                      "0 TRLR"};
    run.Import(lines);
    // A refused line does not take those below it out of the log: NOTE under PLAC and DATE under
    // BIRT have entries of their own. The DATE under BIRT must not be taken for the sealing date,
    // which stays 1 JAN 1900.
    EXPECT_EQ(run.Log(), RefusedEntry(8, "3 PLAC Troy") + RefusedEntry(9, "4 NOTE deep") +
                             RefusedEntry(10, "2 BIRT 1850") + RefusedEntry(11, "3 DATE 1850"));
    ASSERT_EQ(run.Count(FileRecords), 3);
    EXPECT_EQ(Get32(run.Person(3).OrdinanceRef), 1);
    EXPECT_BYTES(run.Event(1), Lds(1, FixtureDate(1900, 1, 1), "SLA"));
    EXPECT_EQ(Get32(run.Person(4).OrdinanceRef), 2);
    EXPECT_BYTES(run.Event(2), Lds(1, 0, "LA"));
    EXPECT_EQ(Get32(run.Person(1).OrdinanceRef), 0);
    EXPECT_EQ(Get32(run.Person(2).OrdinanceRef), 0);
}

// A sealing date of a child whose INDI record came first joins the LDS
// record that the INDI record made.
TEST(ImportFamilies, ChildSealingJoinsTheChildsLdsRecord) {
    ImportRun run;
    run.Import({"0 @I3@ INDI", "1 BAPL", "2 DATE 1890", "2 TEMP LOGAN", "0 @F1@ FAM", "1 HUSB @I1@",
                "1 CHIL @I3@", "2 SLGC", "3 DATE 1 JAN 1900", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    ASSERT_EQ(run.Count(FileRecords), 2);
    // BAPL has filled slot 2. The family adds slot 1 to the same record with a date and no temple,
    // so the count of 2 holds and the person's reference stays 1.
    EventRecord lds = Lds(2, Year(1890), "LOG");
    SetSlot(lds, 1, FixtureDate(1900, 1, 1), "");
    EXPECT_BYTES(run.Event(1), lds);
    EXPECT_EQ(Get32(run.Person(1).OrdinanceRef), 1);
}

// The order has six bits, so 63 is the highest; a 64th would run out of the byte, as 64 << 2 is
// 256. Further CHIL lines are refused before their pointer is looked up.
TEST(ImportFamilies, SixtyFourthChildIsRefusedWithItsLine) {
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @H@"};
    for (int i = 1; i <= 65; i++) lines.push_back("1 CHIL @I" + std::to_string(i) + "@");
    lines.push_back("0 TRLR");
    ImportRun run;
    run.Import(lines);
    EXPECT_EQ(run.Log(), RefusedEntry(66, "1 CHIL @I64@") + RefusedEntry(67, "1 CHIL @I65@"));
    // The husband and 63 children; no person for the refused pointers.
    ASSERT_EQ(run.Count(FilePersons), 65);
    for (int i = 1; i <= 63; i++) {
        PersonRecord child = run.Person(i + 1);
        // The husband is person 1, so child i is person i + 1. ASSERT ends the test at the first
        // wrong child instead of reporting each one after it.
        ASSERT_EQ(child.SexAndGroup, (uint8_t)(i << 2)) << i;
        ASSERT_EQ(Get32(child.FatherRef), 1) << i;
    }
}

// Far more lines than a family can keep: those beyond the 63rd child are logged one by one, and
// the MARR block after them must still be stored.
TEST(ImportFamilies, TenThousandChildLines) {
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @H@", "1 WIFE @W@"};
    for (int i = 1; i <= 10000; i++) lines.push_back("1 CHIL @C" + std::to_string(i) + "@");
    lines.push_back("1 MARR");
    lines.push_back("2 DATE 1870");
    lines.push_back("0 TRLR");
    ImportRun run;
    run.Import(lines);
    std::string log;
    for (int i = 64; i <= 10000; i++) log += RefusedEntry(i + 3, "1 CHIL @C" + std::to_string(i) + "@");
    EXPECT_EQ(run.Log(), log);
    ASSERT_EQ(run.Count(FilePersons), 66);
    // Persons 1 and 2 are the parents and 3 to 65 the children, so person 65 is the 63rd child,
    // the last one taken.
    EXPECT_EQ(run.Person(65).SexAndGroup, 63 << 2);
    EXPECT_EQ(Get32(run.Person(65).MotherRef), 2);
    ASSERT_EQ(run.Count(FileRecords), 2);
    EXPECT_BYTES(run.Event(1), Marriage(1, 2, false, Year(1870)));
}

// ---- sealing to spouse -------------------------------------------------------

TEST(ImportFamilies, SpouseSealingGoesIntoSlotFourOfBoth) {
    // The sealing is one block in the file but is stored twice, a record for each spouse, because
    // an LDS record belongs to one person.
    ImportRun run;
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 SLGS",
                                      "2 DATE 1 JAN 1900", "2 TEMP SLAKE", "2 PLAC Troy", "3 SOUR x",
                                      "0 TRLR"};
    run.Import(lines);
    EXPECT_EQ(run.Log(), RefusedEntry(7, "2 PLAC Troy") + RefusedEntry(8, "3 SOUR x"));
    ASSERT_EQ(run.Count(FileRecords), 3);
    EXPECT_EQ(Get32(run.Person(1).OrdinanceRef), 1);
    EXPECT_EQ(Get32(run.Person(2).OrdinanceRef), 2);
    EXPECT_BYTES(run.Event(1), Lds(4, FixtureDate(1900, 1, 1), "SLA"));
    EXPECT_BYTES(run.Event(2), Lds(4, FixtureDate(1900, 1, 1), "SLA"));
}

TEST(ImportFamilies, SpouseSealingJoinsExistingLdsRecords) {
    // The husband has his record before the family, the wife gets hers from the family and her
    // INDI record comes later. Both ways must end in one record per person. The temple alone,
    // without a date, is enough to fill slot 4.
    ImportRun run;
    run.Import({"0 @I1@ INDI", "1 ENDL", "2 DATE 1895", "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 SLGS",
                "2 TEMP LOGAN", "0 @I2@ INDI", "1 BAPL", "2 DATE 1880", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    ASSERT_EQ(run.Count(FileRecords), 3);
    // ENDL put 1895 into slot 3 without a temple; the family adds slot 4 with a temple and no
    // date. Neither may clear the other.
    EventRecord husband = Lds(3, Year(1895), "");
    SetSlot(husband, 4, 0, "LOG");
    EXPECT_BYTES(run.Event(1), husband);
    // The wife's record was made by the family; her INDI record adds to it.
    EventRecord wife = Lds(4, 0, "LOG");
    SetSlot(wife, 2, Year(1880), "");
    EXPECT_BYTES(run.Event(2), wife);
    EXPECT_EQ(Get32(run.Person(1).OrdinanceRef), 1);
    EXPECT_EQ(Get32(run.Person(2).OrdinanceRef), 2);
}

// An empty DATE is no content, so no record is made and the spouse's reference stays 0, without a
// log entry.
TEST(ImportFamilies, SpouseSealingWithoutDateOrTempleStoresNothing) {
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 SLGS", "2 DATE", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.Count(FileRecords), 1);
    EXPECT_EQ(Get32(run.Person(1).OrdinanceRef), 0);
}

// ---- other lines of a family -------------------------------------------------

TEST(ImportFamilies, FamilyNoteGoesToTheHistoryOfBothSpouses) {
    // The WIFE line comes after the note, yet the husband's line names her: the text can be made
    // only when the whole family has been read. CONC joins its text directly, and the second space
    // after the tag belongs to the text, which gives "years and more".
    std::vector<std::string> lines = {"0 @I1@ INDI", "1 NAME John /Smith/", "0 @I2@ INDI", "1 NAME Mary /Jones/",
                                      "0 @F1@ FAM", "1 HUSB @I1@", "1 NOTE They lived in Troy",
                                      "2 CONT for ten years", "2 CONC  and more", "2 DATE 1870", "1 WIFE @I2@", "0 TRLR"};
    ImportRun run;
    run.Import(lines);
    EXPECT_EQ(run.Log(), RefusedEntry(10, lines[9]));
    EXPECT_EQ(run.History(1), "Note on the family with Mary Jones: They lived in Troy\r\nfor ten years and more\r\n");
    EXPECT_EQ(run.History(2), "Note on the family with John Smith: They lived in Troy\r\nfor ten years and more\r\n");
    // The texts go to the histories, so no entry is made in the note file.
    EXPECT_EQ(run.Count(FileNotes), 1);
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
}

// Every fact of a family without a field, in file order, on the history of
// both spouses, each naming the other.
TEST(ImportFamilies, FactsWithoutAFieldGoToTheHistoryOfBothSpouses) {
    // The first MARR has no details and gives both a record and the line "Married to"; the second
    // one goes to the history with its date. The first DIV has a date and is kept in the record
    // alone, so only that of 1921 appears below. The bare Y after MARL and DIV is not repeated in
    // the text.
    std::vector<std::string> lines = {
        "0 @I1@ INDI", "1 NAME John /Smith/", "0 @I2@ INDI", "1 NAME Anne /Smith/", "0 @F1@ FAM", "1 HUSB @I1@",
        "1 WIFE @I2@", "1 ENGA", "2 DATE 1898", "2 PLAC Boston", "1 MARB", "2 DATE 1899", "1 MARL Y", "1 MARC",
        "2 NOTE Signed", "1 MARS", "1 MARR", "1 MARR", "2 DATE 1900", "1 EVEN Party", "2 TYPE Reunion",
        "1 CENS", "2 DATE 1910", "2 PLAC Troy", "1 DIV", "2 DATE 1920", "1 DIV Y", "2 DATE 1921", "1 DIVF",
        "2 DATE 1919", "1 ANUL", "1 NOTE Lived apart", "2 CONT after the war", "0 TRLR"};
    ImportRun run;
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    // The two histories differ in the other spouse's name alone, so one text builder serves both
    // and shows that the order of lines is the same.
    auto history = [](const std::string& other) {
        return "Engaged to " + other + ": 1898, Boston\r\n"
               "Marriage banns with " + other + ": 1899\r\n"
               "Marriage licence with " + other + "\r\n"
               "Marriage contract with " + other + "\r\n"
               "Signed\r\n"
               "Marriage settlement with " + other + "\r\n"
               "Married to " + other + "\r\n"
               "Married to " + other + ": 1900\r\n"
               "Event (Reunion) with " + other + ": Party\r\n"
               "Census with " + other + ": 1910, Troy\r\n"
               "Divorced from " + other + ": 1921\r\n"
               "Divorce filed from " + other + ": 1919\r\n"
               "Marriage annulled with " + other + "\r\n"
               "Note on the family with " + other + ": Lived apart\r\n"
               "after the war\r\n";
    };
    // Person 1 is John, so his lines carry Anne's name, and hers carry his.
    EXPECT_EQ(run.History(1), history("Anne Smith"));
    EXPECT_EQ(run.History(2), history("John Smith"));
    EXPECT_TRUE(HasHistoryBit(run, 1));
    EXPECT_TRUE(HasHistoryBit(run, 2));
    // The marriage without details and the divorce with a date are records.
    ASSERT_EQ(run.Count(FileRecords), 3);
    EXPECT_BYTES(run.Event(1), Marriage(1, 2, false));
    EXPECT_BYTES(run.Event(2), Marriage(1, 2, true, Year(1920)));
}

// A family with one spouse names nobody; a single short line is still a
// file, not the note text.
TEST(ImportFamilies, FactsOfAFamilyWithOneSpouseNameNobody) {
    // With no wife in the family the line reads "Engaged" without "to" and a name. The child is
    // person 2 and must get nothing: the lines go to spouses only.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "0 @F1@ FAM", "1 HUSB @I1@", "1 ENGA",
                          "2 DATE 1898", "2 PLAC Boston", "1 CHIL @I2@", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(Notes(run, 1), "Engaged: 1898, Boston\r\n");
    EXPECT_EQ(Notes(run, 2), "");
}

// A family without spouses has no history for its lines: they are logged
// as not stored under the record's first line, never dropped.
TEST(ImportFamilies, FactsOfAFamilyWithoutSpousesAreLogged) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 HEAD", "0 @F1@ FAM", "1 ENGA", "2 DATE 1898", "1 NOTE Kept apart", "1 CHIL @I2@",
                          "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(2, "Engaged: 1898") + RefusedEntry(2, "Note on the family: Kept apart"));
    // Person 1 is the child here, the only person of the family.
    EXPECT_FALSE(run.HasHistory(1));
}

// A spouse with a history of its own gets the family's lines after its
// own lines.  A spouse whose one short note became its note text gets a
// history of that text and the family's lines, as its record would have
// given with them: the export writes the note text and the history apart,
// and the import of that file would join them.
TEST(ImportFamilies, FactsFollowTheSpousesOwnHistory) {
    // The second family has no WIFE line, so its "Marriage licence" names nobody, although John
    // has a spouse link to Anne from the first family. The name comes from the family being read,
    // not from the link.
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME John /Smith/", "1 NOTE Farmer", "2 CONT in Ohio", "0 @I2@ INDI",
                          "1 NAME Anne /Brown/", "1 NOTE Short", "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@",
                          "1 ENGA", "2 DATE 1898", "0 @F2@ FAM", "1 HUSB @I1@", "1 MARL", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.History(1), "Farmer\r\nin Ohio\r\nEngaged to Anne Brown: 1898\r\nMarriage licence\r\n");
    EXPECT_EQ(run.History(2), "Short\r\nEngaged to John Smith: 1898\r\n");
    // The short text has moved to the head of the history; leaving the reference as well would
    // keep the same note twice.
    EXPECT_EQ(Get32(run.Person(2).NoteRef), 0);
    EXPECT_TRUE(HasHistoryBit(run, 2));
}

// A history line is cut into lines of the history file of at most 255
// characters; a source under a family fact has no person's sources to go
// to and is logged.
TEST(ImportFamilies, LongFamilyLinesGoOnOverTheNextLines) {
    // The title "Note on the family: " has 20 characters, so the line has 320 and is cut into 255
    // and 65. The title counts towards the limit. EVEN without value, type or date still gives the
    // line "Event".
    std::string note(300, 'x');
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 NOTE " + note, "1 EVEN", "2 SOUR Register", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(5, "2 SOUR Register"));
    std::string line = "Note on the family: " + note;
    EXPECT_EQ(run.History(1), line.substr(0, 255) + "\r\n" + line.substr(255) + "\r\nEvent\r\n");
}

TEST(ImportFamilies, ChangeNumberAndReferenceLinesAreDroppedSilently) {
    // The lines below these are dropped with them. The date "Spring 1990" would otherwise be
    // stored as a text record and logged, and the NOTE under NUMB would go somewhere; the counts
    // of 1 show that neither left anything.
    ImportRun run;
    run.Import({"0 @F1@ FAM", "1 CHAN", "2 DATE Spring 1990", "3 TIME 10:00", "1 NUMB 12", "2 NOTE x",
                "1 REFN abc", "2 TYPE user", "1 HUSB @I1@", "1 WIFE @I2@", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.Count(FileRecords), 1);
    EXPECT_EQ(run.Count(FileNotes), 1);
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
}

TEST(ImportFamilies, OtherLinesOfAFamilyAreRefused) {
    std::vector<std::string> lines = {"0 @F1@ FAM", "2 DATE 1870", "1 HUSB @I1@", "2 NOTE first wife",
                                      "2 AGE", "1 EVEN Party", "2 DATE 1871", "1 _UID 1234", "1 WIFE @I2@",
                                      "1 RIN 7", "1 _UPD 1 JAN 2000", "1 REFN 12", "1 CHAN", "2 DATE 1 JAN 2000",
                                      "0 TRLR"};
    ImportRun run;
    run.Import(lines);
    // Bookkeeping of other programs stays in the log; CHAN and REFN are
    // dropped silently.
    EXPECT_EQ(run.Log(), RefusedEntry(2, lines[1]) + RefusedEntry(4, lines[3]) + RefusedEntry(8, lines[7]) +
                             RefusedEntry(10, lines[9]) + RefusedEntry(11, lines[10]));
    // A fact with a value puts its date in brackets after it, whereas one without a value has the
    // date right after the colon. The wife is known but has no name, so the line names nobody.
    EXPECT_EQ(Notes(run, 1), "Event: Party (1871)\r\n");
    EXPECT_EQ(run.Count(FileRecords), 1);
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
}

// Source records and persons have ids of their own: a pointer naming a
// source record's id names the person of that id.
TEST(ImportFamilies, PointerWithASourceIdNamesThePersonOfThatId) {
    // HUSB @S1@ makes person 1, which the later INDI record of that id fills in. Inside that
    // record the SOUR pointer @S1@ still finds the source, so one id is looked up in two separate
    // lists.
    ImportRun run;
    run.Import({"0 @S1@ SOUR Parish book", "0 @F1@ FAM", "1 HUSB @S1@", "1 WIFE @I2@", "1 CHIL @S2@",
                "0 @S1@ INDI", "1 NAME Adam /Brown/", "1 SOUR @S1@", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    ASSERT_EQ(run.Count(FilePersons), 4);
    EXPECT_EQ(run.Name(1), FixtureName("Brown", "Adam"));
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
    EXPECT_EQ(Get32(run.Person(3).FatherRef), 1);
    EXPECT_EQ(Get32(run.Person(3).MotherRef), 2);
    // The person's sources are records of the same file as the deaths, so the record is read with
    // Death() and looked at through its Source part.
    DeathRecord source = run.Death(Get32(run.Person(1).FirstSourceRef));
    EXPECT_EQ(GetText(source.Source.SourceText, 60), "Parish book");
}

// The persons of a family exist before their INDI records come, which fill
// them in without losing the links.
TEST(ImportFamilies, LinksSurviveLaterIndividualRecords) {
    ImportRun run;
    // Four persons are numbered by the family in the order husband, wife, children; the INDI
    // records come in another order and must not number them anew.
    run.Import({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "1 CHIL @I4@", "0 @I4@ INDI",
                "1 NAME Ann /Smith/", "1 SEX F", "0 @I1@ INDI", "1 NAME John /Smith/", "1 SEX M", "0 TRLR"});
    EXPECT_EQ(run.Log(), "");
    PersonRecord ann = run.Person(4);
    // The family set order 2, the later SEX line the code 3 for F: 8 + 3 is 11.
    EXPECT_EQ(ann.SexAndGroup, (2 << 2) | 3);
    EXPECT_EQ(Get32(ann.FatherRef), 1);
    EXPECT_EQ(Get32(ann.MotherRef), 2);
    PersonRecord john = run.Person(1);
    EXPECT_EQ(john.SexAndGroup, 0xFD);   // order 63: nobody's child
    EXPECT_EQ(Get32(john.SpouseRef), 2);
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
}

// ---- marriage counts ---------------------------------------------------------

TEST(ImportFamilies, MarriageCountsStopAtFifteen) {
    // The values lie on both sides of the limit. The count has four bits, so a 16th marriage added
    // to it would carry into the bits above; it has to stay at 15 while the records go on being
    // written.
    for (int families : {1, 2, 15, 16, 17}) {
        SCOPED_TRACE(families);
        std::vector<std::string> lines;
        for (int i = 1; i <= families; i++) {
            lines.push_back("0 @F" + std::to_string(i) + "@ FAM");
            lines.push_back("1 HUSB @H@");
            lines.push_back("1 WIFE @W" + std::to_string(i) + "@");
            lines.push_back("1 MARR");
        }
        lines.push_back("0 TRLR");
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), "");
        // Each family gives one marriage record, also the 16th and the 17th, which the count no
        // longer shows.
        EXPECT_EQ(run.Count(FileRecords), families + 1);
        PersonRecord husband = run.Person(1);
        // Each marriage without details is also a line of the notes: the
        // note text of a wife, the history (bit 3) of the husband once he
        // has more than one.
        EXPECT_EQ(Get16(husband.PersonFlags), (families < 15 ? families : 15) << 8 | (families > 1 ? 8 : 0));
        // The first wife is person 2, and the later families leave the link to her alone.
        EXPECT_EQ(Get32(husband.SpouseRef), 2);
        for (int i = 1; i <= families; i++) {
            // Wife i is person i + 1. The whole flag word is compared: a count of 1 and no history
            // bit, since her single line fits the note text.
            ASSERT_EQ(Get16(run.Person(i + 1).PersonFlags), 0x100) << i;
            ASSERT_EQ(Notes(run, i + 1), "Married\r\n") << i;
        }
    }
}

// A pointer line the reader refuses leaves its member missing.
TEST(ImportFamilies, MalformedPointersLeaveTheirMemberMissing) {
    // Refused are a second space before the pointer, text after it and an overlong id; the CHIL
    // line without a value passes without an entry.
    std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB  @I1@", "1 WIFE @I2@ and more", "1 CHIL",
                                      "1 CHIL @I123456789@", "1 MARR", "0 TRLR"};
    ImportRun run;
    run.Import(lines);
    EXPECT_EQ(run.Log(), RefusedEntry(2, lines[1]) + RefusedEntry(3, lines[2]) + RefusedEntry(5, lines[4]));
    // None of the ids made a person. MARR then makes its two partners blank, so there are persons
    // 1 and 2 and nobody else.
    ASSERT_EQ(run.Count(FilePersons), 3);
    EXPECT_BYTES(run.Event(1), Marriage(1, 2, false));
}

// The end of the file ends the family as a trailer would; it is stored.
TEST(ImportFamilies, FamilyAtTheEndOfAFileWithoutTrailer) {
    // The table holds pointers to these records, so they need names and must live as long as the
    // loop does.
    const EventRecord married = Marriage(1, 2, false, Year(1870));
    const EventRecord divorced = Marriage(1, 2, true, Year(1870));
    const EventRecord sealed = Lds(1, Year(1870), "");
    const EventRecord spouses = Lds(4, Year(1870), "");
    struct Case {
        const char* name;
        std::vector<std::string> last;
        const EventRecord* first;   // RECORDS.DTA record 1
    } cases[] = {
        {"marriage date", {"1 MARR", "2 DATE 1870"}, &married},
        {"divorce date", {"1 DIV", "2 DATE 1870"}, &divorced},
        {"child sealing", {"1 CHIL @I3@", "2 SLGC", "3 DATE 1870"}, &sealed},
        {"spouse sealing", {"1 SLGS", "2 DATE 1870"}, &spouses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"};
        // No trailer is added here, so the last line of each block is the last line of the file.
        // Each case ends in a different kind of block that may still be open then.
        lines.insert(lines.end(), c.last.begin(), c.last.end());
        ImportRun run;
        run.Import(lines);
        EXPECT_EQ(run.Log(), "");
        // The spouse sealing writes two records and the other cases one, so the count is only
        // given a lower bound; record 1 is the one compared.
        ASSERT_GE(run.Count(FileRecords), 2);
        EXPECT_BYTES(run.Event(1), *c.first);
        EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
    }
}

// The status screen counts the families at column 43 of row 3, right-aligned
// in five positions; a place question after them sees the count.
std::string CountSeen;
// CaptureCount writes this and the text above during the import, and the test reads them once the
// import is done.
uint8_t CountAttr = 0;
// Reads the screen at the moment the question is asked, since the screen may have changed by the
// end of the import. A later question would overwrite what was seen.
bool CaptureCount(PlaceForm&) {
    CountSeen = ScreenAt(43, 3, 5);
    CountAttr = CellAttr(43, 3);
    return true;
}

TEST(ImportFamilies, StatusScreenCountsTheFamilies) {
    std::vector<std::string> lines;
    // Each family has a single child and no spouse, so no question can come from the families; the
    // one PLAC line stands behind all twelve.
    for (int i = 1; i <= 12; i++) {
        lines.push_back("0 @F" + std::to_string(i) + "@ FAM");
        lines.push_back("1 CHIL @I" + std::to_string(i) + "@");
    }
    lines.push_back("0 @I1@ INDI");
    lines.push_back("1 BIRT");
    lines.push_back("2 PLAC Troy, Adams, Ohio");
    lines.push_back("0 TRLR");
    // Takes the place question from the capturing function and keeps the progress function of the
    // screen port, which the count on the screen depends on.
    const JobPort capture = PortWith(CaptureCount, nullptr, ScreenPort.Progress);
    ImportRun run;
    // The run keeps a pointer, so the port has to outlive the import; it is declared before the
    // run for that reason.
    run.Answers = &capture;
    ExportScreenStart();
    run.Import(lines);
    EXPECT_EQ(run.Log(), "");
    // Five positions with 12 at the right end: three spaces and two digits.
    EXPECT_EQ(CountSeen, "   12");
    EXPECT_EQ(CountAttr, PromptColor);
}

}  // namespace

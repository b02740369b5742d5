// Place texts, burials, source chains and HISTORY notes of the export's
// INDI records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dataset_fixture.h"
#include "tests/support/export_run.h"

namespace {

// Each test builds a small data set, closes it, opens it again through WithDataSet and compares
// what the export's loaders and writers give with exact texts. Tables of cases drive the checks of
// places, burials, source chains and HISTORY notes, with a few single tests beside them. Expected
// values refer to records by number, so the order in which a test adds its records matters.
// Results come back as captured GEDCOM lines or in the shared Export object, which outlives a
// single case; settings changed there are put back. Nul is built from a count and a character
// because the literal "\0" taken as a C string would be empty.
const std::string Nul(1, '\0');

// ---------------------------------------------------------------------------
// Place text.

struct PlaceCase {
    // Becomes part of the test's name, so it has to be unique in its table and made of letters,
    // digits and underscores.
    const char* Name;
    int32_t City;       // PNOTES.DTA: 1 Springfield, 2 'see @ref', 3 deleted
    int32_t County;     // COUNTY.DTA: 1 Sangamon, 2 deleted
    const char* State;
    bool Suffix;
    const char* Place;
    // The state text left in Export.EventDetails. It differs from State for "X", which marks a
    // foreign place and leaves this text empty.
    const char* StateText;
};

// gtest finds this overload by the argument's type and prints the case's name with a failure
// instead of the bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.Name; }

class ExportPlaceCases : public testing::TestWithParam<PlaceCase> {};

// Checks both results of BuildPlaceText: the joined text it returns and the separate city, county
// and state texts it leaves in Export.EventDetails.
TEST_P(ExportPlaceCases, BuildPlaceText) {
    const PlaceCase& c = GetParam();
    FixtureDataSet ds;
    ds.AddNote("Springfield");
    ds.AddNote("see @ref");
    ds.AddNote("Gone city");
    ds.AddCounty("Sangamon");
    ds.AddCounty("Gone county");
    // The deleted records are added like the others and then deleted, so that note 3 and county 2
    // are numbers in range whose records must count as absent.
    ds.Delete(FileNotes, 3);
    ds.Delete(FileCounties, 2);
    ds.BuildIndexes = false;
    ds.Close();
    WithDataSet(ds.Path, [&] {
        Export.AddCountySuffix = c.Suffix;
        // Starts from empty texts, so that a text left by an earlier case cannot make the checks
        // below pass.
        Export.EventDetails = EventDetailTexts();
        EXPECT_EQ(BuildPlaceText(c.City, c.County, c.State), c.Place);
        EXPECT_EQ(Export.EventDetails.StateText, c.StateText);
        // The expected city follows from the record number: 3 is deleted, 0 is no reference and 99
        // is out of range, so these give an empty text. The at sign of note 2 stays as it is.
        std::string city = c.City == 1 ? "Springfield" : c.City == 2 ? "see @ref" : "";
        EXPECT_EQ(Export.EventDetails.CityText, city);
        EXPECT_EQ(Export.EventDetails.CountyText, c.County == 1 ? "Sangamon" : "");
        // A failed EXPECT does not leave the lambda, so this line is reached after a mismatch too
        // and the suffix setting does not leak into later tests.
        Export.AddCountySuffix = false;
    });
}

// City, county and state are joined by commas, and a missing part keeps its comma: state OH alone
// gives ",,OH", and an empty state after a county leaves a comma at the end. State "X" drops the
// state together with its comma. With nothing to write the text is empty, without commas. The
// suffix is " Par." for exactly "LA" and " Co." for other states, "la" and the empty state
// included; it is added just where there is a county and the state is not "X".
const PlaceCase PlaceCases[] = {
    {"StateNoSuffix", 1, 1, "IL", false, "Springfield,Sangamon,IL", "IL"},
    {"StateWithSuffix", 1, 1, "IL", true, "Springfield,Sangamon Co.,IL", "IL"},
    {"LouisianaParish", 1, 1, "LA", true, "Springfield,Sangamon Par.,LA", "LA"},
    {"LouisianaWithoutSuffix", 1, 1, "LA", false, "Springfield,Sangamon,LA", "LA"},
    {"LouisianaComparedExactly", 1, 1, "la", true, "Springfield,Sangamon Co.,la", "la"},
    {"ForeignWithSuffix", 1, 1, "X", true, "Springfield,Sangamon", ""},
    {"ForeignWithoutSuffix", 1, 1, "X", false, "Springfield,Sangamon", ""},
    {"EmptyStateEndsInComma", 1, 1, "", false, "Springfield,Sangamon,", ""},
    {"EmptyStateWithSuffix", 1, 1, "", true, "Springfield,Sangamon Co.,", ""},
    {"NoCity", 0, 1, "IL", false, ",Sangamon,IL", "IL"},
    {"NoCountyNoSuffix", 1, 0, "IL", true, "Springfield,,IL", "IL"},
    {"NothingAtAll", 0, 0, "", false, "", ""},
    {"NothingForeign", 0, 0, "X", true, "", ""},
    {"StateOnly", 0, 0, "TX", false, ",,TX", "TX"},
    {"DeletedCountyIsNoCounty", 1, 2, "IL", true, "Springfield,,IL", "IL"},
    {"DeletedCityIsNoCity", 3, 1, "IL", false, ",Sangamon,IL", "IL"},
    {"CityTextKeepsItsAtSign", 2, 1, "IL", false, "see @ref,Sangamon,IL", "IL"},
    {"InvalidReferences", 99, -4, "OH", false, ",,OH", "OH"},
};

// The table has to be defined above this line: both are set up during static initialization, in
// the order they stand in the file, and ValuesIn copies the cases at that time.
INSTANTIATE_TEST_SUITE_P(Places, ExportPlaceCases, testing::ValuesIn(PlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.Name); });

// The result of LoadEventDetails tells whether any text came out non-empty, not whether an
// argument was given: state "X" is an argument, yet alone it yields no text and so false.
TEST(ExportEventDetails, SomethingToWriteOnlyWhenATextIsNotEmpty) {
    FixtureDataSet ds;
    RecordNumber ireland = ds.AddCounty("Ireland");
    RecordNumber note = ds.AddNote("a note");
    ds.BuildIndexes = false;
    ds.Close();
    WithDataSet(ds.Path, [&] {
        EXPECT_FALSE(LoadEventDetails(0, 0, "", 0, 0, 0));
        EXPECT_FALSE(LoadEventDetails(0, 0, "X", 0, 0, 0));
        // The same "X" with a county is enough. The place becomes ",Ireland": an empty city, its
        // comma, the county, and no state part.
        EXPECT_TRUE(LoadEventDetails(0, 0, "X", ireland, 0, 0));
        EXPECT_EQ(Export.EventDetails.PlaceText, ",Ireland");
        // The note alone makes the result true, and the place text of the load before must be
        // gone.
        EXPECT_TRUE(LoadEventDetails(0, 0, "", 0, 0, note));
        EXPECT_EQ(Export.EventDetails.NoteText, "a note");
        EXPECT_EQ(Export.EventDetails.PlaceText, "");
        // A second date without a first one counts as well, and must not slip into the text of the
        // first.
        EXPECT_TRUE(LoadEventDetails(0, FixtureDate(1900), "", 0, 0, 0));
        EXPECT_EQ(Export.EventDetails.Date1Text, "");
        EXPECT_EQ(Export.EventDetails.Date2Text, "1900");
        // Each load replaces every text.
        EXPECT_FALSE(LoadEventDetails(0, 0, "", 0, 0, 0));
        EXPECT_EQ(Export.EventDetails.Date2Text, "");
        EXPECT_EQ(Export.EventDetails.NoteText, "");
    });
}

// ---------------------------------------------------------------------------
// Burial.

struct BurialCase {
    const char* Name;
    // Builds the records and returns the burial reference to write.
    std::function<RecordNumber(FixtureDataSet&, RecordNumber person)> Build;
    // Goes into Export.AddCountySuffix while the burial is written, and so affects the place of
    // the cemetery.
    bool Suffix;
    // The exact lines in order; an empty list means that not even the BURI line may appear.
    std::vector<std::string> Lines;
};

void PrintTo(const BurialCase& c, std::ostream* os) { *os << c.Name; }

// The classic and the default form have a fixture class each, because gtest runs every TEST_P of a
// class with every table instantiated for it. With one shared class each table would also be
// checked against the other form.
class ExportBurialCases : public testing::TestWithParam<BurialCase> {};

// The lines WriteBurial gives for the case's burial in the classic file or
// the default form.
std::string BurialLines(const BurialCase& c, bool classic) {
    FixtureDataSet ds;
    RecordNumber person = ds.AddPerson("Smith", "John");
    // Has to run before Close, since it adds the records. The reference it returns is a plain
    // record number and is used after the set has been opened again.
    RecordNumber burial = c.Build(ds, person);
    ds.BuildIndexes = false;
    ds.Close();
    std::string lines;
    WithDataSet(ds.Path, [&] {
        // A named object, so that it lives until the end of the lambda and the chosen form is in
        // force while WriteBurial runs.
        ExportForm form(classic);
        Export.AddCountySuffix = c.Suffix;
        lines = CaptureGedcom([&] { WriteBurial(burial); });
        Export.AddCountySuffix = false;
    });
    return lines;
}

TEST_P(ExportBurialCases, WriteBurial) {
    const BurialCase& c = GetParam();
    EXPECT_EQ(BurialLines(c, true), GedLines(c.Lines));
}

// The classic file: the lines written for each kind of burial.
const BurialCase BurialCases[] = {
    {"BracketedCemeteryNameWithPlace",
     [](FixtureDataSet& ds, RecordNumber p) {
         // A name whose last character is the closing bracket \xAF loses its brackets and gets no
         // " Cem". MakePlace takes state, county, city, the reverse of the written order. The
         // literal is split after \xAE because the F of "Family" would otherwise be read as one
         // more hex digit.
         return ds.AddBurial(p, ds.AddCemetery("\xAE" "Family Plot\xAF", ds.MakePlace("IL", "Sangamon", "Springfield")));
     }, false, {"1 BURI", "2 PLAC Family Plot,Springfield,Sangamon,IL"}},
    {"CemeteryPlaceWithCountySuffix",
     [](FixtureDataSet& ds, RecordNumber p) {
         return ds.AddBurial(p, ds.AddCemetery("Oak Hill", ds.MakePlace("IL", "Sangamon", "Springfield")));
     }, true, {"1 BURI", "2 PLAC Oak Hill Cem,Springfield,Sangamon Co.,IL"}},
    {"CemeteryWithOnlyANote",
     [](FixtureDataSet& ds, RecordNumber p) {
         // The note makes the cemetery worth writing although its text does not appear in the
         // output. Without note and place, as in "CemeteryAndTombstoneBothEmpty", the classic form
         // writes nothing.
         return ds.AddBurial(p, ds.AddCemetery("Oak Hill", FixturePlace(), ds.AddNote("by the church")));
     }, false, {"1 BURI", "2 PLAC Oak Hill Cem"}},
    {"CemeteryAndTombstoneBothEmpty",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, ds.AddCemetery("Oak Hill")); }, false, {}},
    {"BracketNotLastKeepsBracketsAndGetsCem",
     [](FixtureDataSet& ds, RecordNumber p) {
         // The closing bracket is not the last character, so the name is taken as an ordinary one:
         // the brackets stay and " Cem" is added.
         return ds.AddBurial(p, ds.AddCemetery("\xAE" "Old\xAF Town", ds.MakePlace("OH")));
     }, false, {"1 BURI", "2 PLAC \xAE" "Old\xAF Town Cem,,,OH"}},
    {"CemeteryNameAtSignBecomesBar",
     [](FixtureDataSet& ds, RecordNumber p) {
         // The foreign place text is ",Ireland", and joining it to the name with a comma gives the
         // two commas in a row.
         return ds.AddBurial(p, ds.AddCemetery("St. @ Mary", ds.MakePlace("X", "Ireland")));
     }, false, {"1 BURI", "2 PLAC St. | Mary Cem,,Ireland"}},
    {"TombstoneWithEveryLine",
     [](FixtureDataSet& ds, RecordNumber p) {
         // The January date of 1720 is written with both years, 1719/1720, while a date of a year
         // alone gives just the year. The at sign stays in the inscription but becomes a bar in
         // the note.
         return ds.AddBurial(p, 0, FixtureName("Smith", "John"), FixtureDate(1720, 1, 2), FixtureDate(1890),
                             ds.AddNote("see @ref"), ds.AddNote("moss @ top"));
     }, false,
     {"1 BURI", "2 TBS", "3 NAME John/Smith/", "3 BIRT 2 JAN 1719/1720", "3 DEAT 1890", "3 INSC see @ref",
      "3 NOTE moss | top"}},
    {"CemeteryThenTombstoneShareOneBuriLine",
     [](FixtureDataSet& ds, RecordNumber p) {
         // Cemetery and tombstone each can call for the BURI line; with both present it must still
         // be written once.
         return ds.AddBurial(p, ds.AddCemetery("Oak Hill", ds.MakePlace("OH", "Adams")), "", 0, FixtureDate(1890));
     }, false, {"1 BURI", "2 PLAC Oak Hill Cem,,Adams,OH", "2 TBS", "3 DEAT 1890"}},
    {"StoneNameAloneIsNothingToWrite",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, 0, FixtureName("Smith", "John")); }, false, {}},
    {"StoneNameOfCodeZeroAloneGivesNoNameLine",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, 0, Nul, FixtureDate(1800)); }, false,
     {"1 BURI", "2 TBS", "3 BIRT 1800"}},
    {"StoneNameWithoutCodeZeroGivesNoNameLine",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, 0, "Smith John", FixtureDate(1800)); }, false,
     {"1 BURI", "2 TBS", "3 BIRT 1800"}},
    {"CemeteryReferenceToABurialRecordIsNoCemetery",
     [](FixtureDataSet& ds, RecordNumber p) {
         // Burials and cemeteries are records of the same file, so a reference in range can lead
         // to the wrong kind. The other burial has a death date, which shows that its content is
         // not taken over either.
         RecordNumber other = ds.AddBurial(p, 0, "", 0, FixtureDate(1700));
         return ds.AddBurial(p, other);
     }, false, {}},
    {"DeletedCemeteryIsNoCemetery",
     [](FixtureDataSet& ds, RecordNumber p) {
         RecordNumber cem = ds.AddCemetery("Oak Hill", ds.MakePlace("OH"));
         RecordNumber b = ds.AddBurial(p, cem);
         // Deleted after the burial was made, so the burial still holds the number of a record
         // that no longer counts.
         ds.Delete(FileDeaths, cem);
         return b;
     }, false, {}},
    {"BurialReferenceToACemeteryWritesNothing",
     [](FixtureDataSet& ds, RecordNumber) { return ds.AddCemetery("Oak Hill", ds.MakePlace("OH")); }, false, {}},
    {"BurialReferenceToASourceWritesNothing",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddSource(p, "text", 8); }, false, {}},
    {"BurialReferenceOutOfRange",
     [](FixtureDataSet& ds, RecordNumber) { return ds.Count(FileDeaths); }, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Burials, ExportBurialCases, testing::ValuesIn(BurialCases),
                         [](const testing::TestParamInfo<BurialCase>& i) { return std::string(i.param.Name); });

// The default form: the tombstone as an event of its own after the BURI
// block, a cemetery known by its name alone written as its place, and text
// above 127 as UTF-8.
class ExportModernBurialCases : public testing::TestWithParam<BurialCase> {};

// Runs the same steps as the classic test but with the default form, so cases of the same name in
// the two tables show where the forms differ.
TEST_P(ExportModernBurialCases, WriteBurial) {
    const BurialCase& c = GetParam();
    EXPECT_EQ(BurialLines(c, false), GedLines(c.Lines));
}

// In this form the tombstone is a level 1 EVEN with the stone's name as its value. Birth and death
// share one DATE line as FROM and TO, each left out when its date is missing, and the inscription
// becomes a NOTE with a prefix. A stone name alone is still not enough to write anything.
const BurialCase ModernBurialCases[] = {
    {"CemeteryByNameAlone",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, ds.AddCemetery("Oak Hill")); }, false,
     {"1 BURI", "2 PLAC Oak Hill Cem"}},
    {"BracketedCemeteryByNameAloneLosesItsBrackets",
     [](FixtureDataSet& ds, RecordNumber p) {
         // The brackets go and no " Cem" follows, as in the classic form, but here the name needs
         // no place or note to be written.
         return ds.AddBurial(p, ds.AddCemetery("\xAE" "Westminster Abbey\xAF"));
     }, false, {"1 BURI", "2 PLAC Westminster Abbey"}},
    {"UnknownCemeteryWithoutPlaceIsNoName",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, ds.AddCemetery("Unknown")); }, false, {}},
    {"UnknownCemeteryWithAPlaceIsWritten",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, ds.AddCemetery("Unknown", ds.MakePlace("OH"))); },
     false, {"1 BURI", "2 PLAC Unknown Cem,,,OH"}},
    {"CemeteryOfSpacesAndBracketsIsNoName",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, ds.AddCemetery(" \xAE\xAF ")); }, false, {}},
    {"BracketNotLastIsWrittenAsUtf8",
     [](FixtureDataSet& ds, RecordNumber p) {
         // The brackets stay because the closing one is not last. Each is one byte in the data set
         // and two in the output: \xAE becomes \xC2\xAB and \xAF becomes \xC2\xBB.
         return ds.AddBurial(p, ds.AddCemetery("\xAE" "Old\xAF Town", ds.MakePlace("OH")));
     }, false, {"1 BURI", "2 PLAC \xC2\xAB" "Old\xC2\xBB Town Cem,,,OH"}},
    {"TombstoneAsAnEventAfterTheBurial",
     [](FixtureDataSet& ds, RecordNumber p) {
         return ds.AddBurial(p, ds.AddCemetery("Oak Hill", ds.MakePlace("OH", "Adams")), FixtureName("Smith", "John"),
                             0, FixtureDate(1890));
     }, false,
     {"1 BURI", "2 PLAC Oak Hill Cem,,Adams,OH", "1 EVEN John/Smith/", "2 TYPE Tombstone", "2 DATE TO 1890"}},
    {"TombstoneWithEveryLine",
     [](FixtureDataSet& ds, RecordNumber p) {
         // The same burial as in the classic table. INSC turns into "2 NOTE Inscription:", with
         // the at sign kept there and changed to a bar in the plain note.
         return ds.AddBurial(p, 0, FixtureName("Smith", "John"), FixtureDate(1720, 1, 2), FixtureDate(1890),
                             ds.AddNote("see @ref"), ds.AddNote("moss @ top"));
     }, false,
     {"1 BURI", "1 EVEN John/Smith/", "2 TYPE Tombstone", "2 DATE FROM 2 JAN 1719/1720 TO 1890",
      "2 NOTE Inscription: see @ref", "2 NOTE moss | top"}},
    {"TombstoneWithABirthDateOnly",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, 0, FixtureName("Smith", "John"), FixtureDate(1800)); },
     false, {"1 BURI", "1 EVEN John/Smith/", "2 TYPE Tombstone", "2 DATE FROM 1800"}},
    {"TombstoneWithoutANameHasNoValue",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, 0, Nul, 0, 0, ds.AddNote("Rest")); }, false,
     {"1 BURI", "1 EVEN", "2 TYPE Tombstone", "2 NOTE Inscription: Rest"}},
    {"TombstoneNameWithoutCodeZeroIsNoName",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, 0, "Smith John", 0, 0, 0, ds.AddNote("moss")); },
     false, {"1 BURI", "1 EVEN", "2 TYPE Tombstone", "2 NOTE moss"}},
    {"TombstoneNameWithMissingPartsAndATitle",
     [](FixtureDataSet& ds, RecordNumber p) {
         // The brackets around the title are dropped, and the missing surname still leaves its two
         // slashes: "Rev. John//". A missing given name gives "/Smith/" in the next case.
         return ds.AddBurial(p, 0, FixtureName("", "\xAERev.\xAF John"), FixtureDate(1800));
     }, false, {"1 BURI", "1 EVEN Rev. John//", "2 TYPE Tombstone", "2 DATE FROM 1800"}},
    {"TombstoneSurnameAlone",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, 0, FixtureName("Smith", ""), FixtureDate(1800)); },
     false, {"1 BURI", "1 EVEN /Smith/", "2 TYPE Tombstone", "2 DATE FROM 1800"}},
    {"StoneNameAloneIsNothingToWrite",
     [](FixtureDataSet& ds, RecordNumber p) { return ds.AddBurial(p, 0, FixtureName("Smith", "John")); }, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Burials, ExportModernBurialCases, testing::ValuesIn(ModernBurialCases),
                         [](const testing::TestParamInfo<BurialCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// Source chains.  Records are DEATHS.DTA 1, 2, ... in the order given; a
// Next of 0 ends the chain, other values are record numbers as stored.

struct ChainRecord {
    std::string Text;
    // Stored in one byte, so 0 to 255. Values outside 1 to 8, such as 0, 9 and 200, are expected
    // to load as topic 8.
    int Topic;
    int32_t Next;
    bool Deleted;
};

struct SourceCase {
    const char* Name;
    std::vector<ChainRecord> Records;
    // The record number handed to LoadSources, where 0 means that there is no chain.
    int32_t First;
    std::vector<std::string> Loaded;   // "topic:text" in table order
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.Name; }

// Makes n records of topic 8, each leading to the following one and the last to 0. With
// alternateEmpty the odd records have no text, so Chain(50, "s", true) holds the 25 texts s2, s4
// to s50.
std::vector<ChainRecord> Chain(int n, const std::string& prefix, bool alternateEmpty = false) {
    std::vector<ChainRecord> r;
    for (int i = 1; i <= n; i++) {
        std::string text = alternateEmpty && i % 2 == 1 ? "" : prefix + std::to_string(i);
        // The next record's number is i + 1 because the records are stored in this order, counted
        // from 1.
        r.push_back({text, 8, i < n ? i + 1 : 0, false});
    }
    return r;
}

// The texts of a loop read round and round until 21 are held.
std::vector<std::string> Round(const std::vector<std::string>& loop) {
    std::vector<std::string> r;
    // The index wraps at the end of the loop, so the loop must not be empty. For {"a", "b"} the 21
    // entries start and end with "8:a".
    for (size_t i = 0; r.size() < 21; i++) r.push_back("8:" + loop[i % loop.size()]);
    return r;
}

// Both ends are included and step must be positive. Texts(2, 42, 2, "s") gives s2 to s42, which
// are 21 texts, the most a table holds.
std::vector<std::string> Texts(int from, int to, int step, const std::string& prefix) {
    std::vector<std::string> r;
    for (int i = from; i <= to; i += step) r.push_back("8:" + prefix + std::to_string(i));
    return r;
}

class ExportSourceCases : public testing::TestWithParam<SourceCase> {};

// Stores the chain as raw records, loads it, and compares the table, then HasSources for each
// topic, then the lines written for topic 8.
TEST_P(ExportSourceCases, LoadSources) {
    const SourceCase& c = GetParam();
    FixtureDataSet ds;
    for (const ChainRecord& r : c.Records) {
        // The link is put in as given, so that a case can hold loops, negative numbers and numbers
        // beyond the last record.
        DeathRecord d = FixtureDataSet::NewDeath(r.Next);
        SetText(d.Source.SourceText, 60, r.Text);
        d.Source.SourceTopic = (uint8_t)r.Topic;
        ds.AddRaw(FileDeaths, &d);
    }
    for (size_t i = 0; i < c.Records.size(); i++)
        if (c.Records[i].Deleted) ds.Delete(FileDeaths, (RecordNumber)(i + 1));
    // The deletions above come after all records are stored; the vector counts from 0 and the
    // records from 1, hence the i + 1.
    ds.BuildIndexes = false;
    ds.Close();
    WithDataSet(ds.Path, [&] {
        LoadSources(c.First);
        std::vector<std::string> loaded;
        // One place more than there are topics, so that a topic is its own index and place 0 stays
        // unused. All start as false, the expected answer for a topic that no loaded text has.
        bool present[SourceTopics + 1] = {};
        for (int i = 1; i <= Export.SourceCount; i++) {
            loaded.push_back(std::to_string(Export.SourceTable[i].Topic) + ":" + Export.SourceTable[i].Text);
            // The index stays in range because LoadSources turns topics outside 1 to 8 into 8.
            present[Export.SourceTable[i].Topic] = true;
        }
        EXPECT_EQ(loaded, c.Loaded);
        for (int t = 1; t <= SourceTopics; t++) EXPECT_EQ(HasSources(t), present[t]) << "topic " << t;
        // The arguments are the topic and the level of the line, so texts of other topics must not
        // appear: "8:a", "2:b", "8:c" give two lines, "1 SOUR a" and "1 SOUR c".
        std::string written = CaptureGedcom([] { WriteSources(8, 1); });
        std::string expected;
        for (const std::string& l : c.Loaded)
            if (l.compare(0, 2, "8:") == 0) expected += "1 SOUR " + l.substr(2) + "\r\n";
        EXPECT_EQ(written, expected);
    });
}

// A chain ends at a Next of 0, at a deleted record, at a number out of range, or when 21 texts are
// held. Records without text do not count towards the 21. A loop without any text would never fill
// the table, so loading has to end by another rule there; the two loops through empty records
// check that. A Next of -1 ends the chain after the text of its own record is taken.
const SourceCase SourceCases[] = {
    {"ChainOrderWithTopics", {{"a", 8, 2, false}, {"b", 2, 3, false}, {"c", 8, 0, false}}, 1,
     {"8:a", "2:b", "8:c"}},
    {"TopicsOutsideOneToEightAreGeneral", {{"zero", 0, 2, false}, {"nine", 9, 3, false}, {"big", 200, 0, false}}, 1,
     {"8:zero", "8:nine", "8:big"}},
    {"AtSignBecomesBar", {{"a @ b", 1, 0, false}}, 1, {"1:a | b"}},
    {"EmptyTextsAreDropped", {{"a", 8, 2, false}, {"", 3, 3, false}, {"b", 8, 0, false}}, 1, {"8:a", "8:b"}},
    {"AtMostTwentyOne", Chain(25, "s"), 1, Texts(1, 21, 1, "s")},
    {"TwentyOneCountsOnlyTexts", Chain(50, "s", true), 1, Texts(2, 42, 2, "s")},
    {"DeletedRecordEndsTheChain", {{"a", 8, 2, false}, {"b", 8, 3, true}, {"c", 8, 0, false}}, 1, {"8:a"}},
    // A loop that holds citations is read round until the table is full.
    {"LoopBackToTheFirst", {{"a", 8, 2, false}, {"b", 8, 1, false}}, 1, Round({"a", "b"})},
    {"LoopAfterATail",
     {{"a", 8, 2, false}, {"b", 8, 3, false}, {"c", 8, 4, false}, {"d", 8, 5, false}, {"e", 8, 2, false}}, 1,
     [] {
         // The "a" before the loop is read once. The other 20 entries are five rounds of b, c, d,
         // e, so the last one is "8:e".
         std::vector<std::string> r = {"8:a"};
         for (size_t i = 0; r.size() < 21; i++) r.push_back("8:" + std::string(1, "bcde"[i % 4]));
         return r;
     }()},
    {"SelfLoopWithoutText", {{"", 8, 1, false}}, 1, {}},
    {"LoopThroughRecordsWithoutText",
     {{"a", 8, 2, false}, {"", 8, 3, false}, {"", 8, 4, false}, {"", 8, 2, false}}, 1, {"8:a"}},
    {"ChainIntoABurialRecordEndsAfterIt", {{"a", 8, 2, false}, {"b", 8, -1, false}}, 1, {"8:a", "8:b"}},
    {"NextOutOfRangeEndsTheChain", {{"a", 8, 99, false}}, 1, {"8:a"}},
    {"NegativeNextEndsTheChain", {{"a", 8, -7, false}}, 1, {"8:a"}},
    {"NoFirstRecord", {{"a", 8, 0, false}}, 0, {}},
    {"FirstRecordOutOfRange", {{"a", 8, 0, false}}, 2, {}},
};

INSTANTIATE_TEST_SUITE_P(Chains, ExportSourceCases, testing::ValuesIn(SourceCases),
                         [](const testing::TestParamInfo<SourceCase>& i) { return std::string(i.param.Name); });

TEST(ExportSources, LoadingReplacesThePreviousPersonsTable) {
    FixtureDataSet ds;
    RecordNumber a = ds.AddPerson("A", "A");
    RecordNumber b = ds.AddPerson("B", "B");
    RecordNumber s1 = ds.AddSource(a, "first", 6);
    ds.AddSource(b, "second", 2);
    ds.BuildIndexes = false;
    ds.Close();
    WithDataSet(ds.Path, [&] {
        LoadSources(s1);
        EXPECT_TRUE(HasSources(6));
        // The second source was added right after the first, so its record number is s1 + 1.
        LoadSources(s1 + 1);
        EXPECT_FALSE(HasSources(6));
        EXPECT_TRUE(HasSources(2));
        // An ASSERT, so that entry 1 is looked at just when it is the one entry of this load.
        ASSERT_EQ(Export.SourceCount, 1);
        EXPECT_EQ(Export.SourceTable[1].Text, "second");
        (void)b;
    });
}

// ---------------------------------------------------------------------------
// HISTORY notes.

struct HistoryCase {
    const char* Name;
    // The whole content of the file as stored, with its line ends, since these are what several
    // cases are about.
    std::string Bytes;
    std::vector<std::string> Lines;
};

void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.Name; }

class ExportHistoryCases : public testing::TestWithParam<HistoryCase> {};

TEST_P(ExportHistoryCases, WriteHistoryNotes) {
    const HistoryCase& c = GetParam();
    FixtureDataSet ds;
    RecordNumber p = ds.AddPerson("Smith", "John");
    ds.BuildIndexes = false;
    ds.Close();
    // The person is the first one added and so has number 1, which is the number in the file's
    // name. The notes are written without BeginHistoryNotes, so the file is looked up by its name.
    FixtureWriteFile(ds.HostDir + "/HISTORY/E1.VRN", c.Bytes);
    WithDataSet(ds.Path, [&] { EXPECT_EQ(CaptureGedcom([&] { WriteHistoryNotes(p); }), GedLines(c.Lines)); });
}

// The first line of a paragraph gives NOTE and the following ones CONT; a run of empty lines
// separates paragraphs and writes nothing. CR, LF and CR LF each end one line, so in the mixed
// case the CR after "B\r\n" makes an empty line and C starts a new note. Of a line of 300
// characters the last 45 are dropped, not carried into a CONT line. The byte \x1A ends the text
// even when more follows.
const HistoryCase HistoryCases[] = {
    {"ParagraphsSeparatedByEmptyLines", "A\r\nB\r\n\r\n\r\nC\r\n", {"1 NOTE A", "2 CONT B", "1 NOTE C"}},
    {"CarriageReturnLineEnds", "A\rB\r\rC\r", {"1 NOTE A", "2 CONT B", "1 NOTE C"}},
    {"LineFeedLineEnds", "A\nB\n\nC\n", {"1 NOTE A", "2 CONT B", "1 NOTE C"}},
    {"MixedLineEndsAndNoFinalEnd", "A\nB\r\n\rC\r\nD", {"1 NOTE A", "2 CONT B", "1 NOTE C", "2 CONT D"}},
    {"LeadingEmptyLines", "\r\n\r\nA\r\n", {"1 NOTE A"}},
    {"OnlyEmptyLines", "\r\n\r\n\r\n", {}},
    {"EmptyFile", "", {}},
    {"AtSignBecomesBar", "x @ y\r\n@\r\n", {"1 NOTE x | y", "2 CONT |"}},
    {"SpacesAreKept", "  indented  \r\n", {"1 NOTE   indented  "}},
    {"LongLineIsCutAt255", std::string(300, 'a') + "\r\nnext\r\n", {"1 NOTE " + std::string(255, 'a'), "2 CONT next"}},
    {"CtrlZEndsTheFile", "A\r\n\x1A" "B\r\n", {"1 NOTE A"}},
};

INSTANTIATE_TEST_SUITE_P(History, ExportHistoryCases, testing::ValuesIn(HistoryCases),
                         [](const testing::TestParamInfo<HistoryCase>& i) { return std::string(i.param.Name); });

// A person without a file is an ordinary case: the output stays empty and the export is not
// stopped.
TEST(ExportHistory, MissingFileWritesNothing) {
    FixtureDataSet ds;
    RecordNumber p = ds.AddPerson("Smith", "John");
    ds.BuildIndexes = false;
    ds.Close();
    WithDataSet(ds.Path, [&] { EXPECT_EQ(CaptureGedcom([&] { WriteHistoryNotes(p); }), ""); });
}

TEST(ExportHistory, FileOfAnotherPersonNumberIsNotRead) {
    FixtureDataSet ds;
    ds.AddPerson("Smith", "John");
    ds.BuildIndexes = false;
    ds.Close();
    // The name begins with "E1", so a lookup by the start of the name would wrongly give this file
    // to person 1.
    FixtureWriteFile(ds.HostDir + "/HISTORY/E12.VRN", "twelve\r\n");
    FixtureWriteFile(ds.HostDir + "/HISTORY/E12345.VRN", "big\r\n");
    WithDataSet(ds.Path, [&] {
        EXPECT_EQ(CaptureGedcom([] { WriteHistoryNotes(1); }), "");
        EXPECT_EQ(CaptureGedcom([] { WriteHistoryNotes(12); }), GedLines({"1 NOTE twelve"}));
        // The data set holds one person, yet 12 and 12345 get their notes: the number alone leads
        // to the file, and it may have five digits.
        EXPECT_EQ(CaptureGedcom([] { WriteHistoryNotes(12345); }), GedLines({"1 NOTE big"}));
    });
}

}  // namespace

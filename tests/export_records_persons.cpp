// INDI records of the export: the lines of a person, their order and their
// conditions, compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_run.h"

namespace {

// Built with the count constructor, because a "\0" literal would convert to an empty string. The
// stored name field is surname, this byte, given names. It stands above the tables because
// TitleCases joins it into its strings while the file's constants are being initialized, in order
// of definition.
const std::string Nul(1, '\0');

// Three families come from two kinds of data: F1 and F2 from the parents of Eve and Finn, F3 from
// John's marriage, which has no child. Eve and Finn are added without a sex and so get no SEX
// line.
TEST(ExportPersons, WorkedExampleOfALivePersonWithSourceBirthAndSpouse) {
    FixtureDataSet ds;
    RecordNumber p1 = ds.AddPerson("Adams", "Abel", SexMale);
    RecordNumber p2 = ds.AddPerson("Adams", "Bea", SexFemale);
    RecordNumber p3 = ds.AddPerson("Baker", "Carl", SexMale);
    RecordNumber p4 = ds.AddPerson("Baker", "Dora", SexFemale);
    RecordNumber p5 = ds.AddPerson("Adams", "Eve");
    RecordNumber p6 = ds.AddPerson("Baker", "Finn");
    RecordNumber john = ds.AddPerson("Miller", "John Henry", SexMale);
    RecordNumber ann = ds.AddPerson("Miller", "Ann", SexFemale);
    // The expected text names people by record number, so the count of the persons added before
    // John matters. A person inserted above him would shift every @I...@ below.
    ASSERT_EQ(john, 7);
    ds.SetParents(p5, p1, p2, 1);
    ds.SetParents(p6, p3, p4, 1);
    // Places are given from the largest unit to the smallest and written the other way round:
    // "IL", "Sangamon", "Springfield" becomes "Springfield,Sangamon,IL".
    ds.SetBirth(john, FixtureDate(1851, 3, 12), ds.MakePlace("IL", "Sangamon", "Springfield"));
    ds.AddSource(john, "Family Bible", 1);
    ds.AddMarriage(john, ann);
    // The export works from the path, so the fixture is closed before the writers run.
    ds.Close();

    ExportOutput out = RunExportWriters(ds.Path);
    // The marriage was added without a date, so F3 has no MARR line. A dated one gives "1 MARR "
    // and a DATE line, as the next test shows.
    EXPECT_EQ(out.Families, GedLines({
        "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I5@",
        "0 @F2@ FAM", "1 HUSB @I3@", "1 WIFE @I4@", "1 CHIL @I6@",
        "0 @F3@ FAM", "1 HUSB @I7@", "1 WIFE @I8@",
    }));
    // The blank at the end of each INDI line belongs to the expected bytes and must survive any
    // editing of this list.
    EXPECT_EQ(out.Persons, GedLines({
        "0 @I1@ INDI ", "1 NAME Abel/Adams/", "1 SEX M", "1 FAMS @F1@",
        "0 @I2@ INDI ", "1 NAME Bea/Adams/", "1 SEX F", "1 FAMS @F1@",
        "0 @I3@ INDI ", "1 NAME Carl/Baker/", "1 SEX M", "1 FAMS @F2@",
        "0 @I4@ INDI ", "1 NAME Dora/Baker/", "1 SEX F", "1 FAMS @F2@",
        "0 @I5@ INDI ", "1 NAME Eve/Adams/", "1 FAMC @F1@",
        "0 @I6@ INDI ", "1 NAME Finn/Baker/", "1 FAMC @F2@",
        "0 @I7@ INDI ",
        "1 NAME John Henry/Miller/",
        "2 SOUR Family Bible",
        "1 SEX M",
        "1 BIRT",
        "2 DATE 12 MAR 1851",
        "2 PLAC Springfield,Sangamon,IL",
        "1 FAMS @F3@",
        "0 @I8@ INDI ", "1 NAME Ann/Miller/", "1 SEX F", "1 FAMS @F3@",
    }));
}

// One person with every kind of line, to fix the order of the tags.
TEST(ExportPersons, EveryLineOfALivePersonInItsOrder) {
    FixtureDataSet ds;
    RecordNumber jane = ds.AddPerson("Doe", "Jane", SexFemale);
    RecordNumber father = ds.AddPerson("Doe", "Sam", SexMale);
    RecordNumber mother = ds.AddPerson("Roe", "Liz", SexFemale);
    RecordNumber husband = ds.AddPerson("Poe", "Tom", SexMale);
    ds.SetParents(jane, father, mother, 1);
    // The last argument is the topic, which decides where the citation goes: 1 under NAME, 2 and 3
    // under BIRT, 4 and 5 under DEAT, 6 under FATH, 7 under MOTH. Topics 0, 8 and 9 become SOUR
    // lines of level 1.
    ds.AddSource(jane, "Name src", 1);
    ds.AddSource(jane, "Birth a", 2);
    ds.AddSource(jane, "Birth b", 3);
    ds.AddSource(jane, "Death a", 4);
    ds.AddSource(jane, "Death b", 5);
    ds.AddSource(jane, "Father src", 6);
    ds.AddSource(jane, "Mother src", 7);
    ds.AddSource(jane, "General", 8);
    ds.AddSource(jane, "Topic zero", 0);
    ds.AddSource(jane, "Topic nine", 9);
    // Added after "Birth b" but expected before it: citations under BIRT go by topic first, 2
    // before 3, and by order of entry within a topic. The level 1 citations keep their order of
    // entry whatever their topic, so 8, 0, 9, 8 stays as it is.
    ds.AddSource(jane, "Birth a2", 2);
    // An at sign in a text is written as a bar, so this comes out as "Letter | home".
    ds.AddSource(jane, "Letter @ home", 8);
    // Month and day 0 are left out of the date, and the last argument 2 puts ABT before it: "ABT
    // 1850".
    ds.SetBirth(jane, FixtureDate(1850, 0, 0, 2), ds.MakePlace("OH", "Adams", "Troy"));
    ds.AddChristening(jane, FixtureDate(1850, 4, 1), ds.MakePlace("OH", "Adams", "Troy"));
    // The county and the first note say where she came from and share one line, text first and
    // county in capitals: "From: Port of Queenstown, CORK". The last note gets a NOTE line of its
    // own, which comes before that one.
    ds.AddImmigration(jane, FixtureDate(1870), ds.AddCounty("Cork"), ds.AddNote("Port of Queenstown"),
                      ds.MakePlace("NY", "New York", "Manhattan"), ds.AddNote("Steerage"));
    ds.SetOccupation(jane, "Teacher");
    ds.SetDeath(jane, FixtureDate(1920, 5, 3), ds.MakePlace("IL", "Sangamon", "Springfield"));
    RecordNumber cem = ds.AddCemetery("Oak Hill", ds.MakePlace("IL", "Sangamon", "Springfield"));
    // The name, the two dates and the two notes belong to the tombstone, not to the burial: BURI
    // itself gets only a PLAC line, with " Cem" added to the cemetery's name.
    ds.AddBurial(jane, cem, FixtureName("Doe", "Jane"), FixtureDate(1850), FixtureDate(1920),
                 ds.AddNote("Beloved"), ds.AddNote("Moss"));
    // Both dates are written, as two DATE lines. The place has no city, yet its comma stays:
    // ",Sangamon,IL".
    ds.AddProbate(jane, FixtureDate(1920, 6, 1), FixtureDate(1921), ds.MakePlace("IL", "Sangamon"));
    // Dates and temples are paired by index, and the index picks the tag: 0 is SLGC, 1 BAPL, 2
    // ENDL, 3 SLGS. Index 1 has neither date nor temple here, so no BAPL block is expected.
    const int32_t dates[4] = {FixtureDate(1950, 1, 1), 0, 0, FixtureDate(1960)};
    const char* const temples[4] = {"SLC", "", "LOG", ""};
    ds.AddOrdinances(jane, dates, temples);
    ds.SetPersonNote(jane, "see @ref");
    // Blank lines separate notes. "First" and "second" make one NOTE with a CONT line, the two
    // blanks together end it without giving an empty note, and "Third" opens a new NOTE.
    ds.WriteHistory(jane, {"First @ line", "second", "", "", "Third"});
    // Jane is passed first here, while John was passed first in the test above. The family record
    // still has the man as HUSB and the woman as WIFE, so the order of the arguments does not set
    // the roles.
    ds.AddMarriage(jane, husband, FixtureDate(1875, 6, 5));
    ds.Close();

    const std::vector<std::string> classic = {
        "0 @I1@ INDI ",
        "1 NAME Jane/Doe/",
        "2 SOUR Name src",
        "1 SEX F",
        "1 BIRT",
        "2 DATE ABT 1850",
        "2 PLAC Troy,Adams,OH",
        "2 SOUR Birth a",
        "2 SOUR Birth a2",
        "2 SOUR Birth b",
        "1 CHR ",
        "2 DATE 1 APR 1850",
        "2 PLAC Troy,Adams,OH",
        "1 IMMI",
        "2 DATE 1870",
        "2 PLAC Manhattan,New York,NY",
        "2 NOTE Steerage",
        "2 NOTE From: Port of Queenstown, CORK",
        "1 OCCU Teacher",
        "1 DEAT",
        "2 DATE 3 MAY 1920",
        "2 PLAC Springfield,Sangamon,IL",
        "2 SOUR Death a",
        "2 SOUR Death b",
        "1 BURI",
        "2 PLAC Oak Hill Cem,Springfield,Sangamon,IL",
        "2 TBS",
        "3 NAME Jane/Doe/",
        "3 BIRT 1850",
        "3 DEAT 1920",
        "3 INSC Beloved",
        "3 NOTE Moss",
        "1 PROB",
        "2 DATE 1 JUN 1920",
        "2 DATE 1921",
        "2 PLAC ,Sangamon,IL",
        "1 SLGC",
        "2 DATE 1 JAN 1950",
        "2 TEMP SLC",
        "1 ENDL",
        "2 TEMP LOG",
        "1 SLGS",
        "2 DATE 1960",
        "1 NOTE see |ref",
        "1 FATH",
        "2 SOUR Father src",
        "1 MOTH",
        "2 SOUR Mother src",
        "1 SOUR General",
        "1 SOUR Topic zero",
        "1 SOUR Topic nine",
        "1 SOUR Letter | home",
        "1 NOTE First | line",
        "2 CONT second",
        "1 NOTE Third",
        "1 FAMC @F1@",
        "1 FAMS @F2@",
        "0 @I2@ INDI ", "1 NAME Sam/Doe/", "1 SEX M", "1 FAMS @F1@",
        "0 @I3@ INDI ", "1 NAME Liz/Roe/", "1 SEX F", "1 FAMS @F1@",
        "0 @I4@ INDI ", "1 NAME Tom/Poe/", "1 SEX M", "1 FAMS @F2@",
    };
    // The classic file and the default one, which differs in the tags of
    // its own and in the tombstone, an event of its own after the burial.
    std::vector<std::string> modern = OwnTagLines(classic);
    // OwnTagLines has turned "2 TBS" into "2 _TBS" by now, so the search is for the new spelling.
    // The assertion stops the test before the erase below could run past the end of the list.
    auto tbs = std::find(modern.begin(), modern.end(), "2 _TBS");
    ASSERT_TRUE(tbs != modern.end());
    // Six lines go: the tombstone line and its NAME, BIRT, DEAT, INSC and NOTE. A line added to
    // the tombstone in the classic list changes this count. The returned iterator is kept because
    // erase invalidates the old one; it points at "1 PROB", so the insert lands between burial and
    // probate.
    tbs = modern.erase(tbs, tbs + 6);
    // In this form the tombstone's two years merge into one period, "FROM 1850 TO 1920", and the
    // inscription becomes a NOTE with a prefix.
    modern.insert(tbs, {"1 EVEN Jane/Doe/", "2 TYPE Tombstone", "2 DATE FROM 1850 TO 1920",
                        "2 NOTE Inscription: Beloved", "2 NOTE Moss"});
    // Both forms run over the same closed data set, so a difference between the two outputs can
    // come only from the form.
    for (bool form : {true, false}) {
        ExportForm guard(form);
        ExportOutput out = RunExportWriters(ds.Path);
        // The family records are expected to be the same in both forms, so this text does not
        // depend on the loop variable.
        EXPECT_EQ(out.Families, GedLines({
            "0 @F1@ FAM", "1 HUSB @I2@", "1 WIFE @I3@", "1 CHIL @I1@",
            "0 @F2@ FAM", "1 HUSB @I4@", "1 WIFE @I1@", "1 MARR ", "2 DATE 5 JUN 1875",
        })) << (form ? "classic" : "default");
        EXPECT_EQ(out.Persons, GedLines(form ? classic : modern)) << (form ? "classic" : "default");
    }
}

TEST(ExportPersons, DeletedPersonKeepsItsIndiLineHistoryNotesAndFamilyLinks) {
    FixtureDataSet ds;
    RecordNumber father = ds.AddPerson("Kent", "Carl", SexMale);
    RecordNumber gone = ds.AddPerson("Kent", "Gone", SexFemale);
    RecordNumber child = ds.AddPerson("Kent", "Kid", SexMale);
    // A record behind the deleted one shows that the export goes on after the gap and does not
    // renumber: Lois stays @I4@.
    RecordNumber after = ds.AddPerson("Lane", "Lois", SexFemale);
    ds.SetBirth(gone, FixtureDate(1800), ds.MakePlace("OH", "Adams", "Troy"));
    ds.SetOccupation(gone, "Miller");
    ds.AddSource(gone, "Old source", 8);
    // Notes lie in a file of their own, named after the record number, so deleting the person
    // record does not remove them. Birth, occupation and source go with the record, and their
    // lines are missing from the expected text.
    ds.WriteHistory(gone, {"Kept note"});
    ds.SetParents(child, father, gone, 1);
    ds.Close();
    // Deleted after the indexes were made: the child's parent keys still
    // name the deleted record, as in a data set edited by hand.
    {
        RecordFile f;
        OpenFile(f, ds.Path + "PERSONS.DTA", 146);
        // OperationOk is global state set by the file call just before. Without this stop, a
        // failed open would go on to the delete.
        ASSERT_TRUE(OperationOk);
        DeleteRecord(f, gone);
        // The file has to be closed again before the export opens the data set by its path.
        CloseFile(f);
    }
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Families, GedLines({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@"}));
    // For the deleted record the NAME and SEX lines are gone, but FAMS remains, and the child's
    // FAMC still leads to the same family.
    EXPECT_EQ(out.Persons, GedLines({
        "0 @I1@ INDI ", "1 NAME Carl/Kent/", "1 SEX M", "1 FAMS @F1@",
        "0 @I2@ INDI ", "1 NOTE Kept note", "1 FAMS @F1@",
        "0 @I3@ INDI ", "1 NAME Kid/Kent/", "1 SEX M", "1 FAMC @F1@",
        "0 @I4@ INDI ", "1 NAME Lois/Lane/", "1 SEX F",
    }));
    (void)after;
}

// Persons are numbered from 1, as the other tests show, so the header record must not come out as
// a person.
TEST(ExportPersons, DataSetWithOnlyTheHeaderRecordWritesNoIndi) {
    FixtureDataSet ds;
    ds.Close();
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Persons, "");
    EXPECT_EQ(out.Families, "");
}

// Single-person cases: the person is record 1, the expected text is the
// whole INDI record.
struct PersonCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char* Name;
    // Runs on a fresh data set before it is closed. The first person it adds becomes record 1,
    // which the expected lines rely on.
    std::function<void(FixtureDataSet&)> Build;
    // When true, a death whose date says "living" is left out as a whole block, with its place and
    // its sources. Other deaths are still written.
    bool SuppressLiving;
    std::vector<std::string> Lines;
};

// GoogleTest finds this overload through the namespace of the argument's type, so it must stay
// beside PersonCase. Failures then show the case's name instead of a dump of bytes.
void PrintTo(const PersonCase& c, std::ostream* os) { *os << c.Name; }

class ExportPersonCases : public testing::TestWithParam<PersonCase> {};

// The lines of the classic file.
TEST_P(ExportPersonCases, WritesExactlyTheseLines) {
    const PersonCase& c = GetParam();
    FixtureDataSet ds;
    c.Build(ds);
    ds.Close();
    ExportForm classic(true);
    ExportOutput out = RunExportWriters(ds.Path, c.SuppressLiving);
    EXPECT_EQ(out.Persons, GedLines(c.Lines));
}

// Takes the name field as stored, with its zero byte, where AddPerson takes the two parts
// separately. Malformed names can be built only this way.
RecordNumber Named(FixtureDataSet& ds, const std::string& stored, int sex = SexUnknown) {
    return ds.AddPersonNamed(stored, sex);
}

const PersonCase PersonCases[] = {
    {"EmptyNameField", [](FixtureDataSet& ds) { Named(ds, ""); }, false,
     {"0 @I1@ INDI ", "1 NAME ?\?\?/?\?\?/"}},
    {"NewPersonNameIsCodeZeroAlone", [](FixtureDataSet& ds) { Named(ds, Nul); }, false,
     {"0 @I1@ INDI ", "1 NAME ?\?\?/?\?\?/"}},
    {"SurnameAndGivenNames", [](FixtureDataSet& ds) { Named(ds, "Smith" + Nul + "John"); }, false,
     {"0 @I1@ INDI ", "1 NAME John/Smith/"}},
    {"NoSurname", [](FixtureDataSet& ds) { Named(ds, Nul + "John"); }, false,
     {"0 @I1@ INDI ", "1 NAME John/?\?\?/"}},
    {"NoGivenNames", [](FixtureDataSet& ds) { Named(ds, "Smith" + Nul); }, false,
     {"0 @I1@ INDI ", "1 NAME ?\?\?/Smith/"}},
    {"NameWithoutCodeZero", [](FixtureDataSet& ds) { Named(ds, "Smith John"); }, false,
     {"0 @I1@ INDI ", "1 NAME ?\?\?/?\?\?/"}},
    {"TitleBracketsSlashAndAtSign",
     [](FixtureDataSet& ds) { Named(ds, "Mc/Kay \xAESir\xAF" + Nul + "\xAE" "Dr.\xAF John a/k/a @J"); }, false,
     {"0 @I1@ INDI ", "1 NAME Dr. John a\\k\\a |J/Mc\\Kay Sir/"}},
    {"SurnameOnlyATitleLeavesGivenNamesAlone",
     [](FixtureDataSet& ds) { Named(ds, "\xAE\xAF" + Nul + "John"); }, false,
     {"0 @I1@ INDI ", "1 NAME John"}},
    {"SexBitsMale", [](FixtureDataSet& ds) { Named(ds, "A" + Nul + "B", 1); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 SEX M"}},
    {"SexBitsFemaleWithChildOrder",
     [](FixtureDataSet& ds) {
         PersonRecord p = FixtureDataSet::NewPerson("A" + Nul + "B", 3);
         // 5 << 2 | 3 is 23: the low two bits hold the sex, 3 for female, and the 5 above them
         // must not disturb it. Of the other values, 1 gives "SEX M" and 2 gives no line.
         p.SexAndGroup = (uint8_t)(5 << 2 | 3);
         ds.AddPersonRecord(p);
     }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 SEX F"}},
    {"SexBitsTwoGiveNoSexLine", [](FixtureDataSet& ds) { Named(ds, "A" + Nul + "B", 2); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/"}},
    {"LivingDeathKeptWithoutTheOption",
     [](FixtureDataSet& ds) { ds.SetDeath(Named(ds, "A" + Nul + "B"), FixtureDate(1990, 0, 0, 4)); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 DEAT", "2 DATE LIVING 1990"}},
    {"LivingDeathSuppressedWithItsSources",
     [](FixtureDataSet& ds) {
         RecordNumber p = Named(ds, "A" + Nul + "B");
         // The last argument 4 makes the date read "LIVING 1990". The option must find the word in
         // that form as well as in the free text "still living" of the next case, in small letters
         // and not at the start.
         ds.SetDeath(p, FixtureDate(1990, 0, 0, 4), ds.MakePlace("OH", "Adams"));
         // Topic 4 belongs to the death block and disappears with it, while the topic 8 citation
         // below stays.
         ds.AddSource(p, "Death notice", 4);
         ds.AddSource(p, "General", 8);
     }, true,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 SOUR General"}},
    {"LowerCaseLivingInAFreeTextDateSuppressed",
     [](FixtureDataSet& ds) { ds.SetDeath(Named(ds, "A" + Nul + "B"), ds.AddDateText("still living")); }, true,
     {"0 @I1@ INDI ", "1 NAME B/A/"}},
    {"OrdinaryDeathKeptWithTheOption",
     [](FixtureDataSet& ds) { ds.SetDeath(Named(ds, "A" + Nul + "B"), FixtureDate(1890, 2, 1)); }, true,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 DEAT", "2 DATE 1 FEB 1890"}},
    {"DeathSourcesAloneGiveADeathBlock",
     [](FixtureDataSet& ds) { ds.AddSource(Named(ds, "A" + Nul + "B"), "Obituary", 5); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 DEAT", "2 SOUR Obituary"}},
    {"BirthSourceOfTopicThreeAlone",
     [](FixtureDataSet& ds) { ds.AddSource(Named(ds, "A" + Nul + "B"), "Baptism book", 3); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 BIRT", "2 SOUR Baptism book"}},
    {"BirthStateAloneIsSomethingToWrite",
     [](FixtureDataSet& ds) { ds.SetBirth(Named(ds, "A" + Nul + "B"), 0, ds.MakePlace("TX")); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 BIRT", "2 PLAC ,,TX"}},
    {"ForeignBirthPlace",
     [](FixtureDataSet& ds) { ds.SetBirth(Named(ds, "A" + Nul + "B"), 0, ds.MakePlace("X", "Ireland", "Cork")); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 BIRT", "2 PLAC Cork,Ireland"}},
    {"ChristeningWithoutDetailsWritesNothing",
     [](FixtureDataSet& ds) { ds.AddChristening(Named(ds, "A" + Nul + "B"), 0); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/"}},
    {"ChristeningWithOnlyANote",
     [](FixtureDataSet& ds) {
         RecordNumber p = Named(ds, "A" + Nul + "B");
         // A note is enough to open the CHR block. With no date, place or note, as in the case
         // above, not even the CHR line is written.
         ds.AddChristening(p, 0, FixturePlace(), ds.AddNote("at home @ noon"));
     }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 CHR ", "2 NOTE at home | noon"}},
    {"ReferencesToRecordsOfAnotherKindWriteNothing",
     [](FixtureDataSet& ds) {
         RecordNumber p = Named(ds, "A" + Nul + "B");
         EventRecord ord = FixtureDataSet::NewEvent(KindOrdinances);
         // The stray records carry real dates, so a reference followed without a check of the
         // record's kind would show up as extra lines.
         Set32(ord.Ordinances.Entry[0].OrdinanceDate, FixtureDate(1950));
         // AddRaw returns the record number, and the references are set by hand further down,
         // crosswise: the christening field gets the ordinances record and the other way round.
         RecordNumber ordRec = ds.AddRaw(FileRecords, &ord);
         EventRecord chr = FixtureDataSet::NewEvent(KindChristening);
         Set32(chr.Christening.Date, FixtureDate(1850));
         RecordNumber chrRec = ds.AddRaw(FileRecords, &chr);
         // AddDateText returns a value that can stand in a date field. The mask clears its top two
         // bits and leaves the plain record number needed for a reference field.
         RecordNumber text = ds.AddDateText("1850") & 0x3FFFFFFF;
         RecordNumber source = ds.AddSource(p, "Source text", 8);
         PersonRecord r = ds.GetPerson(p);
         Set32(r.ChristeningRef, ordRec);
         Set32(r.OrdinanceRef, chrRec);
         Set32(r.ImmigrationRef, chrRec);
         Set32(r.ProbateRef, text);
         Set32(r.BurialRef, source);
         // AddSource linked the source to the person. Setting the link to 0 removes the SOUR line
         // it would give, while the record stays in place as the wrong target of BurialRef.
         Set32(r.FirstSourceRef, 0);
         ds.PutPerson(p, r);
     }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/"}},
    {"ProbateWithTwoDates",
     [](FixtureDataSet& ds) { ds.AddProbate(Named(ds, "A" + Nul + "B"), FixtureDate(1901, 5, 2), FixtureDate(1902, 1)); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 PROB", "2 DATE 2 MAY 1901", "2 DATE JAN 1902"}},
    {"ProbateWithoutDetailsWritesNothing",
     [](FixtureDataSet& ds) { ds.AddProbate(Named(ds, "A" + Nul + "B"), 0, 0); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/"}},
    {"ImmigrationWithOnlyAFromCounty",
     [](FixtureDataSet& ds) { ds.AddImmigration(Named(ds, "A" + Nul + "B"), 0, ds.AddCounty("Cork"), 0); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 IMMI", "2 NOTE From: CORK"}},
    {"ImmigrationWithOnlyAFromText",
     [](FixtureDataSet& ds) { ds.AddImmigration(Named(ds, "A" + Nul + "B"), 0, 0, ds.AddNote("the old @ country")); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 IMMI", "2 NOTE From: the old | country"}},
    {"ImmigrationWithADateOnly",
     [](FixtureDataSet& ds) { ds.AddImmigration(Named(ds, "A" + Nul + "B"), FixtureDate(1882, 7), 0, 0); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 IMMI", "2 DATE JUL 1882"}},
    {"ImmigrationWithNothingWritesNothing",
     [](FixtureDataSet& ds) { ds.AddImmigration(Named(ds, "A" + Nul + "B"), 0, 0, 0); }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/"}},
    {"OrdinanceEntriesWithoutDateOrTempleAreLeftOut",
     [](FixtureDataSet& ds) {
         const int32_t dates[4] = {0, FixtureDate(1955, 3, 4), 0, 0};
         // Either a date or a temple is enough for an entry: index 1 has only a date and gives
         // BAPL, index 3 only a temple and gives SLGS. Entries 0 and 2 have neither and are
         // skipped.
         const char* const temples[4] = {"", "", "", "L@G"};
         ds.AddOrdinances(Named(ds, "A" + Nul + "B"), dates, temples);
     }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 BAPL", "2 DATE 4 MAR 1955", "1 SLGS", "2 TEMP L|G"}},
    {"OccupationAndNoteTextsPassTheAtSignAsBar",
     [](FixtureDataSet& ds) {
         RecordNumber p = Named(ds, "A" + Nul + "B");
         ds.SetOccupation(p, "Clerk @ mill");
         // Each at sign is replaced by one bar, so two stay two and are not merged.
         ds.SetPersonNote(p, "@@");
     }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/", "1 OCCU Clerk | mill", "1 NOTE ||"}},
    {"DeletedTextRecordsGiveNoLines",
     [](FixtureDataSet& ds) {
         RecordNumber p = Named(ds, "A" + Nul + "B");
         RecordNumber occ = ds.SetOccupation(p, "Clerk");
         // Only the text record is deleted; the person still refers to it. The expected result is
         // no OCCU line at all, not one with an empty text.
         ds.Delete(FileNotes, occ);
     }, false,
     {"0 @I1@ INDI ", "1 NAME B/A/"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, ExportPersonCases, testing::ValuesIn(PersonCases),
                         [](const testing::TestParamInfo<PersonCase>& i) { return std::string(i.param.Name); });

// Titles in the default file: the «...» sections leave the NAME line and
// come after its citations on one TITL line (given names' sections first).
struct TitleCase {
    const char* Name;
    // A std::string, not a char pointer, because the zero byte in the middle would cut the name
    // short.
    std::string Stored;
    std::vector<std::string> Lines;   // after the INDI line
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.Name; }

class ExportTitleCases : public testing::TestWithParam<TitleCase> {};

TEST_P(ExportTitleCases, NameWithoutTitlesThenTitl) {
    const TitleCase& c = GetParam();
    FixtureDataSet ds;
    RecordNumber p = Named(ds, c.Stored);
    // Every case has a citation on the name, so that the place of TITL after the "2 SOUR" line is
    // checked each time.
    ds.AddSource(p, "Baptism register", 1);
    ds.Close();
    ExportForm form(false);
    ExportOutput out = RunExportWriters(ds.Path);
    // The INDI line is the same for all cases, so the table leaves it out and it is put in front
    // here.
    std::vector<std::string> lines = {"0 @I1@ INDI "};
    lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
    EXPECT_EQ(out.Persons, GedLines(lines));
}

// Taking out a title also tidies the blanks around it: "John « Jr. » Paul" gives "John Paul" and
// the title "Jr.". A name without a title keeps its blanks as stored, even doubled or at the ends.
// An opening bracket with no closing one is dropped, but its text stays in the name, and empty
// brackets give no TITL line.
const TitleCase TitleCases[] = {
    {"TitleAfterGivenNames", "Hanover" + Nul + "Victoria \xAEQueen of England\xAF",
     {"1 NAME Victoria/Hanover/", "2 SOUR Baptism register", "1 TITL Queen of England"}},
    {"TitlesOfBothPartsSlashAndAtSign", "Mc/Kay \xAESir\xAF" + Nul + "\xAE" "Dr.\xAF John a/k/a @J",
     {"1 NAME John a\\k\\a |J/Mc\\Kay/", "2 SOUR Baptism register", "1 TITL Dr. Sir"}},
    {"TitleBetweenGivenNamesLeavesOneSpace", "Smith" + Nul + "John \xAE Jr. \xAF Paul",
     {"1 NAME John Paul/Smith/", "2 SOUR Baptism register", "1 TITL Jr."}},
    {"TitleAloneAsGivenNames", "Smith" + Nul + "\xAERev.\xAF",
     {"1 NAME /Smith/", "2 SOUR Baptism register", "1 TITL Rev."}},
    {"EmptyTitleAsSurnameGivesNoTitl", "\xAE\xAF" + Nul + "John",
     {"1 NAME John//", "2 SOUR Baptism register"}},
    {"AtSignInTitle", "Smith" + Nul + "John \xAE" "Earl @ Kent\xAF",
     {"1 NAME John/Smith/", "2 SOUR Baptism register", "1 TITL Earl | Kent"}},
    {"UnclosedBracketStaysOutOfTheTitle", "Smith" + Nul + "John \xAEJr.",
     {"1 NAME John Jr./Smith/", "2 SOUR Baptism register"}},
    {"NameWithoutTitleAsInTheClassicFile", "Smith " + Nul + " John  Paul",
     {"1 NAME  John  Paul/Smith /", "2 SOUR Baptism register"}},
};

INSTANTIATE_TEST_SUITE_P(Titles, ExportTitleCases, testing::ValuesIn(TitleCases),
                         [](const testing::TestParamInfo<TitleCase>& i) { return std::string(i.param.Name); });

// The NAME line of the default form: a missing part is empty, never
// "???", and the surname always stands between slashes.
TEST(ExportPersons, DefaultFormNamesHaveEmptyPartsForMissingOnes) {
    const struct {
        const char* Label;
        std::string Stored;
        const char* Line;
    } cases[] = {
        {"empty field", "", "1 NAME //"},
        {"code 0 alone", Nul, "1 NAME //"},
        {"no surname", Nul + "John", "1 NAME John//"},
        {"no given names", "Smith" + Nul, "1 NAME /Smith/"},
        {"both", "Smith" + Nul + "John", "1 NAME John/Smith/"},
        {"no code 0", "Smith John", "1 NAME //"},
        {"surname only a title", "\xAE\xAF" + Nul + "John", "1 NAME John//"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        // A new data set for each pass makes the person record 1 every time.
        FixtureDataSet ds;
        Named(ds, c.Stored);
        ds.Close();
        ExportForm form(false);
        ExportOutput out = RunExportWriters(ds.Path);
        EXPECT_EQ(out.Persons, GedLines({"0 @I1@ INDI ", c.Line}));
    }
}

// Every reference field of the person holds the same bad value: nothing
// but the INDI and NAME lines may come of it.
class ExportBadReferences : public testing::TestWithParam<int32_t> {};

TEST_P(ExportBadReferences, YieldNothing) {
    FixtureDataSet ds;
    RecordNumber p = ds.AddPerson("Smith", "John", SexMale);
    // One record goes into each of these files, so number 1 exists, and the tested value 2 is the
    // first one past the end, with the header record counted.
    ds.AddNote("a text");
    ds.AddCounty("a county");
    ds.AddDateText("1850");
    ds.AddCemetery("Oak Hill");
    int32_t bad = GetParam();   // 2 is the record count of every file here
    PersonRecord r = ds.GetPerson(p);
    // Pointers, because the loop has to change the fields of r itself. All of this touches only
    // the local copy until PutPerson stores it.
    for (Le32* f : {&r.BirthCountyRef, &r.BirthCityRef, &r.ChristeningRef, &r.DeathCountyRef,
                    &r.DeathCityRef, &r.ProbateRef, &r.BurialRef, &r.OccupationRef, &r.NoteRef,
                    &r.ImmigrationRef, &r.OrdinanceRef, &r.FirstSourceRef})
        Set32(*f, bad);
    ds.PutPerson(p, r);
    ds.Close();
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Persons, GedLines({"0 @I1@ INDI ", "1 NAME John/Smith/", "1 SEX M"}));
}

// The values cover negative numbers down to the smallest, the first number past the end, one far
// beyond it and the largest. Zero is absent because it is the ordinary value for no reference.
INSTANTIATE_TEST_SUITE_P(Values, ExportBadReferences,
                         testing::Values(-1, INT32_MIN, INT32_MAX, 2, 1000000));

TEST(ExportPersons, DatesReferringToMissingTextRecordsGiveNoDateLines) {
    FixtureDataSet ds;
    RecordNumber p = ds.AddPerson("Smith", "John");
    ds.AddDateText("1850");               // RECORDS.DTA holds record 1 only
    ds.SetBirth(p, TextDateRef(999));
    // 2 is just past the only text record, where 999 above is far past it. With no usable date and
    // no place, the BIRT and DEAT lines are missing as well.
    ds.SetDeath(p, TextDateRef(2));
    ds.Close();
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Persons, GedLines({"0 @I1@ INDI ", "1 NAME John/Smith/"}));
}

// The note files are found whatever the case of their names and of the
// HISTORY directory's name, as every other file of the data set.
struct HistoryNamesCase {
    const char* Name;
    const char* Directory;
    // The file at index i belongs to person i + 1, and the test writes "note 1" to "note 3" in
    // that order. Further entries are files of no person.
    std::vector<std::string> Files;   // names of the files of persons 1, 2, 3
};

void PrintTo(const HistoryNamesCase& c, std::ostream* os) { *os << c.Name; }

class ExportHistoryNames : public testing::TestWithParam<HistoryNamesCase> {};

TEST_P(ExportHistoryNames, EveryPersonsNotesAreWritten) {
    const HistoryNamesCase& c = GetParam();
    FixtureDataSet ds;
    // Four persons but only three note files: the fourth shows that a missing file simply gives no
    // NOTE line.
    for (int i = 1; i <= 4; i++) ds.AddPerson("P", std::to_string(i));
    ds.Close();
    // Any directory of the standard name has to go first. On a host that tells case apart, it
    // would otherwise stand beside the one under test.
    std::filesystem::remove_all(ds.HostDir + "/HISTORY");
    std::filesystem::create_directory(ds.HostDir + "/" + c.Directory);
    for (size_t i = 0; i < c.Files.size(); i++)
        FixtureWriteFile(ds.HostDir + "/" + c.Directory + "/" + c.Files[i], "note " + std::to_string(i + 1) + "\r\n");
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Persons, GedLines({"0 @I1@ INDI ", "1 NAME 1/P/", "1 NOTE note 1",
                                     "0 @I2@ INDI ", "1 NAME 2/P/", "1 NOTE note 2",
                                     "0 @I3@ INDI ", "1 NAME 3/P/", "1 NOTE note 3",
                                     "0 @I4@ INDI ", "1 NAME 4/P/"}));
}

// One directory may mix both cases, as in the second entry. The last entry adds a file that is no
// note file, which must not disturb the search for the others.
const HistoryNamesCase HistoryNamesCases[] = {
    {"UpperCase", "HISTORY", {"E1.VRN", "E2.VRN", "E3.VRN"}},
    {"LowerCaseFiles", "HISTORY", {"e1.vrn", "E2.VRN", "E3.vrn"}},
    {"LowerCaseDirectory", "history", {"E1.VRN", "E2.VRN", "E3.VRN"}},
    {"OtherLowerCaseEntry", "History", {"E1.VRN", "E2.VRN", "E3.VRN", "readme.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Names, ExportHistoryNames, testing::ValuesIn(HistoryNamesCases),
                         [](const testing::TestParamInfo<HistoryNamesCase>& i) { return std::string(i.param.Name); });

TEST(ExportPersons, NoHistoryDirectoryMeansNoNotes) {
    FixtureDataSet ds;
    ds.AddPerson("P", "1");
    ds.Close();
    // A missing directory counts as having no notes: the export still runs through and writes the
    // person.
    std::filesystem::remove_all(ds.HostDir + "/HISTORY");
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Persons, GedLines({"0 @I1@ INDI ", "1 NAME 1/P/"}));
}

// Calls the single steps instead of RunExportWriters, because it needs the cursor at a known place
// and looks at the screen afterwards.
TEST(ExportPersons, ProgressCountsThePersonsInPlaceOnOneLine) {
    FixtureDataSet ds;
    for (int i = 0; i < 12; i++) ds.AddPerson("P", std::to_string(i));
    ds.Close();
    HeadlessStart(4);
    FullWindow();
    ClearWindow();
    GotoXY(1, 4);
    ScratchDir dir;
    ExportOpenDataSet(ds.Path);
    // The family index is shared state in Export and is set up before WritePersons. It stays empty
    // here, as none of the twelve persons has parents or a spouse.
    MakeIndex(Export.FamilyIndex, dir.Dos + "FAMI.$$$", 8, true);
    GedcomOpen(dir.Dos + "P.GED");
    WritePersons();
    GedcomClose();
    // The index is erased and the data set closed only after the writing has ended, in the reverse
    // order of their opening.
    EraseIndex(Export.FamilyIndex);
    ExportCloseDataSet();
    // The cursor was put on row 4, and the message appears one row lower. It has 26 characters, so
    // 54 blanks fill the row of 80.
    EXPECT_EQ(ScreenRowText(5), "Writing Person Records ..." + std::string(80 - 26, ' '));
    // Only the final count is on the row: each number has overwritten the one before. A line break
    // after each would leave "1" here.
    EXPECT_EQ(ScreenRowText(6), "12" + std::string(78, ' '));
    EXPECT_EQ(CursorRow(), 6);
    // Columns count from 1, so after the two digits of "12" the cursor stands in column 3, with no
    // line break written.
    EXPECT_EQ(CursorCol(), 3);
}

}  // namespace

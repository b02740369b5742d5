// FAM records of the export: the three passes, the roles of the partners,
// the marriage events and the FAMC and FAMS lines, compared byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_run.h"

namespace {

// A person of the surname S: "1 NAME <given>/S/".
RecordNumber P(FixtureDataSet& ds, const std::string& given, int sex = SexUnknown) {
    // Leaving out the sex gives SexUnknown, and such a person gets no SEX line in the expected
    // records. The surname is the same throughout, so the cases differ only in given names and
    // links.
    return ds.AddPerson("S", given, sex);
}

TEST(ExportFamilies, WorkedExampleOfAFamilyRecord) {
    // Unused persons are added around the family so that the numbers in the record differ from one
    // another: the husband is 3, the wife 4 and the children 7 and 8. A mixed-up number then
    // shows.
    FixtureDataSet ds;
    P(ds, "One");
    P(ds, "Two");
    RecordNumber h = P(ds, "Hal", SexMale);
    RecordNumber w = P(ds, "Wyn", SexFemale);
    P(ds, "Five");
    P(ds, "Six");
    RecordNumber c1 = P(ds, "Cy");
    RecordNumber c2 = P(ds, "Di");
    ds.SetParents(c1, h, w, 1);
    ds.SetParents(c2, h, w, 2);
    ds.AddMarriage(h, w, FixtureDate(1875, 6, 5));
    // The couple can now be reached through the children, the marriage record and both spouse
    // fields. Still only one family may be written, which the count at the end confirms.
    ds.SetSpouse(h, w);
    ds.SetSpouse(w, h);
    ds.Close();
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Families, GedLines({"0 @F1@ FAM", "1 HUSB @I3@", "1 WIFE @I4@", "1 MARR ", "2 DATE 5 JUN 1875",
                                      "1 CHIL @I7@", "1 CHIL @I8@"}));
    EXPECT_EQ(out.FamilyCount, 1);
}

// The two dates of a marriage record: the classic file writes the second
// date first; the default form the event's own date first (the marriage
// date of a MARR block, the divorce date of a DIV block) under "1 DIV".
TEST(ExportFamilies, TheTwoDatesOfAMarriageRecordInEachForm) {
    // The same two dates go through all four combinations. Only the default marriage puts 1870
    // first. The classic form also differs in writing "1 DIV Y" where the default form has "1
    // DIV".
    const struct {
        bool Classic, Divorced;
        std::vector<std::string> Lines;
    } cases[] = {
        {true, false, {"1 MARR ", "2 DATE 1880", "2 DATE 1870"}},
        {true, true, {"1 DIV Y", "2 DATE 1880", "2 DATE 1870"}},
        {false, false, {"1 MARR ", "2 DATE 1870", "2 DATE 1880"}},
        {false, true, {"1 DIV", "2 DATE 1880", "2 DATE 1870"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Classic ? "classic" : "default") + (c.Divorced ? " divorce" : " marriage"));
        FixtureDataSet ds;
        RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale);
        // The first date is 1870 and the second 1880. The last argument turns the record into a
        // divorce.
        ds.AddMarriage(a, b, FixtureDate(1870), FixtureDate(1880), FixturePlace(), c.Divorced);
        ds.Close();
        // Made before the writers run and alive until the end of the loop body, so the chosen form
        // covers the whole run.
        ExportForm form(c.Classic);
        ExportOutput out = RunExportWriters(ds.Path);
        std::vector<std::string> lines = {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        EXPECT_EQ(out.Families, GedLines(lines));
    }
}

struct FamilyCase {
    // Build fills an empty data set. The other two lists hold the complete FAM and INDI output, so
    // an extra line fails a case just as an absent one does.
    const char* Name;
    std::function<void(FixtureDataSet&)> Build;
    std::vector<std::string> Families;
    std::vector<std::string> Persons;
};

// GoogleTest finds this function by its name and uses it to show the parameter. Without it a
// failure would print the bytes of the structure instead of the name of the case.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.Name; }

class ExportFamilyCases : public testing::TestWithParam<FamilyCase> {};

TEST_P(ExportFamilyCases, WritesTheseFamiliesAndLinks) {
    const FamilyCase& c = GetParam();
    FixtureDataSet ds;
    c.Build(ds);
    // The data set is closed before the writers open it by its path.
    ds.Close();
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Families, GedLines(c.Families));
    EXPECT_EQ(out.Persons, GedLines(c.Persons));
}

// The record numbers in the expected lines follow from the order of the P calls in each case, so
// swapping two calls changes the lines. In SetParents the father comes before the mother, 0 stands
// for a parent not known, and the last number is the place among the children.
const FamilyCase FamilyCases[] = {
    {"FatherOnly",
     [](FixtureDataSet& ds) {
         // Kid is 1 and Dad 2. The family has no WIFE line, yet the father still gets his FAMS
         // link.
         RecordNumber kid = P(ds, "Kid"), dad = P(ds, "Dad", SexMale);
         ds.SetParents(kid, dad, 0, 1);
     },
     {"0 @F1@ FAM", "1 HUSB @I2@", "1 CHIL @I1@"},
     {"0 @I1@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@",
      "0 @I2@ INDI ", "1 NAME Dad/S/", "1 SEX M", "1 FAMS @F1@"}},
    {"MotherOnly",
     [](FixtureDataSet& ds) {
         RecordNumber kid = P(ds, "Kid"), mum = P(ds, "Mum", SexFemale);
         ds.SetParents(kid, 0, mum, 1);
     },
     {"0 @F1@ FAM", "1 WIFE @I2@", "1 CHIL @I1@"},
     {"0 @I1@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@",
      "0 @I2@ INDI ", "1 NAME Mum/S/", "1 SEX F", "1 FAMS @F1@"}},
    {"LoneParentOfUnknownSexGuessedFromTheChild",
     [](FixtureDataSet& ds) {
         // Neither parent has a sex, so the field of the child that names them decides. Pat is in
         // Kid's father field and becomes HUSB, while Sam is in Kit's mother field and becomes
         // WIFE.
         RecordNumber kid = P(ds, "Kid");
         RecordNumber a = P(ds, "Pat");
         RecordNumber b = P(ds, "Sam");
         ds.SetParents(kid, a, 0, 1);
         RecordNumber kid2 = P(ds, "Kit");
         ds.SetParents(kid2, 0, b, 1);
     },
     {"0 @F1@ FAM", "1 HUSB @I2@", "1 CHIL @I1@", "0 @F2@ FAM", "1 WIFE @I3@", "1 CHIL @I4@"},
     {"0 @I1@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@", "0 @I2@ INDI ", "1 NAME Pat/S/", "1 FAMS @F1@",
      "0 @I3@ INDI ", "1 NAME Sam/S/", "1 FAMS @F2@", "0 @I4@ INDI ", "1 NAME Kit/S/", "1 FAMC @F2@"}},
    {"ChildWithoutParentsHasNoFamily",
     [](FixtureDataSet& ds) { ds.SetParents(P(ds, "Kid"), 0, 0, 1); },
     {},
     {"0 @I1@ INDI ", "1 NAME Kid/S/"}},
    {"BrothersInChildOrder",
     [](FixtureDataSet& ds) {
         // Bob has the lower record number, 3, but is the second child. The CHIL lines follow the
         // child order, so 4 comes before 3, while the INDI records stay in number order.
         RecordNumber f = P(ds, "Dad", SexMale), m = P(ds, "Mum", SexFemale);
         RecordNumber older = P(ds, "Bob", SexMale), younger = P(ds, "Al", SexMale);
         ds.SetParents(older, f, m, 2);
         ds.SetParents(younger, f, m, 1);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I4@", "1 CHIL @I3@"},
     {"0 @I1@ INDI ", "1 NAME Dad/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Mum/S/", "1 SEX F",
      "1 FAMS @F1@", "0 @I3@ INDI ", "1 NAME Bob/S/", "1 SEX M", "1 FAMC @F1@", "0 @I4@ INDI ", "1 NAME Al/S/",
      "1 SEX M", "1 FAMC @F1@"}},
    {"MarriedParentsWrittenOnceInTheParentPass",
     [](FixtureDataSet& ds) {
         // The couple turns up as parents, in a marriage record and in two spouse fields. The
         // parent pass meets it first and writes the marriage and the child together, and the
         // later passes must leave it alone.
         RecordNumber f = P(ds, "Dad", SexMale), m = P(ds, "Mum", SexFemale);
         ds.SetParents(P(ds, "Kid"), f, m, 1);
         ds.AddMarriage(f, m, FixtureDate(1870));
         ds.SetSpouse(f, m);
         ds.SetSpouse(m, f);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR ", "2 DATE 1870", "1 CHIL @I3@"},
     {"0 @I1@ INDI ", "1 NAME Dad/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Mum/S/", "1 SEX F",
      "1 FAMS @F1@", "0 @I3@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@"}},
    {"MotherListedFirstInTheParentPass",
     [](FixtureDataSet& ds) {
         // Mum has the lower number here, so the recorded sex, not the order of the numbers, must
         // decide who becomes HUSB.
         RecordNumber m = P(ds, "Mum", SexFemale), f = P(ds, "Dad", SexMale);
         ds.SetParents(P(ds, "Kid"), f, m, 1);
     },
     {"0 @F1@ FAM", "1 HUSB @I2@", "1 WIFE @I1@", "1 CHIL @I3@"},
     {"0 @I1@ INDI ", "1 NAME Mum/S/", "1 SEX F", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Dad/S/", "1 SEX M",
      "1 FAMS @F1@", "0 @I3@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@"}},
    {"TwoMenFirstIsHusband",
     [](FixtureDataSet& ds) {
         // The sexes can't tell the two apart. The first man takes the HUSB line and the other the
         // WIFE line, although his SEX line says M.
         RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bo", SexMale);
         ds.AddMarriage(a, b);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bo/S/", "1 SEX M",
      "1 FAMS @F1@"}},
    {"BothSexesUnknownLowerNumberIsHusband",
     [](FixtureDataSet& ds) {
         // The marriage names 2 before 1, yet 1 becomes the husband. With no sex to go by, the
         // order within the marriage record has no influence.
         RecordNumber a = P(ds, "Al"), b = P(ds, "Bo");
         ds.AddMarriage(b, a);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bo/S/", "1 FAMS @F1@"}},
    {"WomanFirstMakesHerTheWife",
     [](FixtureDataSet& ds) {
         RecordNumber a = P(ds, "Ann", SexFemale), b = P(ds, "Bo", SexMale);
         ds.AddMarriage(a, b);
     },
     {"0 @F1@ FAM", "1 HUSB @I2@", "1 WIFE @I1@"},
     {"0 @I1@ INDI ", "1 NAME Ann/S/", "1 SEX F", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bo/S/", "1 SEX M",
      "1 FAMS @F1@"}},
    {"UnknownFirstDecidedByTheSecond",
     [](FixtureDataSet& ds) {
         // When the first partner has no sex, the second decides for both. Bea is a woman, so Al
         // becomes the husband. Dan is a man, so Cy becomes the wife, even with the lower number.
         RecordNumber a = P(ds, "Al"), b = P(ds, "Bea", SexFemale), c = P(ds, "Cy"), d = P(ds, "Dan", SexMale);
         ds.AddMarriage(a, b);
         ds.AddMarriage(c, d);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "0 @F2@ FAM", "1 HUSB @I4@", "1 WIFE @I3@"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F", "1 FAMS @F1@",
      "0 @I3@ INDI ", "1 NAME Cy/S/", "1 FAMS @F2@", "0 @I4@ INDI ", "1 NAME Dan/S/", "1 SEX M", "1 FAMS @F2@"}},
    {"UnknownSexesGuessedFromTheFirstChildsFather",
     [](FixtureDataSet& ds) {
         // Without the child, Al with number 1 would be the husband, as in the case of two unknown
         // sexes above. Kid's father field names Bo, and that takes precedence.
         RecordNumber a = P(ds, "Al"), b = P(ds, "Bo");
         ds.SetParents(P(ds, "Kid"), b, a, 1);
     },
     {"0 @F1@ FAM", "1 HUSB @I2@", "1 WIFE @I1@", "1 CHIL @I3@"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bo/S/", "1 FAMS @F1@",
      "0 @I3@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@"}},
    {"DeletedPartnerHasNoSex",
     [](FixtureDataSet& ds) {
         // Al was entered as a woman, but a deleted record counts as having no sex. Bea then
         // decides as the second partner, and Al becomes the husband. The INDI record keeps its
         // FAMS line though the name and sex are gone.
         RecordNumber a = P(ds, "Al", SexFemale), b = P(ds, "Bea", SexFemale);
         ds.AddMarriage(a, b);
         ds.Delete(FilePersons, a);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"},
     {"0 @I1@ INDI ", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F", "1 FAMS @F1@"}},
    {"CoupleKnownOnlyByOneSpouseField",
     [](FixtureDataSet& ds) {
         // Only Al's record names Bea. Both of them must get the FAMS line nevertheless.
         RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale);
         ds.SetSpouse(a, b);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F",
      "1 FAMS @F1@"}},
    {"DivorcedMarriageWithADate",
     [](FixtureDataSet& ds) {
         // The second date is 0, so the divorce block carries the only date there is.
         RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale);
         ds.AddMarriage(a, b, FixtureDate(1870), 0, FixturePlace(), true);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 DIV", "2 DATE 1870"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F",
      "1 FAMS @F1@"}},
    {"SecondDateComesFirst",
     [](FixtureDataSet& ds) {
         RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale);
         ds.AddMarriage(a, b, FixtureDate(1870), FixtureDate(1880), FixturePlace(), true);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 DIV", "2 DATE 1880", "2 DATE 1870"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F",
      "1 FAMS @F1@"}},
    {"MarriageWithoutDetailsGivesNoMarrLine",
     [](FixtureDataSet& ds) {
         // No date, place or note is given. The marriage still makes a family, but an empty MARR
         // block is left out.
         RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale);
         ds.AddMarriage(a, b);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F",
      "1 FAMS @F1@"}},
    {"MarriagePlaceAndNote",
     [](FixtureDataSet& ds) {
         RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale);
         // Both dates are 0, so place and note alone are enough for a MARR block. The @ of the
         // note comes out as a vertical bar, since GEDCOM uses @ to enclose pointers.
         ds.AddMarriage(a, b, 0, 0, ds.MakePlace("KY", "Knox", "Barbourville"), false, ds.AddNote("at @ church"));
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR ", "2 PLAC Barbourville,Knox,KY", "2 NOTE at | church"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F",
      "1 FAMS @F1@"}},
    {"MarriagesOfOneCoupleInSortDateOrder",
     [](FixtureDataSet& ds) {
         RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale);
         ds.AddMarriage(a, b, FixtureDate(1890));
         // The partners are swapped and the first date is 0. The record must still join the same
         // family, and its place comes from the second date, so 1870 stands before the marriage of
         // 1890 that was added earlier.
         ds.AddMarriage(b, a, 0, FixtureDate(1870), FixturePlace(), true);
         // A deleted marriage record that the index still names.
         RecordNumber deleted = ds.AddMarriage(a, b, FixtureDate(1880));
         ds.Delete(FileRecords, deleted);
         // The key is made of partner, date and partner. Its date would put the deleted record
         // between 1870 and 1890, so a failure to skip it would show in the middle of the family.
         ds.ExtraKey(IndexMarry, NumberKey(a) + NumberKey(FixtureDate(1880)) + NumberKey(b), deleted);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 DIV", "2 DATE 1870", "1 MARR ", "2 DATE 1890"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F",
      "1 FAMS @F1@"}},
    {"FurtherParentPairGivesASecondFamc",
     [](FixtureDataSet& ds) {
         // The first pair is held in Kid's own record and the second in a parent link. The child
         // appears in both families and gets one FAMC line for each.
         RecordNumber f = P(ds, "Dad", SexMale), m = P(ds, "Mum", SexFemale), kid = P(ds, "Kid");
         RecordNumber f2 = P(ds, "Pa", SexMale), m2 = P(ds, "Ma", SexFemale);
         ds.SetParents(kid, f, m, 1);
         ds.AddParentLink(kid, f2, m2, 1);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "0 @F2@ FAM", "1 HUSB @I4@", "1 WIFE @I5@",
      "1 CHIL @I3@"},
     {"0 @I1@ INDI ", "1 NAME Dad/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Mum/S/", "1 SEX F",
      "1 FAMS @F1@", "0 @I3@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@", "1 FAMC @F2@", "0 @I4@ INDI ",
      "1 NAME Pa/S/", "1 SEX M", "1 FAMS @F2@", "0 @I5@ INDI ", "1 NAME Ma/S/", "1 SEX F", "1 FAMS @F2@"}},
    {"FamsInPartnerOrderWithTheFamilyWithoutPartnerFirst",
     [](FixtureDataSet& ds) {
         // Two orders meet in this case. Families are numbered as they are written, so the
         // marriage of 1850 with Val is F2 and that of 1860 with Wyn is F3. The FAMS lines of Dad
         // go by partner number: none first, then Wyn with 3, then Val with 4, which gives F1, F3,
         // F2.
         RecordNumber kid = P(ds, "Kid"), dad = P(ds, "Dad", SexMale);
         RecordNumber w1 = P(ds, "Wyn", SexFemale), w2 = P(ds, "Val", SexFemale);
         ds.SetParents(kid, dad, 0, 1);
         ds.AddMarriage(dad, w1, FixtureDate(1860));
         ds.AddMarriage(dad, w2, FixtureDate(1850));
     },
     {"0 @F1@ FAM", "1 HUSB @I2@", "1 CHIL @I1@", "0 @F2@ FAM", "1 HUSB @I2@", "1 WIFE @I4@", "1 MARR ",
      "2 DATE 1850", "0 @F3@ FAM", "1 HUSB @I2@", "1 WIFE @I3@", "1 MARR ", "2 DATE 1860"},
     {"0 @I1@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@", "0 @I2@ INDI ", "1 NAME Dad/S/", "1 SEX M",
      "1 FAMS @F1@", "1 FAMS @F3@", "1 FAMS @F2@", "0 @I3@ INDI ", "1 NAME Wyn/S/", "1 SEX F", "1 FAMS @F3@",
      "0 @I4@ INDI ", "1 NAME Val/S/", "1 SEX F", "1 FAMS @F2@"}},
    // A marriage record with one partner missing: the family is the other
    // partner alone, who must not appear as a child of it.
    {"MarriageWithAMissingPartner",
     [](FixtureDataSet& ds) {
         P(ds, "Kid");
         ds.AddMarriage(0, P(ds, "Al", SexMale), FixtureDate(1850));
         // Plain numbers are used here: Kid is 1 and Al is 2. The family comes from the parent
         // pass, and the marriage with partner 0 adds neither a second family nor a MARR line.
         ds.SetParents(1, 2, 0, 1);
     },
     {"0 @F1@ FAM", "1 HUSB @I2@", "1 CHIL @I1@"},
     {"0 @I1@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@", "0 @I2@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@"}},
    {"MarriageWithAMissingPartnerAndNoChildren",
     [](FixtureDataSet& ds) {
         // The gap is once on the first side and once on the second. Both records lead to the same
         // family of Ann alone, with no marriage lines.
         RecordNumber a = P(ds, "Ann", SexFemale);
         ds.AddMarriage(0, a, FixtureDate(1850));
         ds.AddMarriage(a, 0, FixtureDate(1851));
     },
     {"0 @F1@ FAM", "1 WIFE @I1@"},
     {"0 @I1@ INDI ", "1 NAME Ann/S/", "1 SEX F", "1 FAMS @F1@"}},
    // The marriage's entry 0 + P sorts first but makes no family: the
    // family comes at the entry P + 0, in the walk's order.
    {"ChildMarriedToNoOneComesAtItsOwnEntry",
     [](FixtureDataSet& ds) {
         // Al is 1, Bea 2, Dad 3, Mum 4 and Kid 5. The parent pass writes F1. In the marriage pass
         // the entry beginning with 0 is skipped, the one beginning with 1 gives F2, and only the
         // one beginning with 5 gives F3. Using the first entry would put Kid's family before that
         // of Al and Bea.
         RecordNumber a = P(ds, "Al", SexMale);
         RecordNumber b = P(ds, "Bea", SexFemale);
         RecordNumber f = P(ds, "Dad", SexMale);
         RecordNumber m = P(ds, "Mum", SexFemale);
         RecordNumber kid = P(ds, "Kid", SexMale);
         ds.AddMarriage(a, b, FixtureDate(1850));
         ds.SetParents(kid, f, m, 1);
         ds.AddMarriage(kid, 0, FixtureDate(1870));
     },
     {"0 @F1@ FAM", "1 HUSB @I3@", "1 WIFE @I4@", "1 CHIL @I5@", "0 @F2@ FAM", "1 HUSB @I1@",
      "1 WIFE @I2@", "1 MARR ", "2 DATE 1850", "0 @F3@ FAM", "1 HUSB @I5@"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F2@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F",
      "1 FAMS @F2@", "0 @I3@ INDI ", "1 NAME Dad/S/", "1 SEX M", "1 FAMS @F1@", "0 @I4@ INDI ",
      "1 NAME Mum/S/", "1 SEX F", "1 FAMS @F1@", "0 @I5@ INDI ", "1 NAME Kid/S/", "1 SEX M", "1 FAMC @F1@",
      "1 FAMS @F3@"}},
    {"PartnerBeyondThePersonsFile",
     [](FixtureDataSet& ds) {
         // The file holds one person, so 99 and 77 lead nowhere and get no partner line. The
         // marriage pass writes F1 for 99 and the spouse pass F2 for 77. The FAMS lines go by
         // partner number, so F2 comes first.
         RecordNumber a = P(ds, "Al", SexMale);
         ds.AddMarriage(a, 99, FixtureDate(1850));
         ds.SetSpouse(a, 77);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "0 @F2@ FAM", "1 HUSB @I1@"},
     {"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F2@", "1 FAMS @F1@"}},
    // A child number is written in its CHIL line exactly as the index gives it.
    {"ChildBeyondThePersonsFileKeepsItsChilLine",
     [](FixtureDataSet& ds) {
         RecordNumber f = P(ds, "Dad", SexMale), m = P(ds, "Mum", SexFemale);
         // The entries are added to the index directly, since no person record could produce them.
         // A key is the two parents and the child order. The first child is entered under both
         // orders of the pair, as the fixture's parents may be looked up from either side. Its
         // number 99 is written unchanged, while -5 comes out as @I0@.
         ds.ExtraKey(IndexParent, NumberKey(f) + NumberKey(m) + '\x01', 99);
         ds.ExtraKey(IndexParent, NumberKey(m) + NumberKey(f) + '\x01', 99);
         ds.ExtraKey(IndexParent, NumberKey(f) + NumberKey(m) + '\x02', -5);
     },
     {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I99@", "1 CHIL @I0@"},
     {"0 @I1@ INDI ", "1 NAME Dad/S/", "1 SEX M", "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Mum/S/", "1 SEX F",
      "1 FAMS @F1@"}},
    // Partners that are no person records give no partner lines, but the
    // family still holds its children.
    {"ParentsBothBeyondThePersonsFileStillMakeAFamily",
     [](FixtureDataSet& ds) {
         RecordNumber kid = P(ds, "Kid");
         // Neither 50 nor 60 exists, so the family has a child but no HUSB or WIFE line. The
         // marriage of 70 and 80 leaves nothing but the bare FAM line, and its date is dropped.
         ds.SetParents(kid, 50, 60, 1);
         ds.SetSpouse(kid, 0);
         ds.AddMarriage(70, 80, FixtureDate(1850));
     },
     {"0 @F1@ FAM", "1 CHIL @I1@", "0 @F2@ FAM"},
     {"0 @I1@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@"}},
};

// GoogleTest builds the test names from this field, so each name in the table has to be unique and
// made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Families, ExportFamilyCases, testing::ValuesIn(FamilyCases),
                         [](const testing::TestParamInfo<FamilyCase>& i) { return std::string(i.param.Name); });

// Index entries that point nowhere, or at records of the wrong kind, give
// no marriage lines (a short marriage key makes a family of non-persons);
// the spouse index's other kinds are passed over.
TEST(ExportFamilies, DamagedIndexEntriesYieldNothing) {
    FixtureDataSet ds;
    RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale);
    RecordNumber chr = ds.AddChristening(a, FixtureDate(1850));
    RecordNumber cem = ds.AddCemetery("Oak Hill");
    ds.AddBurial(b, cem);
    std::string date = NumberKey(FixtureDate(1850));
    // This key is well formed but leads to record 77, which doesn't exist. The next one leads to
    // the christening record. The pair still makes a family, F1, but neither entry may give a MARR
    // line.
    ds.ExtraKey(IndexMarry, NumberKey(a) + date + NumberKey(b), 77);
    ds.ExtraKey(IndexMarry, NumberKey(b) + date + NumberKey(a), chr);
    // The length is passed because the text contains zero bytes and would otherwise end at the
    // first one. With three bytes the key is too short for two partners, and it accounts for the
    // FAM line without partners at the end.
    ds.ExtraKey(IndexMarry, std::string("\0\0\x01", 3), chr);
    // These two keys carry kinds that aren't spouse fields, and the one after them is too short to
    // hold a person and a kind. None of the three may lead to a further family or link.
    ds.ExtraKey(IndexSpouse, NumberKey(a) + '\x08', b);
    ds.ExtraKey(IndexSpouse, NumberKey(b) + '\x05', a);
    ds.ExtraKey(IndexSpouse, std::string("\0\0", 2), a);
    ds.Close();
    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Families, GedLines({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "0 @F2@ FAM"}));
    // The christening and the burial are still written for their own persons, so the damaged
    // marriage keys don't disturb the use of the same records elsewhere.
    EXPECT_EQ(out.Persons, GedLines({"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 CHR ", "2 DATE 1850",
                                     "1 FAMS @F1@", "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F", "1 BURI",
                                     "2 PLAC Oak Hill Cem", "1 FAMS @F1@"}));
}

// Makes the first entry of an index file's root page point down to the
// root page itself: a step to the next entry then comes back to the same
// entry, again and again.
void LoopRootPage(const std::string& hostFile, int keyLength) {
    std::string bytes = FixtureReadFile(hostFile);
    // The page size depends on the key length: 581 bytes for a key of 9, 677 for 12 and 453 for 5.
    // The caller must pass the right length, or the wrong bytes are overwritten.
    size_t recordSize = 32 * (size_t)keyLength + 293;
    ASSERT_GE(bytes.size(), 2 * recordSize);
    // The root page number is read from bytes 8 to 11, lowest byte first. Each char goes through
    // uint8_t, because a negative char would spread its sign over the higher bytes.
    int32_t root = (uint8_t)bytes[8] | (uint8_t)bytes[9] << 8 | (uint8_t)bytes[10] << 16 | (uint8_t)bytes[11] << 24;
    ASSERT_GT(root, 0);
    // With a key length of 9 and root page 1 this is 581 + 9 = 590. The four bytes from there are
    // replaced with the number of the root page, again lowest byte first.
    size_t pageRef = (size_t)root * recordSize + 5 + 4;
    for (int i = 0; i < 4; i++) bytes[pageRef + i] = (char)(((uint32_t)root >> (8 * i)) & 0xFF);
    FixtureWriteFile(hostFile, bytes);
}

TEST(ExportFamilies, IndexPagesThatPointBackEndTheWalks) {
    FixtureDataSet ds;
    RecordNumber a = P(ds, "Al", SexMale), b = P(ds, "Bea", SexFemale), kid = P(ds, "Kid");
    ds.SetParents(kid, a, b, 1);
    ds.AddMarriage(a, b, FixtureDate(1850));
    ds.SetSpouse(a, b);
    ds.SetSpouse(b, a);
    ds.Close();
    // The indexes are patched after the data set is closed, so that the fixture can't write over
    // the change. The lengths follow from the keys: 9 is two numbers of 4 bytes and the child
    // order, 12 is partner, date and partner, and 5 is a person and a kind.
    LoopRootPage(ds.Host("Person.IXC"), 9);
    LoopRootPage(ds.Host("Marry.IXN"), 12);
    LoopRootPage(ds.Host("Spouse.IX#"), 5);
    ExportOutput out = RunExportWriters(ds.Path);
    // Each of the three passes walks a damaged index and has to stop by itself. The entries
    // already read must still give their complete family, written once, and a walk that doesn't
    // end would hang the test.
    EXPECT_EQ(out.Families, GedLines({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR ", "2 DATE 1850",
                                      "1 CHIL @I3@"}));
    EXPECT_EQ(out.Persons, GedLines({"0 @I1@ INDI ", "1 NAME Al/S/", "1 SEX M", "1 FAMS @F1@",
                                     "0 @I2@ INDI ", "1 NAME Bea/S/", "1 SEX F", "1 FAMS @F1@",
                                     "0 @I3@ INDI ", "1 NAME Kid/S/", "1 FAMC @F1@"}));
}

TEST(ExportFamilies, ProgressLineAndCounter) {
    FixtureDataSet ds;
    RecordNumber f = P(ds, "Dad", SexMale), m = P(ds, "Mum", SexFemale);
    // Eleven children of one couple make a single family but many index entries. The counter
    // reaches two digits this way, which shows that it counts entries and not families.
    for (int i = 0; i < 11; i++) ds.SetParents(P(ds, "K" + std::to_string(i)), f, m, i + 1);
    // This pair has no children, so the parent pass doesn't see it. The marriage pass writes it as
    // the one new family that the counter adds.
    RecordNumber x = P(ds, "X", SexMale), y = P(ds, "Y", SexFemale);
    ds.AddMarriage(x, y);
    ds.Close();
    HeadlessStart(4);
    RunExportWriters(ds.Path);
    // Rows 3 to 23 cleared, the title line on row 4, the counter below it:
    // 22 entries of Person.IXC read after the first, then one new family
    // of the marriage pass.
    EXPECT_EQ(ScreenRowText(4), "Creating a Family File and Index ..." + std::string(80 - 36, ' '));
    EXPECT_EQ(ScreenRowText(5), "23" + std::string(78, ' '));
}

}  // namespace

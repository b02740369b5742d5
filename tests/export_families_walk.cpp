// The marriage pass walks Marry.IXN while the marriage events of each new
// family are searched in Marry.IXN too.  The walk must still visit every
// entry once, in key order: no family may be lost and the numbering must
// follow the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dataset_fixture.h"
#include "tests/support/export_run.h"

namespace {

std::string N(int n) { return std::to_string(n); }

// Person 1 married 4 and then 5; the first entry of person 2 (2-6) comes
// right after person 1's entries, and the first entry of person 3 (3-7)
// right after person 2's.  A walk that loses its place behind the event
// search skips 1-5, 2-6 and, after 3-7, the entry 4-1; 2-6 is lost.
TEST(ExportMarriageWalk, EveryCoupleOnceInTheOrderOfTheWalk) {
    FixtureDataSet ds;
    RecordNumber m1 = ds.AddPerson("A", "Al", SexMale);
    RecordNumber m2 = ds.AddPerson("B", "Bo", SexMale);
    RecordNumber m3 = ds.AddPerson("C", "Cy", SexMale);
    RecordNumber w4 = ds.AddPerson("D", "Di", SexFemale);
    RecordNumber w5 = ds.AddPerson("E", "Eve", SexFemale);
    RecordNumber w6 = ds.AddPerson("F", "Fay", SexFemale);
    RecordNumber w7 = ds.AddPerson("G", "Gil", SexFemale);
    ds.AddMarriage(m1, w4, FixtureDate(1850));
    // Married again on the same date: two entries with equal keys.
    ds.AddMarriage(m1, w4, FixtureDate(1850), FixtureDate(1852), FixturePlace(), true);
    ds.AddMarriage(m1, w5, FixtureDate(1860));
    ds.AddMarriage(m2, w6, FixtureDate(1855));
    ds.AddMarriage(m3, w7, FixtureDate(1858));
    ds.Close();

    ExportOutput out = RunExportWriters(ds.Path);
    EXPECT_EQ(out.Families, GedLines({
        "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I4@", "1 MARR ", "2 DATE 1850", "1 DIV", "2 DATE 1852",
        "2 DATE 1850",
        "0 @F2@ FAM", "1 HUSB @I1@", "1 WIFE @I5@", "1 MARR ", "2 DATE 1860",
        "0 @F3@ FAM", "1 HUSB @I2@", "1 WIFE @I6@", "1 MARR ", "2 DATE 1855",
        "0 @F4@ FAM", "1 HUSB @I3@", "1 WIFE @I7@", "1 MARR ", "2 DATE 1858",
    }));
    EXPECT_EQ(out.Persons, GedLines({
        "0 @I1@ INDI ", "1 NAME Al/A/", "1 SEX M", "1 FAMS @F1@", "1 FAMS @F2@",
        "0 @I2@ INDI ", "1 NAME Bo/B/", "1 SEX M", "1 FAMS @F3@",
        "0 @I3@ INDI ", "1 NAME Cy/C/", "1 SEX M", "1 FAMS @F4@",
        "0 @I4@ INDI ", "1 NAME Di/D/", "1 SEX F", "1 FAMS @F1@",
        "0 @I5@ INDI ", "1 NAME Eve/E/", "1 SEX F", "1 FAMS @F2@",
        "0 @I6@ INDI ", "1 NAME Fay/F/", "1 SEX F", "1 FAMS @F3@",
        "0 @I7@ INDI ", "1 NAME Gil/G/", "1 SEX F", "1 FAMS @F4@",
    }));
}

// A man with forty wives fills more than one index page with his own
// entries; the walk must come back to each of them across page boundaries.
TEST(ExportMarriageWalk, ManyPartnersAcrossIndexPages) {
    const int wives = 40;
    FixtureDataSet ds;
    RecordNumber man = ds.AddPerson("M", "Max", SexMale);
    std::vector<RecordNumber> w;
    for (int i = 0; i < wives; i++) w.push_back(ds.AddPerson("W", "W" + N(i), SexFemale));
    RecordNumber last = ds.AddPerson("Z", "Zed", SexMale);
    RecordNumber lastWife = ds.AddPerson("Z", "Zoe", SexFemale);
    // Married in the reverse order of the record numbers: the walk order
    // (by date) differs from the order of the partners.
    for (int i = 0; i < wives; i++) ds.AddMarriage(man, w[wives - 1 - i], FixtureDate(1800 + i));
    ds.AddMarriage(last, lastWife, FixtureDate(1900));
    ds.Close();

    ExportOutput out = RunExportWriters(ds.Path);
    std::vector<std::string> fam;
    for (int i = 0; i < wives; i++) {
        fam.push_back("0 @F" + N(i + 1) + "@ FAM");
        fam.push_back("1 HUSB @I1@");
        fam.push_back("1 WIFE @I" + N(w[wives - 1 - i]) + "@");
        fam.push_back("1 MARR ");
        fam.push_back("2 DATE " + N(1800 + i));
    }
    fam.insert(fam.end(), {"0 @F" + N(wives + 1) + "@ FAM", "1 HUSB @I" + N(last) + "@",
                           "1 WIFE @I" + N(lastWife) + "@", "1 MARR ", "2 DATE 1900"});
    EXPECT_EQ(out.Families, GedLines(fam));
    EXPECT_EQ(out.FamilyCount, wives + 1);

    // The man's FAMS lines in the order of his partners' numbers.
    std::vector<std::string> lines = GedSplit(out.Persons);
    std::vector<std::string> fams;
    bool inMan = false;
    for (const std::string& l : lines) {
        if (l.compare(0, 2, "0 ") == 0) inMan = l == "0 @I1@ INDI ";
        else if (inMan && l.compare(0, 7, "1 FAMS ") == 0) fams.push_back(l);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < wives; i++) expected.push_back("1 FAMS @F" + N(wives - i) + "@");
    EXPECT_EQ(fams, expected);
}

}  // namespace

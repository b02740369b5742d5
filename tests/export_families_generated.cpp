// The export of a generated data set of a few thousand persons, checked
// against the data itself: one FAM record for every couple and parent pair
// the records name, the children of every pair, FAMC and FAMS lines that
// agree with the FAM records, and well-formed lines throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_run.h"

namespace {

// Rebuilds the families of one generated data set twice, once from its records and once from the
// exported lines, and compares the two with this pair as the common key. The key leaves out who is
// husband and who is wife, so the roles the export picks are not checked here. The links of the
// person records are then compared with links derived from the parsed families, and a second test
// shows that the generator repeats itself, byte for byte, for equal arguments.
typedef std::pair<int32_t, int32_t> Couple;   // lower number first; 0 for none

// Both orders of a pair give one key: 7 and 3 become (3, 7), as do 3 and 7. A missing partner
// sorts to the front, so 12 and 0 become (0, 12).
Couple MakeCouple(int32_t a, int32_t b) { return a < b ? Couple(a, b) : Couple(b, a); }

// For "1 HUSB @I3@" and position 7 the length is 11 - 7 - 3 = 1, which leaves "3". The line must
// end with the closing "@", and std::stol throws if no digit is left.
int32_t XrefNumber(const std::string& line, size_t at) {
    // "@I12@" or "@F3@" starting at position at.
    return (int32_t)std::stol(line.substr(at + 2, line.size() - at - 3));
}

// A 0 means that no such partner line has been read yet, which is how the parser notices a second
// one.
struct ExportedFamily {
    int32_t Husband = 0, Wife = 0;
    std::vector<int32_t> Children;
};

// What the data set says the families are, read from the records alone.
struct ExpectedFamilies {
    std::set<Couple> Couples;
    // A child is listed once for each record that names it under the pair, so a CHIL line too many
    // or too few shows up.
    std::map<Couple, std::vector<int32_t>> Children;
};

ExpectedFamilies FamiliesOfTheData(const std::string& dataPath) {
    ExpectedFamilies e;
    WithDataSet(dataPath, [&] {
        PersonRecord p;
        // Numbers start at 1 because 0 stands for nobody in the reference fields.
        for (RecordNumber n = 1; n < RecordCount(DataFiles[FilePersons]); n++) {
            // A record that cannot be read is skipped, so its own references add no family; other
            // records may still name its number.
            if (!ReadPerson(n, p)) continue;
            int32_t f = Get32(p.FatherRef), m = Get32(p.MotherRef), s = Get32(p.SpouseRef);
            // One known parent is enough: father 12 without a mother gives the family (0, 12).
            if (f != 0 || m != 0) {
                e.Couples.insert(MakeCouple(f, m));
                e.Children[MakeCouple(f, m)].push_back(n);
            }
            // One spouse field is enough to name a couple. If both partners name each other, the
            // set keeps a single entry.
            if (s != 0) e.Couples.insert(MakeCouple(s, n));
        }
        EventRecord ev;
        for (RecordNumber n = 1; n < RecordCount(DataFiles[FileRecords]); n++) {
            if (!ReadEvent(n, ev)) continue;
            // There is no test for 0 here, so a marriage with one partner missing counts as the
            // family of the other alone.
            if (ev.Kind == KindMarriage)
                e.Couples.insert(MakeCouple(Get32(ev.Marriage.Person1Ref), Get32(ev.Marriage.Person2Ref)));
            // A link adds the child to a further pair and leaves the pair of its person record in
            // place, so one child can belong to several families.
            if (ev.Kind == KindParentLink) {
                Couple c = MakeCouple(Get32(ev.ParentLink.Parent1Ref), Get32(ev.ParentLink.Parent2Ref));
                e.Couples.insert(c);
                e.Children[c].push_back(Get32(ev.ParentLink.ChildRef));
            }
        }
    });
    return e;
}

TEST(ExportGenerated, FamiliesAndLinksAgreeWithTheData) {
    ScratchDir dir;
    GeneratedCounts counts = GenerateDataSet(dir.Host + "/data", 3000, 42);
    // These checks make sure the data holds each special case; without them the comparison could
    // pass on data that never exercises it.
    ASSERT_GT(counts.Marriages, 0);
    ASSERT_GT(counts.DeletedPersons, 0);
    ASSERT_GT(counts.SpouseOnlyCouples, 0);
    ASSERT_GT(counts.ParentLinks, 0);
    ASSERT_GT(counts.HistoryFiles, 0);
    std::string dataPath = FixtureDosPath(dir.Host + "/data");

    ExportOutput out = RunExportWriters(dataPath);
    std::vector<std::string> famLines = GedSplit(out.Families);
    std::vector<std::string> indiLines = GedSplit(out.Persons);
    for (const std::vector<std::string>* lines : {&famLines, &indiLines})
        for (const std::string& l : *lines) {
            // The length check comes first so that the two characters read next exist.
            ASSERT_GE(l.size(), 3u) << l;
            ASSERT_TRUE(l[0] >= '0' && l[0] <= '3' && l[1] == ' ') << l;
            ASSERT_EQ(l.find('\n'), std::string::npos);
            ASSERT_EQ(l.find('\r'), std::string::npos);
        }

    // FAM records, numbered 1, 2, ... in the order they stand.
    std::vector<ExportedFamily> fams(1);
    for (const std::string& l : famLines) {
        if (l.compare(0, 4, "0 @F") == 0) {
            // The placeholder at index 0 makes the size the next family number: with only the
            // placeholder present it is 1, so the first header must be F1.
            ASSERT_EQ(l, "0 @F" + std::to_string(fams.size()) + "@ FAM");
            fams.emplace_back();
        } else if (l.compare(0, 9, "1 HUSB @I") == 0) {
            ASSERT_EQ(fams.back().Husband, 0) << l;
            fams.back().Husband = XrefNumber(l, 7);
        } else if (l.compare(0, 9, "1 WIFE @I") == 0) {
            ASSERT_EQ(fams.back().Wife, 0) << l;
            fams.back().Wife = XrefNumber(l, 7);
        } else if (l.compare(0, 9, "1 CHIL @I") == 0) {
            fams.back().Children.push_back(XrefNumber(l, 7));
        }
    }
    ASSERT_EQ((int32_t)fams.size() - 1, out.FamilyCount);

    // INDI records for every record number, with their links.
    std::map<int32_t, std::vector<int32_t>> famc, fams_;
    int32_t person = 0;
    for (const std::string& l : indiLines) {
        if (l.compare(0, 4, "0 @I") == 0) {
            person++;
            ASSERT_EQ(l, "0 @I" + std::to_string(person) + "@ INDI ");
        } else if (l.compare(0, 9, "1 FAMC @F") == 0) {
            famc[person].push_back(XrefNumber(l, 7));
        } else if (l.compare(0, 9, "1 FAMS @F") == 0) {
            fams_[person].push_back(XrefNumber(l, 7));
        }
    }
    // Together with the header check above, this shows that the numbers run from 1 to the last
    // person without a gap.
    ASSERT_EQ(person, counts.Persons);

    // Every family once, and exactly the families the data names.
    ExpectedFamilies expected = FamiliesOfTheData(dataPath);
    std::set<Couple> written;
    for (size_t f = 1; f < fams.size(); f++) {
        Couple c = MakeCouple(fams[f].Husband, fams[f].Wife);
        EXPECT_TRUE(written.insert(c).second) << "family of " << c.first << " and " << c.second << " twice";
        // Looking up a pair without children adds an empty list to the map, which does no harm
        // because only the set of couples is compared afterwards. Sorting copies leaves the order
        // of the children out of this test.
        std::vector<int32_t> kids = fams[f].Children, want = expected.Children[c];
        std::sort(kids.begin(), kids.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(kids, want) << "children of F" << f;
    }
    // The sets must match both ways: a family the data does not name fails just like one that was
    // left out.
    EXPECT_EQ(written, expected.Couples);

    // The links of the INDI records are those of the FAM records.
    std::map<int32_t, std::vector<int32_t>> wantFamc, wantFams;
    for (size_t f = 1; f < fams.size(); f++) {
        for (int32_t c : fams[f].Children) wantFamc[c].push_back((int32_t)f);
        // Without the test for 0, a missing partner would create links for a person 0 that no INDI
        // record can match.
        if (fams[f].Husband) wantFams[fams[f].Husband].push_back((int32_t)f);
        if (fams[f].Wife) wantFams[fams[f].Wife].push_back((int32_t)f);
    }
    // A person's FAMS lines need not stand in the order of the family numbers, so both sides are
    // sorted first.
    for (auto* m : {&famc, &fams_, &wantFamc, &wantFams})
        for (auto& kv : *m) std::sort(kv.second.begin(), kv.second.end());
    // Persons without links have no key on either side, so a stray link to a person who should
    // have none fails too.
    EXPECT_EQ(famc, wantFamc);
    EXPECT_EQ(fams_, wantFams);
}

TEST(ExportGenerated, SameSeedSameDataSet) {
    ScratchDir a, b;
    GenerateDataSet(a.Host, 500, 9);
    GenerateDataSet(b.Host, 500, 9);
    for (const char* f : {"PERSONS.DTA", "RECORDS.DTA", "DEATHS.DTA", "PNOTES.DTA", "COUNTY.DTA", "Marry.IXN",
                          "Person.IXC", "Spouse.IX#"}) {
        std::string x = FixtureReadFile(a.Host + "/" + f), y = FixtureReadFile(b.Host + "/" + f);
        // Two empty strings would compare equal, so a file without content has to fail by itself.
        EXPECT_FALSE(x.empty()) << f;
        // EXPECT_TRUE keeps a mismatch from printing the whole binary contents; the file name is
        // enough.
        EXPECT_TRUE(x == y) << f;
    }
}

}  // namespace

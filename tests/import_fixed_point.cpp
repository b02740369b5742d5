// Export, import and export again, round after round, of a generated data
// set of 2,000 persons.  The first round may change the file (a marriage
// record without date, place or note gives no MARR block, so its family is
// numbered later; further MARR and DIV blocks of a family are refused;
// notes are joined; deleted persons come back as blank ones), and so may
// the second: a further MARR or DIV block becomes a line of the spouses'
// history, written whatever its length, and the history of one short line
// written by the second round is read back as the person's note text,
// which the export writes in its own place.  From the third round on the
// file of the default form is the same, byte for byte: every value comes
// back into the field it left.
//
// The classic file writes the second date of a marriage record before its
// marriage date, and the import has always read the first DATE of a block
// as the marriage date; both are kept as they are, so in the classic file
// the two DATE lines of a DIV block change places at every round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "import/import_internal.h"
#include "tests/support/export_generator.h"
#include "tests/support/import_gedcom.h"
#include "tests/support/import_run.h"

namespace {

enum { Persons = 2000, Seed = 21 };


bool Starts(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The file a data set exports to, always under the same name (the header's
// DEST line) and on the same day (SOURCE_DATE_EPOCH).
std::string ExportOf(const std::string& dataDos, bool classic) {
    setenv("SOURCE_DATE_EPOCH", "1699963200", 1);
    ScratchDir out;
    GedcomFileResult r = GedcomFileOf(dataDos, out.Host, "ROUND.GED", false, false, classic);
    EXPECT_TRUE(r.Ok);
    return GedcomReadHostFile(r.Path);
}

// The files of rounds 1 to count: round 1 from the generated data set,
// every later one from the import of the one before.
std::vector<std::string> Rounds(bool classic, int count) {
    ScratchDir set;
    GenerateDataSet(set.Host, Persons, Seed);
    std::vector<std::string> files = {ExportOf(set.Dos, classic)};
    while ((int)files.size() < count) {
        ImportRun run;
        EXPECT_EQ(run.ImportBytes(files.back()), ImportCompleted);
        files.push_back(ExportOf(run.Data.Dos, classic));
    }
    return files;
}

// The lines of every block that the line starting with tag opens (the
// line and those of a higher level after it), by the INDI or FAM record
// it is in ("" for the FAM records, whose numbers may change).
std::multimap<std::string, std::vector<std::string>> Blocks(const std::string& bytes, const char* tag) {
    std::multimap<std::string, std::vector<std::string>> blocks;
    std::vector<std::string> lines = GedcomLinesOf(bytes);
    std::string record;
    for (size_t i = 0; i < lines.size(); i++) {
        if (Starts(lines[i], "0 ")) record = Starts(lines[i], "0 @I") ? lines[i] : "";
        if (!Starts(lines[i], tag)) continue;
        std::vector<std::string> block = {lines[i]};
        while (i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] > block[0][0])
            block.push_back(lines[++i]);
        blocks.emplace(record, block);
    }
    return blocks;
}

size_t CountLines(const std::string& bytes, const std::string& line) {
    std::vector<std::string> lines = GedcomLinesOf(bytes);
    return (size_t)std::count(lines.begin(), lines.end(), line);
}

// A DIV block with both dates.
bool TwoDates(const std::vector<std::string>& block) {
    return std::count_if(block.begin(), block.end(), [](const std::string& l) { return Starts(l, "2 DATE "); }) == 2;
}

TEST(ImportFixedPoint, TheDefaultFormIsTheSameFileFromTheThirdRoundOn) {
    std::vector<std::string> files = Rounds(false, 4);
    ASSERT_EQ(files.size(), 4u);
    const std::string &first = files[0], &second = files[1];
    EXPECT_GT(first.size(), (size_t)Persons * 60);
    EXPECT_TRUE(files[2] == files[3]) << "the third and fourth rounds differ";
    EXPECT_NE(second.find("\r\n1 NOTE Married to "), std::string::npos);

    // The first round already keeps every tombstone, person by person.
    auto stones1 = Blocks(first, "1 EVEN"), stones2 = Blocks(second, "1 EVEN");
    EXPECT_GT(stones1.size(), 100u);
    EXPECT_EQ(stones1, stones2);
    EXPECT_EQ(CountLines(first, "2 TYPE Tombstone"), stones1.size());
    for (const char* gone : {"2 _TBS", "2 TBS", "???"}) EXPECT_EQ(first.find(gone), std::string::npos) << gone;
    // ... and the two dates of every divorce it keeps, in their order.
    auto divorces1 = Blocks(first, "1 DIV"), divorces2 = Blocks(second, "1 DIV");
    size_t paired = 0;
    for (const auto& [record, block] : divorces2) {
        paired += TwoDates(block);
        bool found = false;
        for (const auto& d : divorces1) found = found || d.second == block;
        EXPECT_TRUE(found) << block[1];
    }
    EXPECT_GT(paired, 20u);
}

// Swaps the two DATE lines of every DIV block that has two.
std::string DivorceDatesSwapped(const std::string& bytes) {
    std::vector<std::string> lines = GedcomLinesOf(bytes);
    for (size_t i = 0; i < lines.size(); i++) {
        if (!Starts(lines[i], "1 DIV")) continue;
        std::vector<size_t> dates;
        for (size_t k = i + 1; k < lines.size() && lines[k][0] == '2'; k++)
            if (Starts(lines[k], "2 DATE ")) dates.push_back(k);
        if (dates.size() == 2) std::swap(lines[dates[0]], lines[dates[1]]);
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

TEST(ImportFixedPoint, TheClassicFileSwapsTheDatesOfADivorceAtEveryRound) {
    std::vector<std::string> files = Rounds(true, 5);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_NE(files[2], files[3]);
    // Nothing else changes.
    EXPECT_TRUE(DivorceDatesSwapped(files[2]) == files[3]) << "the rounds differ in more than the divorce dates";
    EXPECT_TRUE(files[2] == files[4]) << "the third and fifth rounds differ";
    EXPECT_NE(files[1].find("2 TBS"), std::string::npos);
    EXPECT_NE(files[1].find("1 NAME ?\?\?/?\?\?/"), std::string::npos);
}

}  // namespace

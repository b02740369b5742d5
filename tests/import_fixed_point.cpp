// Export, import and export again, round after round, of a generated data
// set of 2,000 persons.  The first round may change the file: a marriage
// record without date, place or note gives no MARR block, so its family is
// numbered later; a further MARR block of a family becomes a line of the
// spouses' history; a note text and a history of one person are joined;
// deleted persons come back as blank ones; a foreign place comes back as a
// place without a state.  From the second round on the file is the same,
// byte for byte, in both forms: every value comes back into the field it
// left.  A family line that is the only line of a spouse's history is that
// person's note text, as it is when it is read back from the person's own
// record; and the classic file, whose marriage records give their second
// date first, is read in that order.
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

// Every divorce block of the later round is one of the earlier round, and
// enough of them carry both dates.
void ExpectDivorcesKept(const std::multimap<std::string, std::vector<std::string>>& earlier,
                        const std::multimap<std::string, std::vector<std::string>>& later) {
    size_t paired = 0;
    for (const auto& [record, block] : later) {
        paired += TwoDates(block);
        bool found = false;
        for (const auto& d : earlier) found = found || d.second == block;
        EXPECT_TRUE(found) << block[1];
    }
    EXPECT_GT(paired, 20u);
}

TEST(ImportFixedPoint, TheDefaultFormIsTheSameFileFromTheSecondRoundOn) {
    std::vector<std::string> files = Rounds(false, 3);
    ASSERT_EQ(files.size(), 3u);
    const std::string &first = files[0], &second = files[1];
    EXPECT_GT(first.size(), (size_t)Persons * 60);
    EXPECT_TRUE(files[1] == files[2]) << "the second and third rounds differ";
    EXPECT_NE(second.find("\r\n1 NOTE Married to "), std::string::npos);

    // The first round already keeps every tombstone, person by person.
    auto stones1 = Blocks(first, "1 EVEN"), stones2 = Blocks(second, "1 EVEN");
    EXPECT_GT(stones1.size(), 100u);
    EXPECT_EQ(stones1, stones2);
    EXPECT_EQ(CountLines(first, "2 TYPE Tombstone"), stones1.size());
    for (const char* gone : {"2 _TBS", "2 TBS", "???"}) EXPECT_EQ(first.find(gone), std::string::npos) << gone;
    // ... and the two dates of every divorce it keeps, in their order.
    auto divorces1 = Blocks(first, "1 DIV"), divorces2 = Blocks(second, "1 DIV");
    ExpectDivorcesKept(divorces1, divorces2);
}

TEST(ImportFixedPoint, TheClassicFileIsTheSameFileFromTheSecondRoundOn) {
    std::vector<std::string> files = Rounds(true, 3);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files[1] == files[2]) << "the second and third rounds differ";
    EXPECT_NE(files[1].find("2 TBS"), std::string::npos);
    EXPECT_NE(files[1].find("1 NAME ?\?\?/?\?\?/"), std::string::npos);
    // The divorces of the data set keep both dates, in the classic order.
    auto divorces1 = Blocks(files[0], "1 DIV Y"), divorces2 = Blocks(files[1], "1 DIV Y");
    ExpectDivorcesKept(divorces1, divorces2);
}

}  // namespace

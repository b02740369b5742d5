// The cancel dialogue of the import's screens on a data set that already
// holds persons, deleted records and HISTORY notes: Ctrl-C answered Y and Y
// at the first record, at one in the middle and at the last one.  Each time
// the closing message says that the files are as they were, and they are,
// byte for byte, HISTORY folder included, with no work file or journal left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "dataset/dataset.h"
#include "engine/recordfile.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"
#include "tests/support/import_run.h"

namespace fs = std::filesystem;

namespace {

const std::string Cancelled = " TRANSFER CANCELLED - THE FILES ARE AS THEY WERE BEFORE - PRESS A KEY ";
const std::string Complete = " The GEDCOM to FAMILY VORN PLUS conversion is complete. Press a key ... ";

// Persons with a birth, a note of two lines and a family each.
std::string Gedcom(int persons) {
    std::string g = "0 HEAD\r\n1 CHAR ANSI\r\n";
    for (int i = 1; i <= persons; i++) {
        std::string n = std::to_string(i);
        g += "0 @I" + n + "@ INDI\r\n1 NAME Given" + n + " /Qscreens" + std::to_string(i / 2) +
             "/\r\n1 BIRT\r\n2 DATE 3 MAR 18" + std::to_string(10 + i % 80) + "\r\n1 NOTE Note of " + n +
             "\r\n2 CONT second line\r\n1 FAMS @F" + std::to_string(i / 2) + "@\r\n";
    }
    for (int f = 0; f <= persons / 2; f++) g += "0 @F" + std::to_string(f) + "@ FAM\r\n1 MARR\r\n2 DATE 1850\r\n";
    return g + "0 TRLR\r\n";
}

// The keys of an import into an existing data set: the menu, the data
// directory, Y to the backup question, the GEDCOM file and the options.
std::string Keys(const std::string& data, const std::string& input) {
    return "c" + DirKeys(data) + "y" + DirKeys(input) + "IN.GED\r" + "nny";
}

TEST(ImportRollbackScreens, CtrlCAnsweredYesTwiceAtTheFirstAMiddleAndTheLastRecordPutsTheDataSetBack) {
    ScratchDir work, input;
    std::string base = work.File("base"), trial = work.File("trial");
    GenerateDataSet(base, 12, 7);
    FixtureWriteFile(input.File("IN.GED"), Gedcom(40));
    std::map<std::string, std::string> before = FixtureTreeFiles(base);
    ASSERT_GT(before.size(), 12u);

    // A whole import, to count how often the transfer asks for a key.
    FixtureCopyTree(base, trial);
    ExportScreenStart();
    int pollsAtStart = HeadlessKeyPolls();
    ASSERT_TRUE(RunWithKeys(RunImport, Keys(trial, input.Host) + " "));
    ASSERT_EQ(ScreenAt(CentredCol(Complete), 13, (int)Complete.size()), Complete);
    int polls = HeadlessKeyPolls() - pollsAtStart;
    ASSERT_GT(polls, 40);
    ASSERT_NE(FixtureTreeDifference(before, trial), "") << "the import changed nothing";

    // Ctrl-C after `at` polls, answered Y and Y: whether the transfer was
    // cancelled (a key that came before the transfer or after its last
    // poll is not taken as a cancel); the data set must then be as before.
    auto cancelAt = [&](int at) {
        std::error_code ec;
        fs::remove_all(trial, ec);
        FixtureCopyTree(base, trial);
        ExportScreenStart();
        HeadlessKeysAfterPolls("\x03", at);
        if (!RunWithKeys(RunImport, Keys(trial, input.Host) + "yy" + " ")) return false;
        if (!Import.TransferCancelled) return false;
        EXPECT_EQ(ScreenAt(CentredCol(Cancelled), 13, (int)Cancelled.size()), Cancelled);
        EXPECT_EQ(FixtureTreeDifference(before, trial), "");
        return true;
    };
    int first = 1;
    while (first < polls && !cancelAt(first)) first++;
    ASSERT_LT(first, polls) << "no poll took the Ctrl-C";
    int last = polls;
    while (last > first && !cancelAt(last)) last--;
    SCOPED_TRACE("the cancel is taken from poll " + std::to_string(first) + " to " + std::to_string(last) + " of " +
                 std::to_string(polls));
    EXPECT_GT(last - first, 40) << "the transfer of 40 persons polls fewer times than it reads records";
    EXPECT_TRUE(cancelAt((first + last) / 2));
    ExportScreenStart();
}

}  // namespace

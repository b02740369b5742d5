// The command line's report of an engine error: one line on stderr made
// from the engine's data, whatever the job had drawn on the screen before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/import_run.h"

namespace {

const std::vector<std::string> FirstFile = {
    "0 HEAD", "1 SOUR TEST", "0 @I1@ INDI", "1 NAME John /Smith/", "1 BIRT",
    "2 PLAC Austin, Travis, Texas", "0 TRLR"};
const std::vector<std::string> SecondFile = {
    "0 HEAD", "1 SOUR TEST", "0 @I1@ INDI", "1 NAME Jim /Smith/", "1 BIRT",
    "2 PLAC Dallas, Dallas, Texas", "0 TRLR"};

void PutLe32At(std::string& bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + (size_t)i] = (char)((uint32_t)v >> (8 * i));
}

// An index whose root names a page past its end fails while the import
// runs, with its status screen (and its field labels) drawn: the line
// names the file and the record and carries nothing else.
TEST(CliErrors, ADamagedIndexDuringAnImportGivesOneCleanLine) {
    struct Case {
        const char* Index;    // the damaged file
        const char* Report;   // the name the import has the index under when it fails
    };
    const Case cases[] = {
        {"PNotes.IXN", "PNOTES.$$$"},
        {"Person.IXN", "INDEX5.$$$"},
    };
    for (const Case& c : cases) {
        ScratchDir input, data;
        FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(FirstFile));
        FixtureWriteFile(input.File("IN2.GED"), ImportRun::Lines(SecondFile));
        ASSERT_EQ(RunCli({"import", input.File("IN.GED"), data.Host}, input.Host).Code, 0) << c.Index;
        std::string index = FixtureReadFile(data.File(c.Index));
        ASSERT_GE(index.size(), 14u) << c.Index;
        PutLe32At(index, 8, 99999);   // RootRef
        FixtureWriteFile(data.File(c.Index), index);
        CliResult r = RunCli({"import", input.File("IN2.GED"), data.Host, "--append"}, input.Host);
        EXPECT_EQ(r.Code, 100) << c.Index << ": " << r.Err;
        EXPECT_EQ(r.Err, "f-vorn: ERROR in " + data.Host + "/" + c.Report +
                             " at Record #99999 (error 100: a data or index file is damaged (read past its end))\n")
            << c.Index;
        EXPECT_EQ(r.Out, "") << c.Index;
    }
}

}  // namespace

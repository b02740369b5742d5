// The command line's report of an engine error: one line on stderr made
// from the engine's data, whatever the job had drawn on the screen before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/records.h"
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
                             " at Record #99999 (error 100: a data or index file is damaged (read past its end))\n"
                             "f-vorn: the data set in " + data.Host + " was put back as it was before the job\n")
            << c.Index;
        EXPECT_EQ(r.Out, "") << c.Index;
    }
}

// A free chain the import cannot follow is dropped and the new records go
// to the end of the file, but the import does not report success over it:
// the summary is followed by a line naming the file, and the exit code is 1.
TEST(CliErrors, AFreeChainThatCannotBeFollowedIsNoSuccess) {
    struct Case {
        const char* Label;
        const char* File;
        int32_t FirstFree;    // put in the file's header
    };
    const Case cases[] = {
        {"FirstFree past the end", "PNOTES.DTA", 99999},
        {"FirstFree negative", "PERSONS.DTA", -7},
        {"FirstFree names a record in use", "PERSONS.DTA", 1},
    };
    for (const Case& c : cases) {
        ScratchDir input, data;
        FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(FirstFile));
        FixtureWriteFile(input.File("IN2.GED"), ImportRun::Lines(SecondFile));
        ASSERT_EQ(RunCli({"import", input.File("IN.GED"), data.Host}, input.Host).Code, 0) << c.Label;
        std::string bytes = FixtureReadFile(data.File(c.File));
        PutLe32At(bytes, 0, c.FirstFree);
        FixtureWriteFile(data.File(c.File), bytes);
        std::string before = FixtureReadFile(data.File("PERSONS.DTA"));

        CliResult r = RunCli({"import", input.File("IN2.GED"), data.Host, "--append"}, input.Host);
        EXPECT_EQ(r.Code, 1) << c.Label;
        std::string tail = "f-vorn: " + data.Host + "/" + c.File +
                           ": the chain of free records could not be followed and was dropped; the new records "
                           "were added at the end of the file\n";
        ASSERT_GE(r.Err.size(), tail.size()) << c.Label << ": " << r.Err;
        EXPECT_EQ(r.Err.substr(r.Err.size() - tail.size()), tail) << c.Label;
        EXPECT_EQ(r.Err.find("f-vorn: 1 persons, 0 families"), 0u) << c.Label << ": " << r.Err;
        // Nothing stored before was overwritten: the new person is appended.
        std::string after = FixtureReadFile(data.File("PERSONS.DTA"));
        ASSERT_GT(after.size(), before.size()) << c.Label;
        EXPECT_EQ(after.substr(sizeof(PersonRecord), before.size() - sizeof(PersonRecord)),
                  before.substr(sizeof(PersonRecord)))
            << c.Label;
        EXPECT_EQ(RunCli({"check", data.Host}, input.Host).Code, 0) << c.Label;
    }
}

}  // namespace

// The command line's report of an engine error: one line on stderr made
// from the engine's data, whatever the job had drawn on the screen before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/records.h"
#include "shell/cli.h"
#include "tests/support/cli_run.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/fault_run.h"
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

// A write that fails for a full disk while the command line imports: a
// run-time error names the file by its Linux path with the cause in words,
// as the engine's report does, never by its DOS name.  Every write of a
// small import with history notes is made to fail in turn, in the command
// run in a child of the test.
TEST(CliErrors, ARunTimeErrorNamesTheLinuxPathAndTheCause) {
    ScratchDir input, tmp;
    std::vector<std::string> lines = {"0 HEAD"};
    for (int i = 1; i <= 6; i++) {
        lines.push_back("0 @I" + std::to_string(i) + "@ INDI");
        lines.push_back("1 NAME Person" + std::to_string(i) + " /Smith/");
        // Two notes: a history file (a single short note is the note text).
        lines.push_back("1 NOTE A note of person " + std::to_string(i));
        lines.push_back("1 NOTE and its second line");
    }
    lines.push_back("0 TRLR");
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(lines));
    std::string data = input.File("data");
    auto setup = [&] {
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
        if (chdir(input.Host.c_str()) != 0) _exit(93);
        setenv("TMPDIR", tmp.Host.c_str(), 1);
    };
    auto job = [&] {
        std::string a0 = "f-vorn", a1 = "import", a2 = input.File("IN.GED");
        char* argv[] = {&a0[0], &a1[0], &a2[0], &data[0], nullptr};
        return RunCommandLine(4, argv);
    };
    FaultRun clean = RunFaultJob(setup, job, FileOpWrite, 0, 0);
    ASSERT_TRUE(clean.Problem.empty()) << clean.Problem;
    ASSERT_TRUE(clean.Returned) << clean;
    ASSERT_EQ(clean.Outcome, 0);
    long writes = clean.Counts[FileOpWrite];
    ASSERT_GT(writes, 10);
    const std::string tail = " (error 101: write failed (is the disk full?))";
    int runtime = 0;
    for (long n = 1; n <= writes; n++) {
        FaultRun r = RunFaultJob(setup, job, FileOpWrite, n, ENOSPC);
        ASSERT_TRUE(r.Problem.empty()) << "write " << n << ": " << r.Problem;
        if (r.RuntimeLine.empty()) continue;
        runtime++;
        const std::string& line = r.RuntimeLine;
        EXPECT_EQ(r.EndCode, 101) << "write " << n << ": " << line;
        EXPECT_EQ(line.find("C:\\"), std::string::npos) << "write " << n << ": " << line;
        // "Runtime error 101 at OPERATION /linux/path (error 101: ...)"
        std::string head = "Runtime error 101 at ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << "write " << n << ": " << line;
        size_t path = line.find(" " + data);
        EXPECT_NE(path, std::string::npos) << "write " << n << ": " << line;
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << "write " << n << ": " << line;
        std::string file = line.substr(path + 1, line.size() - tail.size() - path - 1);
        // A file of the data set or its HISTORY folder (which the rollback
        // of the failed import may have removed again), or the data set's
        // directory itself, whose files could not be flushed at the commit.
        std::string parent = std::filesystem::path(file).parent_path().string();
        EXPECT_TRUE(file == data || parent == data || parent == data + "/HISTORY") << line;
    }
    EXPECT_GT(runtime, 0) << "no write of the walk ended in a run-time error";
}

}  // namespace

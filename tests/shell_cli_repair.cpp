// The check and reindex commands, and the command line's help, version and
// usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "tests/support/cli_run.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"

namespace {

// A data set made by the program: a generated one exported and imported
// into dataDir, with its GEDCOM file in work.
void ImportedDataSet(const ScratchDir& work, const std::string& dataDir) {
    ScratchDir gen;
    GenerateDataSet(gen.Host, 300, 21);
    // ASSERT_EQ in a helper leaves just the helper, not the test that called it, which is also why
    // the function must return void. After a failed export or import the calling test goes on with
    // an incomplete dataDir.
    ASSERT_EQ(RunCli({"export", gen.Host, work.File("IN.GED")}, work.Host).Code, 0);
    CliResult r = RunCli({"import", work.File("IN.GED"), dataDir}, work.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
}

// Pairs each name in DataFileNames with the bytes of that file, so comparing two results covers
// names and contents at once. The tests rely on index files not being in that list: reindex
// rewrites those.
std::vector<std::pair<std::string, std::string>> DataFilesOf(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < DataFileCount; i++)
        files.push_back({DataFileNames[i], FixtureReadFile(dir + "/" + DataFileNames[i])});
    return files;
}

TEST(CliReindex, RestoresDamagedIndexesToTheImportsOwnAndChangesNoDataFile) {
    ScratchDir work, sound, damaged;
    ImportedDataSet(work, sound.Host);
    std::filesystem::copy(sound.Host, damaged.Host, std::filesystem::copy_options::recursive |
                                                        std::filesystem::copy_options::overwrite_existing);
    // Three kinds of damage, each to a different index: one file missing, one with altered bytes,
    // one cut to length zero.
    std::filesystem::remove(damaged.File("Person.IXC"));
    std::string garbled = FixtureReadFile(damaged.File("Marry.IXN"));
    // XOR with a nonzero value changes each byte it touches and keeps the file's length. In a file
    // of 100 bytes it hits offsets 40, 47 and so on to 96, nine bytes; a file of 40 bytes or fewer
    // would stay as it was.
    for (size_t i = 40; i < garbled.size(); i += 7) garbled[i] = (char)(garbled[i] ^ 0x5A);
    FixtureWriteFile(damaged.File("Marry.IXN"), garbled);
    FixtureWriteFile(damaged.File("Spouse.IX#"), "");
    // Taken after the damage and before check, so the later comparison covers both commands.
    auto dataBefore = DataFilesOf(damaged.Host);

    CliResult r = RunCli({"check", damaged.Host}, work.Host);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("finding"), std::string::npos) << r.Out;

    // Reindex reports its summary on the error stream, while check writes its findings to standard
    // output.
    r = RunCli({"reindex", damaged.Host}, work.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("7 index files written"), std::string::npos) << r.Err;
    // Must come before the exports below, which add an A.GED to both directories. An empty list
    // means the rebuilt indexes equal those the import wrote.
    EXPECT_EQ(TreeDifferences(sound.Host, damaged.Host), std::vector<std::string>());
    EXPECT_EQ(DataFilesOf(damaged.Host), dataBefore);

    r = RunCli({"check", damaged.Host}, work.Host);
    EXPECT_EQ(r.Code, 0) << r.Out;
    ASSERT_EQ(RunCli({"export", sound.Host, sound.File("A.GED")}, work.Host).Code, 0);
    ASSERT_EQ(RunCli({"export", damaged.Host, damaged.File("A.GED")}, work.Host).Code, 0);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole GEDCOM files.
    EXPECT_TRUE(FixtureReadFile(sound.File("A.GED")) == FixtureReadFile(damaged.File("A.GED")));
}

TEST(CliReindex, KeepsAGeneratedDataSetsRecordsAndItsExport) {
    ScratchDir gen, copy, work;
    GenerateDataSet(gen.Host, 300, 4);
    std::filesystem::copy(gen.Host, copy.Host, std::filesystem::copy_options::recursive |
                                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(copy.File("Person.IXN"));
    CliResult r = RunCli({"reindex", copy.Host}, work.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(DataFilesOf(copy.Host), DataFilesOf(gen.Host));
    // Comparing the entry names also shows that the removed Person.IXN is back.
    EXPECT_EQ(copy.Entries(), gen.Entries()) << "work directory left in the data directory";
    EXPECT_EQ(RunCli({"check", copy.Host}, work.Host).Code, 0);
    // Separate directories let both exports carry the same file name, A.GED.
    std::filesystem::create_directory(work.File("G1"));
    std::filesystem::create_directory(work.File("G2"));
    ASSERT_EQ(RunCli({"export", gen.Host, work.File("G1/A.GED")}, work.Host).Code, 0);
    ASSERT_EQ(RunCli({"export", copy.Host, work.File("G2/A.GED")}, work.Host).Code, 0);
    EXPECT_TRUE(FixtureReadFile(work.File("G1/A.GED")) == FixtureReadFile(work.File("G2/A.GED")));
}

TEST(CliCheck, PassesTheDataSetsTheProgramWrites) {
    ScratchDir work, data;
    ImportedDataSet(work, data.Host);
    CliResult r = RunCli({"check", data.Host}, work.Host);
    EXPECT_EQ(r.Code, 0) << r.Out;
    EXPECT_EQ(r.Out, data.Host + ": the data set is sound\n");
    // Added to, and reindexed.
    r = RunCli({"import", work.File("IN.GED"), data.Host, "--append"}, work.Host);
    // The same file is imported twice, so the checks that follow run on a set that was extended
    // rather than freshly made.
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(RunCli({"check", data.Host}, work.Host).Code, 0);
    ASSERT_EQ(RunCli({"reindex", data.Host}, work.Host).Code, 0);
    EXPECT_EQ(RunCli({"check", data.Host}, work.Host).Code, 0);
}

TEST(CliCommands, HelpVersionAndUsageErrors) {
    ScratchDir work, empty;
    // Code 2 stands for a command line that can't be understood, 1 for a well-formed command that
    // fails on its directory.
    struct Case {
        std::vector<std::string> Args;
        int Code;
        std::string Out, Err;   // texts that must appear
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: f-vorn", ""},
        {{"--version"}, 0, "f-vorn ", ""},
        {{"export", "--help"}, 0, "Usage: f-vorn export DATADIR FILE.GED", ""},
        {{"import", "--help"}, 0, "Usage: f-vorn import FILE.GED DATADIR", ""},
        {{"answers", "--help"}, 0, "Usage: f-vorn answers FILE.GED", ""},
        {{"check", "--help"}, 0, "Usage: f-vorn check DATADIR", ""},
        {{"reindex", "--help"}, 0, "Usage: f-vorn reindex DATADIR", ""},
        {{"convert"}, 2, "", "f-vorn: unknown command convert"},
        {{"--verbose"}, 2, "", "f-vorn: unknown option --verbose"},
        {{"check"}, 2, "", "missing arguments"},
        {{"check", work.File("none")}, 1, "", "none: no such directory"},
        {{"reindex", work.File("none")}, 1, "", "none: no such directory"},
        {{"reindex", empty.Host}, 1, "", "PERSONS.DTA is missing; there is no data set to index"},
    };
    for (const Case& c : cases) {
        CliResult r = RunCli(c.Args, work.Host);
        EXPECT_EQ(r.Code, c.Code) << c.Args[0] << ": " << r.Err;
        // An empty expected text is found at position 0 in any output, so "" in the table checks
        // nothing for that stream.
        EXPECT_NE(r.Out.find(c.Out), std::string::npos) << c.Args[0] << ": " << r.Out;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << c.Args[0] << ": " << r.Err;
    }
    // The refused reindex must not leave files behind in the empty directory.
    EXPECT_TRUE(empty.Entries().empty());
}

}  // namespace

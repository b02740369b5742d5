// The screens' export writes the GEDCOM file under a work name and gives it
// the chosen name only when it is complete: an export that ends early (here
// a write that fails at a file size limit, a run-time error) leaves no
// partial file and no work files, and an existing file of the chosen name
// keeps its bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/headless.h"
#include "console/process.h"
#include "export/export.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"

namespace {

const std::string OldFile = "0 HEAD\r\n1 NOTE the old file\r\n0 TRLR\r\n";

std::string OutDir;

// After the run-time error's exit steps: only the old file is left.
void CheckOutput(int code) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(OutDir)) names.push_back(e.path().filename().string());
    bool ok = code != 0 && names == std::vector<std::string>{"VORN.GED"} &&
              FixtureReadFile(OutDir + "/VORN.GED") == OldFile;
    _exit(ok ? 0 : 3);
}

TEST(ExportPartialDeathTest, AnExportEndedByAFailedWriteLeavesTheOldFileAlone) {
    ScratchCwd cwd;
    ScratchDir data, out;
    GenerateDataSet(data.Host, 300, 5);
    FixtureWriteFile(out.File("VORN.GED"), OldFile);
    OutDir = out.Host;

    // The same export without a limit gives the size to stay below.
    ScratchDir whole;
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(data.Host) + DirKeys(whole.Host) + "\r" + "nny" + " "));
    uintmax_t size = std::filesystem::file_size(whole.File("VORN.GED"));
    ASSERT_GT(size, 20000u);

    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = (rlim_t)(size / 2);
            setrlimit(RLIMIT_FSIZE, &limit);
            ExportScreenStart();
            SetEndHook(CheckOutput);
            RunWithKeys(RunExport, "c" + DirKeys(data.Host) + DirKeys(out.Host) + "\r" + "y" + "nny" + " ");
            _exit(4);
        },
        testing::ExitedWithCode(0), "");
    // A complete export replaces the old file.
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(data.Host) + DirKeys(out.Host) + "\r" + "y" + "nny" + " "));
    EXPECT_EQ(out.Entries(), std::vector<std::string>{"VORN.GED"});
    EXPECT_EQ(FixtureReadFile(out.File("VORN.GED")), FixtureReadFile(whole.File("VORN.GED")));
}

}  // namespace

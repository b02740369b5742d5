// The export reads the data set and leaves it as it found it: no byte and
// no modification time of a data file, an index or a note changes, even
// where old files carry bytes after a header's 14; and a data set on a
// medium that cannot be written is exported all the same.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/headless.h"
#include "dataset/dataset.h"
#include "engine/recordfile.h"
#include "export/export.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"

namespace {

struct FileState {
    std::string Path;
    std::string Bytes;
    int64_t MtimeSec;
    int64_t MtimeNsec;
    bool operator==(const FileState& o) const {
        return Path == o.Path && Bytes == o.Bytes && MtimeSec == o.MtimeSec && MtimeNsec == o.MtimeNsec;
    }
};

std::vector<FileState> States(const std::string& hostDir) {
    std::vector<FileState> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(hostDir)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        std::string p = e.path().string();
        if (stat(p.c_str(), &st) != 0) continue;
        files.push_back({p, FixtureReadFile(p), (int64_t)st.st_mtim.tv_sec, (int64_t)st.st_mtim.tv_nsec});
    }
    std::sort(files.begin(), files.end(), [](const FileState& a, const FileState& b) { return a.Path < b.Path; });
    return files;
}

// Fills bytes 14 .. RecordSize-1 of a file's header with non-zero bytes
// and sets its modification time well in the past.
void PadHeader(const std::string& hostPath, char fill) {
    std::string bytes = FixtureReadFile(hostPath);
    ASSERT_GE(bytes.size(), 14u) << hostPath;
    int size = (uint8_t)bytes[12] | (uint8_t)bytes[13] << 8;
    ASSERT_LE((size_t)size, bytes.size()) << hostPath;
    for (int i = 14; i < size; i++) bytes[(size_t)i] = (char)(fill + i % 7);
    FixtureWriteFile(hostPath, bytes);
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimes(hostPath.c_str(), old);
}

// A family with a note, its headers padded.
void BuildPaddedDataSet(FixtureDataSet& ds) {
    RecordNumber f = ds.AddPerson("Miller", "John", SexMale);
    RecordNumber m = ds.AddPerson("Baker", "Mary", SexFemale);
    RecordNumber c = ds.AddPerson("Miller", "Ann", SexFemale);
    ds.SetParents(c, f, m, 1);
    ds.SetBirth(c, FixtureDate(1851, 3, 12), ds.MakePlace("OH", "Adams", "Troy"));
    ds.AddMarriage(f, m, FixtureDate(1850, 6, 5));
    ds.AddSource(c, "Parish register", 2);
    ds.WriteHistory(c, {"First note", "Second note"});
    ds.Close();
    for (int i = 0; i < DataFileCount; i++) PadHeader(ds.Host(DataFileNames[i]), (char)(0x31 + i));
    for (int i = 0; i < IndexFileCount; i++) PadHeader(ds.Host(IndexFileNames[i]), (char)(0x51 + i));
}

std::string ScreensExport(const std::string& dataHost, const ScratchDir& out) {
    ExportScreenStart();
    HeadlessKeys("c" + DirKeys(dataHost) + DirKeys(out.Host) + "\r" + "nny" + " ");
    try {
        RunExport();
    } catch (HeadlessOutOfKeys&) {
        ADD_FAILURE() << "the export waited for a key the script did not have";
    }
    return FixtureReadFile(out.File("VORN.GED"));
}

TEST(ExportLeavesDataSet, PaddedHeadersKeepEveryByteAndTheirTimes) {
    ScratchCwd cwd;
    FixtureDataSet ds;
    BuildPaddedDataSet(ds);
    auto before = States(ds.HostDir);
    ASSERT_EQ(before.size(), (size_t)DataFileCount + (size_t)IndexFileCount + 1);

    ScratchDir screens;
    std::string text = ScreensExport(ds.HostDir, screens);
    EXPECT_NE(text.find("1 NAME Ann/Miller/"), std::string::npos);
    EXPECT_TRUE(States(ds.HostDir) == before) << "the screens' export changed the data set";

    ScratchDir cli;
    ExportScreenStart();
    EXPECT_EQ(ExportGedcom(ds.Path, cli.Dos, "OUT.GED", "VORN.GED", false, false, false, ExportQuietPort), ExportCompleted);
    EXPECT_EQ(FixtureReadFile(cli.File("OUT.GED")), text);
    EXPECT_TRUE(States(ds.HostDir) == before) << "ExportGedcom changed the data set";
}

// Runs body in a child process that cannot write the data set: as root the
// child takes the identity of an ordinary user first.  Returns the child's
// exit status; 77 when the files could be written all the same.
int RunWithoutWriteAccess(const std::string& probe, int (*body)(void*), void* arg) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        if (access(probe.c_str(), W_OK) == 0) _exit(77);
        _exit(body(arg));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ReadOnlyJob {
    const FixtureDataSet* Data;
    const ScratchDir* Screens;
    const ScratchDir* Cli;
};

// In the child: the import's way of opening still refuses the file; the
// screens' export and ExportGedcom complete.
int ExportReadOnly(void* arg) {
    const ReadOnlyJob& job = *(const ReadOnlyJob*)arg;
    RecordFile f;
    OpenFile(f, job.Data->Path + "PERSONS.DTA", 146);
    if (OperationOk) return 1;
    ScreensExport(job.Data->HostDir, *job.Screens);
    if (!job.Screens->Has("VORN.GED")) return 2;
    if (OpenReadOnlyFallback) return 3;
    ExportScreenStart();
    if (ExportGedcom(job.Data->Path, job.Cli->Dos, "VORN.GED", "VORN.GED", false, false, false, ExportQuietPort) != ExportCompleted)
        return 4;
    return 0;
}

void MakeReadOnly(const std::string& hostDir) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(hostDir))
        if (e.is_regular_file()) chmod(e.path().c_str(), 0444);
    chmod((hostDir + "/HISTORY").c_str(), 0555);
    chmod(hostDir.c_str(), 0555);
}

TEST(ExportLeavesDataSet, AReadOnlyDataSetIsExported) {
    ScratchCwd cwd;
    FixtureDataSet ds;
    BuildPaddedDataSet(ds);
    ScratchDir reference;
    std::string expected = ScreensExport(ds.HostDir, reference);
    ASSERT_NE(expected.find("0 @F1@ FAM"), std::string::npos);

    MakeReadOnly(ds.HostDir);
    auto before = States(ds.HostDir);
    ScratchDir screens, cli;
    chmod(cwd.Host.c_str(), 0777);
    chmod(cwd.File("SUBMIT.VRN").c_str(), 0666);
    chmod(screens.Host.c_str(), 0777);
    chmod(cli.Host.c_str(), 0777);
    ReadOnlyJob job = {&ds, &screens, &cli};
    int status = RunWithoutWriteAccess(ds.Host("PERSONS.DTA"), ExportReadOnly, &job);
    chmod(ds.HostDir.c_str(), 0755);
    chmod((ds.HostDir + "/HISTORY").c_str(), 0755);
    if (status == 77) GTEST_SKIP() << "the data set cannot be made read-only here";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(FixtureReadFile(screens.File("VORN.GED")), expected);
    EXPECT_EQ(FixtureReadFile(cli.File("VORN.GED")), expected);
    EXPECT_TRUE(States(ds.HostDir) == before);
}

}  // namespace

// Inputs at the edges: the import runs over each in bounded memory and ends
// (completed, or through the engine's error report) instead of hanging or
// crashing.  Each case runs in a child process; the test measures the
// child's peak memory and fails when it does not end within two minutes.
// Time is reported, never asserted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "console/headless.h"
#include "console/process.h"
#include "dataset/dataset.h"
#include "engine/recordfile.h"
#include "export/export.h"
#include "import/import.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/big_file.h"

namespace {

struct ChildEnd {
    bool Finished = false;   // ended within the watchdog's time
    bool Signalled = false;  // ended by a signal (a crash)
    int Code = -1;           // exit code, or the signal
    long PeakKb = 0;         // peak resident memory
    double Seconds = 0;
};

// Runs body in a child process.  The engine's error report and run-time
// errors end the child with their code, as they end the program.
ChildEnd RunInChild(const std::function<int()>& body, int watchdogSeconds = 120) {
    ChildEnd end;
    auto t0 = std::chrono::steady_clock::now();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The screen the error report repeats on stderr is not wanted here.
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        SetEndHook(nullptr);
        int code = 0;
        try {
            code = body();
        } catch (...) {
            code = 99;
        }
        _exit(code);
    }
    int status = 0;
    struct rusage ru = {};
    auto deadline = t0 + std::chrono::seconds(watchdogSeconds);
    for (;;) {
        pid_t got = wait4(pid, &status, WNOHANG, &ru);
        if (got == pid) {
            end.Finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &ru);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    end.Signalled = WIFSIGNALED(status);
    end.Code = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    end.PeakKb = ru.ru_maxrss;
    return end;
}

// Imports a GEDCOM file into the data set of a folder, in a child.
ChildEnd ImportInChild(const std::string& dataDos, const std::string& gedcomDos) {
    return RunInChild([&]() {
        FixtureEngine();
        HeadlessStart();
        // The headless console ends a run that polls for keys millions of
        // times without one coming; a key now and then (which the import
        // passes over) keeps a run of many lines going.
        for (int i = 0; i < 16; i++) HeadlessKeysAfterPolls(" ", 4000000);
        ImportOutcome o = ImportGedcom(dataDos, gedcomDos, ImportSettings{false, false}, ProposedAnswers);
        return o == ImportCompleted ? 0 : 50 + (int)o;
    });
}

// Where the big files go: the memory file system when it is there.
struct BigDir {
    std::string Host, Dos;
    BigDir() {
        char tmpl[] = "/dev/shm/vlim-XXXXXX";
        char tmpl2[] = "/tmp/vlim-XXXXXX";
        char* d = mkdtemp(tmpl);
        if (d == nullptr) d = mkdtemp(tmpl2);
        Host = d ? d : "";
        Dos = FixtureDosPath(Host);
    }
    ~BigDir() {
        std::error_code ec;
        if (!Host.empty()) std::filesystem::remove_all(Host, ec);
    }
    std::string File(const std::string& name) const { return Host + "/" + name; }
};

const long MemoryBoundKb = 256 * 1024;

void Report(const char* name, const ChildEnd& e) {
    printf("    %-40s %s code %d, %.2f s, peak %ld KB\n", name, e.Signalled ? "signal" : "exit", e.Code,
           e.Seconds, e.PeakKb);
}

struct BigInput {
    const char* Name;
    std::string Head;
    std::string Block;  // repeated to the size; empty: a hole of zero bytes
    off_t Size;
};

// GEDCOM files of many bytes or many lines: one line far beyond the longest
// a line may be (as zero bytes and as text), a value made of a million CONC
// lines, and millions of short lines (blank, refused and CONT lines).
TEST(ImportLimits, HugeFilesRunInBoundedMemory) {
    const off_t M = 1 << 20;
    const BigInput inputs[] = {
        {"one line of 256 MB, zero bytes", "0 HEAD\r\n1 NOTE ", "", 256 * M},
        {"one line of 64 MB of text", "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME ", "abcdefgh", 64 * M},
        {"a million CONC lines", "0 HEAD\r\n0 @N1@ NOTE x\r\n", "1 CONC abcdefghij\r\n", 19 * M},
        {"10 million blank lines", "0 HEAD\r\n", "\n", 10 * M},
        {"10 million CONT lines", "0 HEAD\r\n0 @I1@ INDI\r\n1 NOTE x\r\n", "2 CONT\r\n", 80 * M},
        {"3 million refused lines", "0 HEAD\r\n0 @I1@ INDI\r\n", "1 XXXX\r\n", 24 * M},
    };
    for (const BigInput& in : inputs) {
        SCOPED_TRACE(in.Name);
        BigDir big;
        ASSERT_FALSE(big.Host.empty());
        ASSERT_TRUE(WriteBigFile(big.File("BIG.GED"), in.Head, in.Block, in.Size));
        ScratchDir data;
        ChildEnd e = ImportInChild(data.Dos, big.Dos + "BIG.GED");
        Report(in.Name, e);
        EXPECT_TRUE(e.Finished) << "no end within two minutes";
        EXPECT_FALSE(e.Signalled) << "signal " << e.Code;
        EXPECT_EQ(e.Code, 0);
        EXPECT_LT(e.PeakKb, MemoryBoundKb);
        // The log of refused lines stays bounded too.
        std::error_code ec;
        EXPECT_LT(std::filesystem::file_size(data.File("VORN.LOG"), ec), (uintmax_t)512 * M);
    }
}

// Ids and pointers of every length from 1 to 300 characters, and levels
// from 1 to 100,000 (all above 9 are refused).
TEST(ImportLimits, IdsOfEveryLengthAndDeepLevels) {
    std::string g = "0 HEAD\r\n";
    for (int n = 1; n <= 300; n++) {
        std::string id = std::string((size_t)n, 'I');
        g += "0 @" + id + "@ INDI\r\n1 NAME A /B/\r\n1 FAMS @" + std::string((size_t)n, 'F') + "@\r\n1 NOTE @" +
             std::string((size_t)n, 'N') + "@\r\n";
        g += "0 @" + std::string((size_t)n, 'F') + "@ FAM\r\n1 HUSB @" + id + "@\r\n";
        g += "0 @" + std::string((size_t)n, 'N') + "@ NOTE note\r\n";
    }
    g += "0 @X1@ INDI\r\n1 NAME Deep /Down/\r\n";
    for (int level = 1; level <= 100000; level++) g += std::to_string(level) + " NOTE level\r\n";
    for (int level = 100000; level >= 1; level -= 7) g += std::to_string(level) + " CONT back\r\n";
    g += "0 TRLR\r\n";
    ScratchDir in, data;
    FixtureWriteFile(in.File("IN.GED"), g);
    ChildEnd e = ImportInChild(data.Dos, in.Dos + "IN.GED");
    Report("ids and levels", e);
    EXPECT_TRUE(e.Finished);
    EXPECT_FALSE(e.Signalled) << "signal " << e.Code;
    EXPECT_EQ(e.Code, 0);
    EXPECT_LT(e.PeakKb, MemoryBoundKb);
}

const std::string SmallGedcom =
    "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME John /Smith/\r\n1 BIRT\r\n2 PLAC Troy, Adams, Ohio\r\n1 FAMS @F1@\r\n"
    "0 @I2@ INDI\r\n1 NAME Mary /Jones/\r\n1 FAMS @F1@\r\n0 @I3@ INDI\r\n1 NAME Ann /Smith/\r\n1 FAMC @F1@\r\n"
    "1 NOTE A note\r\n0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n1 CHIL @I3@\r\n1 MARR\r\n2 DATE 1870\r\n0 TRLR\r\n";

void Put32(std::string& bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + (size_t)i] = (char)((uint32_t)v >> (8 * i));
}

struct Damage {
    const char* Name;
    const char* File;
    std::function<void(std::string&)> Apply;
};

// A data set whose free chains or index pages loop: the export over it and
// an import into it end.
TEST(ImportLimits, LoopingFreeChainsAndIndexPagesEnd) {
    const Damage damages[] = {
        // Header: FirstFree (0), FreeCount (4); a deleted record begins with
        // the link to the next free one.
        {"free chain of PERSONS.DTA loops on itself", "PERSONS.DTA",
         [](std::string& b) { Put32(b, 0, 2); Put32(b, 4, 1000000); Put32(b, 146 * 2, 2); }},
        {"free chain of PERSONS.DTA loops over two", "PERSONS.DTA",
         [](std::string& b) { Put32(b, 0, 1); Put32(b, 4, 7); Put32(b, 146, 2); Put32(b, 292, 1); }},
        {"free chain of PNOTES.DTA points past the end", "PNOTES.DTA",
         [](std::string& b) { Put32(b, 0, 99999); Put32(b, 4, 3); }},
        {"index root page is its own child", "Person.IXN",
         [](std::string& b) { for (size_t at = 8; at + 4 <= b.size(); at += 4) Put32(b, at, 1); }},
        {"index free chain loops", "PNotes.IXN",
         [](std::string& b) { Put32(b, 0, 1); Put32(b, 4, 50); }},
        {"index header names a root past the end", "Marry.IXN",
         [](std::string& b) { Put32(b, 8, 123456); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.Name);
        ScratchDir in, data;
        FixtureWriteFile(in.File("IN.GED"), SmallGedcom);
        ASSERT_EQ(ImportInChild(data.Dos, in.Dos + "IN.GED").Code, 0);
        std::string bytes = FixtureReadFile(data.File(d.File));
        ASSERT_GE(bytes.size(), 3u * 66) << d.File;
        d.Apply(bytes);
        FixtureWriteFile(data.File(d.File), bytes);
        // The export over the damaged data set, then an import into it.
        ScratchDir out;
        ChildEnd x = RunInChild([&]() {
            if (chdir(out.Host.c_str()) != 0) return 98;
            FixtureEngine();
            HeadlessStart();
            return (int)ExportGedcom(data.Dos, out.Dos, "OUT.GED", "OUT.GED", false, false, false, ExportQuietPort);
        });
        Report(d.Name, x);
        EXPECT_TRUE(x.Finished) << "export: no end within two minutes";
        EXPECT_FALSE(x.Signalled) << "export: signal " << x.Code;
        EXPECT_LT(x.PeakKb, MemoryBoundKb);
        ChildEnd e = ImportInChild(data.Dos, in.Dos + "IN.GED");
        Report(d.Name, e);
        EXPECT_TRUE(e.Finished) << "import: no end within two minutes";
        EXPECT_FALSE(e.Signalled) << "import: signal " << e.Code;
        EXPECT_LT(e.PeakKb, MemoryBoundKb);
    }
}

// A PERSONS.DTA of 2 GB (a hole: zero records): the import adds its persons
// after the last record, beyond 2^31 bytes.
TEST(ImportLimits, PersonsFileOfTwoGigabytes) {
    BigDir big;
    ASSERT_FALSE(big.Host.empty());
    ScratchDir in;
    FixtureWriteFile(in.File("IN.GED"), SmallGedcom);
    ASSERT_EQ(ImportInChild(big.Dos, in.Dos + "IN.GED").Code, 0);
    const off_t size = ((off_t)2 << 30) / 146 * 146;
    {
        std::string header = FixtureReadFile(big.File("PERSONS.DTA")).substr(0, 146);
        ASSERT_TRUE(WriteBigFile(big.File("PERSONS.DTA"), header, "", size));
    }
    ChildEnd e = ImportInChild(big.Dos, in.Dos + "IN.GED");
    Report("2 GB PERSONS.DTA", e);
    EXPECT_TRUE(e.Finished) << "no end within two minutes";
    EXPECT_FALSE(e.Signalled) << "signal " << e.Code;
    EXPECT_LT(e.PeakKb, MemoryBoundKb);
    ASSERT_EQ(e.Code, 0) << "the import did not complete";
    {
        int fd = open(big.File("PERSONS.DTA").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char rec[146];
        ASSERT_EQ(pread(fd, rec, sizeof rec, size), (ssize_t)sizeof rec) << "no person after the 2 GB";
        close(fd);
        EXPECT_EQ(std::string(rec + 6, 10), std::string("Smith\0John", 10));
    }
}

}  // namespace

// DOS paths on the Linux file system: drives, separators, names matched
// without regard to case, the current directory, and the error numbers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/dosfile.h"
#include "tests/support/engine_check.h"

namespace {

// Maps only the ASCII letters a to z, whatever the locale; digits, separators and the bytes of
// accented letters pass unchanged.
std::string Upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 32);
    return s;
}

// The DOS form of a host path in upper case.
std::string DosUpper(const std::string& host) {
    // Takes an absolute host path: "/tmp/Ab" becomes "C:\TMP\AB". With every letter raised,
    // HostPath can reach a directory holding lower case letters only by matching without regard to
    // case.
    std::string p = "C:";
    for (char ch : host) p += ch == '/' ? '\\' : ch;
    return Upper(p);
}

// The current directory belongs to the whole process, so a test that changes it must restore it
// for the tests after it. The destructor does so even when an ASSERT leaves the test early.
struct CwdGuard {
    std::string Saved;
    CwdGuard() {
        char buf[4096];
        // getcwd gives null when the directory is gone or its path does not fit the buffer; the
        // root then serves as the place to return to.
        Saved = getcwd(buf, sizeof buf) ? buf : "/";
    }
    ~CwdGuard() {
        if (chdir(Saved.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << Saved;
    }
};

TEST(DosPaths, NamesAreMatchedWithoutRegardToCaseAndAnExactMatchWins) {
    EngineScratch dir;
    std::filesystem::create_directories(dir.File("Data/Sub"));
    dir.Write("Data/Sub/Spouse.IX#", "s");
    // Two files whose names differ only in case: each spelling must reach its own file, not
    // whichever a directory scan meets first.
    dir.Write("Data/a.txt", "lower");
    dir.Write("Data/A.TXT", "upper");
    // A real file whose base name is that of the device: NUL.GED must find it, while nul.dat,
    // which has no file, goes to /dev/null.
    dir.Write("Data/nul.ged", "a file");
    std::string base = DosUpper(dir.Host);
    // Either separator works, doubled ones and "." drop out, and ".." goes up one level. A last
    // name that does not exist keeps the spelling given, ready to be created. base.substr(2) drops
    // "C:" so that another drive can be put before the same path. A drive that does not exist
    // gives an empty host path.
    const struct {
        std::string Dos;
        std::string Host;
    } cases[] = {
        {base + "\\DATA\\SUB\\SPOUSE.IX#", dir.File("Data/Sub/Spouse.IX#")},
        {base + "/data/sub/spouse.ix#", dir.File("Data/Sub/Spouse.IX#")},
        {base + "\\\\DATA\\.\\SUB\\\\SPOUSE.IX#", dir.File("Data/Sub/Spouse.IX#")},
        {base + "\\DATA\\SUB\\..\\a.txt", dir.File("Data/a.txt")},
        {base + "\\DATA\\A.TXT", dir.File("Data/A.TXT")},
        {base + "\\DATA\\SUB\\NewFile.Txt", dir.File("Data/Sub/NewFile.Txt")},
        {"@:" + base.substr(2) + "\\DATA", dir.File("Data")},
        {"c:" + base.substr(2) + "\\DATA", dir.File("Data")},
        {"C:\\", "/"},
        {"NUL", "/dev/null"},
        {base + "\\DATA\\nul.dat", "/dev/null"},
        {base + "\\DATA\\NUL.GED", dir.File("Data/nul.ged")},
        {base + "\\DATA\\nul.ged", dir.File("Data/nul.ged")},
        {"D:\\DATA", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HostPath(c.Dos), c.Host) << c.Dos;
    EXPECT_EQ(dir.Bytes("Data/a.txt"), "lower");
}

TEST(DosPaths, RelativePathsStartAtTheCurrentDirectory) {
    EngineScratch dir;
    // Declared after dir, so destroyed before it: the process has left the scratch directory by
    // the time dir goes.
    CwdGuard guard;
    std::filesystem::create_directories(dir.File("Work/Inner"));
    dir.Write("Work/Inner/File.Dat", "f");
    ASSERT_EQ(chdir(dir.File("Work").c_str()), 0);
    // The result stays relative to the current directory, with each name spelled as on disk.
    EXPECT_EQ(HostPath("INNER\\FILE.DAT"), "Inner/File.Dat");
    EXPECT_EQ(HostPath("C:INNER\\FILE.DAT"), "Inner/File.Dat");
    EXPECT_EQ(HostPath("..\\WORK\\INNER"), "../Work/Inner");
    // A drive without a path means its current directory, not its root.
    EXPECT_EQ(HostPath("C:"), ".");
    EXPECT_EQ(DosCurrentDir('C'), dir.Dos("Work"));
    EXPECT_EQ(DosCurrentDir('@'), DosCurrentDir('C'));
    EXPECT_EQ(DosCurrentDir('D'), "");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(DosCurrentDir('C'), "C:\\");
}

TEST(DosPaths, OnlyDriveCAndTheCurrentDriveExist) {
    for (char d : {'C', 'c', '@'}) EXPECT_TRUE(DosDriveExists(d)) << d;
    for (char d : {'A', 'B', 'D', 'Z', '1'}) EXPECT_FALSE(DosDriveExists(d)) << d;
}

TEST(DosPaths, DirectoriesAndErase) {
    EngineScratch dir;
    std::string base = DosUpper(dir.Host);
    EXPECT_TRUE(DosIsDirectory(base));
    EXPECT_FALSE(DosIsDirectory(base + "\\HISTORY"));
    EXPECT_EQ(DosMakeDir(base + "\\HISTORY"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("HISTORY")));
    EXPECT_TRUE(DosIsDirectory(base + "\\history"));
    // Linux alone would make "history" beside "HISTORY"; the match without regard to case has to
    // find the existing one first.
    EXPECT_EQ(DosMakeDir(base + "\\history"), DosAccessDenied) << "already there";
    EXPECT_EQ(DosMakeDir(base + "\\NO\\SUCH"), DosPathNotFound);
    dir.Write("HISTORY/E1.VRN", "x");
    EXPECT_FALSE(DosIsDirectory(base + "\\HISTORY\\E1.VRN"));
    EXPECT_EQ(DosErase(base + "\\HISTORY\\e1.vrn"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("HISTORY/E1.VRN")));
    // The directory is still there and only the file is gone, hence file not found; below, the
    // directory itself is missing, hence path not found.
    EXPECT_EQ(DosErase(base + "\\HISTORY\\E1.VRN"), DosFileNotFound);
    EXPECT_EQ(DosErase(base + "\\NOPE\\E1.VRN"), DosPathNotFound);
    EXPECT_EQ(DosErase(base + "\\HISTORY"), DosAccessDenied);
    EXPECT_EQ(DosErase("D:\\X"), DosPathNotFound);
}

TEST(DosPaths, OpenGivesDosErrorNumbers) {
    EngineScratch dir;
    std::string base = DosUpper(dir.Host);
    std::filesystem::create_directories(dir.File("Sub"));
    dir.Write("File.Txt", "f");
    // A missing last name and a missing directory give different numbers, and a file used as a
    // directory counts as a bad path. Linux lets a directory be opened read-only, so that refusal
    // cannot come from a plain open.
    const struct {
        std::string Dos;
        int Flags;
        int Err;
    } cases[] = {
        {base + "\\FILE.TXT", O_RDONLY, 0},
        {base + "\\MISSING.TXT", O_RDONLY, DosFileNotFound},
        {base + "\\MISSING\\X.TXT", O_RDONLY, DosPathNotFound},
        {base + "\\FILE.TXT\\X.TXT", O_RDONLY, DosPathNotFound},
        {base + "\\SUB", O_RDONLY, DosAccessDenied},
        {base + "\\SUB", O_RDWR | O_CREAT | O_TRUNC, DosAccessDenied},
        {"D:\\X", O_RDONLY, DosPathNotFound},
        {"NUL", O_WRONLY | O_CREAT | O_TRUNC, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a 0 shows that DosOpen set it on success too.
        int err = -1;
        int fd = DosOpen(c.Dos, c.Flags, 0666, err);
        EXPECT_EQ(err, c.Err) << c.Dos;
        EXPECT_EQ(fd >= 0, c.Err == 0) << c.Dos;
        if (fd >= 0) {
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptors are not inherited";
            close(fd);
        }
    }
}

TEST(DosPaths, ErrnoValuesMapToDosNumbers) {
    // Plain numbers instead of the named constants, so a changed constant would show here. Several
    // errno values share one number: a full disk and a used-up quota both give 101.
    const struct {
        int Errno;
        int Dos;
    } cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5},
        {EISDIR, 5}, {EBADF, 6}, {ENOSPC, 101}, {EDQUOT, 101}, {EROFS, 150}, {EIO, 162},
    };
    for (const auto& c : cases) EXPECT_EQ(DosError(c.Errno), c.Dos) << c.Errno;
}

}  // namespace

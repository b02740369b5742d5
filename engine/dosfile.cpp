// File platform: DOS paths on a Linux file system (see dosfile.h).
#include "engine/dosfile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "engine/readcache.h"

// Turns a DOS path into a Linux one component by component, carries out the operation on the
// result and translates a failing errno into a DOS error number. An empty result from HostPath
// stands for a drive that does not exist. DosOpen passes its mapped path on to DosOpenHost, where
// creates also meet the fault seam. The seam is a set of static counters and one armed fault:
// SetFileFault resets and arms it, FileOpFails counts and fires, and FileFaultFired has to be
// asked before ClearFileFault.
static char UpperAscii(char ch) {
    return ch >= 'a' && ch <= 'z' ? (char)(ch - 32) : ch;
}

static bool SameIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); i++) {
        // The test for the end of b comes first, so a longer a stops there instead of reading past
        // it.
        if (b[i] == 0 || UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return b[i] == 0;
}

// True for the DOS device NUL, with or without an extension.
static bool IsNulDevice(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    return base.size() == 3 && UpperAscii(base[0]) == 'N' && UpperAscii(base[1]) == 'U' &&
           UpperAscii(base[2]) == 'L';
}

static long FolderListings = 0;

long DosFolderListings() { return FolderListings; }

// The entry of directory dir (a Linux path, "" for the current directory)
// that matches name: the name itself when it exists, else the first entry
// equal to it without regard to case, else the name as written.
static std::string MatchEntry(const std::string& dir, const std::string& name) {
    std::string exact = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return name;
    FolderListings++;
    std::string found = name;
    while (struct dirent* e = readdir(d)) {
        if (SameIgnoringCase(name, e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// Splits a DOS path into its drive (0 when none is given), whether it
// starts at the root, and its components.
static void SplitDosPath(const std::string& dosPath, char& drive, bool& fromRoot,
                         std::vector<std::string>& parts) {
    size_t pos = 0;
    drive = 0;
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        drive = UpperAscii(dosPath[0]);
        pos = 2;
    }
    // 'C:DATA' has no separator after the colon and is therefore relative to the current
    // directory, unlike 'C:\DATA'.
    fromRoot = pos < dosPath.size() && (dosPath[pos] == '\\' || dosPath[pos] == '/');
    std::string part;
    for (; pos <= dosPath.size(); pos++) {
        // One step past the end a backslash is supplied, which flushes the last component without
        // extra code after the loop.
        char ch = pos < dosPath.size() ? dosPath[pos] : '\\';
        if (ch == '\\' || ch == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
}

std::string HostPath(const std::string& dosPath) {
    char drive;
    bool fromRoot;
    std::vector<std::string> parts;
    SplitDosPath(dosPath, drive, fromRoot, parts);
    if (drive != 0 && !DosDriveExists(drive)) return std::string();
    std::string path = fromRoot ? "/" : "";
    // Components that are known to exist; ".." may only climb over those.
    std::vector<size_t> marks;
    for (const std::string& part : parts) {
        if (part == ".") continue;
        if (part == ".." && !marks.empty()) {
            path.resize(marks.back());
            marks.pop_back();
            continue;
        }
        if (part != "..") marks.push_back(path.size());
        std::string entry = part == ".." ? part : MatchEntry(path, part);
        if (!path.empty() && path != "/") path += '/';
        path += entry;
    }
    if (path.empty()) path.assign(1, '.');
    // NUL is the null device unless a file of that name is there: on Linux
    // "nul.ged" is a file like any other.
    struct stat st;
    if (!parts.empty() && IsNulDevice(parts.back()) && lstat(path.c_str(), &st) != 0) return "/dev/null";
    return path;
}

int DosError(int err) {
    switch (err) {
    case 0: return 0;
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DosPathNotFound;
    case EMFILE: case ENFILE: return DosTooManyFiles;
    case EACCES: case EPERM: case EISDIR: case EEXIST: case ETXTBSY: case ENOTEMPTY:
    case EBUSY:
        return DosAccessDenied;
    case EBADF: return DosInvalidHandle;
    case ENOSPC: case EDQUOT: case EFBIG: return DosWriteError;
    case EROFS: return DosWriteProtected;
    case ENXIO: case ENODEV: case ENOMEDIUM: return DosDriveNotReady;
    default: return DosGeneralFailure;
    }
}

// Error number for a failed lookup: a missing file in an existing
// directory is "file not found", a missing directory "path not found".
static int LookupError(int err, const std::string& hostPath) {
    // Only ENOENT leaves open which part is missing; the parent directory is then looked up to
    // decide between the two numbers.
    if (err != ENOENT) return DosError(err);
    if (hostPath.empty()) return DosPathNotFound;
    size_t slash = hostPath.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosPathNotFound;
    return DosFileNotFound;
}

bool DosDriveExists(char drive) {
    drive = UpperAscii(drive);
    return drive == 'C' || drive == '@';
}

std::string DosCurrentDir(char drive) {
    if (!DosDriveExists(drive)) return std::string();
    std::vector<char> buf(4096);
    std::string cwd = "/";
    // If getcwd fails, the root is reported, which gives 'C:\'.
    if (getcwd(buf.data(), buf.size()) != nullptr) cwd = buf.data();
    std::string dos = "C:";
    for (char ch : cwd) dos += ch == '/' ? '\\' : ch;
    return dos;
}

bool DosIsDirectory(const std::string& dosPath) {
    std::string host = HostPath(dosPath);
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int DosMakeDir(const std::string& dosPath) {
    std::string host = HostPath(dosPath);
    if (host.empty()) return DosPathNotFound;
    if ((JournalActive ? JournalMakeDir(host) : mkdir(host.c_str(), 0777)) == 0) return 0;
    int err = errno;
    return err == ENOENT ? DosPathNotFound : DosError(err);
}

int DosErase(const std::string& dosPath) {
    std::string host = HostPath(dosPath);
    if (host.empty()) return DosPathNotFound;
    if (host == "/dev/null") return DosAccessDenied;
    if ((JournalActive ? JournalUnlink(host) : unlink(host.c_str())) == 0) return 0;
    int err = errno;
    return LookupError(err, host);
}

int DosOpen(const std::string& dosPath, int flags, int mode, int& err) {
    err = 0;
    std::string host = HostPath(dosPath);
    if (host.empty()) {
        err = DosPathNotFound;
        return -1;
    }
    return DosOpenHost(host, flags, mode, err);
}

int DosOpenHost(const std::string& host, int flags, int mode, int& err, struct stat* st) {
    err = 0;
    if (host == "/dev/null") flags &= ~(O_TRUNC | O_EXCL);
    if (FileSeamActive && (flags & (O_CREAT | O_TRUNC)) && FileOpFails(FileOpCreate)) {
        err = LookupError(errno, host);
        return -1;
    }
    if (JournalActive && JournalBeforeOpen(host, flags) != 0) {
        err = LookupError(errno, host);
        return -1;
    }
    int fd = open(host.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 && JournalActive) JournalAfterOpen(fd, host, flags);
    if (fd < 0) {
        err = LookupError(errno, host);
        return -1;
    }
    // A file made by this exclusive open is new: the block cache holds
    // nothing of it, and there is nothing to look at.  open(2) itself
    // refuses a directory for writing (EISDIR).
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) || (flags & O_DIRECTORY)) return fd;
    struct stat own;
    if (st == nullptr) st = &own;
    if (fstat(fd, st) != 0) {
        st->st_mode = 0;
    } else if (S_ISDIR(st->st_mode)) {
        DosClose(fd);
        err = DosAccessDenied;
        return -1;
    } else if (S_ISREG(st->st_mode)) {
        // The opener finds the changes the block cache holds in the file.
        BlocksOfOpenedFile((uint64_t)st->st_dev, (uint64_t)st->st_ino, (flags & O_TRUNC) != 0);
    }
    return fd;
}

int DosRename(const std::string& fromHost, const std::string& toHost) {
    if (JournalActive) return JournalRename(fromHost, toHost);
    return rename(fromHost.c_str(), toHost.c_str());
}

// ---- the fault seam ----------------------------------------------------------

bool FileSeamActive = false;
static long OpCounts[FileOpKinds];
static FileOp FaultOp = FileOpRead;
static long FaultAt = 0;      // 0: no fault armed
static int FaultErrno = 0;
static bool FaultFired = false;

// The power cut: the write at which it comes (0: none), and for each file
// written since its last flush a descriptor on it and its bytes then.
static long PowerCutAt = 0;
struct UnflushedFile {
    int Fd;
    std::string Bytes;
};
static std::map<std::pair<dev_t, ino_t>, UnflushedFile> Unflushed;

static void KeepFlushedBytes(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto key = std::make_pair(st.st_dev, st.st_ino);
    if (Unflushed.count(key)) return;
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    UnflushedFile u;
    u.Fd = open(proc.c_str(), O_RDWR | O_CLOEXEC);
    if (u.Fd < 0) return;
    char buf[65536];
    off_t at = 0;
    for (;;) {
        ssize_t got = pread(u.Fd, buf, sizeof buf, at);
        if (got <= 0) break;
        u.Bytes.append(buf, (size_t)got);
        at += got;
    }
    Unflushed[key] = u;
}

[[noreturn]] static void CutPower() {
    for (auto& [key, u] : Unflushed) {
        if (ftruncate(u.Fd, 0) != 0 || pwrite(u.Fd, u.Bytes.data(), u.Bytes.size(), 0) < 0) {
        }
        close(u.Fd);
    }
    _exit(PowerCutExit);
}

bool FileWriteFails(int fd) {
    if (PowerCutAt > 0) {
        if (OpCounts[FileOpWrite] + 1 == PowerCutAt) CutPower();
        KeepFlushedBytes(fd);
    }
    return FileOpFails(FileOpWrite);
}

void SetPowerCut(long n) {
    SetFileFault(FileOpWrite, 0, 0);
    PowerCutAt = n > 0 ? n : 0;
}

int DosSyncFs(int fd) {
    for (auto& [key, u] : Unflushed) close(u.Fd);
    Unflushed.clear();
    return syncfs(fd);
}

int DosFsync(int fd) {
    if (PowerCutAt > 0) {
        struct stat st;
        if (fstat(fd, &st) == 0) {
            auto it = Unflushed.find(std::make_pair(st.st_dev, st.st_ino));
            if (it != Unflushed.end()) {
                close(it->second.Fd);
                Unflushed.erase(it);
            }
        }
    }
    return fsync(fd);
}

bool FileOpFails(FileOp op) {
    long n = ++OpCounts[op];
    // With a fault armed by SetFileFault(FileOpWrite, 3, ENOSPC), writes 1 and 2 pass, the third
    // fails with ENOSPC, and the fourth passes because FaultAt is 0 again.
    if (FaultAt == 0 || op != FaultOp || n != FaultAt) return false;
    FaultAt = 0;
    FaultFired = true;
    errno = FaultErrno;
    return true;
}

void SetFileFault(FileOp op, long n, int err) {
    for (long& c : OpCounts) c = 0;
    FaultOp = op;
    // With n of 0 or less no fault is armed, but operations are still counted.
    FaultAt = n > 0 ? n : 0;
    FaultErrno = err;
    FaultFired = false;
    FileSeamActive = true;
}

long FileOpCount(FileOp op) {
    return op >= 0 && op < FileOpKinds ? OpCounts[op] : 0;
}

bool FileFaultFired() { return FaultFired; }

void ClearFileFault() {
    FileSeamActive = false;
    PowerCutAt = 0;
    for (auto& [key, u] : Unflushed) close(u.Fd);
    Unflushed.clear();
    FaultAt = 0;
    FaultFired = false;
}

int DosCloseFaulted(int fd) {
    if (!FileOpFails(FileOpClose)) return close(fd);
    int err = errno;
    close(fd);
    // The real close may change errno, so the armed value is put back for the caller.
    errno = err;
    return -1;
}

// File platform: DOS paths on a Linux file system.
//
// The system builds DOS paths (drive letter, colon, backslashes, upper
// case).  Drive C: and '@' (the current drive) are the root of the Linux
// file system; the current directory of C: is the process's current
// directory; no other drive exists.  Backslashes (and slashes) separate
// components, and every component is matched against the real directory
// entries without regard to case (an exact match wins), so upper-cased
// paths find files of any case.  A new file gets its name exactly as the
// program writes it.  "NUL" (with any extension) is /dev/null unless a file
// of that name exists.  Platform errors become the DOS error numbers the
// rest of the system reports.
//
// Every read, write, create and close of the system's files goes through
// the wrappers at the end (DosRead .. DosClose, and DosOpenHost for a
// create).  They are also the seam where a test makes one operation fail:
// SetFileFault arms a fault on the n-th operation of a kind, which then
// fails once with the errno given; with nothing armed a wrapper costs one
// test of a flag.  The seam also stands in for a power cut (SetPowerCut):
// every write not yet flushed is dropped when the cut comes.  While a
// transaction is open (journal.h) the wrappers of writes, truncations,
// creates, removals, renames and new folders ask the journal first.  An
// open of a regular file tells the block cache of the record files
// (readcache.h), which writes the file's pending changes first (or drops
// them when the open truncates it).  This
// module owns the fault state, the counts and the power cut's copies.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/journal.h"

// Error numbers of the platform.
enum {
    DosFileNotFound = 2, DosPathNotFound = 3, DosTooManyFiles = 4,
    DosAccessDenied = 5, DosInvalidHandle = 6, DosReadError = 100,
    DosWriteError = 101, DosFileNotOpen = 103, DosWriteProtected = 150,
    DosDriveNotReady = 152, DosGeneralFailure = 162
};

// The Linux path for a DOS path; components that exist are given their
// real names, a missing last component keeps the name as written.
std::string HostPath(const std::string& dosPath);
// Directories read by HostPath to match a name without regard to case,
// since the process started (for tests and benchmarks: a path given in
// DOS form costs a reading of each folder whose name is not written as
// it is).
long DosFolderListings();
// DOS error number for an errno value.
int DosError(int err);

// Drive letters ('@' = current drive) that exist: C and '@'.
bool DosDriveExists(char drive);
// Current directory of a drive in DOS form: "C:\" or "C:\DATA\SUB".
std::string DosCurrentDir(char drive);
// True when the path names an existing directory; the process's current
// directory is left as it was.
bool DosIsDirectory(const std::string& dosPath);
// Makes a directory; returns 0 or the DOS error number.
int DosMakeDir(const std::string& dosPath);
// Erases a file; returns 0 or the DOS error number.
int DosErase(const std::string& dosPath);
// open(2) on the mapped path; returns the descriptor, or -1 with the DOS
// error number in err.
int DosOpen(const std::string& dosPath, int flags, int mode, int& err);
// DosOpen of the Linux path HostPath gave (or one found the same way).  A
// directory is refused (DosAccessDenied); an open for reading fills st,
// when given, with the status the file was checked by.
struct stat;
int DosOpenHost(const std::string& hostPath, int flags, int mode, int& err, struct stat* st = nullptr);
// rename(2) of Linux paths, through the journal while a transaction is
// open; 0, or -1 with errno set.
int DosRename(const std::string& fromHost, const std::string& toHost);
// fsync(2); a power cut (SetPowerCut) keeps what was flushed.
int DosFsync(int fd);
// syncfs(2): every file of the file system that holds fd is flushed.
int DosSyncFs(int fd);

// ---- file operations and their fault seam ---------------------------------

// The kinds of operation counted: reads (read, pread), writes (write,
// pwrite, ftruncate), creates (an open with O_CREAT or O_TRUNC) and closes.
enum FileOp { FileOpRead, FileOpWrite, FileOpCreate, FileOpClose, FileOpKinds };

// Set while operations are counted or a fault is armed.
extern bool FileSeamActive;
// Counts one operation of the kind; true (errno set) when it is the one
// that is to fail.
bool FileOpFails(FileOp op);

// Starts counting every kind from zero and arms a fault: the n-th
// operation of kind op from now on (n from 1; 0 for none) fails once with
// errno err and does nothing, except that a failing close still releases
// the descriptor, as close(2) does.
void SetFileFault(FileOp op, long n, int err);
// Operations of a kind since SetFileFault.
long FileOpCount(FileOp op);
// Whether the armed fault has fired.
bool FileFaultFired();
// Stops counting and disarms.
void ClearFileFault();
// The seam's test of a write (write, pwrite, ftruncate) on fd: counted as
// FileOpWrite, and the point where an armed power cut comes.
bool FileWriteFails(int fd);
// Arms a power cut at the n-th write from now on (n from 1): every file
// written since it was last flushed (DosFsync) gets back the bytes it had
// then (a file made since, none), and the process ends at once with
// PowerCutExit.  Starts the counts as SetFileFault does.
enum { PowerCutExit = 77 };
void SetPowerCut(long n);

inline ssize_t DosRead(int fd, void* buf, size_t len) {
    if (FileSeamActive && FileOpFails(FileOpRead)) return -1;
    return read(fd, buf, len);
}
inline ssize_t DosPread(int fd, void* buf, size_t len, off_t at) {
    if (FileSeamActive && FileOpFails(FileOpRead)) return -1;
    return pread(fd, buf, len, at);
}
// The journal's answer for a write (JournalBeforeWrite): 1 to go on, 0
// when the write is dropped (its file was rolled back), -1 on failure.
inline int JournalLets(int fd, off_t at, size_t len, bool truncate) {
    int j = JournalBeforeWrite(fd, at, len, truncate);
    return j < 0 ? -1 : j == 0 ? 1 : 0;
}
inline ssize_t DosWrite(int fd, const void* buf, size_t len) {
    if (FileSeamActive && FileWriteFails(fd)) return -1;
    if (JournalActive) {
        int j = JournalLets(fd, -1, len, false);
        if (j <= 0) return j < 0 ? -1 : (ssize_t)len;
    }
    return write(fd, buf, len);
}
inline ssize_t DosPwrite(int fd, const void* buf, size_t len, off_t at) {
    if (FileSeamActive && FileWriteFails(fd)) return -1;
    if (JournalActive) {
        int j = JournalLets(fd, at, len, false);
        if (j <= 0) return j < 0 ? -1 : (ssize_t)len;
    }
    return pwrite(fd, buf, len, at);
}
// DosPwrite until all len bytes are written (a write cut short by a signal
// goes on); 0, or the errno of the write that failed (ENOSPC for one that
// wrote nothing), with *stoppedAt where the bytes stopped.
inline int DosPwriteAll(int fd, const void* buf, size_t len, off_t at, off_t* stoppedAt) {
    const char* p = (const char*)buf;
    int err = 0;
    while (len > 0) {
        ssize_t put = DosPwrite(fd, p, len, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            err = put < 0 && errno != 0 ? errno : ENOSPC;
            break;
        }
        p += put;
        len -= (size_t)put;
        at += put;
    }
    *stoppedAt = at;
    return err;
}
inline int DosTruncate(int fd, off_t size) {
    if (FileSeamActive && FileWriteFails(fd)) return -1;
    if (JournalActive) {
        int j = JournalLets(fd, size, 0, true);
        if (j <= 0) return j;
    }
    return ftruncate(fd, size);
}
int DosCloseFaulted(int fd);
inline int DosClose(int fd) {
    if (JournalActive) JournalClosed(fd);
    if (FileSeamActive) return DosCloseFaulted(fd);
    return close(fd);
}

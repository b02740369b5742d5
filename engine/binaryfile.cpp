// Run-time checked binary files (see binaryfile.h).
#include "engine/binaryfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/process.h"
#include "engine/dosfile.h"
#include "engine/readcache.h"

// Moves whole records between memory and a file descriptor, looping until the request is met, the
// file ends or an error stops it. A BinaryFile carries the descriptor from open to close, and
// reads, writes and seeks share its file position. BlockWrite goes through CheckedWrite to the
// write loop. Callers need to test OpenResult after an open: a failed one leaves Fd at -1, and the
// next transfer reports DosFileNotOpen.
enum { OpenNameLength = 255 };

std::string CheckedFileName(const std::string& name) {
    return name.size() > OpenNameLength ? name.substr(0, OpenNameLength) : name;
}

int WriteErrorCode(int err) {
    if (err == EROFS) return DosWriteProtected;
    if (err == ENXIO || err == ENODEV) return DosDriveNotReady;
    return DosWriteError;
}

int CheckedWrite(int fd, const char* p, size_t len) {
    DropBlocksOfDescriptor(fd);
    return CheckedWriteOfNewFile(fd, p, len);
}

int CheckedWriteOfNewFile(int fd, const char* p, size_t len) {
    int code = 0;
    BeginCriticalWrite();
    while (len > 0) {
        ssize_t put = DosWrite(fd, p, len);
        if (put < 0 && errno == EINTR) continue;
        // A write that puts zero bytes counts as a failure too, or the loop could spin forever;
        // errno says nothing then, so the general code is used.
        if (put <= 0) {
            code = put < 0 ? WriteErrorCode(errno) : DosWriteError;
            // Break, not return, so that EndCriticalWrite still runs.
            break;
        }
        p += put;
        len -= (size_t)put;
    }
    EndCriticalWrite();
    return code;
}

void OpenBinaryFile(BinaryFile& f, const std::string& name, int recSize, int mode) {
    if (f.Fd >= 0 && (mode == ModeCreate || mode == ModeOpen)) {
        DosClose(f.Fd);
        f.Fd = -1;
    }
    f.Name = CheckedFileName(name);
    // At least 1, because BlockRead and BinaryFileSize divide by it.
    f.RecSize = recSize > 0 ? recSize : 1;
    OpenResult = 0;
    int err = 0;
    if (mode == ModeCreate) {
        f.Fd = DosOpen(f.Name, O_RDWR | O_CREAT | O_TRUNC, 0666, err);
    } else if (mode == ModeOpen) {
        f.Fd = DosOpen(f.Name, O_RDWR, 0, err);
    } else if (mode == ModeErase) {
        err = DosErase(f.Name);
    }
    OpenResult = (int16_t)err;
}

int BlockRead(BinaryFile& f, void* buffer, int count) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "read of " + f.Name);
    if (count <= 0) return 0;
    size_t want = (size_t)count * (size_t)f.RecSize;
    size_t got = 0;
    char* p = (char*)buffer;
    while (got < want) {
        ssize_t n = DosRead(f.Fd, p + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RunTimeError(DosReadError, "read of " + f.Name);
        if (n == 0) break;
        got += (size_t)n;
    }
    // A partial record at the end is not counted, though its bytes are in the buffer: 300 bytes at
    // RecSize 128 give 2.
    return (int)(got / (size_t)f.RecSize);
}

void BlockWrite(BinaryFile& f, const void* buffer, int count) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "write to " + f.Name);
    if (count <= 0) return;
    int code = CheckedWrite(f.Fd, (const char*)buffer, (size_t)count * (size_t)f.RecSize);
    if (code != 0) RunTimeError(code, "write to " + f.Name);
}

void SeekBinary(BinaryFile& f, int64_t record) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "seek in " + f.Name);
    if (record < 0 || lseek(f.Fd, (off_t)(record * f.RecSize), SEEK_SET) < 0)
        RunTimeError(DosReadError, "seek in " + f.Name);
}

int64_t BinaryFileSize(BinaryFile& f) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "size of " + f.Name);
    struct stat st;
    if (fstat(f.Fd, &st) != 0) RunTimeError(DosError(errno), "size of " + f.Name);
    return (int64_t)st.st_size / f.RecSize;
}

void CloseBinaryFile(BinaryFile& f) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "close of " + f.Name);
    int rc = DosClose(f.Fd);
    int err = errno;
    // Cleared before the error is raised, so the descriptor cannot be closed twice.
    f.Fd = -1;
    // Linux releases the descriptor even when close reports EINTR, so that is no failure.
    if (rc != 0 && err != EINTR) RunTimeError(WriteErrorCode(err), "close of " + f.Name);
}

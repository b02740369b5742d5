// Record files (see recordfile.h).
#include "engine/recordfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/process.h"
#include "engine/byteorder.h"
#include "engine/dosfile.h"
#include "engine/readcache.h"

enum { HeaderSize = 14, MaxDataRecord = 256, MinRecord = 14 };

// The check after an I/O step of a record file.
static void Check(const RecordFile& f, RecordNumber n, const char* operation) {
    if (IoStatus != 0) EngineError(f.Name, n, operation);
}

// ---- record transfers ------------------------------------------------------

// One record read of record n; false when no whole record came.
static bool ReadOne(const RecordFile& f, RecordNumber n, void* buffer) {
    if (n < 0) return false;
    if (f.Cached) return ReadCachedRecord(f, n, buffer);
    off_t at = (off_t)n * f.Unit;
    ssize_t got;
    do got = DosPread(f.Fd, buffer, (size_t)f.Unit, at);
    while (got < 0 && errno == EINTR);
    return got == f.Unit;
}

// One positioned write of record n on a file the cache does not hold;
// false when it did not reach the file.
static bool WriteOne(const RecordFile& f, RecordNumber n, const void* buffer) {
    if (n < 0) return false;
    off_t stopped = 0;
    BeginCriticalWrite();
    bool ok = DosPwriteAll(f.Fd, buffer, (size_t)f.Unit, (off_t)n * f.Unit, &stopped) == 0;
    EndCriticalWrite();
    return ok;
}

void ReadRecord(RecordFile& f, RecordNumber n, void* buffer) {
    IoStatus = f.Fd < 0 ? (int16_t)DosFileNotOpen : (int16_t)0;
    Check(f, n, "read");
    if (!ReadOne(f, n, buffer)) IoStatus = ErrReadPastEnd;
    Check(f, n, "read");
}

void WriteRecord(RecordFile& f, RecordNumber n, const void* buffer) {
    IoStatus = f.Fd < 0 ? (int16_t)DosFileNotOpen : (int16_t)0;
    Check(f, n, "write");
    f.Written = true;
    if (f.Cached && n >= 0) {
        // Kept in the cache; a block that had to be read first and could
        // not be is a failed read.
        IoStatus = (int16_t)WriteCachedRecord(f, n, buffer);
        Check(f, n, "read");
    } else if (!WriteOne(f, n, buffer)) {
        IoStatus = ErrWriteFailed;
    }
    Check(f, n, "write");
    if (n >= f.RecordCount && n < INT32_MAX) f.RecordCount = n + 1;
}

// ---- create, open, close ---------------------------------------------------

static void KeepName(RecordFile& f, const std::string& name) {
    size_t len = name.size() < (size_t)MaxEngineName ? name.size() : (size_t)MaxEngineName;
    memcpy(f.Name, name.data(), len);
    f.Name[len] = 0;
}

static void ClearHandle(RecordFile& f) {
    f = RecordFile();
}

int CreateRecordFile(RecordFile& f, const std::string& name, int unit) {
    ClearHandle(f);
    KeepName(f, name);
    IoStatus = 0;
    f.Unit = (int16_t)unit;
    // A new file gets its header when it is closed, whatever was done.
    f.Written = true;
    int err = 0;
    f.Fd = DosOpen(f.Name, O_RDWR | O_CREAT | O_TRUNC, 0666, err);
    IdentifyCachedFile(f, true);
    return err;
}

void WriteFreshHeader(RecordFile& f, int recordSize) {
    memset(ScratchBuffer, 0, ScratchSize);
    f.FirstFree = -1;
    f.FreeCount = 0;
    f.RootRef = 0;
    f.RecordSize = (int16_t)recordSize;
    PutLe32(ScratchBuffer, f.FirstFree);
    PutLe32(ScratchBuffer + 4, f.FreeCount);
    PutLe32(ScratchBuffer + 8, f.RootRef);
    PutLe16(ScratchBuffer + 12, (int16_t)recordSize);
    // The header goes to the file at once, past the cache (which holds
    // nothing of a file just made): a file made is an empty record file on
    // disk from then on.
    IoStatus = f.Fd < 0 ? (int16_t)DosFileNotOpen : (int16_t)0;
    Check(f, 0, "write");
    f.Written = true;
    if (!WriteOne(f, 0, ScratchBuffer)) IoStatus = ErrWriteFailed;
    Check(f, 0, "write");
    f.RecordCount = 1;
    OperationOk = true;
}

// The size checks of a data file, on its creation or opening.
static void CheckDataRecordSize(RecordFile& f, int recordSize, const char* operation) {
    if (recordSize > MaxDataRecord) IoStatus = ErrRecordTooBig;
    else if (recordSize < MinRecord) IoStatus = ErrRecordTooSmall;
    Check(f, 0, operation);
}

void MakeFile(RecordFile& f, const std::string& name, int recordSize) {
    int err = CreateRecordFile(f, name, recordSize);
    if (err == DosAccessDenied) {
        OperationOk = false;
        return;
    }
    OperationOk = true;
    CheckDataRecordSize(f, recordSize, "create");
    WriteFreshHeader(f, recordSize);
}

bool OpenReadOnlyFallback = false;

int OpenRecordFile(RecordFile& f, const std::string& name, int unit) {
    ClearHandle(f);
    KeepName(f, name);
    f.Unit = (int16_t)unit;
    int err = 0;
    f.Fd = DosOpen(f.Name, O_RDWR, 0, err);
    if (f.Fd < 0 && OpenReadOnlyFallback && (err == DosAccessDenied || err == DosWriteProtected))
        f.Fd = DosOpen(f.Name, O_RDONLY, 0, err);
    IdentifyCachedFile(f, false);
    IoStatus = (int16_t)err;
    OperationOk = IoStatus == 0;
    return err;
}

bool LoadHeader(RecordFile& f, bool partialRecordOk) {
    IoStatus = 0;
    ssize_t got;
    do got = DosPread(f.Fd, ScratchBuffer, (size_t)f.Unit, 0);
    while (got < 0 && errno == EINTR);
    bool whole = got == f.Unit;
    if (got < HeaderSize || (!whole && !partialRecordOk)) IoStatus = ErrReadPastEnd;
    Check(f, 0, "open");
    f.FirstFree = GetLe32(ScratchBuffer);
    f.FreeCount = GetLe32(ScratchBuffer + 4);
    f.RootRef = GetLe32(ScratchBuffer + 8);
    f.RecordSize = GetLe16(ScratchBuffer + 12);
    f.LoadedFirstFree = f.FirstFree;
    f.LoadedFreeCount = f.FreeCount;
    f.LoadedRootRef = f.RootRef;
    f.LoadedRecordSize = f.RecordSize;
    f.Written = false;
    struct stat st;
    int64_t records = fstat(f.Fd, &st) == 0 ? (int64_t)st.st_size / f.Unit : 1;
    f.RecordCount = records > INT32_MAX ? INT32_MAX : (int32_t)records;
    return whole;
}

void OpenFile(RecordFile& f, const std::string& name, int recordSize) {
    if (OpenRecordFile(f, name, recordSize) != 0) return;
    CheckDataRecordSize(f, recordSize, "open");
    LoadHeader(f, false);
}

// True when the file changed through the handle since it was opened or
// created: a record was written, or a header field differs from the one
// read at the open.
static bool FileChanged(const RecordFile& f) {
    return f.Written || f.FirstFree != f.LoadedFirstFree || f.FreeCount != f.LoadedFreeCount ||
           f.RootRef != f.LoadedRootRef || f.RecordSize != f.LoadedRecordSize;
}

void CloseFile(RecordFile& f) {
    // A file that was only read is not written: the header of an old file
    // may carry bytes after its 14 that the write would clear.
    if (FileChanged(f)) {
        memset(ScratchBuffer, 0, ScratchSize);
        PutLe32(ScratchBuffer, f.FirstFree);
        PutLe32(ScratchBuffer + 4, f.FreeCount);
        PutLe32(ScratchBuffer + 8, f.RootRef);
        PutLe16(ScratchBuffer + 12, f.RecordSize);
        WriteRecord(f, 0, ScratchBuffer);
    }
    // What the handle changed reaches the file before the descriptor goes.
    if (f.Cached) WriteBackDescriptor(f);
    int rc = DosClose(f.Fd);
    IoStatus = rc == 0 ? 0 : (int16_t)(errno == EBADF ? (int)DosFileNotOpen : (int)ErrWriteFailed);
    f.Fd = -1;
    Check(f, 0, "close");
}

// ---- records ---------------------------------------------------------------

// Whether a free chain link (or FirstFree) names a record of the file or
// ends the chain.
static bool LinkInFile(const RecordFile& f, int32_t link) {
    return link == -1 || (link > 0 && link < f.RecordCount);
}

// Forgets the free chain: its records stay where they are, unused.
static void DropChain(RecordFile& f) {
    f.FirstFree = -1;
    f.FreeCount = 0;
    f.ChainBroken = true;
}

RecordNumber NewRecordNumber(RecordFile& f) {
    if (f.FirstFree == 0) {
        // No record 0 is ever free: the header is damaged.  The count of
        // records is taken from the file again.
        DropChain(f);
        struct stat st;
        if (f.Fd >= 0 && f.Unit > 0 && fstat(f.Fd, &st) == 0) {
            int64_t size = f.Cached ? CachedFileSize(f) : (int64_t)st.st_size;
            int64_t records = size / f.Unit;
            f.RecordCount = records > INT32_MAX ? INT32_MAX : (int32_t)records;
        }
    }
    // A FirstFree outside the file is damage of the same kind as a link
    // outside it: following it would hand out a record number that does
    // not exist.
    if (!LinkInFile(f, f.FirstFree)) DropChain(f);
    if (f.FirstFree != -1) {
        RecordNumber n = f.FirstFree;
        ReadRecord(f, n, ScratchBuffer);
        int32_t next = GetLe32(ScratchBuffer);
        if (next != 0) {
            // A link outside the file ends the chain.
            if (LinkInFile(f, next)) {
                f.FirstFree = next;
                f.FreeCount--;
            } else {
                DropChain(f);
            }
            return n;
        }
        // The record begins with 0: it is in use, so the chain is stale (a
        // header left behind by a program that was not closed).  Reusing it
        // would overwrite live data; the chain is dropped and the record
        // appended instead.
        DropChain(f);
    }
    if (f.RecordCount == INT32_MAX) {
        IoStatus = ErrWriteFailed;
        Check(f, f.RecordCount, "add");
    }
    return f.RecordCount++;
}

void AddRecord(RecordFile& f, RecordNumber& n, const void* buffer) {
    n = NewRecordNumber(f);
    WriteRecord(f, n, buffer);
}

void DeleteRecord(RecordFile& f, RecordNumber n) {
    memset(ScratchBuffer, 0, ScratchSize);
    PutLe32(ScratchBuffer, f.FirstFree);
    WriteRecord(f, n, ScratchBuffer);
    f.FirstFree = n;
    f.FreeCount++;
}

RecordNumber RecordCount(const RecordFile& f) {
    return f.RecordCount;
}

bool IsValidRecord(RecordNumber n, const RecordFile& f) {
    return n > 0 && n < f.RecordCount;
}

// Record files, the engine's status and error report, and the run-time
// checked binary and text files (see recordfile.h).
#include "engine/recordfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/process.h"
#include "engine/dosfile.h"
#include "engine/indexfile.h"

// ---- engine state ----------------------------------------------------------

bool OperationOk = true;
int16_t IoStatus = 0;
int16_t OpenResult = 0;
ErrorProc ErrorHandler = nullptr;
bool InErrorReport = false;
uint8_t* ScratchBuffer = nullptr;
EngineAllocator EngineAlloc = std::malloc;

enum { HeaderSize = 14, MaxDataRecord = 256, MinRecord = 14, EngineNameLength = 66,
       OpenNameLength = 255, TextBufferSize = 65536 };

// ---- little-endian fields --------------------------------------------------

static int32_t Get32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

static void Put32(uint8_t* p, int32_t v) {
    uint32_t u = (uint32_t)v;
    p[0] = (uint8_t)u;
    p[1] = (uint8_t)(u >> 8);
    p[2] = (uint8_t)(u >> 16);
    p[3] = (uint8_t)(u >> 24);
}

// ---- the error report ------------------------------------------------------

void EngineError(const char* fileName, RecordNumber n) {
    if (ExitCode != 0) IoStatus = (int16_t)ExitCode;
    if (InErrorReport) EndProgram(IoStatus, true);
    std::string name;
    for (int i = 0; i < 81 && fileName[i] != 0; i++) name += fileName[i];
    if (name.size() > EngineNameLength) name.resize(EngineNameLength);
    FullWindow();
    GotoXY(1, 6);
    WriteText(std::string(80, (char)0xCD));
    WriteText("ERROR in " + name + " at Record #" + std::to_string(n));
    ClearToEol();
    if (ExitCode == 0) ExitCode = IoStatus;
    if (ErrorHandler != nullptr) {
        InErrorReport = true;
        ErrorHandler();
    }
    EndProgram(IoStatus, true);
}

// The check after an I/O step of a record file.
static void Check(const RecordFile& f, RecordNumber n) {
    if (IoStatus != 0) EngineError(f.Name, n);
}

// ---- read cache ------------------------------------------------------------

// CacheBlocks blocks of BlockBytes each.  A block holds the records
// k * per .. (k + 1) * per - 1 of one file read with one unit, per being
// BlockBytes / unit; Valid is how many of its bytes the file had when the
// block was read (less than the block at the end of the file).  One file
// holds at most BlocksPerFile blocks, so that a file read at random places
// does not push out the block of a file read in order.  Blocks are taken
// back least recently used first.
enum { CacheBlocks = 32, BlockBytes = 8192, BlocksPerFile = 4 };

struct CacheBlock {
    bool Used;
    int16_t Unit;
    int32_t Valid;
    uint64_t Device;
    uint64_t Inode;
    int64_t Start;      // offset of the block's first byte in the file
    uint64_t LastUse;
};

static uint8_t* BlockData = nullptr;
static CacheBlock Blocks[CacheBlocks];
static int BlocksInUse = 0;
static uint64_t UseClock = 0;
static int LastHit = 0;
// Where a block was last put, by a hash of its file and place: most reads
// find their block at the first look.
enum { HintSlots = 256 };
static uint8_t Hint[HintSlots];
static ReadCacheCounts CacheCounts = {0, 0};

static inline uint8_t* BlockBytesOf(int b) { return BlockData + (size_t)b * BlockBytes; }

static void DropBlock(int b) {
    if (!Blocks[b].Used) return;
    Blocks[b].Used = false;
    BlocksInUse--;
}

static void DropAllBlocks() {
    for (int b = 0; b < CacheBlocks; b++) Blocks[b] = CacheBlock{false, 0, 0, 0, 0, 0, 0};
    BlocksInUse = 0;
    LastHit = 0;
    memset(Hint, 0, sizeof Hint);
}

static void DropFileBlocks(uint64_t device, uint64_t inode) {
    if (BlocksInUse == 0) return;
    for (int b = 0; b < CacheBlocks; b++)
        if (Blocks[b].Used && Blocks[b].Inode == inode && Blocks[b].Device == device) DropBlock(b);
}

// Drops the blocks of the file open on fd: its bytes are about to change
// other than through WriteRecord.
static void DropBlocksOfDescriptor(int fd) {
    if (BlocksInUse == 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0) DropFileBlocks((uint64_t)st.st_dev, (uint64_t)st.st_ino);
}

// Takes the file's identity for the cache and drops what the cache holds
// of an earlier file with that identity: a file just created, truncated or
// opened is read afresh.
static void IdentifyFile(RecordFile& f) {
    f.Cached = false;
    struct stat st;
    if (f.Fd < 0 || fstat(f.Fd, &st) != 0) return;
    f.Device = (uint64_t)st.st_dev;
    f.Inode = (uint64_t)st.st_ino;
    DropFileBlocks(f.Device, f.Inode);
    f.Cached = S_ISREG(st.st_mode) && BlockData != nullptr && f.Unit > 0 && f.Unit <= BlockBytes;
}

ReadCacheCounts ReadCacheStats() { return CacheCounts; }

// The block to fill for a file: a free one, the file's own least recently
// used one when it has BlocksPerFile, else the least recently used one.
static int VictimBlock(const RecordFile& f) {
    int own = 0, ownOldest = -1, oldest = 0;
    for (int b = 0; b < CacheBlocks; b++) {
        const CacheBlock& k = Blocks[b];
        if (!k.Used) return b;
        if (k.Inode == f.Inode && k.Device == f.Device) {
            own++;
            if (ownOldest < 0 || k.LastUse < Blocks[ownOldest].LastUse) ownOldest = b;
        }
        if (k.LastUse < Blocks[oldest].LastUse) oldest = b;
    }
    return own >= BlocksPerFile ? ownOldest : oldest;
}

static inline bool BlockHolds(const CacheBlock& k, const RecordFile& f, int64_t start) {
    return k.Used && k.Start == start && k.Inode == f.Inode && k.Unit == f.Unit &&
           k.Device == f.Device;
}

static inline int HintOf(const RecordFile& f, int64_t start) {
    uint64_t h = (f.Inode * 0x9E3779B97F4A7C15ull) ^ (uint64_t)(start / BlockBytes) ^ ((uint64_t)f.Unit << 20);
    h ^= h >> 29;
    return (int)(h % HintSlots);
}

// Record n from the cache, the block being read when it is not there;
// false when the file does not hold the whole record.
static bool ReadCached(const RecordFile& f, RecordNumber n, void* buffer) {
    int64_t per = BlockBytes / f.Unit;
    int64_t start = (int64_t)(n / per) * per * f.Unit;
    int64_t at = (int64_t)n * f.Unit - start;
    int hint = HintOf(f, start);
    int b = LastHit;
    if (!BlockHolds(Blocks[b], f, start)) b = Hint[hint];
    if (!BlockHolds(Blocks[b], f, start)) {
        b = -1;
        for (int i = 0; i < CacheBlocks; i++) {
            if (BlockHolds(Blocks[i], f, start)) {
                b = i;
                break;
            }
        }
    }
    if (b >= 0 && at + f.Unit <= Blocks[b].Valid) {
        CacheCounts.Hits++;
        Blocks[b].LastUse = ++UseClock;
        LastHit = b;
        memcpy(buffer, BlockBytesOf(b) + at, (size_t)f.Unit);
        return true;
    }
    // Not there, or past what the block had: the block is read again.
    if (b < 0) b = VictimBlock(f);
    DropBlock(b);
    ssize_t got;
    do got = DosPread(f.Fd, BlockBytesOf(b), (size_t)(per * f.Unit), (off_t)start);
    while (got < 0 && errno == EINTR);
    CacheCounts.BlockReads++;
    if (got <= 0) return false;
    Blocks[b] = CacheBlock{true, f.Unit, (int32_t)got, f.Device, f.Inode, start, ++UseClock};
    BlocksInUse++;
    LastHit = b;
    Hint[hint] = (uint8_t)b;
    if (at + f.Unit > got) return false;
    memcpy(buffer, BlockBytesOf(b) + at, (size_t)f.Unit);
    return true;
}

// Puts the bytes written at [at, at + len) into the file's cached blocks.
// A block the write reaches past its valid bytes with a gap between is
// dropped; one the write continues is lengthened.
static void UpdateBlocks(const RecordFile& f, int64_t at, const uint8_t* bytes, int64_t len) {
    if (BlocksInUse == 0) return;
    for (int b = 0; b < CacheBlocks; b++) {
        CacheBlock& k = Blocks[b];
        if (!k.Used || k.Inode != f.Inode || k.Device != f.Device) continue;
        int64_t size = (int64_t)(BlockBytes / k.Unit) * k.Unit;
        int64_t from = at > k.Start ? at : k.Start;
        int64_t to = at + len < k.Start + size ? at + len : k.Start + size;
        if (from >= to) continue;
        if (from - k.Start > k.Valid) {
            DropBlock(b);
            continue;
        }
        memcpy(BlockBytesOf(b) + (from - k.Start), bytes + (from - at), (size_t)(to - from));
        if (to - k.Start > k.Valid) k.Valid = (int32_t)(to - k.Start);
    }
}

void InitEngine() {
    OperationOk = true;
    IoStatus = 0;
    ErrorHandler = nullptr;
    InErrorReport = false;
    if (ScratchBuffer == nullptr) ScratchBuffer = (uint8_t*)EngineAlloc(ScratchSize);
    if (BlockData == nullptr && ScratchBuffer != nullptr)
        BlockData = (uint8_t*)EngineAlloc((size_t)CacheBlocks * BlockBytes);
    DropAllBlocks();
    CacheCounts = ReadCacheCounts{0, 0};
    if (ScratchBuffer == nullptr || BlockData == nullptr || !InitPageCache()) {
        IoStatus = ErrNoMemory;
        EngineError("", 0);
    }
    memset(ScratchBuffer, 0, ScratchSize);
}

// ---- record transfers ------------------------------------------------------

// One record read of record n; false when no whole record came.
static bool ReadOne(const RecordFile& f, RecordNumber n, void* buffer) {
    if (n < 0) return false;
    if (f.Cached) return ReadCached(f, n, buffer);
    off_t at = (off_t)n * f.Unit;
    ssize_t got;
    do got = DosPread(f.Fd, buffer, (size_t)f.Unit, at);
    while (got < 0 && errno == EINTR);
    return got == f.Unit;
}

// One positioned write of record n; false when it did not reach the file.
// The cache gets the bytes once they are in the file; after a failed write
// the file's blocks are dropped, since what it holds is not known.
static bool WriteOne(const RecordFile& f, RecordNumber n, const void* buffer) {
    if (n < 0) return false;
    const uint8_t* p = (const uint8_t*)buffer;
    size_t left = (size_t)f.Unit;
    off_t at = (off_t)n * f.Unit;
    bool ok = true;
    BeginCriticalWrite();
    while (left > 0) {
        ssize_t put = DosPwrite(f.Fd, p, left, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        p += put;
        left -= (size_t)put;
        at += put;
    }
    EndCriticalWrite();
    if (f.Cached) {
        if (ok) UpdateBlocks(f, (int64_t)n * f.Unit, (const uint8_t*)buffer, f.Unit);
        else DropFileBlocks(f.Device, f.Inode);
    }
    return ok;
}

void ReadRecord(RecordFile& f, RecordNumber n, void* buffer) {
    IoStatus = f.Fd < 0 ? (int16_t)DosFileNotOpen : (int16_t)0;
    Check(f, n);
    if (!ReadOne(f, n, buffer)) IoStatus = ErrReadPastEnd;
    Check(f, n);
}

void WriteRecord(RecordFile& f, RecordNumber n, const void* buffer) {
    IoStatus = f.Fd < 0 ? (int16_t)DosFileNotOpen : (int16_t)0;
    Check(f, n);
    f.Written = true;
    if (!WriteOne(f, n, buffer)) IoStatus = ErrWriteFailed;
    Check(f, n);
    if (n >= f.RecordCount && n < INT32_MAX) f.RecordCount = n + 1;
}

// ---- create, open, close ---------------------------------------------------

static void KeepName(RecordFile& f, const std::string& name) {
    size_t len = name.size() < (size_t)EngineNameLength ? name.size() : (size_t)EngineNameLength;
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
    IdentifyFile(f);
    return err;
}

void WriteFreshHeader(RecordFile& f, int recordSize) {
    memset(ScratchBuffer, 0, ScratchSize);
    f.FirstFree = -1;
    f.FreeCount = 0;
    f.RootRef = 0;
    f.RecordSize = (int16_t)recordSize;
    Put32(ScratchBuffer, f.FirstFree);
    Put32(ScratchBuffer + 4, f.FreeCount);
    Put32(ScratchBuffer + 8, f.RootRef);
    ScratchBuffer[12] = (uint8_t)recordSize;
    ScratchBuffer[13] = (uint8_t)(recordSize >> 8);
    WriteRecord(f, 0, ScratchBuffer);
    f.RecordCount = 1;
    OperationOk = true;
}

// The size checks of a data file.
static void CheckDataRecordSize(RecordFile& f, int recordSize) {
    if (recordSize > MaxDataRecord) IoStatus = ErrRecordTooBig;
    else if (recordSize < MinRecord) IoStatus = ErrRecordTooSmall;
    Check(f, 0);
}

void MakeFile(RecordFile& f, const std::string& name, int recordSize) {
    int err = CreateRecordFile(f, name, recordSize);
    if (err == DosAccessDenied) {
        OperationOk = false;
        return;
    }
    OperationOk = true;
    CheckDataRecordSize(f, recordSize);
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
    IdentifyFile(f);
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
    Check(f, 0);
    f.FirstFree = Get32(ScratchBuffer);
    f.FreeCount = Get32(ScratchBuffer + 4);
    f.RootRef = Get32(ScratchBuffer + 8);
    f.RecordSize = (int16_t)(ScratchBuffer[12] | ScratchBuffer[13] << 8);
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
    CheckDataRecordSize(f, recordSize);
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
        Put32(ScratchBuffer, f.FirstFree);
        Put32(ScratchBuffer + 4, f.FreeCount);
        Put32(ScratchBuffer + 8, f.RootRef);
        ScratchBuffer[12] = (uint8_t)f.RecordSize;
        ScratchBuffer[13] = (uint8_t)((uint16_t)f.RecordSize >> 8);
        WriteRecord(f, 0, ScratchBuffer);
    }
    if (f.Cached) DropFileBlocks(f.Device, f.Inode);
    int rc = DosClose(f.Fd);
    IoStatus = rc == 0 ? 0 : (int16_t)(errno == EBADF ? (int)DosFileNotOpen : (int)ErrWriteFailed);
    f.Fd = -1;
    Check(f, 0);
}

// ---- records ---------------------------------------------------------------

RecordNumber NewRecordNumber(RecordFile& f) {
    if (f.FirstFree == 0) {
        f.FirstFree = -1;
        f.FreeCount = 0;
        struct stat st;
        if (f.Fd >= 0 && f.Unit > 0 && fstat(f.Fd, &st) == 0) {
            int64_t records = (int64_t)st.st_size / f.Unit;
            f.RecordCount = records > INT32_MAX ? INT32_MAX : (int32_t)records;
        }
    }
    if (f.FirstFree != -1) {
        RecordNumber n = f.FirstFree;
        ReadRecord(f, n, ScratchBuffer);
        int32_t next = Get32(ScratchBuffer);
        if (next != 0) {
            // A link outside the file ends the chain: following it would
            // hand out a record number that does not exist.
            bool inFile = next == -1 || (next > 0 && next < f.RecordCount);
            f.FirstFree = inFile ? next : -1;
            f.FreeCount = inFile ? f.FreeCount - 1 : 0;
            return n;
        }
        // The record begins with 0: it is in use, so the chain is stale (a
        // header left behind by a program that was not closed).  Reusing it
        // would overwrite live data; the chain is dropped and the record
        // appended instead.
        f.FirstFree = -1;
        f.FreeCount = 0;
    }
    if (f.RecordCount == INT32_MAX) {
        IoStatus = ErrWriteFailed;
        Check(f, f.RecordCount);
    }
    return f.RecordCount++;
}

void AddRecord(RecordFile& f, RecordNumber& n, const void* buffer) {
    n = NewRecordNumber(f);
    WriteRecord(f, n, buffer);
}

void DeleteRecord(RecordFile& f, RecordNumber n) {
    memset(ScratchBuffer, 0, ScratchSize);
    Put32(ScratchBuffer, f.FirstFree);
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

// ---- run-time checked files ------------------------------------------------

static std::string OpenName(const std::string& name) {
    return name.size() > OpenNameLength ? name.substr(0, OpenNameLength) : name;
}

// The error number of a failed write.
static int WriteErrorCode(int err) {
    if (err == EROFS) return DosWriteProtected;
    if (err == ENXIO || err == ENODEV) return DosDriveNotReady;
    return DosWriteError;
}

// Writes all bytes; returns 0 or the error number.
static int WriteAll(int fd, const char* p, size_t len) {
    int code = 0;
    DropBlocksOfDescriptor(fd);
    BeginCriticalWrite();
    while (len > 0) {
        ssize_t put = DosWrite(fd, p, len);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            code = put < 0 ? WriteErrorCode(errno) : DosWriteError;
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
    f.Name = OpenName(name);
    f.RecSize = recSize > 0 ? recSize : 1;
    OpenResult = 0;
    int err = 0;
    if (mode == ModeCreate) {
        f.Fd = DosOpen(f.Name, O_RDWR | O_CREAT | O_TRUNC, 0666, err);
        if (f.Fd >= 0) DropBlocksOfDescriptor(f.Fd);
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
    return (int)(got / (size_t)f.RecSize);
}

void BlockWrite(BinaryFile& f, const void* buffer, int count) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "write to " + f.Name);
    if (count <= 0) return;
    int code = WriteAll(f.Fd, (const char*)buffer, (size_t)count * (size_t)f.RecSize);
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
    f.Fd = -1;
    if (rc != 0 && err != EINTR) RunTimeError(WriteErrorCode(err), "close of " + f.Name);
}

// Text files.  Input: Buffer holds the bytes read and not yet consumed from
// BufferPos on.  Output: Buffer holds the bytes not yet written.

enum { CtrlZ = 26, FileNotOpenForInput = 104, FileNotOpenForOutput = 105 };

static void FlushText(TextFile& f) {
    if (f.Buffer.empty()) return;
    int code = WriteAll(f.Fd, f.Buffer.data(), f.Buffer.size());
    f.Buffer.clear();
    if (code != 0) RunTimeError(code, "write to " + f.Name);
}

// Puts an appended file's position on the first Ctrl-Z of its last 128
// bytes, so that text added later is not hidden behind the end mark.
static void DropEndMark(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
    off_t start = st.st_size > 128 ? st.st_size - 128 : 0;
    char tail[128];
    ssize_t got = DosPread(fd, tail, (size_t)(st.st_size - start), start);
    for (ssize_t i = 0; i < got; i++) {
        if (tail[i] == CtrlZ) {
            DropBlocksOfDescriptor(fd);
            BeginCriticalWrite();
            int rc = DosTruncate(fd, start + i);
            EndCriticalWrite();
            (void)rc;
            return;
        }
    }
}

// The first steps of every text file open: a file still open is closed
// (its pending output written), the name kept and the buffer emptied.
static void StartTextOpen(TextFile& f, const std::string& name, int mode) {
    if (f.Fd >= 0 && (mode == ModeCreate || mode == ModeOpen || mode == ModeAppend)) {
        if (f.Writing && !f.Buffer.empty()) WriteAll(f.Fd, f.Buffer.data(), f.Buffer.size());
        DosClose(f.Fd);
        f.Fd = -1;
    }
    f.Name = OpenName(name);
    f.Buffer.clear();
    f.BufferPos = 0;
    f.AtEnd = false;
    OpenResult = 0;
}

// The check of a text file opened for reading (without blocking, so that a
// named pipe with no writer does not hold the open): only a regular file
// (or NUL) is read; anything else is a file that cannot be found.  The
// descriptor is made blocking again for the reads.
static bool IsNulDevice(const struct stat& st) {
    struct stat nul;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &nul) == 0 && nul.st_rdev == st.st_rdev;
}

static int KeepTextInput(int fd, int& err) {
    if (fd < 0) return fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !IsNulDevice(st))) {
        DosClose(fd);
        err = DosFileNotFound;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void OpenTextFileAt(TextFile& f, const std::string& name, const std::string& hostPath) {
    StartTextOpen(f, name, ModeOpen);
    int err = 0;
    f.Fd = DosOpenHost(hostPath, O_RDONLY | O_NONBLOCK, 0, err);
    f.Fd = KeepTextInput(f.Fd, err);
    f.Writing = false;
    OpenResult = (int16_t)err;
}

void OpenTextFile(TextFile& f, const std::string& name, int mode) {
    StartTextOpen(f, name, mode);
    int err = 0;
    if (mode == ModeCreate) {
        f.Fd = DosOpen(f.Name, O_WRONLY | O_CREAT | O_TRUNC, 0666, err);
        if (f.Fd >= 0) DropBlocksOfDescriptor(f.Fd);
        f.Writing = true;
    } else if (mode == ModeOpen) {
        f.Fd = DosOpen(f.Name, O_RDONLY | O_NONBLOCK, 0, err);
        f.Fd = KeepTextInput(f.Fd, err);
        f.Writing = false;
    } else if (mode == ModeAppend) {
        f.Fd = DosOpen(f.Name, O_RDWR | O_APPEND, 0, err);
        if (f.Fd >= 0) {
            DropEndMark(f.Fd);
        } else if (err == DosAccessDenied) {
            f.Fd = DosOpen(f.Name, O_WRONLY | O_APPEND, 0, err);
        }
        f.Writing = true;
    } else if (mode == ModeErase) {
        err = DosErase(f.Name);
    }
    if (f.Fd >= 0 && f.Writing) f.Buffer.reserve(TextBufferSize);
    OpenResult = (int16_t)err;
}

static void CheckInput(TextFile& f, const char* what) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, std::string(what) + " " + f.Name);
    if (f.Writing) RunTimeError(FileNotOpenForInput, std::string(what) + " " + f.Name);
}

// Makes at least one unconsumed byte available; false at the physical end.
static bool FillText(TextFile& f) {
    if (f.BufferPos < f.Buffer.size()) return true;
    if (f.AtEnd) return false;
    // Read into one block shared by all text files, so that a short file
    // costs a copy of its bytes and no clearing of a whole buffer.
    static char block[TextBufferSize];
    ssize_t got;
    do got = DosRead(f.Fd, block, TextBufferSize);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        f.Buffer.clear();
        f.BufferPos = 0;
        RunTimeError(DosReadError, "read of " + f.Name);
    }
    f.Buffer.assign(block, (size_t)got);
    f.BufferPos = 0;
    if (got == 0) f.AtEnd = true;
    return got > 0;
}

bool TextEof(TextFile& f) {
    CheckInput(f, "read of");
    return !FillText(f) || f.Buffer[f.BufferPos] == CtrlZ;
}

bool ReadTextLine(TextFile& f, std::string& line, size_t maxLength) {
    CheckInput(f, "read of");
    line.clear();
    if (TextEof(f)) return false;
    for (;;) {
        if (!FillText(f)) return true;
        const char* data = f.Buffer.data();
        size_t end = f.Buffer.size();
        size_t pos = f.BufferPos;
        while (pos < end && data[pos] != '\r' && data[pos] != '\n' && data[pos] != CtrlZ) pos++;
        size_t room = maxLength - line.size();
        size_t take = pos - f.BufferPos;
        line.append(data + f.BufferPos, take < room ? take : room);
        f.BufferPos = pos;
        if (pos == end) continue;
        char ch = data[pos];
        if (ch == CtrlZ) return true;
        f.BufferPos++;
        if (ch == '\r' && FillText(f) && f.Buffer[f.BufferPos] == '\n') f.BufferPos++;
        return true;
    }
}

void RewindTextFile(TextFile& f) {
    CheckInput(f, "reset of");
    if (lseek(f.Fd, 0, SEEK_SET) < 0) RunTimeError(DosReadError, "reset of " + f.Name);
    f.Buffer.clear();
    f.BufferPos = 0;
    f.AtEnd = false;
}

void WriteTextRaw(TextFile& f, const std::string& text) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "write to " + f.Name);
    if (!f.Writing) RunTimeError(FileNotOpenForOutput, "write to " + f.Name);
    if (f.Buffer.size() + text.size() > TextBufferSize) FlushText(f);
    if (text.size() >= TextBufferSize) {
        int code = WriteAll(f.Fd, text.data(), text.size());
        if (code != 0) RunTimeError(code, "write to " + f.Name);
        return;
    }
    f.Buffer += text;
}

void WriteTextLine(TextFile& f, const std::string& text) {
    // A line that fits in the buffer is put there at once, as the two
    // writes below would put it.
    if (f.Fd >= 0 && f.Writing && f.Buffer.size() + text.size() + 2 <= TextBufferSize) {
        f.Buffer += text;
        f.Buffer += "\r\n";
        return;
    }
    WriteTextRaw(f, text);
    WriteTextRaw(f, "\r\n");
}

void CloseTextFile(TextFile& f) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "close of " + f.Name);
    if (f.Writing) FlushText(f);
    int rc = DosClose(f.Fd);
    int err = errno;
    f.Fd = -1;
    f.Buffer.clear();
    f.BufferPos = 0;
    f.AtEnd = false;
    if (rc != 0 && err != EINTR) RunTimeError(WriteErrorCode(err), "close of " + f.Name);
}

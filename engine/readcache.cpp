// The block cache of the record files (see readcache.h).
//
// A block holds the bytes [Start, Start + BlockBytes) of one file, Start a
// multiple of BlockBytes, whatever the record size of the handles that use
// it (a record may lie across two blocks).  What the block knows:
//   - a block that was read (Read) holds the file's bytes [0, Valid) of the
//     block, with every write since; past Valid it holds zeros, which stand
//     for bytes past the end of the file or for a hole that a later write
//     past the end leaves;
//   - a block made by a write without a read knows only [Lo, Hi), the bytes
//     written; a read or a write elsewhere in it reads the file's bytes
//     around them first.
// A changed block (Dirty) has bytes not yet in the file in [Lo, Hi); it
// keeps the descriptor, name and record size of the handle that changed it
// last, for the write and its report.
//
// Blocks are found by a hash of file and place, and taken back least
// recently used first.  Writing out sorts the changed blocks by file and
// place and joins adjacent ones into one write of the staging buffer: the
// bytes between two changed ranges are written too when the blocks know
// them.
#include "engine/readcache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "console/process.h"
#include "engine/dosfile.h"
#include "engine/recordfile.h"

enum {
    BlockBytes = 8192, CacheBlocks = 512, HashBuckets = 2048, FileSlots = 256,
    StagingBytes = 256 * 1024, MinBlocks = 2
};

struct CacheBlock {
    bool Used;
    bool Read;        // [0, Valid) known; else only [Lo, Hi)
    bool Dirty;
    int32_t Valid;
    int32_t Lo, Hi;
    uint64_t Device;
    uint64_t Inode;
    int64_t Start;
    // The handle that changed the block last.
    int Fd;
    int16_t Unit;
    char Name[MaxEngineName + 1];
    // The use list (First the least recently used) and the hash chain.
    int16_t Prev, Next, HashNext;
};

static uint8_t* BlockData = nullptr;   // CacheBlocks blocks, from InitReadCache
static uint8_t* Staging = nullptr;     // StagingBytes, the bytes of one write
static CacheBlock Blocks[CacheBlocks];
static int16_t Buckets[HashBuckets];
static int ActiveBlocks = CacheBlocks;
static int UseFirst = -1, UseLast = -1;
static int BlocksInUse = 0;
static int ChangedBlocks = 0;
static int LastHit = 0;
// Blocks and changed blocks by a hash of their file: an open of a file the
// cache holds nothing of costs one look.
static uint16_t FileBlocks[FileSlots];
static uint16_t FileChanges[FileSlots];
static ReadCacheCounts CacheCounts = {0, 0, 0};
// The file's bytes of a block read to go with what the block knows.
static uint8_t FillBuffer[BlockBytes];
// The changed blocks being written, in file order.
static int16_t WriteList[CacheBlocks];

static inline uint8_t* DataOf(int b) { return BlockData + (size_t)b * BlockBytes; }

static inline int FileSlotOf(uint64_t device, uint64_t inode) {
    uint64_t h = (inode ^ (device << 17)) * 0x9E3779B97F4A7C15ull;
    return (int)(h >> 56) & (FileSlots - 1);
}

static inline int BucketOf(uint64_t device, uint64_t inode, int64_t start) {
    uint64_t h = (inode ^ (device << 17)) * 0x9E3779B97F4A7C15ull + (uint64_t)(start / BlockBytes) * 0xC2B2AE3D27D4EB4Full;
    return (int)((h ^ (h >> 31)) & (HashBuckets - 1));
}

static inline bool Holds(const CacheBlock& k, uint64_t device, uint64_t inode, int64_t start) {
    return k.Used && k.Start == start && k.Inode == inode && k.Device == device;
}

static inline bool SameFile(const CacheBlock& a, const CacheBlock& b) {
    return a.Inode == b.Inode && a.Device == b.Device;
}

// ---- the use list and the hash table -------------------------------------------

static void Unlink(int b) {
    CacheBlock& k = Blocks[b];
    if (k.Prev >= 0) Blocks[k.Prev].Next = k.Next;
    else UseFirst = k.Next;
    if (k.Next >= 0) Blocks[k.Next].Prev = k.Prev;
    else UseLast = k.Prev;
}

static void PutLast(int b) {
    CacheBlock& k = Blocks[b];
    k.Prev = (int16_t)UseLast;
    k.Next = -1;
    if (UseLast >= 0) Blocks[UseLast].Next = (int16_t)b;
    else UseFirst = b;
    UseLast = b;
}

static void PutFirst(int b) {
    CacheBlock& k = Blocks[b];
    k.Prev = -1;
    k.Next = (int16_t)UseFirst;
    if (UseFirst >= 0) Blocks[UseFirst].Prev = (int16_t)b;
    else UseLast = b;
    UseFirst = b;
}

static inline void Touch(int b) {
    if (b == UseLast) return;
    Unlink(b);
    PutLast(b);
}

static void HashInsert(int b) {
    CacheBlock& k = Blocks[b];
    int h = BucketOf(k.Device, k.Inode, k.Start);
    k.HashNext = Buckets[h];
    Buckets[h] = (int16_t)b;
}

static void HashRemove(int b) {
    const CacheBlock& k = Blocks[b];
    for (int16_t* at = &Buckets[BucketOf(k.Device, k.Inode, k.Start)]; *at >= 0; at = &Blocks[*at].HashNext) {
        if (*at == b) {
            *at = k.HashNext;
            return;
        }
    }
}

static int Lookup(uint64_t device, uint64_t inode, int64_t start) {
    if (Holds(Blocks[LastHit], device, inode, start)) return LastHit;
    for (int b = Buckets[BucketOf(device, inode, start)]; b >= 0; b = Blocks[b].HashNext) {
        if (Holds(Blocks[b], device, inode, start)) {
            LastHit = b;
            return b;
        }
    }
    return -1;
}

// ---- block states --------------------------------------------------------------

static void MarkClean(int b) {
    CacheBlock& k = Blocks[b];
    if (!k.Dirty) return;
    k.Dirty = false;
    ChangedBlocks--;
    FileChanges[FileSlotOf(k.Device, k.Inode)]--;
}

// Forgets a block, changes and all; it is taken first again.
static void DropBlock(int b) {
    CacheBlock& k = Blocks[b];
    if (!k.Used) return;
    MarkClean(b);
    HashRemove(b);
    FileBlocks[FileSlotOf(k.Device, k.Inode)]--;
    k.Used = false;
    BlocksInUse--;
    Unlink(b);
    PutFirst(b);
}

// Gives block b (not in use) to [start, start + BlockBytes) of the file,
// as the most recently used block.
static void ClaimBlock(int b, const RecordFile& f, int64_t start) {
    CacheBlock& k = Blocks[b];
    k.Used = true;
    k.Read = false;
    k.Dirty = false;
    k.Valid = 0;
    k.Lo = k.Hi = 0;
    k.Device = f.Device;
    k.Inode = f.Inode;
    k.Start = start;
    k.Fd = -1;
    HashInsert(b);
    FileBlocks[FileSlotOf(k.Device, k.Inode)]++;
    BlocksInUse++;
    LastHit = b;
    Touch(b);
}

// Marks [from, to) of the block changed through the handle.
static void MarkChanged(int b, const RecordFile& f, int32_t from, int32_t to) {
    CacheBlock& k = Blocks[b];
    if (!k.Dirty) {
        k.Dirty = true;
        ChangedBlocks++;
        FileChanges[FileSlotOf(k.Device, k.Inode)]++;
        if (k.Read) {
            k.Lo = from;
            k.Hi = to;
        }
    }
    if (from < k.Lo) k.Lo = from;
    if (to > k.Hi) k.Hi = to;
    if (k.Fd != f.Fd) {
        k.Fd = f.Fd;
        k.Unit = f.Unit;
        size_t len = strnlen(f.Name, MaxEngineName);
        memcpy(k.Name, f.Name, len);
        k.Name[len] = 0;
    }
}

static ssize_t ReadBlockBytes(int fd, uint8_t* into, int64_t start) {
    ssize_t got;
    do got = DosPread(fd, into, BlockBytes, (off_t)start);
    while (got < 0 && errno == EINTR);
    CacheCounts.BlockReads++;
    return got;
}

// Reads the file's bytes of the block to go with what it knows: a block
// made by a write becomes a read one; a read one learns bytes past its
// Valid that the file has.  False when the file could not be read.
static bool FillBlock(int b, int fd) {
    CacheBlock& k = Blocks[b];
    ssize_t got = ReadBlockBytes(fd, FillBuffer, k.Start);
    if (got < 0) return false;
    uint8_t* d = DataOf(b);
    int32_t have = (int32_t)got;
    if (!k.Read) {
        // The file's bytes around [Lo, Hi); zeros past the end of both.
        int32_t before = have < k.Lo ? have : k.Lo;
        memcpy(d, FillBuffer, (size_t)before);
        memset(d + before, 0, (size_t)(k.Lo - before));
        if (have > k.Hi) memcpy(d + k.Hi, FillBuffer + k.Hi, (size_t)(have - k.Hi));
        int32_t end = have > k.Hi ? have : k.Hi;
        memset(d + end, 0, (size_t)(BlockBytes - end));
        k.Read = true;
        k.Valid = end;
    } else if (have > k.Valid) {
        memcpy(d + k.Valid, FillBuffer + k.Valid, (size_t)(have - k.Valid));
        k.Valid = have;
    }
    return true;
}

static inline bool Knows(const CacheBlock& k, int32_t from, int32_t to) {
    return k.Read ? to <= k.Valid : from >= k.Lo && to <= k.Hi;
}

// ---- writing out ---------------------------------------------------------------

// The write that failed in a write-out: its errno, block and offset.
struct WriteFailure {
    int Err;
    int Block;
    int64_t At;
};

// Writes len bytes at `at` as one critical write; 0, or the errno (with
// *failedAt, where the write stopped).
static int WriteBytes(int fd, const uint8_t* p, size_t len, int64_t at, int64_t* failedAt) {
    off_t stopped = 0;
    BeginCriticalWrite();
    int err = DosPwriteAll(fd, p, len, (off_t)at, &stopped);
    EndCriticalWrite();
    *failedAt = (int64_t)stopped;
    CacheCounts.Writes++;
    return err;
}

// Whether the descriptor a block was changed through is still open on the
// block's file.  A handle given up without its close leaves changes whose
// descriptor may name another file by now: they are dropped.
static bool DescriptorHoldsFile(const CacheBlock& k) {
    struct stat st;
    return k.Fd >= 0 && fstat(k.Fd, &st) == 0 && (uint64_t)st.st_dev == k.Device && (uint64_t)st.st_ino == k.Inode;
}

static bool InFileOrder(int16_t a, int16_t b) {
    const CacheBlock& x = Blocks[a];
    const CacheBlock& y = Blocks[b];
    if (x.Device != y.Device) return x.Device < y.Device;
    if (x.Inode != y.Inode) return x.Inode < y.Inode;
    return x.Start < y.Start;
}

// Whether the block after p (q, adjacent in the same file, changed through
// the same descriptor) can go into the same write: the bytes between the
// two changed ranges are known.
static bool Joins(const CacheBlock& p, const CacheBlock& q) {
    if (!SameFile(p, q) || q.Fd != p.Fd || q.Start != p.Start + BlockBytes) return false;
    return (p.Hi == BlockBytes || p.Read) && (q.Lo == 0 || q.Read);
}

// Writes the count changed blocks of WriteList; 0, or the errno of the
// write that failed (fail set; the blocks not written stay changed).
static int WriteOut(int count, WriteFailure& fail) {
    std::sort(WriteList, WriteList + count, InFileOrder);
    int checkedFd = -1;
    uint64_t checkedDevice = 0, checkedInode = 0;
    int i = 0;
    while (i < count) {
        int b = WriteList[i];
        CacheBlock& k = Blocks[b];
        if (k.Fd != checkedFd || k.Device != checkedDevice || k.Inode != checkedInode) {
            if (!DescriptorHoldsFile(k)) {
                DropBlock(b);
                i++;
                continue;
            }
            checkedFd = k.Fd;
            checkedDevice = k.Device;
            checkedInode = k.Inode;
        }
        size_t len = (size_t)(k.Hi - k.Lo);
        memcpy(Staging, DataOf(b) + k.Lo, len);
        int j = i + 1;
        for (; j < count; j++) {
            const CacheBlock& p = Blocks[WriteList[j - 1]];
            const CacheBlock& q = Blocks[WriteList[j]];
            if (!Joins(p, q)) break;
            size_t gap = (size_t)(BlockBytes - p.Hi);
            if (len + gap + (size_t)q.Hi > StagingBytes) break;
            memcpy(Staging + len, DataOf(WriteList[j - 1]) + p.Hi, gap);
            memcpy(Staging + len + gap, DataOf(WriteList[j]), (size_t)q.Hi);
            len += gap + (size_t)q.Hi;
        }
        int64_t failedAt = 0;
        int err = WriteBytes(k.Fd, Staging, len, k.Start + k.Lo, &failedAt);
        if (err != 0) {
            fail = WriteFailure{err, b, failedAt};
            return err;
        }
        for (int m = i; m < j; m++) MarkClean(WriteList[m]);
        i = j;
    }
    return 0;
}

// Writes out the listed blocks; a failed write ends the program through
// the engine's error report, naming the handle's file and the record where
// the write stopped.
static void WriteOutOrReport(int count) {
    if (count == 0) return;
    WriteFailure fail;
    if (WriteOut(count, fail) == 0) return;
    const CacheBlock& k = Blocks[fail.Block];
    char name[MaxEngineName + 1];
    memcpy(name, k.Name, sizeof name);
    RecordNumber n = k.Unit > 0 ? (RecordNumber)(fail.At / k.Unit) : 0;
    IoStatus = ErrWriteFailed;
    EngineError(name, n, "write");
}

// Lists the changed blocks of the file (every file when all is set).
static int ListChanges(bool all, uint64_t device, uint64_t inode) {
    int count = 0;
    for (int b = 0; b < ActiveBlocks; b++) {
        const CacheBlock& k = Blocks[b];
        if (k.Used && k.Dirty && (all || (k.Inode == inode && k.Device == device))) WriteList[count++] = (int16_t)b;
    }
    return count;
}

static void WriteBackFile(uint64_t device, uint64_t inode) {
    if (FileChanges[FileSlotOf(device, inode)] == 0) return;
    WriteOutOrReport(ListChanges(false, device, inode));
}

int WriteBackAllBlocks() {
    if (ChangedBlocks == 0) return 0;
    WriteFailure fail;
    return WriteOut(ListChanges(true, 0, 0), fail);
}

// The block for a new place: the least recently used one; when that holds
// changes the cache is full of them, and all are written first.
static int TakeBlock() {
    int b = UseFirst;
    if (Blocks[b].Used && Blocks[b].Dirty) {
        WriteOutOrReport(ListChanges(true, 0, 0));
        b = UseFirst;
    }
    DropBlock(b);
    return b;
}

// ---- reads and writes ----------------------------------------------------------

bool ReadCachedRecord(const RecordFile& f, RecordNumber n, void* buffer) {
    int64_t at = (int64_t)n * f.Unit;
    int32_t left = f.Unit;
    uint8_t* out = (uint8_t*)buffer;
    while (left > 0) {
        int64_t start = at / BlockBytes * BlockBytes;
        int32_t from = (int32_t)(at - start);
        int32_t part = left < BlockBytes - from ? left : BlockBytes - from;
        int b = Lookup(f.Device, f.Inode, start);
        if (b >= 0 && Knows(Blocks[b], from, from + part)) {
            CacheCounts.Hits++;
        } else if (b >= 0) {
            // Past what the block knows: the file's bytes are read.
            if (!FillBlock(b, f.Fd) || !Knows(Blocks[b], from, from + part)) return false;
        } else {
            b = TakeBlock();
            ssize_t got = ReadBlockBytes(f.Fd, DataOf(b), start);
            if (got <= 0) return false;
            ClaimBlock(b, f, start);
            Blocks[b].Read = true;
            Blocks[b].Valid = (int32_t)got;
            memset(DataOf(b) + got, 0, (size_t)(BlockBytes - got));
            if (!Knows(Blocks[b], from, from + part)) return false;
        }
        Touch(b);
        memcpy(out, DataOf(b) + from, (size_t)part);
        out += part;
        at += part;
        left -= part;
    }
    return true;
}

int WriteCachedRecord(const RecordFile& f, RecordNumber n, const void* buffer) {
    int64_t at = (int64_t)n * f.Unit;
    int32_t left = f.Unit;
    const uint8_t* in = (const uint8_t*)buffer;
    while (left > 0) {
        int64_t start = at / BlockBytes * BlockBytes;
        int32_t from = (int32_t)(at - start);
        int32_t part = left < BlockBytes - from ? left : BlockBytes - from;
        int b = Lookup(f.Device, f.Inode, start);
        if (b < 0) {
            b = TakeBlock();
            ClaimBlock(b, f, start);
            Blocks[b].Lo = from;
            Blocks[b].Hi = from;
        } else if (!Blocks[b].Read && (from > Blocks[b].Hi || from + part < Blocks[b].Lo)) {
            // Apart from what the block knows: its other bytes are read.
            if (!FillBlock(b, f.Fd)) return ErrReadPastEnd;
        }
        CacheBlock& k = Blocks[b];
        memcpy(DataOf(b) + from, in, (size_t)part);
        if (k.Read && from + part > k.Valid) k.Valid = from + part;
        MarkChanged(b, f, from, from + part);
        Touch(b);
        in += part;
        at += part;
        left -= part;
    }
    return 0;
}

int64_t CachedFileSize(const RecordFile& f) {
    struct stat st;
    int64_t size = f.Fd >= 0 && fstat(f.Fd, &st) == 0 ? (int64_t)st.st_size : 0;
    for (int b = 0; b < ActiveBlocks; b++) {
        const CacheBlock& k = Blocks[b];
        if (!k.Used || k.Inode != f.Inode || k.Device != f.Device) continue;
        int64_t end = k.Start + (k.Read ? k.Valid : k.Hi);
        if (end > size) size = end;
    }
    return size;
}

// ---- files -----------------------------------------------------------------------

void DropFileBlocks(uint64_t device, uint64_t inode) {
    if (FileBlocks[FileSlotOf(device, inode)] == 0) return;
    for (int b = 0; b < ActiveBlocks; b++)
        if (Blocks[b].Used && Blocks[b].Inode == inode && Blocks[b].Device == device) DropBlock(b);
}

// Drops the file's blocks that hold no changes.
static void DropCleanBlocks(uint64_t device, uint64_t inode) {
    if (FileBlocks[FileSlotOf(device, inode)] == 0) return;
    for (int b = 0; b < ActiveBlocks; b++) {
        const CacheBlock& k = Blocks[b];
        if (k.Used && !k.Dirty && k.Inode == inode && k.Device == device) DropBlock(b);
    }
}

void DropBlocksOfDescriptor(int fd) {
    if (BlocksInUse == 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    WriteBackFile((uint64_t)st.st_dev, (uint64_t)st.st_ino);
    DropFileBlocks((uint64_t)st.st_dev, (uint64_t)st.st_ino);
}

void BlocksOfOpenedFile(uint64_t device, uint64_t inode, bool truncated) {
    if (truncated) DropFileBlocks(device, inode);
    else WriteBackFile(device, inode);
}

void IdentifyCachedFile(RecordFile& f, bool made) {
    f.Cached = false;
    struct stat st;
    if (f.Fd < 0 || fstat(f.Fd, &st) != 0) return;
    f.Device = (uint64_t)st.st_dev;
    f.Inode = (uint64_t)st.st_ino;
    if (!made) WriteBackFile(f.Device, f.Inode);
    DropFileBlocks(f.Device, f.Inode);
    f.Cached = S_ISREG(st.st_mode) && BlockData != nullptr && f.Unit > 0 && f.Unit <= BlockBytes;
}

void WriteBackDescriptor(const RecordFile& f) {
    if (FileChanges[FileSlotOf(f.Device, f.Inode)] != 0) {
        int count = 0;
        for (int b = 0; b < ActiveBlocks; b++) {
            const CacheBlock& k = Blocks[b];
            if (k.Used && k.Dirty && k.Fd == f.Fd && k.Inode == f.Inode && k.Device == f.Device)
                WriteList[count++] = (int16_t)b;
        }
        WriteOutOrReport(count);
    }
    DropCleanBlocks(f.Device, f.Inode);
}

void DropChangesOfDescriptor(int fd) {
    if (ChangedBlocks == 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0) DropFileBlocks((uint64_t)st.st_dev, (uint64_t)st.st_ino);
    for (int b = 0; b < ActiveBlocks; b++)
        if (Blocks[b].Used && Blocks[b].Dirty && Blocks[b].Fd == fd) DropBlock(b);
}

// ---- set-up ----------------------------------------------------------------------

// Empties the first `blocks` blocks and puts them on the use list.
static void ResetBlocks(int blocks) {
    ActiveBlocks = blocks;
    UseFirst = UseLast = -1;
    for (int b = 0; b < CacheBlocks; b++) {
        Blocks[b] = CacheBlock();
        Blocks[b].Prev = Blocks[b].Next = Blocks[b].HashNext = -1;
    }
    for (int b = 0; b < ActiveBlocks; b++) PutLast(b);
    for (int h = 0; h < HashBuckets; h++) Buckets[h] = -1;
    memset(FileBlocks, 0, sizeof FileBlocks);
    memset(FileChanges, 0, sizeof FileChanges);
    BlocksInUse = 0;
    ChangedBlocks = 0;
    LastHit = 0;
}

void SetCacheBlocks(int blocks) {
    if (blocks <= 0 || blocks > CacheBlocks) blocks = CacheBlocks;
    if (blocks < MinBlocks) blocks = MinBlocks;
    WriteOutOrReport(ListChanges(true, 0, 0));
    ResetBlocks(blocks);
}

ReadCacheCounts ReadCacheStats() { return CacheCounts; }

bool InitReadCache() {
    if (BlockData == nullptr) BlockData = (uint8_t*)EngineAlloc((size_t)CacheBlocks * BlockBytes);
    if (Staging == nullptr && BlockData != nullptr) Staging = (uint8_t*)EngineAlloc(StagingBytes);
    ResetBlocks(CacheBlocks);
    CacheCounts = ReadCacheCounts{0, 0, 0};
    return BlockData != nullptr && Staging != nullptr;
}

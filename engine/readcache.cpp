// The read cache of the record files (see readcache.h).
#include "engine/readcache.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "engine/dosfile.h"
#include "engine/recordfile.h"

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

void DropFileBlocks(uint64_t device, uint64_t inode) {
    if (BlocksInUse == 0) return;
    for (int b = 0; b < CacheBlocks; b++)
        if (Blocks[b].Used && Blocks[b].Inode == inode && Blocks[b].Device == device) DropBlock(b);
}

void DropBlocksOfDescriptor(int fd) {
    if (BlocksInUse == 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0) DropFileBlocks((uint64_t)st.st_dev, (uint64_t)st.st_ino);
}

void IdentifyCachedFile(RecordFile& f) {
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

bool ReadCachedRecord(const RecordFile& f, RecordNumber n, void* buffer) {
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

// A block the write reaches past its valid bytes with a gap between is
// dropped; one the write continues is lengthened.
void UpdateCachedBlocks(const RecordFile& f, int64_t at, const uint8_t* bytes, int64_t len) {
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

bool InitReadCache() {
    if (BlockData == nullptr) BlockData = (uint8_t*)EngineAlloc((size_t)CacheBlocks * BlockBytes);
    DropAllBlocks();
    CacheCounts = ReadCacheCounts{0, 0};
    return BlockData != nullptr;
}

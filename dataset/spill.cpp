// Spill: external sorting (runs sorted in memory, written to a work file
// and merged, in several passes when they are more than a merge takes at
// once) and bit arrays with a direct-mapped cache of blocks.
#include "dataset/spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

enum : size_t { DefaultBudget = 8u << 20, OutputBuffer = 64u << 10 };

static struct {
    size_t Budget;    // 0: DefaultBudget
    bool Failed;
    int Error;        // errno of the failure
} S;

static void Fail(int error) {
    if (!S.Failed) S.Error = error;
    S.Failed = true;
}

void SetSpillBudget(size_t bytes) { S.Budget = bytes; }
size_t SpillBudget() { return S.Budget != 0 ? S.Budget : DefaultBudget; }
bool SpillFailed() { return S.Failed; }
int SpillError() { return S.Error; }
void ResetSpillFailure() {
    S.Failed = false;
    S.Error = 0;
}

static size_t ShareOf(double share) {
    double bytes = (double)SpillBudget() * share;
    return bytes < 64 ? 64 : (size_t)bytes;
}

// A new work file, already unlinked; -1 when none can be made.
static int MakeWorkFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/vorn-work-XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd < 0) {
        Fail(errno);
        return -1;
    }
    unlink(path.c_str());
    return fd;
}

static bool WriteAll(int fd, const uint8_t* p, size_t n, int64_t at) {
    while (n > 0) {
        ssize_t got = pwrite(fd, p, n, (off_t)at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            Fail(got < 0 ? errno : ENOSPC);
            return false;
        }
        p += got;
        n -= (size_t)got;
        at += got;
    }
    return true;
}

// Reads up to n bytes at at; the bytes beyond the file's end are zeros.
static bool ReadAll(int fd, uint8_t* p, size_t n, int64_t at) {
    while (n > 0) {
        ssize_t got = pread(fd, p, n, (off_t)at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            Fail(errno);
            return false;
        }
        if (got == 0) {
            std::memset(p, 0, n);
            return true;
        }
        p += got;
        n -= (size_t)got;
        at += got;
    }
    return true;
}

// ---- sorter ---------------------------------------------------------------------

void SortBegin(Sorter& s, int recordSize, int keySize, double share) {
    SortEnd(s);
    s.Size = recordSize;
    s.KeySize = keySize;
    // Each record held takes its bytes and, while a run is sorted, a
    // pointer in the order: both count in the share.
    s.Capacity = std::max<size_t>(2, ShareOf(share) / ((size_t)recordSize + sizeof(const uint8_t*)));
}

// Appends record bytes to the work file through a buffer.
struct RunWriter {
    Sorter* Owner;
    std::vector<uint8_t> Buf;
    SortRun Run;
};

static void StartRun(RunWriter& w, Sorter& s) {
    w.Owner = &s;
    w.Buf.clear();
    w.Buf.reserve(std::min<size_t>(OutputBuffer, s.Capacity * (size_t)s.Size));
    w.Run = SortRun{s.End, 0};
}

static void FlushRun(RunWriter& w) {
    Sorter& s = *w.Owner;
    if (!w.Buf.empty() && WriteAll(s.Fd, w.Buf.data(), w.Buf.size(), s.End)) s.End += (int64_t)w.Buf.size();
    w.Buf.clear();
}

static void PutRun(RunWriter& w, const uint8_t* rec) {
    if (w.Buf.size() + (size_t)w.Owner->Size > w.Buf.capacity()) FlushRun(w);
    w.Buf.insert(w.Buf.end(), rec, rec + w.Owner->Size);
    w.Run.Count++;
}

static void SortInMemory(Sorter& s) {
    s.Order.resize(s.Have);
    for (size_t i = 0; i < s.Have; i++) s.Order[i] = s.Buf.data() + i * (size_t)s.Size;
    size_t key = (size_t)s.KeySize;
    std::sort(s.Order.begin(), s.Order.end(),
              [key](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, key) < 0; });
}

// The buffer, sorted, as one more run of the work file.
static void SpillRun(Sorter& s) {
    if (s.Fd < 0) s.Fd = MakeWorkFile();
    if (s.Fd < 0) {
        s.Have = 0;
        return;
    }
    SortInMemory(s);
    RunWriter w;
    StartRun(w, s);
    for (const uint8_t* rec : s.Order) PutRun(w, rec);
    FlushRun(w);
    s.Runs.push_back(w.Run);
    s.Order = std::vector<const uint8_t*>();
    s.Have = 0;
}

void SortAdd(Sorter& s, const void* record) {
    if (s.Have == s.Capacity) SpillRun(s);
    size_t size = (size_t)s.Size;
    if ((s.Have + 1) * size > s.Buf.size()) {
        size_t grow = std::min(s.Capacity, std::max<size_t>(64, s.Have * 2));
        s.Buf.resize(grow * size);
    }
    std::memcpy(s.Buf.data() + s.Have * size, record, size);
    s.Have++;
}

// Records a merge reads ahead of each run, and the runs it takes at once.
static int FanIn(const Sorter& s) {
    size_t bytes = s.Capacity * (size_t)s.Size;
    return (int)std::clamp<size_t>(bytes / ((size_t)s.Size * 64), 2, 64);
}

static size_t ReaderRecords(const Sorter& s, int fanIn) {
    return std::max<size_t>(1, s.Capacity / (size_t)fanIn);
}

static const uint8_t* ReaderTop(const RunReader& r, int size) { return r.Buf.data() + r.Pos * (size_t)size; }

// Fills a reader's buffer; false at the end of its run.
static bool FillReader(Sorter& s, RunReader& r) {
    if (r.Pos < r.Have) return true;
    int64_t left = r.Run.Count - r.Read;
    if (left <= 0 || S.Failed) return false;
    size_t want = std::min<size_t>((size_t)left, r.Buf.size() / (size_t)s.Size);
    int64_t at = r.Run.At + r.Read * s.Size;
    if (!ReadAll(s.Fd, r.Buf.data(), want * (size_t)s.Size, at)) return false;
    r.Read += (int64_t)want;
    r.Pos = 0;
    r.Have = want;
    return true;
}

static bool HeapAbove(Sorter& s, int a, int b) {
    return std::memcmp(ReaderTop(s.Readers[(size_t)a], s.Size), ReaderTop(s.Readers[(size_t)b], s.Size),
                       (size_t)s.KeySize) > 0;
}

static void StartMerge(Sorter& s, size_t first, size_t count, size_t bufRecords) {
    s.Readers.assign(count, RunReader());
    s.Heap.clear();
    for (size_t i = 0; i < count; i++) {
        RunReader& r = s.Readers[i];
        r.Run = s.Runs[first + i];
        r.Buf.assign(bufRecords * (size_t)s.Size, 0);
        r.Pos = r.Have = 0;
        r.Read = 0;
        if (FillReader(s, r)) s.Heap.push_back((int)i);
    }
    auto above = [&s](int a, int b) { return HeapAbove(s, a, b); };
    std::make_heap(s.Heap.begin(), s.Heap.end(), above);
}

static const uint8_t* MergeNext(Sorter& s) {
    auto above = [&s](int a, int b) { return HeapAbove(s, a, b); };
    // The reader of the record given last moves on first.
    if (s.Reading) {
        s.Reading = false;
        std::pop_heap(s.Heap.begin(), s.Heap.end(), above);
        RunReader& r = s.Readers[(size_t)s.Heap.back()];
        r.Pos++;
        if (FillReader(s, r))
            std::push_heap(s.Heap.begin(), s.Heap.end(), above);
        else
            s.Heap.pop_back();
    }
    if (s.Heap.empty() || S.Failed) return nullptr;
    s.Reading = true;
    return ReaderTop(s.Readers[(size_t)s.Heap.front()], s.Size);
}

void SortDone(Sorter& s) {
    s.Next = 0;
    s.Reading = false;
    if (s.Fd < 0 && s.Runs.empty()) {
        SortInMemory(s);
        return;
    }
    if (s.Have > 0) SpillRun(s);
    s.Buf = std::vector<uint8_t>();
    int fanIn = FanIn(s);
    size_t bufRecords = ReaderRecords(s, fanIn);
    // Passes that merge groups of runs into longer runs, until one merge
    // takes them all.
    while (s.Runs.size() > (size_t)fanIn && !S.Failed) {
        std::vector<SortRun> merged;
        for (size_t first = 0; first < s.Runs.size(); first += (size_t)fanIn) {
            size_t count = std::min(s.Runs.size() - first, (size_t)fanIn);
            StartMerge(s, first, count, bufRecords);
            RunWriter w;
            StartRun(w, s);
            while (const uint8_t* rec = MergeNext(s)) PutRun(w, rec);
            FlushRun(w);
            merged.push_back(w.Run);
        }
        s.Runs = merged;
    }
    StartMerge(s, 0, s.Runs.size(), bufRecords);
}

const uint8_t* SortNext(Sorter& s) {
    if (s.Fd < 0 && s.Runs.empty()) return s.Next < s.Order.size() ? s.Order[s.Next++] : nullptr;
    return MergeNext(s);
}

void SortEnd(Sorter& s) {
    if (s.Fd >= 0) close(s.Fd);
    s = Sorter();
}

// ---- bit arrays ------------------------------------------------------------------

void BitsBegin(WorkBits& b, int64_t bits, double share) {
    BitsEnd(b);
    b.Bytes = (bits + 7) / 8;
    size_t budget = ShareOf(share);
    if ((size_t)b.Bytes <= budget) {
        b.Mem.assign((size_t)b.Bytes, 0);
        return;
    }
    b.BlockSize = (int)std::clamp<size_t>(budget / 8, 16, 4096);
    size_t slots = std::max<size_t>(1, budget / (size_t)b.BlockSize);
    b.Mem.assign(slots * (size_t)b.BlockSize, 0);
    b.Slot.assign(slots, -1);
    b.Dirty.assign(slots, 0);
}

// The byte of the array that holds bit i, its block brought into the cache.
static uint8_t* BitByte(WorkBits& b, int64_t i, bool write) {
    int64_t at = i >> 3;
    if (b.BlockSize == 0) return &b.Mem[(size_t)at];
    int64_t block = at / b.BlockSize;
    size_t slot = (size_t)(block % (int64_t)b.Slot.size());
    uint8_t* mem = b.Mem.data() + slot * (size_t)b.BlockSize;
    if (b.Slot[slot] != block) {
        if (b.Dirty[slot]) {
            if (b.Fd < 0) b.Fd = MakeWorkFile();
            if (b.Fd >= 0) WriteAll(b.Fd, mem, (size_t)b.BlockSize, b.Slot[slot] * b.BlockSize);
        }
        if (b.Fd >= 0)
            ReadAll(b.Fd, mem, (size_t)b.BlockSize, block * b.BlockSize);
        else
            std::memset(mem, 0, (size_t)b.BlockSize);
        b.Slot[slot] = block;
        b.Dirty[slot] = 0;
    }
    if (write) b.Dirty[slot] = 1;
    return mem + (at - block * b.BlockSize);
}

bool BitGet(WorkBits& b, int64_t i) {
    if (i < 0 || (i >> 3) >= b.Bytes) return false;
    return (*BitByte(b, i, false) >> (i & 7)) & 1;
}

void BitSet(WorkBits& b, int64_t i) {
    if (i < 0 || (i >> 3) >= b.Bytes) return;
    *BitByte(b, i, true) |= (uint8_t)(1u << (i & 7));
}

void BitsEnd(WorkBits& b) {
    if (b.Fd >= 0) close(b.Fd);
    b = WorkBits();
}

// Bulk building of new index files (see indexbuild.h).
//
// Keys.  An entry is kept as a fixed BuildEntry: the key zero-padded to 17
// bytes with its length, the data reference, the build's slot and a number
// that counts the build's entries in the order given.  Comparing the padded
// bytes and then the lengths orders keys as the index does (a key that is
// a prefix of another is smaller).  The order of a build: key, then the
// data reference when entries are told apart by it (duplicates, no OR),
// then the number, so that of equal entries the first given comes first;
// writing a sorted sequence keeps the first of equal entries (or ORs their
// references).
//
// Memory.  One arena of three quarters of the budget holds the entries of
// every open build, mixed; the merge's buffers take the last quarter.  A spill moves one build's entries to the arena's end, sorts them
// and writes them to the work file as one run; the build's end does the
// same with what it still holds, which is merged with its runs from
// memory.  The merge goes twice over the runs: once to count the entries,
// from which the tree's shape follows, once to write the pages.
//
// Shape.  A level of N entries (the leaves: all of them; the level above:
// one less than the pages below) that does not fit one page has
// ceil((N + 1) / 33) pages, each but the last followed by the item that
// goes up to the level above; its pages hold 32 items, except that the
// last two share what is left so that each has at least 16.  Pages are
// numbered as they are completed, from 1, so the file is written from
// front to back; a page is completed only after all its children, whose
// numbers it then already holds, and the root is the last page.
#include "engine/indexbuild.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/process.h"
#include "engine/byteorder.h"
#include "engine/dosfile.h"
#include "engine/readcache.h"
#include "engine/recordfile.h"

const char* const KeySortName = "KEYSORT.$$$";

enum {
    FullPage = PageItems, HalfPage = PageItems / 2, MaxUnit = 32 * MaxKeyLength + 293,
    MaxMergeRuns = 64, MinRunBuffer = 256, OutPages = 64
};

struct BuildEntry {
    uint8_t Key[MaxKeyLength];
    uint8_t Length;
    uint8_t Slot;
    uint8_t Unused;
    int32_t Ref;
    uint32_t Number;
};

// A run in the work file: Count entries from byte At.
struct BuildRun {
    int64_t At;
    int64_t Count;
};

struct OpenBuild {
    IndexFile* Ix;
    bool InUse;
    bool OrRefs;
    bool ByRef;        // entries with the same key are told apart by reference
    uint32_t Given;    // entries given so far
    int64_t Held;      // entries in the arena
    std::vector<BuildRun> Runs;
};

// ---- module state ------------------------------------------------------------

static size_t Budget = (size_t)4 << 20;
static OpenBuild Builds[MaxOpenBuilds];
static int OpenCount = 0;
static BuildEntry* Arena = nullptr;
static size_t ArenaCap = 0;
static size_t ArenaUsed = 0;
static BinaryFile Work;
static std::string WorkDir;    // where the work file goes, from the first build opened
static std::string WorkName;   // the work file's name while it exists
static int64_t WorkEnd = 0;
static int64_t RunsWritten = 0;

void SetIndexBuildBudget(size_t bytes) {
    Budget = bytes < 64 * sizeof(BuildEntry) ? 64 * sizeof(BuildEntry) : bytes;
}
size_t IndexBuildBudget() { return Budget; }
int64_t IndexBuildRuns() { return RunsWritten; }

// ---- order -------------------------------------------------------------------

static inline int CompareKeys(const BuildEntry& a, const BuildEntry& b) {
    int c = memcmp(a.Key, b.Key, MaxKeyLength);
    if (c != 0) return c;
    return (int)a.Length - (int)b.Length;
}

// Whether a comes before b in the build's order.
static inline bool Before(const OpenBuild& o, const BuildEntry& a, const BuildEntry& b) {
    int c = CompareKeys(a, b);
    if (c != 0) return c < 0;
    if (o.ByRef && a.Ref != b.Ref) return a.Ref < b.Ref;
    return a.Number < b.Number;
}

// Whether b, coming after a in the build's order, is the same entry.
static inline bool SameEntry(const OpenBuild& o, const BuildEntry& a, const BuildEntry& b) {
    return CompareKeys(a, b) == 0 && (!o.ByRef || a.Ref == b.Ref);
}

// Folds the entries e[0 .. n) (sorted) into distinct ones in place; their
// number.
static size_t FoldSorted(const OpenBuild& o, BuildEntry* e, size_t n) {
    if (n == 0) return 0;
    size_t out = 0;
    for (size_t i = 1; i < n; i++) {
        if (SameEntry(o, e[out], e[i])) {
            if (o.OrRefs) e[out].Ref |= e[i].Ref;
        } else {
            e[++out] = e[i];
        }
    }
    return out + 1;
}

// ---- the work file -------------------------------------------------------------

static void EnsureWorkFile() {
    if (!WorkName.empty()) return;
    WorkName = WorkDir + KeySortName;
    OpenBinaryFile(Work, WorkName, 1, ModeCreate);
    if (OpenResult != 0) RunTimeError(OpenResult, "create of " + WorkName);
    WorkEnd = 0;
}

static void RemoveWorkFile() {
    if (WorkName.empty()) return;
    CloseBinaryFile(Work);
    DosErase(WorkName);
    WorkName.clear();
    WorkEnd = 0;
}

static void WriteWork(int64_t at, const void* bytes, size_t len) {
    SeekBinary(Work, at);
    const char* p = (const char*)bytes;
    while (len > 0) {
        int part = len > (size_t)(1 << 30) ? 1 << 30 : (int)len;
        BlockWrite(Work, p, part);
        p += part;
        len -= (size_t)part;
    }
}

static void ReadWork(int64_t at, void* bytes, size_t len) {
    SeekBinary(Work, at);
    if ((size_t)BlockRead(Work, bytes, (int)len) != len) RunTimeError(DosReadError, "read of " + WorkName);
}

// Appends the sorted entries e[0 .. n) as a run of build o.
static void WriteRun(OpenBuild& o, BuildEntry* e, size_t n) {
    n = FoldSorted(o, e, n);
    if (n == 0) return;
    EnsureWorkFile();
    WriteWork(WorkEnd, e, n * sizeof(BuildEntry));
    o.Runs.push_back(BuildRun{WorkEnd, (int64_t)n});
    WorkEnd += (int64_t)(n * sizeof(BuildEntry));
    RunsWritten++;
}

// Moves the entries of slot s to the end of the arena and sorts them;
// their first place.
static size_t GatherSlot(int s) {
    BuildEntry* mid = std::partition(Arena, Arena + ArenaUsed, [s](const BuildEntry& e) { return e.Slot != s; });
    const OpenBuild& o = Builds[s];
    std::sort(mid, Arena + ArenaUsed, [&o](const BuildEntry& a, const BuildEntry& b) { return Before(o, a, b); });
    return (size_t)(mid - Arena);
}

// Writes the entries of the build holding the most as a run.
static void Spill() {
    int s = 0;
    for (int i = 1; i < MaxOpenBuilds; i++)
        if (Builds[i].Held > Builds[s].Held) s = i;
    size_t from = GatherSlot(s);
    WriteRun(Builds[s], Arena + from, ArenaUsed - from);
    ArenaUsed = from;
    Builds[s].Held = 0;
}

// ---- opening and adding ----------------------------------------------------------

void BeginIndexBuild(IndexBuild& b, IndexFile& ix, const std::string& workDir, bool orRefs) {
    int s = 0;
    while (s < MaxOpenBuilds && Builds[s].InUse) s++;
    if (s == MaxOpenBuilds) RunTimeError(DosTooManyFiles, std::string("index build of ") + ix.Data.Name);
    if (OpenCount == 0) {
        ArenaCap = Budget / 4 * 3 / sizeof(BuildEntry);
        Arena = (BuildEntry*)malloc(ArenaCap * sizeof(BuildEntry));
        if (Arena == nullptr) {
            IoStatus = ErrNoMemory;
            EngineError(ix.Data.Name, 0, "build");
        }
        ArenaUsed = 0;
        WorkDir = workDir;
    }
    OpenBuild& o = Builds[s];
    o.Ix = &ix;
    o.InUse = true;
    o.OrRefs = orRefs;
    o.ByRef = ix.AllowDuplicates && !orRefs;
    o.Given = 0;
    o.Held = 0;
    o.Runs.clear();
    OpenCount++;
    b.Slot = s;
}

void BuildKey(IndexBuild& b, int32_t dataRef, const std::string& key) {
    if (b.Slot < 0) return;
    OpenBuild& o = Builds[b.Slot];
    if (ArenaUsed == ArenaCap) Spill();
    BuildEntry& e = Arena[ArenaUsed++];
    size_t len = key.size() < o.Ix->KeyLength ? key.size() : o.Ix->KeyLength;
    memset(e.Key, 0, MaxKeyLength);
    memcpy(e.Key, key.data(), len);
    e.Length = (uint8_t)len;
    e.Slot = (uint8_t)b.Slot;
    e.Unused = 0;
    e.Ref = dataRef;
    e.Number = o.Given++;
    o.Held++;
}

// ---- merging -------------------------------------------------------------------

// One sorted source of a merge: a run read through a buffer, or entries in
// the arena (Left 0, no buffer).
struct Source {
    const BuildEntry* At;
    const BuildEntry* End;
    int64_t Next;      // where the unread part of the run begins
    int64_t Left;      // entries of the run not yet read
    BuildEntry* Buffer;
    size_t Room;
};

static bool Refill(Source& src) {
    if (src.Left == 0) return false;
    size_t n = src.Left < (int64_t)src.Room ? (size_t)src.Left : src.Room;
    ReadWork(src.Next, src.Buffer, n * sizeof(BuildEntry));
    src.Next += (int64_t)(n * sizeof(BuildEntry));
    src.Left -= (int64_t)n;
    src.At = src.Buffer;
    src.End = src.Buffer + n;
    return true;
}

typedef void (*EntrySink)(const BuildEntry& e, void* to);

// A merge of runs (and of sorted entries held in the arena) of build o,
// handing every distinct entry in order to sink.
struct Merge {
    const OpenBuild* Build;
    std::vector<Source> Sources;
    std::vector<int> Heap;    // sources by their next entry, the first on top
    BuildEntry* Buffers;
};

static inline bool SourceBefore(const Merge& m, int a, int b) {
    return Before(*m.Build, *m.Sources[(size_t)a].At, *m.Sources[(size_t)b].At);
}

static void SiftDown(Merge& m, size_t i) {
    size_t n = m.Heap.size();
    for (;;) {
        size_t l = 2 * i + 1, r = l + 1, best = i;
        if (l < n && SourceBefore(m, m.Heap[l], m.Heap[best])) best = l;
        if (r < n && SourceBefore(m, m.Heap[r], m.Heap[best])) best = r;
        if (best == i) return;
        std::swap(m.Heap[i], m.Heap[best]);
        i = best;
    }
}

// The entries of each of n buffers that share the last quarter of the
// budget.
static size_t RoomOfBuffer(size_t n) {
    size_t room = n == 0 ? 0 : Budget / 4 / sizeof(BuildEntry) / n;
    return room < (size_t)MinRunBuffer ? (size_t)MinRunBuffer : room;
}

static void StartMerge(Merge& m, const OpenBuild& o, const BuildRun* runs, size_t runCount, const BuildEntry* held,
                       size_t heldCount) {
    m.Build = &o;
    m.Sources.clear();
    m.Heap.clear();
    size_t room = RoomOfBuffer(runCount);
    m.Buffers = nullptr;
    if (runCount > 0) {
        m.Buffers = (BuildEntry*)malloc(room * runCount * sizeof(BuildEntry));
        if (m.Buffers == nullptr) {
            IoStatus = ErrNoMemory;
            EngineError(o.Ix->Data.Name, 0, "build");
        }
    }
    for (size_t i = 0; i < runCount; i++) {
        Source src{nullptr, nullptr, runs[i].At, runs[i].Count, m.Buffers + i * room, room};
        if (Refill(src)) m.Sources.push_back(src);
    }
    if (heldCount > 0) m.Sources.push_back(Source{held, held + heldCount, 0, 0, nullptr, 0});
    for (size_t i = 0; i < m.Sources.size(); i++) m.Heap.push_back((int)i);
    for (size_t i = m.Heap.size() / 2; i-- > 0;) SiftDown(m, i);
}

static void RunMerge(Merge& m, EntrySink sink, void* to) {
    const OpenBuild& o = *m.Build;
    bool pending = false;
    BuildEntry last;
    while (!m.Heap.empty()) {
        Source& src = m.Sources[(size_t)m.Heap[0]];
        const BuildEntry& e = *src.At;
        if (pending && SameEntry(o, last, e)) {
            if (o.OrRefs) last.Ref |= e.Ref;
        } else {
            if (pending) sink(last, to);
            last = e;
            pending = true;
        }
        src.At++;
        if (src.At == src.End && !Refill(src)) {
            m.Heap[0] = m.Heap.back();
            m.Heap.pop_back();
        }
        if (!m.Heap.empty()) SiftDown(m, 0);
    }
    if (pending) sink(last, to);
    free(m.Buffers);
    m.Buffers = nullptr;
}

// Entries written as a new run, through a buffer.
struct RunOut {
    int64_t At;
    int64_t Count;
    std::vector<BuildEntry> Buffer;
    size_t Filled;
};

static void FlushRunOut(RunOut& r) {
    WriteWork(r.At + r.Count * (int64_t)sizeof(BuildEntry), r.Buffer.data(), r.Filled * sizeof(BuildEntry));
    r.Count += (int64_t)r.Filled;
    r.Filled = 0;
}

static void ToRun(const BuildEntry& e, void* to) {
    RunOut& r = *(RunOut*)to;
    r.Buffer[r.Filled++] = e;
    if (r.Filled == r.Buffer.size()) FlushRunOut(r);
}

static void ToCount(const BuildEntry&, void* to) { (*(int64_t*)to)++; }

// Merges the first MaxMergeRuns runs of the build into one, until no more
// than MaxMergeRuns are left.
static void ShortenRuns(OpenBuild& o) {
    while (o.Runs.size() > MaxMergeRuns) {
        Merge m;
        StartMerge(m, o, o.Runs.data(), MaxMergeRuns, nullptr, 0);
        RunOut r{WorkEnd, 0, std::vector<BuildEntry>(RoomOfBuffer(MaxMergeRuns)), 0};
        RunMerge(m, ToRun, &r);
        FlushRunOut(r);
        WorkEnd = r.At + r.Count * (int64_t)sizeof(BuildEntry);
        RunsWritten++;
        o.Runs.erase(o.Runs.begin(), o.Runs.begin() + MaxMergeRuns);
        o.Runs.push_back(BuildRun{r.At, r.Count});
    }
}

// ---- writing the tree ------------------------------------------------------------

struct TreeLevel {
    int64_t Entries;   // items of the level and items it hands up
    int64_t Pages;
    int32_t NextToLast, Last;   // items of its last two pages
    int64_t Page;      // the page being filled, from 0
    int Count;         // its items so far
    uint8_t Image[MaxUnit];
};

struct TreeOut {
    IndexFile* Ix;
    int Height;
    int Unit;          // bytes of a page on disk
    int Slot;          // bytes of an item on disk
    TreeLevel Levels[MaxPathDepth];
    int32_t NextPage;  // the number the next page completed gets
    int32_t FirstOut;  // the number of the first page in Out
    int OutCount;
    uint8_t Out[OutPages * MaxUnit];
};

static TreeOut Tree;

static int TargetOf(const TreeLevel& lv) {
    if (lv.Pages == 1) return (int)lv.Entries;
    if (lv.Page < lv.Pages - 2) return FullPage;
    return lv.Page == lv.Pages - 2 ? lv.NextToLast : lv.Last;
}

// The levels of a tree of n entries, leaves first; false when it would be
// deeper than a route can hold.
static bool PlanTree(TreeOut& t, int64_t n) {
    t.Height = 0;
    while (n > 0) {
        if (t.Height == MaxPathDepth) return false;
        TreeLevel& lv = t.Levels[t.Height++];
        lv.Entries = n;
        lv.Page = 0;
        lv.Count = 0;
        if (n <= FullPage) {
            lv.Pages = 1;
            lv.NextToLast = lv.Last = (int32_t)n;
            break;
        }
        lv.Pages = (n + 1 + FullPage) / (FullPage + 1);
        int64_t rest = n - (lv.Pages - 1) - (int64_t)FullPage * (lv.Pages - 2);   // items of the last two pages
        if (rest - FullPage >= HalfPage) {
            lv.NextToLast = FullPage;
            lv.Last = (int32_t)(rest - FullPage);
        } else {
            lv.NextToLast = (int32_t)(rest - HalfPage);
            lv.Last = HalfPage;
        }
        n = lv.Pages - 1;
    }
    return true;
}

static void FlushPages(TreeOut& t) {
    if (t.OutCount == 0) return;
    RecordFile& f = t.Ix->Data;
    // The pages go to the file directly: what the block cache holds of it
    // is written first and dropped, so that later reads find these bytes.
    if (f.Cached) DropBlocksOfDescriptor(f.Fd);
    off_t stopped = 0;
    BeginCriticalWrite();
    size_t len = (size_t)t.OutCount * (size_t)t.Unit;
    bool ok = DosPwriteAll(f.Fd, t.Out, len, (off_t)t.FirstOut * t.Unit, &stopped) == 0;
    EndCriticalWrite();
    f.Written = true;
    if (!ok) {
        IoStatus = ErrWriteFailed;
        EngineError(f.Name, t.FirstOut, "write");
    }
    f.RecordCount = t.FirstOut + t.OutCount;
    t.FirstOut += t.OutCount;
    t.OutCount = 0;
}

// The page of level d is complete: it gets the next number and goes out,
// and the page above learns it (as its LeftRef while it has no items, else
// as the subtree after its last item).
static void CompletePage(TreeOut& t, int d) {
    TreeLevel& lv = t.Levels[d];
    int32_t number = t.NextPage++;
    lv.Image[0] = (uint8_t)lv.Count;
    memcpy(t.Out + (size_t)t.OutCount * (size_t)t.Unit, lv.Image, (size_t)t.Unit);
    if (++t.OutCount == OutPages) FlushPages(t);
    if (d + 1 < t.Height) {
        TreeLevel& up = t.Levels[d + 1];
        if (up.Count == 0) PutLe32(up.Image + 1, number);
        else PutLe32(up.Image + 5 + (up.Count - 1) * t.Slot + 4, number);
    } else {
        t.Ix->Root = number;
    }
    memset(lv.Image, 0, sizeof lv.Image);
    lv.Count = 0;
    lv.Page++;
}

static void PlaceEntry(TreeOut& t, int d, const BuildEntry& e) {
    for (; d < t.Height; d++) {
        TreeLevel& lv = t.Levels[d];
        if (lv.Count < TargetOf(lv)) {
            uint8_t* item = lv.Image + 5 + lv.Count * t.Slot;
            PutLe32(item, e.Ref);
            PutLe32(item + 4, 0);
            item[8] = e.Length;
            memcpy(item + 9, e.Key, t.Ix->KeyLength);
            lv.Count++;
            return;
        }
        // The page is full: the entry separates it from the next one.
        CompletePage(t, d);
    }
}

static void ToTree(const BuildEntry& e, void* to) { PlaceEntry(*(TreeOut*)to, 0, e); }

// ---- the end of a build ------------------------------------------------------------

static void CloseSlot(int s) {
    OpenBuild& o = Builds[s];
    o.InUse = false;
    o.Ix = nullptr;
    o.Held = 0;
    o.Runs = std::vector<BuildRun>();
    if (--OpenCount > 0) return;
    free(Arena);
    Arena = nullptr;
    ArenaCap = ArenaUsed = 0;
    RemoveWorkFile();
}

void FinishIndexBuild(IndexBuild& b) {
    int s = b.Slot;
    if (s < 0) return;
    b.Slot = -1;
    OpenBuild& o = Builds[s];
    IndexFile& ix = *o.Ix;
    size_t from = GatherSlot(s);
    size_t held = FoldSorted(o, Arena + from, ArenaUsed - from);
    ShortenRuns(o);

    // Without runs the entries held are all there are.
    int64_t n = (int64_t)held;
    Merge m;
    if (!o.Runs.empty()) {
        n = 0;
        StartMerge(m, o, o.Runs.data(), o.Runs.size(), Arena + from, held);
        RunMerge(m, ToCount, &n);
    }

    TreeOut& t = Tree;
    t.Ix = &ix;
    t.Unit = ix.Data.Unit;
    t.Slot = ix.KeyLength + 9;
    if (!PlanTree(t, n)) {
        IoStatus = ErrIndexTooDeep;
        EngineError(ix.Data.Name, 0, "build");
    }
    for (int d = 0; d < t.Height; d++) memset(t.Levels[d].Image, 0, sizeof t.Levels[d].Image);
    t.NextPage = RecordCount(ix.Data);
    t.FirstOut = t.NextPage;
    t.OutCount = 0;
    StartMerge(m, o, o.Runs.data(), o.Runs.size(), Arena + from, held);
    RunMerge(m, ToTree, &t);
    for (int d = 0; d < t.Height; d++) CompletePage(t, d);
    FlushPages(t);
    ix.PathDepth = 0;

    ArenaUsed = from;
    CloseSlot(s);
    OperationOk = true;
}

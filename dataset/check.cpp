// Integrity check of a data set.
//
// Four steps, all on read-only descriptors:
//   1. every file: header, size, free chain (its records marked in a bit
//      array), then the records of each data file against their chain;
//   2. every data record: its references, dates and flags;
//   3. HISTORY against the history bit;
//   4. every index: the page tree, then its entries against the entries
//      the records call for.
// Nothing of the size of the data set is held in memory.  Whether a record
// is live is read from the record.  What one record asks of another is
// sorted (dataset/spill.h) and answered by one pass over the other file in
// record order: the references of step 2, sorted by the record they name;
// the back references, marriages and parent links that name a person,
// sorted by person and read beside the persons; the HISTORY notes; the
// entries of an index and those its records call for, both in key order
// and compared side by side.  Each finding takes its place in the report
// when it is made, or when the question it comes from is asked; the report
// is written in that order at the end.
#include "dataset/check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/keys.h"
#include "dataset/records.h"
#include "dataset/repair.h"
#include "dataset/spill.h"
#include "engine/byteorder.h"
#include "engine/dosfile.h"
#include "engine/indexfile.h"
#include "text/text.h"

// Data files come first in CheckedFile order and index files after them, so one array and one loop
// can serve both kinds.
static const int CheckedFiles = (int)DataFileCount + (int)IndexFileCount;

enum {
    MinItems = 16,           // items of a page below the root
    WalkDepth = 32,          // levels the check follows at most (above MaxPathDepth)
    ScanChunk = 2048,        // records per sequential read
    CacheRecords = 16,       // records per block of a file's record cache
    CacheSlots = 64,         // blocks of a file's record cache
    ShortChain = 64,         // source-chain links remembered for the loop test
    HistoryBit = 8, ParentLinkBit = 0x10
};

struct CheckedFile {
    const char* Name = "";
    int Fd = -1;
    int RecordSize = 0;       // the size the file is read with
    int KeyLength = 0;        // index files only
    bool Present = false;     // open and holding at least a header
    int32_t Count = 0;        // whole records, header included
    int32_t RootRef = 0;
    WorkBits Marks;           // two bits a record: 2n on the free chain, 2n+1 page in the tree
    std::vector<uint8_t> Cache;       // records read out of order: CacheSlots blocks
    std::vector<int32_t> CacheBlock;  // the block each slot holds (-1: none)
};

// One index entry as read from the pages.
struct Entry {
    int32_t Ref;
    uint8_t Len;
    uint8_t Key[17];
};

// The work files' records; numbers big-endian where they sort.
enum {
    FindingSize = 192,       // seq 8, the line (NUL-padded)
    QuerySize = 32,          // target file 1, ref 4, seq 8, from file 1, test 1, rec 4, field 4 (its number) + 4 unused, want 4
    LinkSize = 12,           // person 4, what 1, record 4
    NoteSize = 28,           // person 4, seq 8, file name 16
    EntrySize = 22,          // key 17, length 1, ref 4 (sign flipped)
    WantSize = 40            // the entry as above, seq 8, file 1, role 1, optional 1, rec 4, 3 unused
};

// What a reference of step 2 must name besides a live record.
enum { TestLive, TestKind, TestChain };
// What names a person (LinkSize records).
enum { LinkChristening, LinkImmigration, LinkProbate, LinkBurial, LinkMarriage, LinkChild };

static struct {
    std::FILE* Out;
    int Findings;
    int Mended;                        // findings reindex mends
    uint64_t Seq;                      // place of the next finding in the report
    uint64_t Pinned;                   // when not 0: place of the next finding + 1
    CheckedFile Files[CheckedFiles];
    Sorter Lines;                      // the findings, by place
    Sorter Queries;                    // step 2's references, by the record they name
    Sorter Links;                      // what names each person, by person
    const uint8_t* Link;               // the next of Links not yet taken
    Sorter Entries;                    // the index being compared, in key order
    Sorter Wanted;                     // the entries its records call for
} C;

static CheckedFile& DataFile(int f) { return C.Files[f]; }
// Index i sits behind the data files in the shared array.
static CheckedFile& IndexOf(int i) { return C.Files[DataFileCount + i]; }

static void PutBe(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--, v >>= 8) p[i] = (uint8_t)v;
}

static uint64_t GetBe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}

// The place in the report of a question asked now, whose finding comes later.
static uint64_t Ask() { return C.Seq++; }

// The next finding takes the place of a question asked before.
static void AnswerTo(uint64_t seq) { C.Pinned = seq + 1; }

static void Say(const char* file, const char* format, std::va_list args) {
    uint8_t rec[FindingSize] = {};
    uint64_t seq = C.Pinned != 0 ? C.Pinned - 1 : C.Seq++;
    C.Pinned = 0;
    PutBe(rec, seq, 8);
    char* line = (char*)rec + 8;
    size_t room = FindingSize - 9;
    int n = std::snprintf(line, room, "%s: ", file);
    if (n >= 0 && (size_t)n < room) std::vsnprintf(line + n, room - (size_t)n, format, args);
    SortAdd(C.Lines, rec);
    C.Findings++;
}

// A finding; one of an index file is mended by reindex, which writes every
// index anew.
static void Report(const char* file, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    Say(file, format, args);
    va_end(args);
    for (int i = 0; i < IndexFileCount; i++)
        if (std::strcmp(file, IndexFileNames[i]) == 0) C.Mended++;
}

// A finding of a data file that reindex mends: something derived from the
// records (a free chain, a person's back references and flags), a torn
// last record, a work file left behind.
static void ReportMended(const char* file, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    Say(file, format, args);
    va_end(args);
    C.Mended++;
}

// Two digits per byte, high half first: the bytes 4A 07 become 4A07.
static std::string Hex(const uint8_t* key, int len) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < len; i++) {
        s += digits[key[i] >> 4];
        s += digits[key[i] & 15];
    }
    return s;
}

// Record n of a file into buf; false when it is not wholly in the file.
static bool ReadAt(CheckedFile& f, int32_t n, void* buf) {
    // This range test keeps the header readable as record 0 and refuses a partial record at the
    // end.
    if (!f.Present || n < 0 || n >= f.Count) return false;
    // Widened before the multiplication, so that large files do not overflow 32 bits.
    off_t at = (off_t)n * f.RecordSize;
    return DosPread(f.Fd, buf, (size_t)f.RecordSize, at) == (ssize_t)f.RecordSize;
}

// ---- sequential reading ------------------------------------------------------

struct Scan {
    // Buf holds the records Base to Base + Have - 1 of File.
    CheckedFile* File;
    std::vector<uint8_t> Buf;
    int32_t Base, Have;
};

// With Have at 0 nothing counts as buffered, so the first request reads from the file.
static Scan StartScan(CheckedFile& f) { return Scan{&f, std::vector<uint8_t>(), 0, 0}; }

// Record n of the scanned file, or nullptr when it cannot be read.
static const uint8_t* ScanRecord(Scan& s, int32_t n) {
    // The returned pointer leads into Buf and is good only until the next call, which may refill
    // it; callers copy what they need at once. Requests are meant to go upwards: with Count 5000,
    // record 1 loads 1 to 2048, record 2049 loads 2049 to 4096, and record 4097 loads the last
    // 903.
    CheckedFile& f = *s.File;
    if (n >= s.Base && n < s.Base + s.Have) return s.Buf.data() + (size_t)(n - s.Base) * f.RecordSize;
    if (!f.Present || n < 0 || n >= f.Count) return nullptr;
    int32_t want = std::min<int32_t>(ScanChunk, f.Count - n);
    s.Buf.resize((size_t)want * f.RecordSize);
    ssize_t got = DosPread(f.Fd, s.Buf.data(), s.Buf.size(), (off_t)n * f.RecordSize);
    s.Base = n;
    // A short read keeps its whole records; the first one missing starts a new read when it is
    // asked for. If that yields no whole record the result is nullptr, and the scanning loops stop
    // there.
    s.Have = got <= 0 ? 0 : (int32_t)(got / f.RecordSize);
    if (s.Have == 0) return nullptr;
    return s.Buf.data();
}

// Record n read out of order, through the file's cache of blocks; nullptr
// when it cannot be read.
static const uint8_t* CachedRecord(CheckedFile& f, int32_t n) {
    if (!f.Present || n < 0 || n >= f.Count) return nullptr;
    size_t block = (size_t)f.RecordSize * CacheRecords;
    if (f.Cache.empty()) {
        f.Cache.assign(block * CacheSlots, 0);
        f.CacheBlock.assign(CacheSlots, -1);
    }
    int32_t first = n / CacheRecords * CacheRecords;
    size_t slot = (size_t)(n / CacheRecords) % CacheSlots;
    uint8_t* mem = f.Cache.data() + slot * block;
    if (f.CacheBlock[slot] != first) {
        int32_t want = std::min<int32_t>(CacheRecords, f.Count - first);
        ssize_t got = DosPread(f.Fd, mem, (size_t)want * f.RecordSize, (off_t)first * f.RecordSize);
        if (got < (ssize_t)((size_t)(n - first + 1) * f.RecordSize)) {
            f.CacheBlock[slot] = -1;
            return nullptr;
        }
        f.CacheBlock[slot] = got == (ssize_t)((size_t)want * f.RecordSize) ? first : -1;
    }
    return mem + (size_t)(n - first) * f.RecordSize;
}

// A record is live when its Status is 0: the free chain's records hold a
// link there, deleted ones off the chain something else.
static bool LiveRecord(const uint8_t* r) { return r != nullptr && GetLe32(r) == 0; }

static bool IsLive(int file, int32_t n) { return n > 0 && LiveRecord(CachedRecord(C.Files[file], n)); }

// ---- step 1: files, headers, free chains --------------------------------------

static void OpenChecked(CheckedFile& f, const std::string& dir) {
    f.Present = false;
    f.Count = 0;
    std::string path = dir + "/" + f.Name;
    int err = 0;
    f.Fd = DosOpenHost(path, O_RDONLY, 0, err);
    if (f.Fd < 0) {
        // The open refuses a directory: that is there, but not a file.
        struct stat st;
        Report(f.Name, stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "not a readable file" : "missing");
        return;
    }
    struct stat st;
    if (fstat(f.Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Report(f.Name, "not a readable file");
        return;
    }
    long long size = (long long)st.st_size;
    if (size < f.RecordSize) {
        Report(f.Name, "%lld bytes, shorter than its %d-byte header", size, f.RecordSize);
        return;
    }
    if (size % f.RecordSize != 0)
        ReportMended(f.Name, "size %lld is not a whole number of %d-byte records (%lld bytes over)", size,
               f.RecordSize, size % f.RecordSize);
    long long count = size / f.RecordSize;
    if (count > INT32_MAX) count = INT32_MAX;
    f.Count = (int32_t)count;
    f.Present = true;
    BitsBegin(f.Marks, (int64_t)f.Count * 2, 1.0 / 64);
}

// Walks the free chain from the header's FirstFree and marks its records.
static void CheckFreeChain(CheckedFile& f, int32_t first, int32_t freeCount) {
    const char* what = f.KeyLength ? "page" : "record";
    void (*report)(const char*, const char*, ...) = f.KeyLength ? Report : ReportMended;
    if (first == 0) {
        report(f.Name, "header FirstFree is 0");
        return;
    }
    std::vector<uint8_t> rec((size_t)f.RecordSize);
    int32_t n = first, from = 0, held = 0;
    while (n != -1) {
        if (n <= 0 || n >= f.Count) {
            if (from == 0)
                report(f.Name, "free chain: FirstFree %d is beyond the file (%d records)", n, f.Count);
            else
                report(f.Name, "free chain: %s %d links to %d, beyond the file (%d records)", what, from, n,
                       f.Count);
            return;
        }
        if (BitGet(f.Marks, 2 * (int64_t)n)) {
            report(f.Name, "free chain: loops back to %s %d from %s %d", what, n, what, from);
            return;
        }
        if (!ReadAt(f, n, rec.data())) return;
        int32_t next = GetLe32(rec.data());
        if (next == 0) {
            if (from == 0)
                report(f.Name, "free chain: FirstFree %d names a %s in use", n, what);
            else
                report(f.Name, "free chain: %s %d links to %s %d, which is in use", what, from, what, n);
            return;
        }
        BitSet(f.Marks, 2 * (int64_t)n);
        held++;
        from = n;
        n = next;
    }
    if (held != freeCount)
        report(f.Name, "free chain holds %d %s%s, header FreeCount says %d", held, what, held == 1 ? "" : "s", freeCount);
}

// The header of a file; the free chain walked.
static void CheckHeader(CheckedFile& f, bool isIndex) {
    std::vector<uint8_t> h((size_t)f.RecordSize);
    if (!ReadAt(f, 0, h.data())) {
        Report(f.Name, "header cannot be read");
        f.Present = false;
        return;
    }
    int32_t firstFree = GetLe32(&h[0]), freeCount = GetLe32(&h[4]);
    f.RootRef = GetLe32(&h[8]);
    int size = GetLe16(&h[12]);
    if (size != f.RecordSize) Report(f.Name, "header record size %d, expected %d", size, f.RecordSize);
    if (!isIndex && f.RootRef != 0) Report(f.Name, "header RootRef %d in a data file (0 expected)", f.RootRef);
    for (int i = 14; i < f.RecordSize; i++) {
        if (h[(size_t)i] != 0) {
            Report(f.Name, "header byte %d is not zero", i);
            break;
        }
    }
    CheckFreeChain(f, firstFree, freeCount);
}

// Every record of a data file: live or deleted, and deleted ones on the
// chain.
static void ClassifyRecords(int file) {
    CheckedFile& f = DataFile(file);
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (GetLe32(r) != 0 && !BitGet(f.Marks, 2 * (int64_t)n))
            ReportMended(f.Name, "record %d is deleted but not on the free chain", n);
    }
}

// ---- step 2: references between records ---------------------------------------

// The names of the fields that hold references, numbered as Refer meets
// them (a few dozen), so that a query in the work file names its field by
// a number.
// The names are the callers' string literals, told apart by address.
static std::vector<const char*> FieldNames;

static int32_t FieldNumber(const char* field) {
    for (size_t i = 0; i < FieldNames.size(); i++)
        if (FieldNames[i] == field) return (int32_t)i;
    FieldNames.push_back(field);
    return (int32_t)FieldNames.size() - 1;
}

static const char* FieldName(int32_t n) {
    return n >= 0 && (size_t)n < FieldNames.size() ? FieldNames[(size_t)n] : "?";
}

// A reference of record rec of file from to record ref of file to, which
// must be live and, by test, of a kind or a variant of DEATHS.DTA (want).
// One beyond the file is reported now; the rest is asked of the record it
// names, in ResolveQueries.
static void Refer(int from, int32_t rec, const char* field, int32_t ref, int to, int test, int32_t want) {
    CheckedFile& t = DataFile(to);
    if (ref == 0 || !t.Present) return;
    if (ref < 0 || ref >= t.Count) {
        Report(DataFile(from).Name, "record %d: %s %d is beyond %s (%d records)", rec, field, ref, t.Name, t.Count);
        return;
    }
    uint8_t q[QuerySize] = {};
    q[0] = (uint8_t)to;
    PutBe(q + 1, (uint32_t)ref, 4);
    PutBe(q + 5, Ask(), 8);
    q[13] = (uint8_t)from;
    q[14] = (uint8_t)test;
    PutLe32(q + 15, rec);
    PutLe32(q + 19, FieldNumber(field));
    PutLe32(q + 27, want);
    SortAdd(C.Queries, q);
}

static void CheckRef(int from, int32_t rec, const char* field, int32_t ref, int to) {
    Refer(from, rec, field, ref, to, TestLive, 0);
}

static void CheckEventRef(int from, int32_t rec, const char* field, int32_t ref, int kind) {
    Refer(from, rec, field, ref, FileRecords, TestKind, kind);
}

// variant: ChainBurial, ChainCemetery, or 0 for a source citation.
static void CheckDeathRef(int from, int32_t rec, const char* field, int32_t ref, int variant) {
    Refer(from, rec, field, ref, FileDeaths, TestChain, variant);
}

// The questions of Refer, answered in the order of the records they name:
// one pass over each file.
static void ResolveQueries() {
    SortDone(C.Queries);
    Scan scans[DataFileCount] = {StartScan(DataFile(0)), StartScan(DataFile(1)), StartScan(DataFile(2)),
                                 StartScan(DataFile(3)), StartScan(DataFile(4))};
    while (const uint8_t* q = SortNext(C.Queries)) {
        int to = q[0], from = q[13], test = q[14];
        int32_t ref = (int32_t)GetBe(q + 1, 4), rec = GetLe32(q + 15), want = GetLe32(q + 27);
        const char* field = FieldName(GetLe32(q + 19));
        const char* fromName = DataFile(from).Name;
        const uint8_t* r = ScanRecord(scans[to], ref);
        AnswerTo(GetBe(q + 5, 8));
        if (!LiveRecord(r)) {
            Report(fromName, "record %d: %s %d names a deleted record of %s", rec, field, ref, DataFile(to).Name);
        } else if (test == TestKind) {
            if (r[4] != want) Report(fromName, "record %d: %s %d names a record of kind %d, not %d", rec, field, ref, r[4], want);
        } else if (test == TestChain) {
            int32_t link = GetLe32(r + 4);
            const char* what = want == ChainBurial ? "burial" : want == ChainCemetery ? "cemetery" : "source citation";
            bool ok = want == 0 ? link >= 0 : link == want;
            if (!ok) Report(fromName, "record %d: %s %d names a DEATHS.DTA record that is no %s", rec, field, ref, what);
        }
        C.Pinned = 0;
    }
    SortEnd(C.Queries);
}

// A date above 0x40000000 refers to a date-text record.
static void CheckDate(int from, int32_t rec, const char* field, const Le32& date) {
    // 0x40000005 refers to record 5, which must be of KindDateText. Smaller values hold the date
    // itself and are not judged here.
    int32_t v = Get32(date);
    if (v > 0x40000000) CheckEventRef(from, rec, field, v - 0x40000000, KindDateText);
}

// The source citation after r in a chain, into next; false when r is no
// live citation (the chain ends before it).
static bool CitationAt(int32_t r, int32_t& next) {
    CheckedFile& d = DataFile(FileDeaths);
    if (r <= 0 || r >= d.Count) return false;
    const uint8_t* rec = CachedRecord(d, r);
    if (!LiveRecord(rec)) return false;
    next = GetLe32(rec + 4);
    return next >= 0;
}

static int32_t ChainStep(int32_t r) {
    int32_t next = 0;
    return CitationAt(r, next) ? next : INT32_MIN;
}

// The first citation a chain from first meets twice, or 0: a long chain
// is walked by Brent's cycle finding, which keeps two links only.
static int32_t LongChainLoop(int32_t first) {
    int64_t power = 1, length = 1;
    int32_t slow = first, fast = ChainStep(first);
    while (fast != slow) {
        if (fast == INT32_MIN) return 0;
        if (power == length) {
            slow = fast;
            power *= 2;
            length = 0;
        }
        fast = ChainStep(fast);
        length++;
    }
    slow = fast = first;
    for (int64_t i = 0; i < length; i++) fast = ChainStep(fast);
    while (slow != fast) {
        slow = ChainStep(slow);
        fast = ChainStep(fast);
    }
    return slow;
}

// A person's source chain: each link a live citation, no loop.
static void CheckSourceChain(int32_t person, int32_t first) {
    if (!DataFile(FileDeaths).Present) return;
    int32_t seen[ShortChain];
    int held = 0;
    int32_t r = first, next = 0;
    while (CitationAt(r, next)) {
        for (int i = 0; i < held; i++) {
            if (seen[i] != r) continue;
            Report(DataFile(FilePersons).Name, "record %d: source chain loops at DEATHS.DTA record %d", person, r);
            return;
        }
        if (held == ShortChain) {
            int32_t at = LongChainLoop(first);
            if (at != 0) Report(DataFile(FilePersons).Name, "record %d: source chain loops at DEATHS.DTA record %d", person, at);
            return;
        }
        seen[held++] = r;
        r = next;
    }
}

// What names person n, from the sorted links: its marriages (to 15),
// whether a parent link names it as child, and the last record of each
// kind that names it, as the rebuild gives them.
struct PersonLinks {
    int Marriages;
    bool LinkedChild;
    int32_t BackRefs[4];
};

static PersonLinks TakeLinks(int32_t n) {
    PersonLinks l = {0, false, {0, 0, 0, 0}};
    while (C.Link != nullptr && (int32_t)GetBe(C.Link, 4) <= n) {
        if ((int32_t)GetBe(C.Link, 4) == n) {
            int what = C.Link[4];
            int32_t rec = (int32_t)GetBe(C.Link + 5, 4);
            if (what == LinkMarriage && l.Marriages < 15) l.Marriages++;
            if (what == LinkChild) l.LinkedChild = true;
            if (what <= LinkBurial) l.BackRefs[what] = rec;
        }
        C.Link = SortNext(C.Links);
    }
    return l;
}

static void CheckPerson(int32_t n, const PersonRecord& p) {
    const int F = FilePersons;
    CheckRef(F, n, "BirthCountyRef", Get32(p.BirthCountyRef), FileCounties);
    CheckRef(F, n, "BirthCityRef", Get32(p.BirthCityRef), FileNotes);
    CheckEventRef(F, n, "ChristeningRef", Get32(p.ChristeningRef), KindChristening);
    CheckRef(F, n, "DeathCountyRef", Get32(p.DeathCountyRef), FileCounties);
    CheckRef(F, n, "DeathCityRef", Get32(p.DeathCityRef), FileNotes);
    CheckEventRef(F, n, "ProbateRef", Get32(p.ProbateRef), KindProbate);
    CheckDeathRef(F, n, "BurialRef", Get32(p.BurialRef), ChainBurial);
    CheckRef(F, n, "OccupationRef", Get32(p.OccupationRef), FileNotes);
    CheckRef(F, n, "FatherRef", Get32(p.FatherRef), FilePersons);
    CheckRef(F, n, "MotherRef", Get32(p.MotherRef), FilePersons);
    CheckRef(F, n, "SpouseRef", Get32(p.SpouseRef), FilePersons);
    CheckRef(F, n, "NoteRef", Get32(p.NoteRef), FileNotes);
    CheckEventRef(F, n, "ImmigrationRef", Get32(p.ImmigrationRef), KindImmigration);
    CheckEventRef(F, n, "OrdinanceRef", Get32(p.OrdinanceRef), KindOrdinances);
    CheckDeathRef(F, n, "FirstSourceRef", Get32(p.FirstSourceRef), 0);
    CheckSourceChain(n, Get32(p.FirstSourceRef));
    CheckDate(F, n, "BirthDate", p.BirthDate);
    CheckDate(F, n, "DeathDate", p.DeathDate);

    int flags = (uint16_t)Get16(p.PersonFlags);
    PersonLinks links = TakeLinks(n);
    bool linked = links.LinkedChild;
    if ((flags & ParentLinkBit) && !linked && DataFile(FileRecords).Present)
        ReportMended(DataFile(F).Name, "record %d: parent-link bit set, but no parent link names it as child", n);
    if (!(flags & ParentLinkBit) && linked)
        ReportMended(DataFile(F).Name, "record %d: a parent link names it as child, but its parent-link bit is clear", n);
    int counted = (flags >> 8) & 15;
    int marriages = links.Marriages;
    if (counted != marriages && DataFile(FileRecords).Present)
        ReportMended(DataFile(F).Name, "record %d: marriage count %d, but %d marriage records name it", n, counted, marriages);
    if (DataFile(FileRecords).Present && DataFile(FileDeaths).Present) {
        static const char* const fields[4] = {"ChristeningRef", "ImmigrationRef", "ProbateRef", "BurialRef"};
        static const char* const kinds[4] = {"christening", "immigration", "probate", "burial"};
        const int32_t have[4] = {Get32(p.ChristeningRef), Get32(p.ImmigrationRef), Get32(p.ProbateRef), Get32(p.BurialRef)};
        for (int i = 0; i < 4; i++) {
            int32_t want = links.BackRefs[i];
            if (have[i] == want) continue;
            if (want == 0)
                ReportMended(DataFile(F).Name, "record %d: %s %d, but no %s record names it", n, fields[i], have[i], kinds[i]);
            else
                ReportMended(DataFile(F).Name, "record %d: %s %d, but the %s record naming it is %d", n, fields[i],
                             have[i], kinds[i], want);
        }
    }
}

static void CheckEvent(int32_t n, const EventRecord& e) {
    const int F = FileRecords;
    // Kind decides which variant of the record is valid, so only the fields of that variant may be
    // read.
    switch (e.Kind) {
    case KindParentLink:
        CheckRef(F, n, "Parent1Ref", Get32(e.ParentLink.Parent1Ref), FilePersons);
        CheckRef(F, n, "Parent2Ref", Get32(e.ParentLink.Parent2Ref), FilePersons);
        CheckRef(F, n, "ChildRef", Get32(e.ParentLink.ChildRef), FilePersons);
        break;
    case KindChristening:
        CheckRef(F, n, "PersonRef", Get32(e.Christening.PersonRef), FilePersons);
        CheckRef(F, n, "CountyRef", Get32(e.Christening.CountyRef), FileCounties);
        CheckRef(F, n, "CityRef", Get32(e.Christening.CityRef), FileNotes);
        CheckRef(F, n, "NoteRef", Get32(e.Christening.NoteRef), FileNotes);
        CheckDate(F, n, "Date", e.Christening.Date);
        break;
    // Holds no references or dates to check.
    case KindDateText:
        break;
    case KindOrdinances:
        for (int i = 0; i < 4; i++) CheckDate(F, n, "OrdinanceDate", e.Ordinances.Entry[i].OrdinanceDate);
        break;
    case KindMarriage:
        CheckRef(F, n, "Person1Ref", Get32(e.Marriage.Person1Ref), FilePersons);
        CheckRef(F, n, "Person2Ref", Get32(e.Marriage.Person2Ref), FilePersons);
        CheckRef(F, n, "CountyRef", Get32(e.Marriage.CountyRef), FileCounties);
        CheckRef(F, n, "CityRef", Get32(e.Marriage.CityRef), FileNotes);
        CheckRef(F, n, "NoteRef", Get32(e.Marriage.NoteRef), FileNotes);
        CheckDate(F, n, "MarriageDate", e.Marriage.MarriageDate);
        CheckDate(F, n, "SecondDate", e.Marriage.SecondDate);
        break;
    case KindImmigration:
        CheckRef(F, n, "PersonRef", Get32(e.Immigration.PersonRef), FilePersons);
        CheckRef(F, n, "FromCountyRef", Get32(e.Immigration.FromCountyRef), FileCounties);
        CheckRef(F, n, "FromTextRef", Get32(e.Immigration.FromTextRef), FileNotes);
        CheckRef(F, n, "CountyRef", Get32(e.Immigration.CountyRef), FileCounties);
        CheckRef(F, n, "CityRef", Get32(e.Immigration.CityRef), FileNotes);
        CheckRef(F, n, "NoteRef", Get32(e.Immigration.NoteRef), FileNotes);
        CheckDate(F, n, "Date", e.Immigration.Date);
        break;
    case KindProbate:
        CheckRef(F, n, "PersonRef", Get32(e.Probate.PersonRef), FilePersons);
        CheckRef(F, n, "CountyRef", Get32(e.Probate.CountyRef), FileCounties);
        CheckRef(F, n, "CityRef", Get32(e.Probate.CityRef), FileNotes);
        CheckRef(F, n, "NoteRef", Get32(e.Probate.NoteRef), FileNotes);
        CheckDate(F, n, "Date1", e.Probate.Date1);
        CheckDate(F, n, "Date2", e.Probate.Date2);
        break;
    default:
        // The layout of an unknown kind is not known, so nothing else in the record is looked at.
        Report(DataFile(F).Name, "record %d: unknown kind %d", n, e.Kind);
        break;
    }
}

static void CheckDeath(int32_t n, const DeathRecord& d) {
    const int F = FileDeaths;
    int32_t link = Get32(d.ChainLink);
    // A link of 0 ends the chain; CheckRef passes over it without a report.
    if (link >= 0) {
        CheckDeathRef(F, n, "ChainLink", link, 0);
    } else if (link == ChainBurial) {
        CheckDeathRef(F, n, "CemeteryRef", Get32(d.Burial.CemeteryRef), ChainCemetery);
        CheckRef(F, n, "BurialPersonRef", Get32(d.Burial.BurialPersonRef), FilePersons);
        CheckRef(F, n, "InscriptionRef", Get32(d.Burial.InscriptionRef), FileNotes);
        CheckRef(F, n, "StoneNoteRef", Get32(d.Burial.StoneNoteRef), FileNotes);
        CheckDate(F, n, "StoneBirthDate", d.Burial.StoneBirthDate);
        CheckDate(F, n, "StoneDeathDate", d.Burial.StoneDeathDate);
    } else if (link == ChainCemetery) {
        CheckRef(F, n, "CountyRef", Get32(d.Cemetery.CountyRef), FileCounties);
        CheckRef(F, n, "CityRef", Get32(d.Cemetery.CityRef), FileNotes);
        CheckRef(F, n, "NoteRef", Get32(d.Cemetery.NoteRef), FileNotes);
    } else {
        Report(DataFile(F).Name, "record %d: ChainLink %d is neither a citation link nor -1 or -2", n, link);
    }
}

// What the person flags are compared with: marriages and parent links per
// person, from the live records of RECORDS.DTA, and the back references
// the records of RECORDS.DTA and DEATHS.DTA give; sorted by person into
// C.Links for CheckPerson.
static void AddLink(int32_t person, int what, int32_t rec) {
    if (person <= 0 || person >= DataFile(FilePersons).Count) return;
    uint8_t l[LinkSize] = {};
    PutBe(l, (uint32_t)person, 4);
    l[4] = (uint8_t)what;
    PutBe(l + 5, (uint32_t)rec, 4);
    SortAdd(C.Links, l);
}

static void CountPersonLinks() {
    CheckedFile& f = DataFile(FileRecords);
    SortBegin(C.Links, LinkSize, 9, 1.0 / 8);
    Scan s = StartScan(f);
    for (int32_t n = 1; f.Present && n < f.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (!LiveRecord(r)) continue;
        EventRecord e;
        std::memcpy(&e, r, sizeof e);
        if (e.Kind == KindMarriage) {
            AddLink(Get32(e.Marriage.Person1Ref), LinkMarriage, n);
            AddLink(Get32(e.Marriage.Person2Ref), LinkMarriage, n);
        } else if (e.Kind == KindParentLink) {
            AddLink(Get32(e.ParentLink.ChildRef), LinkChild, n);
        } else if (e.Kind == KindChristening) {
            AddLink(Get32(e.Christening.PersonRef), LinkChristening, n);
        } else if (e.Kind == KindImmigration) {
            AddLink(Get32(e.Immigration.PersonRef), LinkImmigration, n);
        } else if (e.Kind == KindProbate) {
            AddLink(Get32(e.Probate.PersonRef), LinkProbate, n);
        }
    }
    CheckedFile& deaths = DataFile(FileDeaths);
    Scan d = StartScan(deaths);
    for (int32_t n = 1; deaths.Present && n < deaths.Count; n++) {
        const uint8_t* r = ScanRecord(d, n);
        if (r == nullptr) break;
        if (!LiveRecord(r) || GetLe32(r + 4) != ChainBurial) continue;
        AddLink(GetLe32(r + offsetof(DeathRecord, Burial.BurialPersonRef)), LinkBurial, n);
    }
    SortDone(C.Links);
    C.Link = SortNext(C.Links);
}

// Both NOTES and COUNTIES records keep this state in byte 4, right after the link.
static void CheckTextRecord(int file, int32_t n, uint8_t useState) {
    if (useState > 1) Report(DataFile(file).Name, "record %d: UseState %d (0 or 1 expected)", n, useState);
}

static void CheckRecords(int file) {
    CheckedFile& f = DataFile(file);
    if (!f.Present) return;
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (!LiveRecord(r)) continue;
        switch (file) {
        case FilePersons: { PersonRecord p; std::memcpy(&p, r, sizeof p); CheckPerson(n, p); break; }
        case FileRecords: { EventRecord e; std::memcpy(&e, r, sizeof e); CheckEvent(n, e); break; }
        case FileDeaths: { DeathRecord d; std::memcpy(&d, r, sizeof d); CheckDeath(n, d); break; }
        case FileNotes: CheckTextRecord(file, n, r[4]); break;
        case FileCounties: CheckTextRecord(file, n, r[4]); break;
        }
    }
}

// ---- step 3: HISTORY ------------------------------------------------------------

static bool SameName(const char* a, const char* b) {
    // Setting bit 0x20 folds ASCII letters to lower case: H (0x48) and h (0x68) both give 0x68.
    for (; *a && *b; a++, b++)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    // Equal only when both strings ended together, so a name does not match a longer one that
    // begins with it.
    return *a == *b;
}

// The notes of HISTORY, as the directory lists them: one of no person is
// reported now, one of a person sorted by person with its place in the
// report (whether the person is deleted is read beside the persons).
static void ListHistory(const std::string& dir, Sorter& notes) {
    CheckedFile& persons = DataFile(FilePersons);
    std::string historyDir;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (SameName(e->d_name, "HISTORY")) historyDir = dir + "/" + e->d_name;
        closedir(d);
    }
    if (historyDir.empty()) return;
    DIR* d = opendir(historyDir.c_str());
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d)) {
        int32_t n = HistoryFileNumber(e->d_name);
        if (n == 0) continue;
        std::string name = std::string("HISTORY/") + e->d_name;
        if (!persons.Present) continue;
        if (n >= persons.Count) {
            Report(name.c_str(), "no person %d in PERSONS.DTA (%d records)", n, persons.Count);
            continue;
        }
        uint8_t rec[NoteSize] = {};
        PutBe(rec, (uint32_t)n, 4);
        PutBe(rec + 4, Ask(), 8);
        // A note's name is E, seven digits at most and .VRN.
        std::memcpy(rec + 12, e->d_name, std::min<size_t>(std::strlen(e->d_name), NoteSize - 13));
        SortAdd(notes, rec);
    }
    closedir(d);
}

static void CheckHistory(const std::string& dir) {
    CheckedFile& persons = DataFile(FilePersons);
    Sorter notes;
    SortBegin(notes, NoteSize, 12, 1.0 / 8);
    ListHistory(dir, notes);
    SortDone(notes);
    const uint8_t* note = SortNext(notes);
    Scan s = StartScan(persons);
    for (int32_t n = 1; n < persons.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        bool live = LiveRecord(r), has = false;
        for (; note != nullptr && (int32_t)GetBe(note, 4) == n; note = SortNext(notes)) {
            if (live) {
                has = true;
                continue;
            }
            AnswerTo(GetBe(note + 4, 8));
            Report(("HISTORY/" + std::string((const char*)note + 12)).c_str(), "person %d is deleted", n);
        }
        if (!live) continue;
        int flags = r[offsetof(PersonRecord, PersonFlags)];
        bool bit = (flags & HistoryBit) != 0;
        if (bit && !has)
            Report(persons.Name, "record %d: history bit set, but HISTORY/E%d.VRN is missing", n, n);
        if (!bit && has)
            Report(("HISTORY/E" + std::to_string(n) + ".VRN").c_str(), "person %d lacks the history bit", n);
    }
    SortEnd(notes);
}

// ---- step 4: index trees ----------------------------------------------------------

struct Page {
    int32_t Number;
    // The root has depth 1.
    int Depth;
    int Count;                // items read (at most 32)
    // The page reference before the first item; Children[i] is the one after item i. A page of n
    // items therefore has n + 1 references.
    int32_t Left;
    int32_t Refs[PageItems];
    int32_t Children[PageItems];
    uint8_t Lens[PageItems];
    uint8_t Keys[PageItems][17];
    int Next;                 // the child to walk next: 0 = LeftRef, i = item i's PageRef
    // Whether the child Next has had its turn. If so, the item with index Next comes next in key
    // order.
    bool ChildDone;
};

// Key order, then data reference as a signed number.
static int CompareEntries(const Entry& a, const Entry& b) {
    // Bytes compare as unsigned, and a key that is the beginning of another sorts first: 41 before
    // 41 42. Sorting and both lookups depend on this one order.
    int n = std::min(a.Len, b.Len);
    int c = std::memcmp(a.Key, b.Key, (size_t)n);
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.Len != b.Len) return a.Len < b.Len ? -1 : 1;
    if (a.Ref != b.Ref) return a.Ref < b.Ref ? -1 : 1;
    return 0;
}

// An entry as a record of C.Entries: the key zero-padded, its length and
// the data reference with the sign bit flipped, so that the bytes sort as
// CompareEntries orders.
struct EntryRecord {
    uint8_t b[EntrySize];
    const uint8_t* data() const { return b; }
};

static EntryRecord EntryBytes(const Entry& e) {
    EntryRecord r = {};
    std::memcpy(r.b, e.Key, e.Len);
    r.b[17] = e.Len;
    PutBe(r.b + 18, (uint32_t)e.Ref ^ 0x80000000u, 4);
    return r;
}

static Entry EntryOf(const uint8_t* r) {
    Entry e;
    std::memcpy(e.Key, r, 17);
    e.Len = r[17];
    e.Ref = (int32_t)((uint32_t)GetBe(r + 18, 4) ^ 0x80000000u);
    return e;
}

struct TreeWalk {
    CheckedFile* File;
    std::vector<Page> Stack;
    std::vector<uint8_t> Buf;
    int LeafDepth;
    bool TooDeepSaid;
    bool HavePrevious;
    bool Keep;                // the entries go to C.Entries
    Entry Previous;
};

// A child page reference of page p; false when it cannot be followed.
static bool ChildOk(TreeWalk& w, int32_t page, int item, int32_t child) {
    CheckedFile& f = *w.File;
    if (child == 0) return false;
    if (child < 0 || child >= f.Count) {
        if (item == 0)
            Report(f.Name, "page %d: LeftRef %d is beyond the file (%d pages)", page, child, f.Count);
        else
            Report(f.Name, "page %d: item %d: PageRef %d is beyond the file (%d pages)", page, item, child, f.Count);
        return false;
    }
    if (BitGet(f.Marks, 2 * (int64_t)child + 1)) {
        Report(f.Name, "page %d: reached twice in the tree (again from page %d)", child, page);
        return false;
    }
    if (BitGet(f.Marks, 2 * (int64_t)child)) {
        Report(f.Name, "page %d: in the tree (from page %d) and on the free chain", child, page);
        return false;
    }
    return true;
}

// Reads page n (known to be in range and not yet walked) onto the stack.
static void PushPage(TreeWalk& w, int32_t n, int depth) {
    CheckedFile& f = *w.File;
    BitSet(f.Marks, 2 * (int64_t)n + 1);
    if (depth > MaxPathDepth && !w.TooDeepSaid) {
        Report(f.Name, "page %d: at depth %d, deeper than the %d levels an index can have", n, depth, MaxPathDepth);
        w.TooDeepSaid = true;
    }
    if (depth > WalkDepth) return;
    if (!ReadAt(f, n, w.Buf.data())) return;
    const uint8_t* b = w.Buf.data();
    Page p;
    p.Number = n;
    p.Depth = depth;
    p.Next = 0;
    p.ChildDone = false;
    int stored = b[0];
    if (stored > PageItems) Report(f.Name, "page %d: ItemCount %d, above %d", n, stored, PageItems);
    p.Count = std::min(stored, (int)PageItems);
    if (depth == 1 && stored == 0) Report(f.Name, "page %d: the root holds no items", n);
    if (depth > 1 && stored < MinItems) Report(f.Name, "page %d: %d items, below %d in a page under the root", n, stored, MinItems);
    p.Left = GetLe32(b + 1);
    int stride = f.KeyLength + 9;
    int children = p.Left != 0 ? 1 : 0;
    for (int i = 0; i < p.Count; i++) {
        const uint8_t* item = b + 5 + i * stride;
        p.Refs[i] = GetLe32(item);
        p.Children[i] = GetLe32(item + 4);
        int len = item[8];
        if (len > f.KeyLength) {
            Report(f.Name, "page %d: item %d: key length %d, above %d", n, i + 1, len, f.KeyLength);
            len = f.KeyLength;
        }
        p.Lens[i] = (uint8_t)len;
        std::memset(p.Keys[i], 0, sizeof p.Keys[i]);
        std::memcpy(p.Keys[i], item + 9, (size_t)len);
        if (p.Children[i] != 0) children++;
    }
    if (children != 0 && children != p.Count + 1)
        Report(f.Name, "page %d: %d of its %d page references are 0 (leaf and inner page at once)", n,
               p.Count + 1 - children, p.Count + 1);
    if (children == 0) {
        if (w.LeafDepth == 0) w.LeafDepth = depth;
        else if (depth != w.LeafDepth)
            Report(f.Name, "page %d: a leaf at depth %d, other leaves are at depth %d", n, depth, w.LeafDepth);
    }
    w.Stack.push_back(p);
}

static void EmitEntry(TreeWalk& w, const Page& p, int i) {
    Entry e;
    e.Ref = p.Refs[i];
    e.Len = p.Lens[i];
    std::memcpy(e.Key, p.Keys[i], sizeof e.Key);
    if (w.HavePrevious) {
        int c = CompareEntries(w.Previous, e);
        if (c > 0)
            Report(w.File->Name, "page %d: item %d (key %s, %d) is out of order", p.Number, i + 1,
                   Hex(e.Key, e.Len).c_str(), e.Ref);
        else if (c == 0)
            Report(w.File->Name, "page %d: item %d (key %s, %d) appears twice", p.Number, i + 1,
                   Hex(e.Key, e.Len).c_str(), e.Ref);
    }
    w.Previous = e;
    w.HavePrevious = true;
    if (w.Keep) SortAdd(C.Entries, EntryBytes(e).data());
}

// Walks the tree in key order, its entries into C.Entries when keep.
static void WalkTree(CheckedFile& f, bool keep) {
    TreeWalk w;
    w.File = &f;
    w.Buf.assign((size_t)f.RecordSize, 0);
    w.LeafDepth = 0;
    w.TooDeepSaid = false;
    w.HavePrevious = false;
    w.Keep = keep;
    w.Stack.reserve(WalkDepth + 1);
    int32_t root = f.RootRef;
    if (root < 0 || root >= f.Count) {
        Report(f.Name, "header RootRef %d is beyond the file (%d pages)", root, f.Count);
        return;
    }
    if (root != 0) {
        if (BitGet(f.Marks, 2 * (int64_t)root))
            Report(f.Name, "page %d: the root is on the free chain", root);
        else
            PushPage(w, root, 1);
    }
    while (!w.Stack.empty()) {
        Page& p = w.Stack.back();
        if (!p.ChildDone) {
            p.ChildDone = true;
            int32_t child = p.Next == 0 ? p.Left : p.Children[p.Next - 1];
            int32_t page = p.Number;
            int depth = p.Depth;
            if (ChildOk(w, page, p.Next, child)) PushPage(w, child, depth + 1);   // p may move
            continue;
        }
        if (p.Next < p.Count) {
            EmitEntry(w, p, p.Next);
            p.Next++;
            p.ChildDone = false;
        } else {
            w.Stack.pop_back();
        }
    }
    for (int32_t n = 1; n < f.Count; n++)
        if (!BitGet(f.Marks, 2 * (int64_t)n) && !BitGet(f.Marks, 2 * (int64_t)n + 1)) Report(f.Name, "page %d is neither in the tree nor on the free chain", n);
}

// ---- step 4: entries against records --------------------------------------------

static int CurrentIndex;

static Entry MakeEntry(const std::string& key, int32_t ref) {
    Entry e;
    std::memset(&e, 0, sizeof e);
    // Uses CurrentIndex, which CheckIndex must have set. Longer keys are cut to the length the
    // index stores, so that they compare equal to the entries read from it.
    int kl = IndexKeyLengths[CurrentIndex];
    e.Len = (uint8_t)std::min<size_t>(key.size(), (size_t)kl);
    std::memcpy(e.Key, key.data(), e.Len);
    e.Ref = ref;
    return e;
}

static const char* IndexName() { return IndexOf(CurrentIndex).Name; }

// An entry record rec of file calls for: the entry key -> ref, or (role
// not 0) the first entry with this key, which then holds role; optional
// when it may be missing.  Compared with the index in CompareEntries.
static void Want(const std::string& key, int32_t ref, int role, bool optional, int file, int32_t rec) {
    uint8_t w[WantSize] = {};
    EntryRecord e = EntryBytes(MakeEntry(key, role != 0 ? INT32_MIN : ref));
    std::memcpy(w, e.b, EntrySize);
    PutBe(w + EntrySize, Ask(), 8);
    w[EntrySize + 8] = (uint8_t)file;
    w[EntrySize + 9] = (uint8_t)role;
    w[EntrySize + 10] = optional ? 1 : 0;
    PutLe32(w + EntrySize + 11, rec);
    SortAdd(C.Wanted, w);
}

// Record rec of file needs the entry key -> ref.
static void Expect(const std::string& key, int32_t ref, int file, int32_t rec) { Want(key, ref, 0, false, file, rec); }

// A Location.IX# role of a record.
static void ExpectRole(const std::string& state, int32_t county, int32_t person, int role, int file, int32_t rec) {
    std::string key = LocationKey(state, county, person);
    if (key.empty()) return;
    Want(key, 0, role, false, file, rec);
}

static std::string StateOf(const uint8_t* field) { return GetText(field, 2); }

static void PersonEntries(int which) {
    CheckedFile& f = DataFile(FilePersons);
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (!LiveRecord(r)) continue;
        PersonRecord p;
        std::memcpy(&p, r, sizeof p);
        std::string name = GetText(p.Name, 60);
        int32_t father = Get32(p.FatherRef), mother = Get32(p.MotherRef), spouse = Get32(p.SpouseRef);
        std::string order(1, (char)(p.SexAndGroup >> 2));
        switch (which) {
        case IndexPerson: Expect(NameKey(name), n, FilePersons, n); break;
        case IndexSoundex: Expect(SoundexKey(name), n, FilePersons, n); break;
        case IndexSpouse:
            if (spouse != 0) Expect(NumberKey(spouse) + '\x04', n, FilePersons, n);
            break;
        case IndexParent:
            if (father != 0) Expect(NumberKey(father) + NumberKey(mother) + order, n, FilePersons, n);
            if (mother != 0) Expect(NumberKey(mother) + NumberKey(father) + order, n, FilePersons, n);
            break;
        case IndexLocation:
            ExpectRole(StateOf(p.BirthState), Get32(p.BirthCountyRef), n, 1, FilePersons, n);
            ExpectRole(StateOf(p.DeathState), Get32(p.DeathCountyRef), n, 2, FilePersons, n);
            break;
        }
    }
}

static void EventEntries(int which) {
    CheckedFile& f = DataFile(FileRecords);
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (!LiveRecord(r)) continue;
        EventRecord e;
        std::memcpy(&e, r, sizeof e);
        const int F = FileRecords;
        if (e.Kind == KindParentLink) {
            const ParentLinkEvent& l = e.ParentLink;
            int32_t p1 = Get32(l.Parent1Ref), p2 = Get32(l.Parent2Ref), child = Get32(l.ChildRef);
            std::string order(1, (char)l.LinkChildOrder);
            if (which == IndexParent) {
                if (p1 != 0) Expect(NumberKey(p1) + NumberKey(p2) + order, child, F, n);
                if (p2 != 0) Expect(NumberKey(p2) + NumberKey(p1) + order, child, F, n);
            }
            if (which == IndexSpouse) Expect(NumberKey(child) + '\x08', n, F, n);
        } else if (e.Kind == KindMarriage) {
            const MarriageEvent& m = e.Marriage;
            int32_t a = Get32(m.Person1Ref), b = Get32(m.Person2Ref);
            int32_t date = Get32(m.MarriageDate) != 0 ? Get32(m.MarriageDate) : Get32(m.SecondDate);
            if (which == IndexMarry) {
                Expect(NumberKey(a) + NumberKey(date) + NumberKey(b), n, F, n);
                Expect(NumberKey(b) + NumberKey(date) + NumberKey(a), n, F, n);
            }
            if (which == IndexLocation) {
                ExpectRole(StateOf(m.State), Get32(m.CountyRef), a, 0x80, F, n);
                ExpectRole(StateOf(m.State), Get32(m.CountyRef), b, 0x80, F, n);
            }
        } else if (which == IndexLocation && e.Kind == KindChristening) {
            const ChristeningEvent& c = e.Christening;
            ExpectRole(StateOf(c.State), Get32(c.CountyRef), Get32(c.PersonRef), 0x10, F, n);
        } else if (which == IndexLocation && e.Kind == KindImmigration) {
            const ImmigrationEvent& i = e.Immigration;
            if (Get32(i.FromCountyRef) != 0) ExpectRole("X", Get32(i.FromCountyRef), Get32(i.PersonRef), 0x20, F, n);
            ExpectRole(StateOf(i.State), Get32(i.CountyRef), Get32(i.PersonRef), 0x40, F, n);
        } else if (which == IndexLocation && e.Kind == KindProbate) {
            const ProbateEvent& p = e.Probate;
            ExpectRole(StateOf(p.State), Get32(p.CountyRef), Get32(p.PersonRef), 4, F, n);
        }
    }
}

static void DeathEntries(int which) {
    CheckedFile& f = DataFile(FileDeaths);
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (!LiveRecord(r)) continue;
        DeathRecord d;
        std::memcpy(&d, r, sizeof d);
        int32_t link = Get32(d.ChainLink);
        if (link == ChainCemetery && which == IndexPerson) {
            // Kept only by a data set built new: an entry is optional.
            Want(CemeteryKey(GetText(d.Cemetery.CemeteryName, 35)), n, 0, true, FileDeaths, n);
        } else if (link == ChainBurial) {
            int32_t cemetery = Get32(d.Burial.CemeteryRef);
            if (which == IndexSpouse) Expect(NumberKey(cemetery) + '\x02', n, FileDeaths, n);
            const uint8_t* cr = which == IndexLocation && cemetery > 0 ? CachedRecord(f, cemetery) : nullptr;
            if (LiveRecord(cr) && GetLe32(cr + 4) == ChainCemetery) {
                DeathRecord c;
                std::memcpy(&c, cr, sizeof c);
                ExpectRole(StateOf(c.Cemetery.State), Get32(c.Cemetery.CountyRef),
                               Get32(d.Burial.BurialPersonRef), 8, FileDeaths, n);
            }
        }
    }
}

static void TextEntries(int file) {
    CheckedFile& f = DataFile(file);
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (!LiveRecord(r)) continue;
        if (r[4] > 1) continue;
        std::string text = file == FileNotes ? GetText(r + 5, 60) : GetText(r + 5, 20);
        Expect(TextHash(text, file == FileCounties), n, file, n);
    }
}

// The data file an entry's data reference names.
static int EntryFile(const Entry& e) {
    // Used only to word the findings on left-over entries. The location index does not come here,
    // as its references are roles and not record numbers.
    switch (CurrentIndex) {
    case IndexMarry: return FileRecords;
    // The tag is byte 4, right after the four bytes of the number.
    case IndexSpouse: return e.Len >= 5 && e.Key[4] == 2 ? FileDeaths : e.Len >= 5 && e.Key[4] == 8 ? FileRecords : FilePersons;
    // The top bit of the first key byte separates notes (set) from counties (clear).
    case IndexNotes: return e.Len >= 1 && (e.Key[0] & 0x80) ? FileNotes : FileCounties;
    case IndexPerson: return e.Len >= 1 && e.Key[0] >= 0xF8 ? FileDeaths : FilePersons;
    default: return FilePersons;
    }
}

// An entry of the index, matched by records for seen (Location.IX#: the
// roles found), reported when no record called for it.
static void FinishEntry(const Entry& e, uint8_t seen) {
    std::string key = Hex(e.Key, e.Len);
    if (CurrentIndex == IndexLocation) {
        int32_t person = e.Len >= 10 ? KeyNumber(std::string((const char*)e.Key + 6, 4)) : 0;
        if (seen == 0)
            Report(IndexName(), "entry %s (roles 0x%X, person %d) has no record behind it", key.c_str(), e.Ref, person);
        else if ((uint32_t)e.Ref != seen)
            Report(IndexName(), "entry %s has roles 0x%X, its records give 0x%X", key.c_str(), e.Ref, seen);
        return;
    }
    if (seen) return;
    CheckedFile& f = DataFile(EntryFile(e));
    if (e.Ref <= 0 || e.Ref >= f.Count)
        Report(IndexName(), "entry %s names record %d beyond %s (%d records)", key.c_str(), e.Ref, f.Name, f.Count);
    else if (!IsLive(EntryFile(e), e.Ref))
        Report(IndexName(), "entry %s names deleted record %d of %s", key.c_str(), e.Ref, f.Name);
    else
        Report(IndexName(), "entry %s -> %d does not match record %d of %s", key.c_str(), e.Ref, e.Ref, f.Name);
}

// The entries of the index against those its records call for, both in
// key order: each wanted one matches the first entry of its key and data
// reference (of its key alone for a role); a wanted one that matches none
// is reported in its place, an entry nothing matched when it is passed.
static void CompareWanted() {
    SortDone(C.Entries);
    SortDone(C.Wanted);
    const uint8_t* er = SortNext(C.Entries);
    uint8_t cur[EntrySize];
    uint8_t seen = 0;
    if (er != nullptr) std::memcpy(cur, er, EntrySize);
    while (const uint8_t* w = SortNext(C.Wanted)) {
        while (er != nullptr && std::memcmp(cur, w, EntrySize) < 0) {
            FinishEntry(EntryOf(cur), seen);
            seen = 0;
            er = SortNext(C.Entries);
            if (er != nullptr) std::memcpy(cur, er, EntrySize);
        }
        int role = w[EntrySize + 9];
        if (er != nullptr && std::memcmp(cur, w, role != 0 ? 18 : EntrySize) == 0) {
            seen |= role != 0 ? (uint8_t)role : 1;
            continue;
        }
        if (w[EntrySize + 10]) continue;
        Entry want = EntryOf(w);
        int file = w[EntrySize + 8];
        int32_t rec = GetLe32(w + EntrySize + 11);
        AnswerTo(GetBe(w + EntrySize, 8));
        if (role != 0)
            Report(IndexName(), "record %d of %s has no entry %s (role 0x%X)", rec, DataFile(file).Name,
                   Hex(want.Key, want.Len).c_str(), role);
        else
            Report(IndexName(), "record %d of %s has no entry %s -> %d", rec, DataFile(file).Name,
                   Hex(want.Key, want.Len).c_str(), want.Ref);
    }
    while (er != nullptr) {
        FinishEntry(EntryOf(cur), seen);
        seen = 0;
        er = SortNext(C.Entries);
        if (er != nullptr) std::memcpy(cur, er, EntrySize);
    }
}

// The files whose records an index is made from.
static bool SourcesPresent(int which) {
    switch (which) {
    case IndexMarry: return DataFile(FileRecords).Present;
    case IndexSoundex: return DataFile(FilePersons).Present;
    case IndexNotes: return DataFile(FileNotes).Present && DataFile(FileCounties).Present;
    case IndexPerson: return DataFile(FilePersons).Present && DataFile(FileDeaths).Present;
    case IndexParent: return DataFile(FilePersons).Present && DataFile(FileRecords).Present;
    default:
        // The spouse and location indexes draw on every data file except the notes.
        for (int f = 0; f < DataFileCount; f++)
            if (f != FileNotes && !DataFile(f).Present) return false;
        return true;
    }
}

static void CheckIndex(int which) {
    CheckedFile& f = IndexOf(which);
    CurrentIndex = which;
    if (!f.Present) return;
    bool compare = SourcesPresent(which);
    SortBegin(C.Entries, EntrySize, EntrySize, 1.0 / 4);
    SortBegin(C.Wanted, WantSize, EntrySize + 8, 1.0 / 4);
    WalkTree(f, compare);
    BitsEnd(f.Marks);
    if (compare) {
        switch (which) {
        case IndexMarry: EventEntries(which); break;
        case IndexSpouse: PersonEntries(which); EventEntries(which); DeathEntries(which); break;
        case IndexSoundex: PersonEntries(which); break;
        case IndexNotes: TextEntries(FileNotes); TextEntries(FileCounties); break;
        case IndexPerson: PersonEntries(which); DeathEntries(which); break;
        case IndexParent: PersonEntries(which); EventEntries(which); break;
        case IndexLocation: PersonEntries(which); EventEntries(which); DeathEntries(which); break;
        }
        CompareWanted();
    }
    SortEnd(C.Entries);
    SortEnd(C.Wanted);
}

// ---- the check ----------------------------------------------------------------------

// Files only a job that ended on its way leaves in the data directory.
static void CheckWorkFiles(const std::string& dir) {
    struct stat st;
    bool journal = stat((dir + "/VORN.JNL").c_str(), &st) == 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> left;
    while (struct dirent* e = readdir(d)) {
        int kind = LeftWorkFileKind(e->d_name);
        if (kind == WorkFileOfJob || (kind == WorkFileSetAside && !journal)) left.push_back(e->d_name);
    }
    closedir(d);
    std::sort(left.begin(), left.end());
    for (const std::string& name : left) ReportMended(name.c_str(), "work file of a job that ended on its way");
}

// The report: the findings in their places.
static void WriteReport() {
    SortDone(C.Lines);
    while (const uint8_t* rec = SortNext(C.Lines)) {
        std::fputs((const char*)rec + 8, C.Out);
        std::fputc('\n', C.Out);
    }
}

static void EndCheck() {
    for (int i = 0; i < CheckedFiles; i++) {
        CheckedFile& f = C.Files[i];
        if (f.Fd >= 0) DosClose(f.Fd);
        BitsEnd(f.Marks);
        f = CheckedFile();
    }
    SortEnd(C.Lines);
    SortEnd(C.Queries);
    SortEnd(C.Links);
    SortEnd(C.Entries);
    SortEnd(C.Wanted);
    C.Link = nullptr;
}

int CheckDataSet(const std::string& hostDir, std::FILE* out, int* mended) {
    C.Out = out;
    C.Findings = 0;
    C.Mended = 0;
    C.Seq = 0;
    C.Pinned = 0;
    ResetSpillFailure();
    SortBegin(C.Lines, FindingSize, 8, 1.0 / 8);
    for (int i = 0; i < CheckedFiles; i++) {
        CheckedFile& f = C.Files[i];
        f = CheckedFile();
        if (i < DataFileCount) {
            f.Name = DataFileNames[i];
            f.RecordSize = DataRecordSizes[i];
        } else {
            f.Name = IndexFileNames[i - DataFileCount];
            f.KeyLength = IndexKeyLengths[i - DataFileCount];
            f.RecordSize = 32 * f.KeyLength + 293;
        }
        OpenChecked(f, hostDir);
        if (f.Present) CheckHeader(f, i >= DataFileCount);
    }
    for (int i = 0; i < DataFileCount; i++) {
        if (DataFile(i).Present) ClassifyRecords(i);
        BitsEnd(DataFile(i).Marks);
    }
    CountPersonLinks();
    SortBegin(C.Queries, QuerySize, 13, 1.0 / 4);
    for (int i = 0; i < DataFileCount; i++) CheckRecords(i);
    SortEnd(C.Links);
    C.Link = nullptr;
    ResolveQueries();
    if (DataFile(FilePersons).Present) CheckHistory(hostDir);
    for (int i = 0; i < IndexFileCount; i++) CheckIndex(i);
    CheckWorkFiles(hostDir);
    bool failed = SpillFailed();
    if (!failed) WriteReport();
    failed = failed || SpillFailed();
    EndCheck();
    std::fflush(out);
    if (mended != nullptr) *mended = C.Mended;
    if (failed) errno = SpillError();
    return failed ? -1 : C.Findings;
}

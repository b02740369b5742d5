// Integrity check of a data set.
//
// Four steps, all on read-only descriptors:
//   1. every file: header, size, free chain; the state of every record
//      (live, on the free chain, deleted off the chain) is kept in a byte
//      per record, and the kinds of RECORDS.DTA and the chain links of
//      DEATHS.DTA in small columns, for the later steps;
//   2. every data record: its references, dates and flags;
//   3. HISTORY against the history bit;
//   4. every index: the page tree, then its entries against the entries
//      the records call for.
// An index's entries are held in memory while it is compared, one index
// at a time; the records are streamed in chunks.
#include "dataset/check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "engine/byteorder.h"
#include "engine/dosfile.h"
#include "engine/indexfile.h"
#include "text/text.h"

static const int CheckedFiles = (int)DataFileCount + (int)IndexFileCount;

// State of a record (or index page) in CheckedFile::State.
enum { RecUnknown = 0, RecLive = 1, RecFree = 2, RecDeleted = 3, PageInTree = 4 };

enum {
    MinItems = 16,           // items of a page below the root
    WalkDepth = 32,          // levels the check follows at most (above MaxPathDepth)
    ScanChunk = 2048,        // records per sequential read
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
    std::vector<uint8_t> State;
};

// One index entry as read from the pages.
struct Entry {
    int32_t Ref;
    uint8_t Len;
    uint8_t Key[17];
    uint8_t Seen;             // matched by a record (Location.IX#: the roles found)
    int32_t Page;             // the page it was read from
};

static struct {
    std::FILE* Out;
    int Findings;
    int Mended;                        // findings reindex mends
    std::vector<int32_t> BackRefs;     // per person: christening, immigration, probate, burial its records give
    CheckedFile Files[CheckedFiles];
    std::vector<uint8_t> Kinds;        // RECORDS.DTA: Kind of each live record
    std::vector<int32_t> Links;        // DEATHS.DTA: ChainLink of each live record
    std::vector<uint8_t> Marriages;    // per person: live marriage records naming it (to 15)
    std::vector<uint8_t> LinkedChild;  // per person: a live parent link names it as child
    std::vector<uint8_t> HasHistory;   // per person: HISTORY\E<n>.VRN exists
    std::vector<int32_t> ChainMark;    // DEATHS.DTA: the person whose chain passed last
    std::vector<Entry> Entries;        // the index being compared
} C;

static CheckedFile& DataFile(int f) { return C.Files[f]; }
static CheckedFile& IndexOf(int i) { return C.Files[DataFileCount + i]; }

static void Say(const char* file, const char* format, std::va_list args) {
    std::fprintf(C.Out, "%s: ", file);
    std::vfprintf(C.Out, format, args);
    std::fputc('\n', C.Out);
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

static std::string Hex(const uint8_t* key, int len) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < len; i++) {
        s += digits[key[i] >> 4];
        s += digits[key[i] & 15];
    }
    return s;
}

static std::string Hex(const std::string& key) { return Hex((const uint8_t*)key.data(), (int)key.size()); }

// Record n of a file into buf; false when it is not wholly in the file.
static bool ReadAt(CheckedFile& f, int32_t n, void* buf) {
    if (!f.Present || n < 0 || n >= f.Count) return false;
    off_t at = (off_t)n * f.RecordSize;
    return DosPread(f.Fd, buf, (size_t)f.RecordSize, at) == (ssize_t)f.RecordSize;
}

// ---- sequential reading ------------------------------------------------------

struct Scan {
    CheckedFile* File;
    std::vector<uint8_t> Buf;
    int32_t Base, Have;
};

static Scan StartScan(CheckedFile& f) { return Scan{&f, std::vector<uint8_t>(), 0, 0}; }

// Record n of the scanned file, or nullptr when it cannot be read.
static const uint8_t* ScanRecord(Scan& s, int32_t n) {
    CheckedFile& f = *s.File;
    if (n >= s.Base && n < s.Base + s.Have) return s.Buf.data() + (size_t)(n - s.Base) * f.RecordSize;
    if (!f.Present || n < 0 || n >= f.Count) return nullptr;
    int32_t want = std::min<int32_t>(ScanChunk, f.Count - n);
    s.Buf.resize((size_t)want * f.RecordSize);
    ssize_t got = DosPread(f.Fd, s.Buf.data(), s.Buf.size(), (off_t)n * f.RecordSize);
    s.Base = n;
    s.Have = got <= 0 ? 0 : (int32_t)(got / f.RecordSize);
    if (s.Have == 0) return nullptr;
    return s.Buf.data();
}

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
    f.State.assign((size_t)f.Count, RecUnknown);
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
        if (f.State[n] == RecFree) {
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
        f.State[n] = RecFree;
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
// chain; the kinds and chain links kept for later.
static void ClassifyRecords(int file) {
    CheckedFile& f = DataFile(file);
    if (file == FileRecords) C.Kinds.assign((size_t)f.Count, 0);
    if (file == FileDeaths) C.Links.assign((size_t)f.Count, 0);
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (GetLe32(r) == 0) {
            if (f.State[n] == RecFree) continue;   // reported by the chain walk
            f.State[n] = RecLive;
            if (file == FileRecords) C.Kinds[n] = r[4];
            if (file == FileDeaths) C.Links[n] = GetLe32(r + 4);
        } else if (f.State[n] != RecFree) {
            f.State[n] = RecDeleted;
            ReportMended(f.Name, "record %d is deleted but not on the free chain", n);
        }
    }
}

// ---- step 2: references between records ---------------------------------------

static bool IsLive(int file, int32_t n) {
    CheckedFile& f = DataFile(file);
    return f.Present && n > 0 && n < f.Count && f.State[n] == RecLive;
}

// A reference of record rec of file from to a record of file to; true when
// it names a live record.
static bool CheckRef(int from, int32_t rec, const char* field, int32_t ref, int to) {
    CheckedFile& t = DataFile(to);
    if (ref == 0 || !t.Present) return false;
    if (ref < 0 || ref >= t.Count) {
        Report(DataFile(from).Name, "record %d: %s %d is beyond %s (%d records)", rec, field, ref, t.Name, t.Count);
        return false;
    }
    if (t.State[ref] != RecLive) {
        Report(DataFile(from).Name, "record %d: %s %d names a deleted record of %s", rec, field, ref, t.Name);
        return false;
    }
    return true;
}

static void CheckEventRef(int from, int32_t rec, const char* field, int32_t ref, int kind) {
    if (CheckRef(from, rec, field, ref, FileRecords) && C.Kinds[ref] != kind)
        Report(DataFile(from).Name, "record %d: %s %d names a record of kind %d, not %d", rec, field, ref,
               C.Kinds[ref], kind);
}

// variant: ChainBurial, ChainCemetery, or 0 for a source citation.
static void CheckDeathRef(int from, int32_t rec, const char* field, int32_t ref, int variant) {
    if (!CheckRef(from, rec, field, ref, FileDeaths)) return;
    int32_t link = C.Links[ref];
    const char* want = variant == ChainBurial ? "burial" : variant == ChainCemetery ? "cemetery" : "source citation";
    bool ok = variant == 0 ? link >= 0 : link == variant;
    if (!ok) Report(DataFile(from).Name, "record %d: %s %d names a DEATHS.DTA record that is no %s", rec, field, ref, want);
}

// A date above 0x40000000 refers to a date-text record.
static void CheckDate(int from, int32_t rec, const char* field, const Le32& date) {
    int32_t v = Get32(date);
    if (v > 0x40000000) CheckEventRef(from, rec, field, v - 0x40000000, KindDateText);
}

// A person's source chain: each link a live citation, no loop.
static void CheckSourceChain(int32_t person, int32_t first) {
    CheckedFile& d = DataFile(FileDeaths);
    if (!d.Present) return;
    if (C.ChainMark.size() != (size_t)d.Count) C.ChainMark.assign((size_t)d.Count, 0);
    int32_t r = first;
    while (r > 0 && r < d.Count && d.State[r] == RecLive && C.Links[r] >= 0) {
        if (C.ChainMark[r] == person) {
            Report(DataFile(FilePersons).Name, "record %d: source chain loops at DEATHS.DTA record %d", person, r);
            return;
        }
        C.ChainMark[r] = person;
        r = C.Links[r];
    }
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
    bool linked = (size_t)n < C.LinkedChild.size() && C.LinkedChild[n];
    if ((flags & ParentLinkBit) && !linked && DataFile(FileRecords).Present)
        ReportMended(DataFile(F).Name, "record %d: parent-link bit set, but no parent link names it as child", n);
    if (!(flags & ParentLinkBit) && linked)
        ReportMended(DataFile(F).Name, "record %d: a parent link names it as child, but its parent-link bit is clear", n);
    int counted = (flags >> 8) & 15;
    int marriages = (size_t)n < C.Marriages.size() ? C.Marriages[n] : 0;
    if (counted != marriages && DataFile(FileRecords).Present)
        ReportMended(DataFile(F).Name, "record %d: marriage count %d, but %d marriage records name it", n, counted, marriages);
    if (DataFile(FileRecords).Present && DataFile(FileDeaths).Present && (size_t)n * 4 + 3 < C.BackRefs.size()) {
        static const char* const fields[4] = {"ChristeningRef", "ImmigrationRef", "ProbateRef", "BurialRef"};
        static const char* const kinds[4] = {"christening", "immigration", "probate", "burial"};
        const int32_t have[4] = {Get32(p.ChristeningRef), Get32(p.ImmigrationRef), Get32(p.ProbateRef), Get32(p.BurialRef)};
        for (int i = 0; i < 4; i++) {
            int32_t want = C.BackRefs[(size_t)n * 4 + (size_t)i];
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
        Report(DataFile(F).Name, "record %d: unknown kind %d", n, e.Kind);
        break;
    }
}

static void CheckDeath(int32_t n, const DeathRecord& d) {
    const int F = FileDeaths;
    int32_t link = Get32(d.ChainLink);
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
// person, from the live records of RECORDS.DTA.
static void CountPersonLinks() {
    CheckedFile& f = DataFile(FileRecords);
    int32_t persons = DataFile(FilePersons).Count;
    C.Marriages.assign((size_t)std::max<int32_t>(persons, 0), 0);
    C.LinkedChild.assign((size_t)std::max<int32_t>(persons, 0), 0);
    C.BackRefs.assign((size_t)std::max<int32_t>(persons, 0) * 4, 0);
    // The last live record of each kind that names a person, as the rebuild
    // gives it.
    auto backRef = [persons](int32_t p, int which, int32_t r) {
        if (p > 0 && p < persons) C.BackRefs[(size_t)p * 4 + (size_t)which] = r;
    };
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        if (f.State[n] != RecLive) continue;
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        EventRecord e;
        std::memcpy(&e, r, sizeof e);
        if (e.Kind == KindMarriage) {
            int32_t who[2] = {Get32(e.Marriage.Person1Ref), Get32(e.Marriage.Person2Ref)};
            for (int32_t p : who)
                if (p > 0 && p < persons && C.Marriages[p] < 15) C.Marriages[p]++;
        } else if (e.Kind == KindParentLink) {
            int32_t child = Get32(e.ParentLink.ChildRef);
            if (child > 0 && child < persons) C.LinkedChild[child] = 1;
        } else if (e.Kind == KindChristening) {
            backRef(Get32(e.Christening.PersonRef), 0, n);
        } else if (e.Kind == KindImmigration) {
            backRef(Get32(e.Immigration.PersonRef), 1, n);
        } else if (e.Kind == KindProbate) {
            backRef(Get32(e.Probate.PersonRef), 2, n);
        }
    }
    CheckedFile& deaths = DataFile(FileDeaths);
    Scan d = StartScan(deaths);
    int32_t deathCount = deaths.Present && C.Links.size() == (size_t)deaths.Count ? deaths.Count : 0;
    for (int32_t n = 1; n < deathCount; n++) {
        if (deaths.State[n] != RecLive || C.Links[n] != ChainBurial) continue;
        const uint8_t* r = ScanRecord(d, n);
        if (r == nullptr) break;
        backRef(GetLe32(r + offsetof(DeathRecord, Burial.BurialPersonRef)), 3, n);
    }
}

static void CheckTextRecord(int file, int32_t n, uint8_t useState) {
    if (useState > 1) Report(DataFile(file).Name, "record %d: UseState %d (0 or 1 expected)", n, useState);
}

static void CheckRecords(int file) {
    CheckedFile& f = DataFile(file);
    if (!f.Present) return;
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        if (f.State[n] != RecLive) continue;
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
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
    for (; *a && *b; a++, b++)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == *b;
}

static void CheckHistory(const std::string& dir) {
    CheckedFile& persons = DataFile(FilePersons);
    C.HasHistory.assign((size_t)persons.Count, 0);
    std::string historyDir;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (SameName(e->d_name, "HISTORY")) historyDir = dir + "/" + e->d_name;
        closedir(d);
    }
    if (!historyDir.empty()) {
        if (DIR* d = opendir(historyDir.c_str())) {
            while (struct dirent* e = readdir(d)) {
                int32_t n = HistoryFileNumber(e->d_name);
                if (n == 0) continue;
                std::string name = std::string("HISTORY/") + e->d_name;
                if (!persons.Present) continue;
                if (n >= persons.Count)
                    Report(name.c_str(), "no person %d in PERSONS.DTA (%d records)", n, persons.Count);
                else if (persons.State[n] != RecLive)
                    Report(name.c_str(), "person %d is deleted", n);
                else
                    C.HasHistory[n] = 1;
            }
            closedir(d);
        }
    }
    Scan s = StartScan(persons);
    for (int32_t n = 1; n < persons.Count; n++) {
        if (persons.State[n] != RecLive) continue;
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        int flags = r[offsetof(PersonRecord, PersonFlags)];
        bool bit = (flags & HistoryBit) != 0;
        if (bit && !C.HasHistory[n])
            Report(persons.Name, "record %d: history bit set, but HISTORY/E%d.VRN is missing", n, n);
        if (!bit && C.HasHistory[n])
            Report(("HISTORY/E" + std::to_string(n) + ".VRN").c_str(), "person %d lacks the history bit", n);
    }
}

// ---- step 4: index trees ----------------------------------------------------------

struct Page {
    int32_t Number;
    int Depth;
    int Count;                // items read (at most 32)
    int32_t Left;
    int32_t Refs[PageItems];
    int32_t Children[PageItems];
    uint8_t Lens[PageItems];
    uint8_t Keys[PageItems][17];
    int Next;                 // the child to walk next: 0 = LeftRef, i = item i's PageRef
    bool ChildDone;
};

// Key order, then data reference as a signed number.
static int CompareEntries(const Entry& a, const Entry& b) {
    int n = std::min(a.Len, b.Len);
    int c = std::memcmp(a.Key, b.Key, (size_t)n);
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.Len != b.Len) return a.Len < b.Len ? -1 : 1;
    if (a.Ref != b.Ref) return a.Ref < b.Ref ? -1 : 1;
    return 0;
}

static bool EntryBelow(const Entry& a, const Entry& b) { return CompareEntries(a, b) < 0; }

struct TreeWalk {
    CheckedFile* File;
    std::vector<Page> Stack;
    std::vector<uint8_t> Buf;
    int LeafDepth;
    bool TooDeepSaid;
    bool HavePrevious;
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
    if (f.State[child] == PageInTree) {
        Report(f.Name, "page %d: reached twice in the tree (again from page %d)", child, page);
        return false;
    }
    if (f.State[child] == RecFree) {
        Report(f.Name, "page %d: in the tree (from page %d) and on the free chain", child, page);
        return false;
    }
    return true;
}

// Reads page n (known to be in range and not yet walked) onto the stack.
static void PushPage(TreeWalk& w, int32_t n, int depth) {
    CheckedFile& f = *w.File;
    f.State[n] = PageInTree;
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
    e.Seen = 0;
    e.Page = p.Number;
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
    C.Entries.push_back(e);
}

// Walks the tree in key order, collecting its entries into C.Entries.
static void WalkTree(CheckedFile& f) {
    TreeWalk w;
    w.File = &f;
    w.Buf.assign((size_t)f.RecordSize, 0);
    w.LeafDepth = 0;
    w.TooDeepSaid = false;
    w.HavePrevious = false;
    w.Stack.reserve(WalkDepth + 1);
    C.Entries.clear();
    int32_t root = f.RootRef;
    if (root < 0 || root >= f.Count) {
        Report(f.Name, "header RootRef %d is beyond the file (%d pages)", root, f.Count);
        return;
    }
    if (root != 0) {
        if (f.State[root] == RecFree)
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
        if (f.State[n] == RecUnknown) Report(f.Name, "page %d is neither in the tree nor on the free chain", n);
}

// ---- step 4: entries against records --------------------------------------------

static int CurrentIndex;

static Entry MakeEntry(const std::string& key, int32_t ref) {
    Entry e;
    std::memset(&e, 0, sizeof e);
    int kl = IndexKeyLengths[CurrentIndex];
    e.Len = (uint8_t)std::min<size_t>(key.size(), (size_t)kl);
    std::memcpy(e.Key, key.data(), e.Len);
    e.Ref = ref;
    return e;
}

// The entry (key, ref), or nullptr.
static Entry* FindEntry(const std::string& key, int32_t ref) {
    Entry want = MakeEntry(key, ref);
    auto it = std::lower_bound(C.Entries.begin(), C.Entries.end(), want, EntryBelow);
    if (it == C.Entries.end() || CompareEntries(*it, want) != 0) return nullptr;
    return &*it;
}

// The first entry with this key, whatever its data reference.
static Entry* FindKeyOnly(const std::string& key) {
    Entry want = MakeEntry(key, INT32_MIN);
    auto it = std::lower_bound(C.Entries.begin(), C.Entries.end(), want, EntryBelow);
    if (it == C.Entries.end() || it->Len != want.Len || std::memcmp(it->Key, want.Key, want.Len) != 0) return nullptr;
    return &*it;
}

static const char* IndexName() { return IndexOf(CurrentIndex).Name; }

// Record rec of file needs the entry key -> ref.
static void Expect(const std::string& key, int32_t ref, int file, int32_t rec) {
    if (Entry* e = FindEntry(key, ref)) {
        e->Seen = 1;
        return;
    }
    std::string k = key.substr(0, (size_t)IndexKeyLengths[CurrentIndex]);
    Report(IndexName(), "record %d of %s has no entry %s -> %d", rec, DataFile(file).Name, Hex(k).c_str(), ref);
}

// A Location.IX# role of a record.
static void ExpectRole(const std::string& state, int32_t county, int32_t person, int role, int file, int32_t rec) {
    std::string key = LocationKey(state, county, person);
    if (key.empty()) return;
    if (Entry* e = FindKeyOnly(key)) {
        e->Seen |= (uint8_t)role;
        return;
    }
    Report(IndexName(), "record %d of %s has no entry %s (role 0x%X)", rec, DataFile(file).Name,
           Hex(key).c_str(), role);
}

static std::string StateOf(const uint8_t* field) { return GetText(field, 2); }

static void PersonEntries(int which) {
    CheckedFile& f = DataFile(FilePersons);
    Scan s = StartScan(f);
    for (int32_t n = 1; n < f.Count; n++) {
        if (f.State[n] != RecLive) continue;
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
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
        if (f.State[n] != RecLive) continue;
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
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
        if (f.State[n] != RecLive) continue;
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        DeathRecord d;
        std::memcpy(&d, r, sizeof d);
        int32_t link = Get32(d.ChainLink);
        if (link == ChainCemetery && which == IndexPerson) {
            // Kept only by a data set built new: an entry is optional.
            if (Entry* e = FindEntry(CemeteryKey(GetText(d.Cemetery.CemeteryName, 35)), n)) e->Seen = 1;
        } else if (link == ChainBurial) {
            int32_t cemetery = Get32(d.Burial.CemeteryRef);
            if (which == IndexSpouse) Expect(NumberKey(cemetery) + '\x02', n, FileDeaths, n);
            if (which == IndexLocation && IsLive(FileDeaths, cemetery) && C.Links[cemetery] == ChainCemetery) {
                DeathRecord c;
                if (ReadAt(f, cemetery, &c))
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
        if (f.State[n] != RecLive) continue;
        const uint8_t* r = ScanRecord(s, n);
        if (r == nullptr) break;
        if (r[4] > 1) continue;
        std::string text = file == FileNotes ? GetText(r + 5, 60) : GetText(r + 5, 20);
        Expect(TextHash(text, file == FileCounties), n, file, n);
    }
}

// The data file an entry's data reference names.
static int EntryFile(const Entry& e) {
    switch (CurrentIndex) {
    case IndexMarry: return FileRecords;
    case IndexSpouse: return e.Len >= 5 && e.Key[4] == 2 ? FileDeaths : e.Len >= 5 && e.Key[4] == 8 ? FileRecords : FilePersons;
    case IndexNotes: return e.Len >= 1 && (e.Key[0] & 0x80) ? FileNotes : FileCounties;
    case IndexPerson: return e.Len >= 1 && e.Key[0] >= 0xF8 ? FileDeaths : FilePersons;
    default: return FilePersons;
    }
}

// Entries no record called for.
static void ReportExtraEntries() {
    for (const Entry& e : C.Entries) {
        std::string key = Hex(e.Key, e.Len);
        if (CurrentIndex == IndexLocation) {
            int32_t person = e.Len >= 10 ? KeyNumber(std::string((const char*)e.Key + 6, 4)) : 0;
            if (e.Seen == 0)
                Report(IndexName(), "entry %s (roles 0x%X, person %d) has no record behind it", key.c_str(), e.Ref, person);
            else if ((uint32_t)e.Ref != e.Seen)
                Report(IndexName(), "entry %s has roles 0x%X, its records give 0x%X", key.c_str(), e.Ref, e.Seen);
            continue;
        }
        if (e.Seen) continue;
        CheckedFile& f = DataFile(EntryFile(e));
        if (e.Ref <= 0 || e.Ref >= f.Count)
            Report(IndexName(), "entry %s names record %d beyond %s (%d records)", key.c_str(), e.Ref, f.Name, f.Count);
        else if (f.State[e.Ref] != RecLive)
            Report(IndexName(), "entry %s names deleted record %d of %s", key.c_str(), e.Ref, f.Name);
        else
            Report(IndexName(), "entry %s -> %d does not match record %d of %s", key.c_str(), e.Ref, e.Ref, f.Name);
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
        for (int f = 0; f < DataFileCount; f++)
            if (f != FileNotes && !DataFile(f).Present) return false;
        return true;
    }
}

static void CheckIndex(int which) {
    CheckedFile& f = IndexOf(which);
    CurrentIndex = which;
    if (!f.Present) return;
    WalkTree(f);
    if (SourcesPresent(which)) {
        std::sort(C.Entries.begin(), C.Entries.end(), EntryBelow);
        switch (which) {
        case IndexMarry: EventEntries(which); break;
        case IndexSpouse: PersonEntries(which); EventEntries(which); DeathEntries(which); break;
        case IndexSoundex: PersonEntries(which); break;
        case IndexNotes: TextEntries(FileNotes); TextEntries(FileCounties); break;
        case IndexPerson: PersonEntries(which); DeathEntries(which); break;
        case IndexParent: PersonEntries(which); EventEntries(which); break;
        case IndexLocation: PersonEntries(which); EventEntries(which); DeathEntries(which); break;
        }
        ReportExtraEntries();
    }
    C.Entries.clear();
    C.Entries.shrink_to_fit();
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

int CheckDataSet(const std::string& hostDir, std::FILE* out, int* mended) {
    C.Out = out;
    C.Findings = 0;
    C.Mended = 0;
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
    for (int i = 0; i < DataFileCount; i++)
        if (DataFile(i).Present) ClassifyRecords(i);
    if (!DataFile(FileRecords).Present) C.Kinds.clear();
    if (!DataFile(FileDeaths).Present) C.Links.clear();
    CountPersonLinks();
    for (int i = 0; i < DataFileCount; i++) CheckRecords(i);
    if (DataFile(FilePersons).Present) CheckHistory(hostDir);
    for (int i = 0; i < IndexFileCount; i++) CheckIndex(i);
    CheckWorkFiles(hostDir);

    for (int i = 0; i < CheckedFiles; i++) {
        CheckedFile& f = C.Files[i];
        if (f.Fd >= 0) DosClose(f.Fd);
        f = CheckedFile();
    }
    C.Kinds = std::vector<uint8_t>();
    C.Links = std::vector<int32_t>();
    C.Marriages = std::vector<uint8_t>();
    C.LinkedChild = std::vector<uint8_t>();
    C.BackRefs = std::vector<int32_t>();
    C.HasHistory = std::vector<uint8_t>();
    C.ChainMark = std::vector<int32_t>();
    std::fflush(out);
    if (mended != nullptr) *mended = C.Mended;
    return C.Findings;
}

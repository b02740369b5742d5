// Repair of derived data (see repair.h).
//
// The free chain is checked with a bit per record before anything is
// written.  The persons' derived values are collected in one small entry
// per person from a pass over RECORDS.DTA and one over DEATHS.DTA, with
// the rebuild's own derivation (DeriveFromEvent, DeriveFromDeath); a pass
// over PERSONS.DTA then writes the persons whose values differ.  The note
// files of no person are found with a bit per person record, read in
// order, since the folder lists its files in no useful order.
#include "dataset/repair.h"
#include "dataset/spill.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/rebuild.h"
#include "dataset/records.h"
#include "engine/dosfile.h"

enum { ParentLinkBit = 0x10, MarriageShift = 8, MarriageMask = 0x0F00 };

int64_t CutTornRecord(const std::string& hostPath, int recordSize) {
    int err = 0;
    int fd = DosOpenHost(hostPath, O_RDWR, 0, err);
    if (fd < 0) return 0;
    struct stat st;
    int64_t over = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= recordSize) {
        over = (int64_t)st.st_size % recordSize;
        if (over != 0 && DosTruncate(fd, st.st_size - over) != 0) over = -1;
    }
    int saved = errno;
    DosClose(fd);
    errno = saved;
    return over;
}

// The first four bytes of a record: its Status, which in a free record is
// the link to the next one.
static int32_t StatusOf(RecordFile& f, RecordNumber n, std::vector<uint8_t>& buf) {
    ReadRecord(f, n, buf.data());
    return GetLe32(buf.data());
}

static bool ChainIsSound(RecordFile& f, std::vector<uint8_t>& buf) {
    RecordNumber count = RecordCount(f);
    std::vector<bool> onChain((size_t)count, false);
    int32_t held = 0;
    for (int32_t n = f.FirstFree; n != -1;) {
        if (n <= 0 || n >= count || onChain[(size_t)n]) return false;
        int32_t next = StatusOf(f, n, buf);
        if (next == 0) return false;
        onChain[(size_t)n] = true;
        held++;
        n = next;
    }
    if (held != f.FreeCount) return false;
    for (RecordNumber n = 1; n < count; n++)
        if (!onChain[(size_t)n] && StatusOf(f, n, buf) != 0) return false;
    return true;
}

int32_t RepairFreeChain(RecordFile& f) {
    std::vector<uint8_t> buf((size_t)f.Unit);
    if (ChainIsSound(f, buf)) return -1;
    int32_t next = -1, held = 0;
    for (RecordNumber n = RecordCount(f) - 1; n >= 1; n--) {
        int32_t status = StatusOf(f, n, buf);
        if (status == 0) continue;
        if (status != next) {
            PutLe32(buf.data(), next);
            WriteRecord(f, n, buf.data());
        }
        next = n;
        held++;
    }
    f.FirstFree = next;
    f.FreeCount = held;
    return held;
}

// ---- the persons' derived values ------------------------------------------

// What the live records of RECORDS.DTA and DEATHS.DTA give the persons is
// sorted by person, in the order the records give it (a later back
// reference replaces an earlier one, as in the rebuild), through a sorter
// of bounded memory (spill.h), and then laid over the persons in one pass
// in record order.  A record of the sorter: the person and a running
// number (the key, big-endian), what it gives and the record number.
enum { LinkRecordSize = 13, LinkKeySize = 8 };
enum LinkKind : uint8_t { GivesChristening = 1, GivesImmigration, GivesProbate, GivesBurial, GivesChild, GivesMarriage };

static Sorter Links;
static uint32_t LinkSequence = 0;
static RecordNumber LinkPersons = 0;

static void PutBig32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static uint32_t GetBig32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static void AddLink(RecordNumber person, LinkKind kind, RecordNumber r) {
    if (person <= 0 || person >= LinkPersons) return;
    uint8_t rec[LinkRecordSize];
    PutBig32(rec, (uint32_t)person);
    PutBig32(rec + 4, LinkSequence++);
    rec[8] = kind;
    PutLe32(rec + 9, r);
    SortAdd(Links, rec);
}

static void CollectRef(RecordNumber person, Le32 PersonRecord::*field, RecordNumber r) {
    if (field == &PersonRecord::ChristeningRef) AddLink(person, GivesChristening, r);
    else if (field == &PersonRecord::ImmigrationRef) AddLink(person, GivesImmigration, r);
    else if (field == &PersonRecord::ProbateRef) AddLink(person, GivesProbate, r);
    else if (field == &PersonRecord::BurialRef) AddLink(person, GivesBurial, r);
}

static void CollectLink(RecordNumber person) { AddLink(person, GivesChild, 0); }
static void CollectMarriage(RecordNumber person) { AddLink(person, GivesMarriage, 0); }

static const PersonLinkSink CollectSink = {CollectRef, CollectLink, CollectMarriage};

// The person's record as the sorted links from *next on give it; *next is
// left at the first link of a later person.
static void LayLinks(RecordNumber n, PersonRecord& p, const uint8_t** next) {
    int32_t refs[4] = {0, 0, 0, 0};
    bool linked = false;
    int marriages = 0;
    while (*next != nullptr && (RecordNumber)GetBig32(*next) == n) {
        const uint8_t* rec = *next;
        if (rec[8] >= GivesChristening && rec[8] <= GivesBurial) refs[rec[8] - GivesChristening] = GetLe32(rec + 9);
        else if (rec[8] == GivesChild) linked = true;
        else if (rec[8] == GivesMarriage && marriages < 15) marriages++;  // the four bits hold 15
        *next = SortNext(Links);
    }
    Set32(p.ChristeningRef, refs[0]);
    Set32(p.ImmigrationRef, refs[1]);
    Set32(p.ProbateRef, refs[2]);
    Set32(p.BurialRef, refs[3]);
    uint16_t flags = (uint16_t)Get16(p.PersonFlags);
    flags = (uint16_t)(flags & ~(ParentLinkBit | MarriageMask));
    if (linked) flags |= ParentLinkBit;
    flags = (uint16_t)(flags | (marriages << MarriageShift));
    Set16(p.PersonFlags, (int16_t)flags);
}

int32_t RepairPersonLinks() {
    RecordFile& persons = DataFiles[FilePersons];
    LinkPersons = RecordCount(persons);
    LinkSequence = 0;
    ResetSpillFailure();
    SortBegin(Links, LinkRecordSize, LinkKeySize, 1.0);
    RecordFile& events = DataFiles[FileRecords];
    for (RecordNumber r = 1; r < RecordCount(events); r++) {
        EventRecord e;
        ReadRecord(events, r, &e);
        if (Get32(e.Status) == 0) DeriveFromEvent(r, e, CollectSink);
    }
    RecordFile& deaths = DataFiles[FileDeaths];
    for (RecordNumber r = 1; r < RecordCount(deaths); r++) {
        DeathRecord d;
        ReadRecord(deaths, r, &d);
        if (Get32(d.Status) == 0) DeriveFromDeath(r, d, CollectSink);
    }
    SortDone(Links);
    const uint8_t* next = SortNext(Links);
    int32_t changed = 0;
    for (RecordNumber n = 1; n < RecordCount(persons) && !SpillFailed(); n++) {
        PersonRecord p, was;
        ReadRecord(persons, n, &p);
        if (Get32(p.Status) != 0) {
            while (next != nullptr && (RecordNumber)GetBig32(next) == n) next = SortNext(Links);
            continue;
        }
        std::memcpy(&was, &p, sizeof p);
        LayLinks(n, p, &next);
        if (std::memcmp(&p, &was, sizeof p) == 0) continue;
        WriteRecord(persons, n, &p);
        changed++;
    }
    SortEnd(Links);
    return SpillFailed() ? -1 : changed;
}

// ---- work files --------------------------------------------------------------

static bool SameLetters(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if ((a[i] | 0x20) != (b[i] | 0x20) || a[i] == 0) return false;
    return true;
}

// prefix, then one or more digits, then suffix, the whole name.
static bool NumberedName(const char* name, const char* prefix, const char* suffix) {
    size_t n = std::strlen(name), p = std::strlen(prefix), s = std::strlen(suffix);
    if (n < p + 1 + s || !SameLetters(name, prefix, p) || !SameLetters(name + n - s, suffix, s)) return false;
    for (size_t i = p; i < n - s; i++)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

int LeftWorkFileKind(const char* name) {
    static const char* const jobFiles[] = {"PERSON.$$$", "PLACE.$$$", "GEDRef.$$$", "PNOTES.$$$", "KEYSORT.$$$"};
    size_t n = std::strlen(name);
    for (const char* w : jobFiles)
        if (n == std::strlen(w) && SameLetters(name, w, n)) return WorkFileOfJob;
    if (NumberedName(name, "INDEX", ".$$$")) return WorkFileOfJob;
    if (NumberedName(name, "VORNJ", ".KEP")) return WorkFileSetAside;
    return WorkFileNone;
}

// ---- note files --------------------------------------------------------------

int32_t HistoryFileNumber(const char* name) {
    if ((name[0] | 0x20) != 'e' || name[1] < '1' || name[1] > '9') return 0;
    int64_t n = 0;
    int i = 1;
    for (; name[i] >= '0' && name[i] <= '9'; i++) {
        n = n * 10 + (name[i] - '0');
        if (n > 9999999) return 0;
    }
    return std::strlen(name + i) == 4 && SameLetters(name + i, ".vrn", 4) ? (int32_t)n : 0;
}

std::vector<std::string> NotesOfNoPerson(const std::string& hostDir) {
    std::vector<std::string> found;
    std::string history;
    if (DIR* d = opendir(hostDir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::strlen(e->d_name) == 7 && SameLetters(e->d_name, "HISTORY", 7)) history = e->d_name;
        closedir(d);
    }
    if (history.empty()) return found;
    DIR* d = opendir((hostDir + "/" + history).c_str());
    if (d == nullptr) return found;
    // The live persons, a bit each, from one pass in record order.
    RecordFile& persons = DataFiles[FilePersons];
    std::vector<bool> live((size_t)RecordCount(persons), false);
    for (RecordNumber n = 1; n < RecordCount(persons); n++) {
        PersonRecord p;
        ReadRecord(persons, n, &p);
        live[(size_t)n] = Get32(p.Status) == 0;
    }
    while (struct dirent* e = readdir(d)) {
        int32_t n = HistoryFileNumber(e->d_name);
        if (n == 0) continue;
        if (!IsValidRecord(n, persons) || !live[(size_t)n]) found.push_back(history + "/" + e->d_name);
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    return found;
}

// Index rebuilding after an import (see rebuild.h).
//
// Each data file is read once, in ascending record order, from the lowest
// record any of its indexes needs: record 1 when one of them was made new
// here, else the lowest reused record or StartRecord.  Every record read
// is reported to the job's port with its number.  A live record is "added" when it
// lies at or above StartRecord or was noted; an added record gives all its
// keys, back references, marriage counts and deletions, any other record
// only its keys into the indexes made new.
//
// An index made new here is built by sorting (indexbuild.h): its keys are
// collected as the passes give them and its pages written at its close,
// which gives the entries, in order, that adding the keys one by one gives.
// The location index's roles of one key are ORed into one entry there, as
// AddLocationRole does through the tree.  An index that is added to keeps
// its AddKey and AddLocationRole.
//
// The indexes are the data set's DataIndexes[]; each is closed as soon as
// the passes that fill it are over, so that its cache slots are free for
// the next ones.  An index of an existing data set is brought up to date
// in a work copy beside it (INDEX<n>.$$$) that replaces it by a rename
// when it is complete: a run ended on the way, even killed, leaves every
// index file as it was before (and at most a work copy, made new by the
// next rebuild).
#include "dataset/rebuild.h"

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/process.h"
#include "dataset/dataset.h"
#include "dataset/keys.h"
#include "dataset/records.h"
#include "engine/dosfile.h"
#include "engine/indexbuild.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "text/text.h"

RecordNumber StartRecord[DataFileCount] = {1, 1, 1, 1, 1};

// Records below StartRecord that the import took from the free chain,
// sorted, one list per data file.
static std::vector<RecordNumber> ReusedRecords[DataFileCount];
// Which indexes this rebuild made new (and so fills from record 1), and
// which it writes in a work copy.
static bool IndexMadeNew[IndexFileCount];
static bool InWorkCopy[IndexFileCount];
// The builds of the indexes made new.
static IndexBuild IndexBuilds[IndexFileCount];

// Any record of the data files, as read by a pass.  Every layout begins
// with the 32-bit Status.
union AnyRecord {
    PersonRecord Person;
    PersonNoteRecord Note;
    CountyRecord County;
    EventRecord Event;
    DeathRecord Death;
};

typedef void (*RecordStep)(RecordNumber r, AnyRecord& rec, bool added);

void ClearAddedRecords() {
    for (std::vector<RecordNumber>& list : ReusedRecords) {
        list.clear();
        list.shrink_to_fit();
    }
}

void NoteAddedRecord(int file, RecordNumber n) {
    if (file < 0 || file >= DataFileCount) return;
    if (n < 1 || n >= StartRecord[file]) return;
    std::vector<RecordNumber>& list = ReusedRecords[file];
    std::vector<RecordNumber>::iterator at = std::lower_bound(list.begin(), list.end(), n);
    if (at == list.end() || *at != n) list.insert(at, n);
}

// ---- indexes ---------------------------------------------------------------

// The work copy of an index: "INDEX<n>.$$$" in the same directory.
static std::string WorkCopyName(const std::string& path, int which) {
    return path + "INDEX" + std::to_string(which + 1) + ".$$$";
}

// A copy that cannot be created (a full disk) is a run-time error, as a
// failed read or write is: the index is never made new in place instead,
// over the entries it holds.
bool CopyIndexFile(const std::string& from, const std::string& to) {
    BinaryFile in = {-1, 1, std::string()};
    OpenBinaryFile(in, from, 1, ModeOpen);
    if (OpenResult != 0) return false;
    BinaryFile out = {-1, 1, std::string()};
    OpenBinaryFile(out, to, 1, ModeCreate);
    if (OpenResult != 0) RunTimeError(OpenResult, "create of " + to);
    static uint8_t block[65536];
    for (;;) {
        int got = BlockRead(in, block, (int)sizeof block);
        if (got <= 0) break;
        BlockWrite(out, block, got);
    }
    CloseBinaryFile(in);
    CloseBinaryFile(out);
    return true;
}

// Opens a work copy of an index of an existing data set.  The index is
// made new in place (emptying any file of that name) for a new data set or
// when it cannot be read; a copy that cannot be opened as an index is made
// new too.  MakeIndex ends the program through the error report when the
// file cannot be created.
static void PrepareIndex(const std::string& dataPath, int which, bool hadPersons) {
    IndexFile& ix = DataIndexes[which];
    std::string name = dataPath + IndexFileNames[which];
    std::string copy = WorkCopyName(dataPath, which);
    IndexMadeNew[which] = false;
    InWorkCopy[which] = hadPersons && CopyIndexFile(name, copy);
    if (InWorkCopy[which]) {
        OpenIndex(ix, copy, IndexKeyLengths[which], true);
        if (OperationOk) return;
    }
    MakeIndex(ix, InWorkCopy[which] ? copy : name, IndexKeyLengths[which], true);
    IndexMadeNew[which] = true;
    BeginIndexBuild(IndexBuilds[which], ix, dataPath, which == IndexLocation);
}

// Closes an index brought up to date and puts its work copy in its place.
static void FinishIndex(const std::string& dataPath, int which) {
    if (IndexMadeNew[which]) FinishIndexBuild(IndexBuilds[which]);
    CloseIndex(DataIndexes[which]);
    if (!InWorkCopy[which]) return;
    InWorkCopy[which] = false;
    std::string name = dataPath + IndexFileNames[which];
    std::string from = HostPath(WorkCopyName(dataPath, which)), to = HostPath(name);
    if (DosRename(from, to) != 0) RunTimeError(DosError(errno), "rename of " + name);
}

// Whether a record goes into an index: every added record does, the others
// only into an index made new.
static bool Feeds(int which, bool added) { return added || IndexMadeNew[which]; }

// The entry is not added again when it is already there; the outcome is
// not looked at.
static void Add(int which, std::string key, int32_t ref) {
    if (IndexMadeNew[which]) BuildKey(IndexBuilds[which], ref, key);
    else AddKey(DataIndexes[which], ref, key);
}

// A role of a person at a place, ORed into the entry of the place's key.
static void AddRole(const std::string& state, int32_t countyRef, int32_t personRef, int32_t role) {
    if (!IndexMadeNew[IndexLocation]) {
        AddLocationRole(state, countyRef, personRef, role);
        return;
    }
    std::string key = LocationKey(state, countyRef, personRef);
    if (!key.empty()) BuildKey(IndexBuilds[IndexLocation], role, key);
}

// The two Person.IXC keys of a child of the pair (p1, p2).
static void AddParentKeys(RecordNumber p1, RecordNumber p2, uint8_t childOrder, RecordNumber child) {
    std::string order(1, (char)childOrder);
    if (p1 != 0) Add(IndexParent, NumberKey(p1) + NumberKey(p2) + order, child);
    if (p2 != 0) Add(IndexParent, NumberKey(p2) + NumberKey(p1) + order, child);
}

// ---- person records changed by the passes ----------------------------------

static void SetPersonRef(RecordNumber person, Le32 PersonRecord::*field, RecordNumber r) {
    PersonRecord p;
    ReadRecord(DataFiles[FilePersons], person, &p);
    // The import names most events in the person already: a record whose
    // bytes would not change is not written again.
    if (Get32(p.*field) == r) return;
    Set32(p.*field, r);
    WriteRecord(DataFiles[FilePersons], person, &p);
}

static void SetParentLinkBit(RecordNumber person) {
    PersonRecord p;
    ReadRecord(DataFiles[FilePersons], person, &p);
    if ((Get16(p.PersonFlags) & 0x10) != 0) return;
    Set16(p.PersonFlags, (int16_t)((uint16_t)Get16(p.PersonFlags) | 0x10));
    WriteRecord(DataFiles[FilePersons], person, &p);
}

// Bits 8-11 of PersonFlags count the person's marriages up to 15.
static void CountMarriage(RecordNumber person) {
    PersonRecord p;
    ReadRecord(DataFiles[FilePersons], person, &p);
    uint16_t flags = (uint16_t)Get16(p.PersonFlags);
    if (((flags >> 8) & 15) == 15) return;
    flags = (uint16_t)(flags + 0x100);
    Set16(p.PersonFlags, (int16_t)flags);
    WriteRecord(DataFiles[FilePersons], person, &p);
}

static const PersonLinkSink FileSink = {SetPersonRef, SetParentLinkBit, CountMarriage};

// ---- the persons' derived fields ---------------------------------------------

void DeriveFromEvent(RecordNumber r, const EventRecord& e, const PersonLinkSink& sink) {
    const RecordFile& persons = DataFiles[FilePersons];
    switch (e.Kind) {
    case KindParentLink: {
        RecordNumber child = Get32(e.ParentLink.ChildRef);
        if (IsValidRecord(child, persons)) sink.LinkChild(child);
        break;
    }
    case KindChristening: sink.SetRef(Get32(e.Christening.PersonRef), &PersonRecord::ChristeningRef, r); break;
    case KindMarriage: {
        RecordNumber a = Get32(e.Marriage.Person1Ref), b = Get32(e.Marriage.Person2Ref);
        if (IsValidRecord(a, persons)) sink.CountMarriage(a);
        if (IsValidRecord(b, persons)) sink.CountMarriage(b);
        break;
    }
    case KindImmigration: sink.SetRef(Get32(e.Immigration.PersonRef), &PersonRecord::ImmigrationRef, r); break;
    case KindProbate: sink.SetRef(Get32(e.Probate.PersonRef), &PersonRecord::ProbateRef, r); break;
    default: break;
    }
}

void DeriveFromDeath(RecordNumber r, const DeathRecord& d, const PersonLinkSink& sink) {
    if (Get32(d.ChainLink) == ChainBurial) sink.SetRef(Get32(d.Burial.BurialPersonRef), &PersonRecord::BurialRef, r);
}

// ---- passes ----------------------------------------------------------------

// The port of the rebuild under way.
static const JobPort* Port = nullptr;

// Reads data file `file` from the lowest record needed to its last record
// and hands every live record to step.  fromFirst: an index the file feeds
// was made new.
static void RunPass(int file, bool fromFirst, RecordStep step) {
    JobProgress p{PhaseRebuilding, 0, 0, 0, 0, 0, 0};
    RecordFile& f = DataFiles[file];
    const std::vector<RecordNumber>& reused = ReusedRecords[file];
    RecordNumber start = StartRecord[file] < 1 ? 1 : StartRecord[file];
    RecordNumber first = start;
    if (!reused.empty() && reused.front() < first) first = reused.front();
    if (fromFirst) first = 1;
    size_t next = 0;
    AnyRecord rec;
    for (RecordNumber r = first; r < RecordCount(f); r++) {
        p.Done = r;
        p.Total = RecordCount(f);
        if (Port->Progress != nullptr) Port->Progress(p);
        ReadRecord(f, r, &rec);
        while (next < reused.size() && reused[next] < r) next++;
        if (Get32(rec.Person.Status) != 0) continue;
        bool added = r >= start || (next < reused.size() && reused[next] == r);
        step(r, rec, added);
    }
}

static void PersonStep(RecordNumber r, AnyRecord& rec, bool added) {
    const PersonRecord& p = rec.Person;
    std::string name = GetText(p.Name, 60);
    if (Feeds(IndexPerson, added)) Add(IndexPerson, NameKey(name), r);
    if (Feeds(IndexSoundex, added)) Add(IndexSoundex, SoundexKey(name), r);
    RecordNumber spouse = Get32(p.SpouseRef);
    if (spouse != 0 && Feeds(IndexSpouse, added)) Add(IndexSpouse, NumberKey(spouse) + '\x04', r);
    if (Feeds(IndexParent, added))
        AddParentKeys(Get32(p.FatherRef), Get32(p.MotherRef), (uint8_t)(p.SexAndGroup >> 2), r);
    if (Feeds(IndexLocation, added)) {
        AddRole(GetText(p.BirthState, 2), Get32(p.BirthCountyRef), r, 1);
        AddRole(GetText(p.DeathState, 2), Get32(p.DeathCountyRef), r, 2);
    }
}

static void DeathStep(RecordNumber r, AnyRecord& rec, bool added) {
    const DeathRecord& d = rec.Death;
    int32_t link = Get32(d.ChainLink);
    if (link == ChainCemetery) {
        // Cemetery names go into Person.IXN only when it is built whole.
        if (IndexMadeNew[IndexPerson]) Add(IndexPerson, CemeteryKey(GetText(d.Cemetery.CemeteryName, 35)), r);
    } else if (link == ChainBurial) {
        RecordNumber cemetery = Get32(d.Burial.CemeteryRef);
        RecordNumber person = Get32(d.Burial.BurialPersonRef);
        if (Feeds(IndexSpouse, added)) Add(IndexSpouse, NumberKey(cemetery) + '\x02', r);
        if (added) DeriveFromDeath(r, d, FileSink);
        if (Feeds(IndexLocation, added)) {
            DeathRecord c;
            ReadRecord(DataFiles[FileDeaths], cemetery, &c);
            AddRole(GetText(c.Cemetery.State, 2), Get32(c.Cemetery.CountyRef), person, 8);
        }
    }
}

static void ParentLinkStep(RecordNumber r, const ParentLinkEvent& l, bool added) {
    RecordNumber child = Get32(l.ChildRef);
    if (Feeds(IndexParent, added)) AddParentKeys(Get32(l.Parent1Ref), Get32(l.Parent2Ref), l.LinkChildOrder, child);
    if (Feeds(IndexSpouse, added)) Add(IndexSpouse, NumberKey(child) + '\x08', r);
}

static void MarriageStep(RecordNumber r, const MarriageEvent& m, bool added) {
    RecordNumber a = Get32(m.Person1Ref), b = Get32(m.Person2Ref);
    int32_t sortDate = Get32(m.MarriageDate) != 0 ? Get32(m.MarriageDate) : Get32(m.SecondDate);
    if (Feeds(IndexMarry, added)) {
        Add(IndexMarry, NumberKey(a) + NumberKey(sortDate) + NumberKey(b), r);
        Add(IndexMarry, NumberKey(b) + NumberKey(sortDate) + NumberKey(a), r);
    }
    if (Feeds(IndexLocation, added)) {
        std::string state = GetText(m.State, 2);
        AddRole(state, Get32(m.CountyRef), a, 0x80);
        AddRole(state, Get32(m.CountyRef), b, 0x80);
    }
}

static void EventStep(RecordNumber r, AnyRecord& rec, bool added) {
    const EventRecord& e = rec.Event;
    bool located = Feeds(IndexLocation, added);
    if (added) DeriveFromEvent(r, e, FileSink);
    switch (e.Kind) {
    case KindParentLink:
        ParentLinkStep(r, e.ParentLink, added);
        break;
    case KindChristening: {
        const ChristeningEvent& c = e.Christening;
        if (located) AddRole(GetText(c.State, 2), Get32(c.CountyRef), Get32(c.PersonRef), 0x10);
        break;
    }
    case KindMarriage:
        MarriageStep(r, e.Marriage, added);
        break;
    case KindImmigration: {
        const ImmigrationEvent& m = e.Immigration;
        if (located) {
            if (Get32(m.FromCountyRef) != 0) AddRole("X", Get32(m.FromCountyRef), Get32(m.PersonRef), 0x20);
            AddRole(GetText(m.State, 2), Get32(m.CountyRef), Get32(m.PersonRef), 0x40);
        }
        break;
    }
    case KindProbate: {
        const ProbateEvent& b = e.Probate;
        if (located) AddRole(GetText(b.State, 2), Get32(b.CountyRef), Get32(b.PersonRef), 4);
        break;
    }
    default:
        break;
    }
}

// A text record in use (UseState 0 or 1) is indexed; any other added text
// record is deleted.
static void TextStep(int file, RecordNumber r, uint8_t useState, const std::string& key, bool added) {
    if (useState <= 1) {
        if (Feeds(IndexNotes, added)) Add(IndexNotes, key, r);
    } else if (added) {
        DeleteRecord(DataFiles[file], r);
    }
}

static void NoteStep(RecordNumber r, AnyRecord& rec, bool added) {
    TextStep(FileNotes, r, rec.Note.UseState, TextHash(GetText(rec.Note.Text, 60), false), added);
}

static void CountyStep(RecordNumber r, AnyRecord& rec, bool added) {
    TextStep(FileCounties, r, rec.County.UseState, TextHash(GetText(rec.County.CountyName, 20), true), added);
}

static void EraseSearchFiles(const std::string& dataPath) {
    for (int i = 1; i <= 4; i++) {
        BinaryFile f;
        OpenBinaryFile(f, dataPath + "SEARCH" + std::to_string(i) + ".DTA", 1, ModeErase);
    }
}

static void Report(JobPhase phase, int pass) {
    JobProgress p{phase, 0, 0, 0, 0, 0, pass};
    if (Port->Progress != nullptr) Port->Progress(p);
}

static const char* const PassNames[] = {"PERSONAL", "DEATH", "RECORD", "NOTE", "COUNTY"};

void ShowRebuildProgress(const JobProgress& p) {
    switch (p.Phase) {
    case PhaseRebuildStart:
        WriteLine("Rebuilding the Index Files ...");
        WriteLine("If your files are long, this will take several minutes.");
        WriteLine();
        break;
    case PhaseRebuildPass:
        if (p.Pass >= PassPersonal && p.Pass <= PassCounty)
            WriteLine(std::string("Rebuilding ") + PassNames[p.Pass] + " INDEX FILES ...");
        break;
    case PhaseRebuilding:
        WriteChar('\r');
        WriteText(std::to_string(p.Done));
        break;
    case PhaseRebuildPassEnd: WriteLine(); break;
    default: break;
    }
}

void RebuildIndexes(const std::string& dataPath, bool hadPersons, const JobPort& port) {
    Port = &port;
    Report(PhaseRebuildStart, 0);
    EraseSearchFiles(dataPath);
    RebuildIndexesInto(dataPath, hadPersons, port);
}

void RebuildIndexesInto(const std::string& indexPath, bool hadPersons, const JobPort& port) {
    Port = &port;
    Report(PhaseRebuildPass, PassPersonal);
    const int personal[] = {IndexLocation, IndexPerson, IndexSoundex, IndexSpouse, IndexParent, IndexMarry};
    bool added = false;
    for (int which : personal) {
        PrepareIndex(indexPath, which, hadPersons);
        added = added || !IndexMadeNew[which];
    }
    // Indexes that are added to are filled at once, each at random places.
    if (added) GrowPageCache(MaxPageCacheSlots);
    RunPass(FilePersons,
            IndexMadeNew[IndexPerson] || IndexMadeNew[IndexSoundex] || IndexMadeNew[IndexSpouse] ||
                IndexMadeNew[IndexParent] || IndexMadeNew[IndexLocation],
            PersonStep);
    Report(PhaseRebuildPassEnd, 0);

    Report(PhaseRebuildPass, PassDeath);
    RunPass(FileDeaths, IndexMadeNew[IndexPerson] || IndexMadeNew[IndexSpouse] || IndexMadeNew[IndexLocation],
            DeathStep);
    Report(PhaseRebuildPassEnd, 0);
    FinishIndex(indexPath, IndexPerson);
    FinishIndex(indexPath, IndexSoundex);

    Report(PhaseRebuildPass, PassRecord);
    RunPass(FileRecords,
            IndexMadeNew[IndexParent] || IndexMadeNew[IndexSpouse] || IndexMadeNew[IndexMarry] ||
                IndexMadeNew[IndexLocation],
            EventStep);
    Report(PhaseRebuildPassEnd, 0);
    FinishIndex(indexPath, IndexParent);
    FinishIndex(indexPath, IndexMarry);
    FinishIndex(indexPath, IndexLocation);
    FinishIndex(indexPath, IndexSpouse);

    Report(PhaseRebuildPass, PassNote);
    PrepareIndex(indexPath, IndexNotes, hadPersons);
    if (!IndexMadeNew[IndexNotes]) GrowPageCache(MaxPageCacheSlots);
    RunPass(FileNotes, IndexMadeNew[IndexNotes], NoteStep);
    Report(PhaseRebuildPassEnd, 0);

    Report(PhaseRebuildPass, PassCounty);
    RunPass(FileCounties, IndexMadeNew[IndexNotes], CountyStep);
    Report(PhaseRebuildPassEnd, 0);
    FinishIndex(indexPath, IndexNotes);
}

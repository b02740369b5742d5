// Family records of the export.  The database keeps no families: they are
// derived from the parent-pair index Person.IXC, the marriage index
// Marry.IXN and the spouse index Spouse.IX#, numbered in the order they are
// made, written as FAM records and recorded in FamilyIndex (FAMI.$$$) so
// that the INDI records can carry their FAMC and FAMS lines.
//
// The family counter, the pass's progress counter, FamilyIndex and the
// link cursors are the job's (ExportJob).
#include "export/export_internal.h"

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "text/text.h"

static const std::string NoPerson(4, '\0');  // the number key of 0

static void ShowProgress() {
    ReportFamiliesProgress(Export.ProgressCount);
    Export.ProgressCount++;
}

// ---------------------------------------------------------------------------
// Index walks.  A walk steps through an index in key order and stops at the
// end, and also where an entry does not come strictly after the one before
// it: a sound index never does that, so a damaged index file can end a
// walk early but never make it go round.  Entries are ordered by key (bytes
// unsigned, a prefix first) and then by data reference.

struct IndexWalk {
    IndexFile* Ix;
    std::string Key;   // the current entry
    int32_t Ref;
    bool Valid;        // an entry is current
    bool Resumed;      // the index is already on the entry after Key/Ref
    bool ResumedValid; // ... and that entry exists
    std::string NextKeyText;
    int32_t NextRef;
};

static bool EntryAfter(const std::string& key, int32_t ref, const std::string& prevKey,
                       int32_t prevRef) {
    int c = key.compare(prevKey);
    return c > 0 || (c == 0 && ref > prevRef);
}

static bool WalkAccept(IndexWalk& w, bool ok, const std::string& key, int32_t ref) {
    if (!ok || (w.Valid && !EntryAfter(key, ref, w.Key, w.Ref))) {
        w.Valid = false;
        return false;
    }
    w.Key = key;
    w.Ref = ref;
    w.Valid = true;
    return true;
}

// Starts a walk at the first entry of the index.
static bool WalkFirst(IndexWalk& w, IndexFile& ix) {
    w = IndexWalk{&ix, std::string(), 0, false, false, false, std::string(), 0};
    ClearKey(ix);
    std::string key;
    int32_t ref = 0;
    NextKey(ix, ref, key);
    return WalkAccept(w, OperationOk, key, ref);
}

// Starts a walk at the first entry whose key is not less than key.
static bool WalkFrom(IndexWalk& w, IndexFile& ix, const std::string& start) {
    w = IndexWalk{&ix, std::string(), 0, false, false, false, std::string(), 0};
    std::string key = start;
    int32_t ref = 0;
    SearchKey(ix, ref, key);
    return WalkAccept(w, OperationOk, key, ref);
}

static bool WalkNext(IndexWalk& w) {
    if (!w.Valid) return false;
    if (w.Resumed) {
        w.Resumed = false;
        return WalkAccept(w, w.ResumedValid, w.NextKeyText, w.NextRef);
    }
    std::string key;
    int32_t ref = 0;
    NextKey(*w.Ix, ref, key);
    return WalkAccept(w, OperationOk, key, ref);
}

// Puts the index back on the walk's current entry after other searches of
// the same index moved its one current position.  With duplicate keys a
// search lands on the first entry of a key; the walk's own entry is then
// found by stepping on to its data reference.  Should the entry not be
// found, the next step of the walk takes the first entry after it.
static void WalkResume(IndexWalk& w) {
    if (!w.Valid) return;
    std::string key = w.Key;
    int32_t ref = 0;
    SearchKey(*w.Ix, ref, key);
    bool ok = OperationOk;
    std::string prevKey;
    int32_t prevRef = 0;
    bool first = true;
    while (ok && !EntryAfter(key, ref, w.Key, w.Ref)) {
        if (key == w.Key && ref == w.Ref) return;  // on the entry again
        if (!first && !EntryAfter(key, ref, prevKey, prevRef)) {
            ok = false;
            break;
        }
        first = false;
        prevKey = key;
        prevRef = ref;
        NextKey(*w.Ix, ref, key);
        ok = OperationOk;
    }
    w.Resumed = true;
    w.ResumedValid = ok;
    w.NextKeyText = key;
    w.NextRef = ref;
}

// Four characters of a key from position pos, padded with code 0.
static std::string KeyPart(const std::string& key, size_t pos) {
    std::string part = pos < key.size() ? key.substr(pos, 4) : std::string();
    part.resize(4, '\0');
    return part;
}

// ---------------------------------------------------------------------------
// Roles and the FAM record.

static bool IsPerson(int32_t n) { return IsValidRecord(n, DataFiles[FilePersons]); }

// 'M' or 'F' for a live person of that sex, 'X' for any other person
// record, 'Z' for a number that is no person record.
static char SexOf(int32_t n) {
    if (!IsPerson(n)) return 'Z';
    PersonRecord p;
    bool live = ReadPerson(n, p);
    int sex = p.SexAndGroup & 3;
    if (live && sex == 1) return 'M';
    if (live && sex == 3) return 'F';
    return 'X';
}

static void GuessRoles(int32_t a, int32_t firstChild, char& ra, char& rb) {
    bool aHusband = true;
    if (IsPerson(firstChild)) {
        PersonRecord child;
        ReadPerson(firstChild, child);
        aHusband = Get32(child.FatherRef) == a;
    }
    if (ra != 'Z') ra = aHusband ? 'M' : 'F';
    if (rb != 'Z') rb = aHusband ? 'F' : 'M';
}

static void DecideRoles(int32_t a, int32_t b, int32_t firstChild, char& ra, char& rb) {
    ra = SexOf(a);
    if (ra == 'M' || ra == 'F') {
        rb = IsPerson(b) ? (ra == 'M' ? 'F' : 'M') : 'Z';
    } else if (ra == 'X') {
        rb = SexOf(b);
        if (rb == 'M') ra = 'F';
        else if (rb == 'F') ra = 'M';
        else GuessRoles(a, firstChild, ra, rb);
    } else {
        rb = SexOf(b);
        if (rb == 'X') GuessRoles(a, firstChild, ra, rb);
    }
}

static void WritePartner(const char* tag, int32_t n) {
    GedcomWrite(std::string("1 ") + tag + " @I" + NumberText(n) + "@");
}

static void WritePartnerLines(int32_t a, int32_t b, char ra, char rb) {
    if (ra == 'M') {
        WritePartner("HUSB", a);
        if (rb != 'Z') WritePartner("WIFE", b);
    } else if (ra == 'F') {
        if (rb != 'Z') WritePartner("HUSB", b);
        WritePartner("WIFE", a);
    } else if (ra == 'Z') {
        if (rb == 'M') WritePartner("HUSB", b);
        else if (rb == 'F') WritePartner("WIFE", b);
    }
}

// A marriage record as a MARR block, or a DIV block when it is marked
// divorced.  The record's second date is the divorce date of a divorced
// couple.  The classic file writes the second date first in both blocks,
// under "1 MARR " and "1 DIV Y".  The default form writes the event's own
// date first, the one a reader keeps: in a MARR block the marriage date
// and then the second date, in a DIV block the divorce date and then the
// marriage date, under "1 DIV" without the "Y", which tells the import
// that order (StoreDivorce).
static void WriteMarriageEvent(int32_t rec) {
    EventRecord ev;
    if (!ReadEvent(rec, ev) || ev.Kind != KindMarriage) return;
    const MarriageEvent& m = ev.Marriage;
    bool divorce = m.Divorced != 0;
    bool marriageFirst = !Export.Classic && !divorce;
    int32_t first = marriageFirst ? Get32(m.MarriageDate) : Get32(m.SecondDate);
    int32_t second = marriageFirst ? Get32(m.SecondDate) : Get32(m.MarriageDate);
    if (!LoadEventDetails(first, second, GetText(m.State, 2), Get32(m.CountyRef), Get32(m.CityRef),
                          Get32(m.NoteRef)))
        return;
    if (divorce) GedcomWrite(Export.Classic ? "1 DIV Y" : "1 DIV");
    else GedcomWrite("1 MARR ");
    WriteEventDetails(2);
}

// Every marriage record of A with partner B, in the order of Marry.IXN.
static void WriteMarriageEvents(const std::string& a, const std::string& b) {
    IndexWalk w;
    bool ok = WalkFrom(w, DataIndexes[IndexMarry], a);
    while (ok && StartsWith(w.Key, a)) {
        if (KeyPart(w.Key, 8) == b) WriteMarriageEvent(w.Ref);
        ok = WalkNext(w);
    }
}

static void AddFamilyKey(const std::string& key, int32_t family) {
    std::string k = key;
    AddKey(Export.FamilyIndex, family, k);
}

// Creates the next family for the couple A B and writes its FAM lines up
// to the marriage events; returns its number.
static int32_t WriteFamilyRecord(const std::string& a, const std::string& b, int32_t firstChild) {
    int32_t f = ++Export.FamilyCount;
    AddFamilyKey(a + b, f);
    if (b != NoPerson) AddFamilyKey(b + a, f);
    int32_t na = KeyNumber(a), nb = KeyNumber(b);
    char ra, rb;
    DecideRoles(na, nb, firstChild, ra, rb);
    GedcomWrite("0 @F" + NumberText(f) + "@ FAM");
    WritePartnerLines(na, nb, ra, rb);
    if (ra != 'Z' && rb != 'Z') WriteMarriageEvents(a, b);
    return f;
}

// A family for the couple unless FamilyIndex has it already; true when a
// family was written.  A couple whose first partner is 0 (an entry of a
// marriage record with one partner missing) is passed over: its key 0 + P
// would read as P's child key in FamilyIndex, giving P a FAMC line to a
// family of its own.  The record's other entry, P + 0, makes the family.
static bool AddCoupleFamily(const std::string& couple) {
    std::string a = KeyPart(couple, 0), b = KeyPart(couple, 4);
    if (a == NoPerson && b != NoPerson) return false;
    std::string key = a + b;
    int32_t f = 0;
    FindKey(Export.FamilyIndex, f, key);
    if (OperationOk) return false;
    WriteFamilyRecord(a, b, 0);
    ShowProgress();
    return true;
}

// ---------------------------------------------------------------------------
// The three passes.

// True when the entry of Person.IXC with the parents A B makes a family:
// of the two entries of a parent pair the one with the lower first number
// (with one parent only there is one entry, with the missing parent
// second).  A sound index holds no entry whose first parent is 0; a
// damaged one that does is passed over, since the couple key 0 + B would
// read as B's child key in FamilyIndex.
static bool TakesParentPair(const std::string& a, const std::string& b) {
    return a != NoPerson && (a < b || b == NoPerson);
}

// Parents of children; the children of a pair follow its first entry
// directly.
static void ParentPass() {
    IndexWalk w;
    bool ok = WalkFirst(w, DataIndexes[IndexParent]);
    while (ok) {
        std::string a = KeyPart(w.Key, 0), b = KeyPart(w.Key, 4);
        if (TakesParentPair(a, b)) {
            std::string couple = a + b;
            int32_t f = WriteFamilyRecord(a, b, w.Ref);
            while (ok && KeyPart(w.Key, 0) + KeyPart(w.Key, 4) == couple) {
                AddFamilyKey(NoPerson + NumberKey(w.Ref), f);
                GedcomWrite("1 CHIL @I" + NumberText(w.Ref) + "@");
                ok = WalkNext(w);
                ShowProgress();
            }
        } else {
            ok = WalkNext(w);
            ShowProgress();
        }
    }
}

// Marriages.  The marriage events of every new family are searched in
// Marry.IXN itself, which moves the index's current position; the walk is
// put back on its own entry afterwards, so every entry is visited once.
static void MarriagePass() {
    IndexWalk w;
    bool ok = WalkFirst(w, DataIndexes[IndexMarry]);
    while (ok) {
        if (AddCoupleFamily(KeyPart(w.Key, 0) + KeyPart(w.Key, 8))) WalkResume(w);
        ok = WalkNext(w);
    }
}

// Spouse links: the entries of kind 4, a person's spouse field.
static void SpousePass() {
    IndexWalk w;
    bool ok = WalkFirst(w, DataIndexes[IndexSpouse]);
    while (ok) {
        if (w.Key.size() >= 5 && w.Key[4] == 4) AddCoupleFamily(KeyPart(w.Key, 0) + NumberKey(w.Ref));
        ok = WalkNext(w);
    }
}

void WriteFamilies() {
    Export.FamilyCount = 0;
    Export.ProgressCount = 1;
    ReportFamiliesProgress(0);
    ParentPass();
    MarriagePass();
    SpousePass();
}

// The FAMC and FAMS lines of one person, each found by a search of
// FamilyIndex.
static void SearchFamilyLinks(int32_t person) {
    std::string own = NumberKey(person);
    std::string childKey = NoPerson + own;
    IndexWalk w;
    std::string key = childKey;
    int32_t f = 0;
    FindKey(Export.FamilyIndex, f, key);
    bool ok = OperationOk;
    w = IndexWalk{&Export.FamilyIndex, std::string(), 0, false, false, false, std::string(), 0};
    ok = WalkAccept(w, ok, key, f);
    while (ok && w.Key == childKey) {
        GedcomWrite("1 FAMC @F" + NumberText(w.Ref) + "@");
        ok = WalkNext(w);
    }
    ok = WalkFrom(w, Export.FamilyIndex, own);
    while (ok && StartsWith(w.Key, own)) {
        GedcomWrite("1 FAMS @F" + NumberText(w.Ref) + "@");
        ok = WalkNext(w);
    }
}

// The individual pass asks for the links of persons in rising order, and
// the keys of rising person numbers rise in FamilyIndex: the child keys
// 0 + P first, then the couple keys P + Q.  Between BeginFamilyLinks and
// EndFamilyLinks the links are read by two cursors that only move forward,
// one through the child keys and one through the couple keys, so that every
// entry is read once instead of two searches for every person.  The index
// has one current position; each cursor keeps its own route through the
// tree and puts it in place for its steps.  A cursor stands on the first
// entry not below the keys asked for so far, where a search for the next
// person's key would land, and the lines of a person end where a walk of
// SearchFamilyLinks would end: at the end of the key or at an entry that
// does not come after the one before it.  The cursors are Export.Links
// (LinkCursor and FamilyLinkWalks, export_internal.h).

static void ResetCursor(LinkCursor& c) {
    c.Started = false;
    c.Valid = false;
    c.Key.clear();
    c.Ref = 0;
    c.Depth = 0;
}

// Takes the index's current position (just searched or stepped) and the
// entry it returned into the cursor.
static void KeepPosition(LinkCursor& c, const std::string& key, int32_t ref) {
    c.Valid = OperationOk;
    c.Key = key;
    c.Ref = ref;
    c.Depth = Export.FamilyIndex.PathDepth;
    for (int i = 0; i < c.Depth; i++) c.Path[i] = Export.FamilyIndex.Path[i];
}

// Puts the cursor on the first entry not below start.
static void StartCursor(LinkCursor& c, const std::string& start) {
    std::string key = start;
    int32_t ref = 0;
    SearchKey(Export.FamilyIndex, ref, key);
    c.Started = true;
    KeepPosition(c, key, ref);
}

static void StepCursor(LinkCursor& c) {
    Export.FamilyIndex.PathDepth = c.Depth;
    for (int i = 0; i < c.Depth; i++) Export.FamilyIndex.Path[i] = c.Path[i];
    int32_t ref = 0;
    NextKey(Export.FamilyIndex, ref, c.Key);
    KeepPosition(c, c.Key, ref);
}

// The lines of the entries whose key is target (whole, or as its start).
static void CursorLinks(LinkCursor& c, const std::string& target, bool whole, const char* tag) {
    if (!c.Started) StartCursor(c, target);
    while (c.Valid && c.Key.compare(target) < 0) StepCursor(c);
    if (!c.Valid || c.Key.compare(0, target.size(), target) != 0 || (whole && c.Key.size() != target.size()))
        return;
    std::string prevKey;
    int32_t prevRef = 0;
    for (bool first = true;; first = false) {
        if (!first && !EntryAfter(c.Key, c.Ref, prevKey, prevRef)) break;
        GedcomWrite(std::string("1 ") + tag + " @F" + NumberText(c.Ref) + "@");
        prevKey = c.Key;
        prevRef = c.Ref;
        StepCursor(c);
        if (!c.Valid || (whole ? c.Key != target : !StartsWith(c.Key, target))) break;
    }
}

void BeginFamilyLinks() {
    Export.Links.Active = true;
    Export.Links.LastPerson = 0;
    ResetCursor(Export.Links.Child);
    ResetCursor(Export.Links.Couple);
}

void EndFamilyLinks() {
    Export.Links.Active = false;
    ResetCursor(Export.Links.Child);
    ResetCursor(Export.Links.Couple);
    ClearKey(Export.FamilyIndex);
}

void WriteFamilyLinks(int32_t person) {
    if (!Export.Links.Active || person <= Export.Links.LastPerson) {
        SearchFamilyLinks(person);
        return;
    }
    Export.Links.LastPerson = person;
    std::string own = NumberKey(person);
    CursorLinks(Export.Links.Child, NoPerson + own, true, "FAMC");
    CursorLinks(Export.Links.Couple, own, false, "FAMS");
}

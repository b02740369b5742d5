// Import.Family records of the import.  The database has no family record: one
// FAM record becomes the parents, spouse and child order of its persons,
// marriage and divorce records in RECORDS.DTA, extra-parents records for
// children that already have parents, and LDS sealings.  The whole FAM
// record is read first; then the records are written and the persons
// linked.
//
// Owns the working state of the FAM record being stored.
#include <cstring>

#include "import/import_internal.h"
#include "text/text.h"

enum { TempleLen = 3 };

static void ClearFamilyWork() {
    for (int i = 0; i < MemberSlots; i++) {
        Import.Family.Members[i] = 0;
        Import.Family.Sealings[i] = Sealing{0, std::string()};
    }
    Import.Family.ChildCount = 0;
    std::memset(&Import.Family.Marriage, 0, sizeof Import.Family.Marriage);
    Import.Family.Marriage.Kind = KindMarriage;
    std::memset(&Import.Family.Divorce, 0, sizeof Import.Family.Divorce);
    Import.Family.Divorce.Kind = KindMarriage;
    Import.Family.Divorce.Marriage.Divorced = 1;
    Import.Family.Married = Import.Family.Divorced = Import.Family.Sealed = false;
}

// ---- reading the record ------------------------------------------------------

// "@VOID@" in place of a member's pointer says there is none.
static bool VoidPointer() { return Import.Line.Pointer == "VOID"; }

static void StoreSpouse(int index) {
    if (!VoidPointer()) Import.Family.Members[index] = PersonForId(Import.Line.Pointer);
    NextGedcomLine();
    while (!RecordEnds(2)) {
        LogRefusedLine();
        NextGedcomLine();
    }
}

// A CHIL line naming no child: its lines have no child to go with.
static void SkipVoidChild() {
    NextGedcomLine();
    while (!RecordEnds(2)) {
        LogRefusedLine();
        NextGedcomLine();
    }
}

static void StoreChild() {
    if (VoidPointer()) {
        SkipVoidChild();
        return;
    }
    if (Import.Family.ChildCount == MaxChildren) {
        // The pointer is taken off the value, so the line is logged as read.
        LogRefusedRawLine();
        NextGedcomLine();
        return;
    }
    int i = ++Import.Family.ChildCount;
    Import.Family.Members[i] = PersonForId(Import.Line.Pointer);
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) return;
        int level = Import.Line.Level;
        int code = Import.Line.TagCode;
        bool underSealing = Import.TagAtLevel[2] == TagSLGC || Import.TagAtLevel[2] == TagSLGP;
        if (level == 2 && (code == TagSLGC || code == TagSLGP)) {
            continue;
        } else if (level == 3 && underSealing && code == TagDATE) {
            Import.Family.Sealings[i].Date = ConvertDate(Import.Line.Value);
        } else if (level == 3 && underSealing && code == TagTEMP) {
            Import.Family.Sealings[i].Temple = Import.Line.Value.substr(0, TempleLen);
        } else {
            LogRefusedLine();
        }
    }
}

// The lines of a marriage or a divorce, the first of them current.  The
// first DATE is the marriage date and the next the second date, except
// when divorceFirst: there, as in a DIV block of this program's default
// form, a second DATE is the marriage date and the one before it the
// second date (the divorce date).  A lone DATE is the marriage date.
static void StoreEventLines(EventRecord& rec, bool divorceFirst) {
    while (Import.Line.Level > 1 && !Import.InputEnded) {
        if (Import.Line.Level == 2) {
            switch (Import.Line.TagCode) {
            case TagDATE: {
                EncodedDate d = ConvertDate(Import.Line.Value);
                if (Get32(rec.Marriage.MarriageDate) == 0) {
                    Set32(rec.Marriage.MarriageDate, d);
                } else if (divorceFirst && d != 0 && Get32(rec.Marriage.SecondDate) == 0) {
                    Set32(rec.Marriage.SecondDate, Get32(rec.Marriage.MarriageDate));
                    Set32(rec.Marriage.MarriageDate, d);
                } else {
                    Set32(rec.Marriage.SecondDate, d);
                }
                break;
            }
            case TagPLAC: {
                PlaceValue place;
                ResolvePlace(place, PlaceNormal);
                std::memcpy(rec.Marriage.State, &place, sizeof place);
                break;
            }
            case TagNOTE:
            case TagSOUR:
                if (Get32(rec.Marriage.NoteRef) == 0)
                    StoreSharedText(Import.Line.Value, SharedNotes, rec.Marriage.NoteRef);
                else
                    LogRefusedLine();
                break;
            default: LogRefusedLine(); break;
            }
        } else {
            LogRefusedLine();
        }
        NextGedcomLine();
    }
}

static void StoreMarriage() {
    if (Import.Family.Married) {
        RefuseAndRead();
        return;
    }
    Import.Family.Married = true;
    NextGedcomLine();
    StoreEventLines(Import.Family.Marriage, false);
}

// "1 DIV Y", as the classic file writes it, gives its dates in the order
// of a marriage; "1 DIV" with nothing after it, as the default form
// writes it, the divorce date first (a reader keeps the first DATE of a
// divorce as its date).
static void StoreDivorce() {
    std::string v = Import.Line.Value;
    Trim(v);
    bool divorceFirst = v.empty();
    if (v == "N") {
        NextGedcomLine();
        return;
    }
    if (Import.Family.Divorced) {
        RefuseAndRead();
        return;
    }
    NextGedcomLine();
    if (Import.Line.Level <= 1 || Import.InputEnded) return;
    int code = Import.Line.TagCode;
    if (Import.Line.Level == 2 && (code == TagDATE || code == TagNOTE || code == TagPLAC || code == TagSOUR)) {
        Import.Family.Divorced = true;
        StoreEventLines(Import.Family.Divorce, divorceFirst);
    } else {
        RefuseAndRead();
    }
}

static void StoreSpouseSealing() {
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) return;
        if (Import.Line.Level == 2 && Import.Line.TagCode == TagDATE) {
            EncodedDate d = ConvertDate(Import.Line.Value);
            Import.Family.Sealings[HusbandIndex].Date = Import.Family.Sealings[WifeIndex].Date = d;
            Import.Family.Sealed = true;
        } else if (Import.Line.Level == 2 && Import.Line.TagCode == TagTEMP) {
            std::string t = Import.Line.Value.substr(0, TempleLen);
            Import.Family.Sealings[HusbandIndex].Temple = Import.Family.Sealings[WifeIndex].Temple = t;
            Import.Family.Sealed = true;
        } else {
            LogRefusedLine();
        }
    }
}

static void ReadFamilyLine() {
    switch (Import.Line.TagCode) {
    case TagHUSB: StoreSpouse(HusbandIndex); break;
    case TagWIFE: StoreSpouse(WifeIndex); break;
    case TagCHIL: StoreChild(); break;
    case TagMARR: StoreMarriage(); break;
    case TagDIV: StoreDivorce(); break;
    case TagSLGS: StoreSpouseSealing(); break;
    case TagCHAN:
    case TagNUMB:
    case TagREFN: SkipWithSubLines(); break;
    default: RefuseAndRead(); break;
    }
}

// ---- writing the family ------------------------------------------------------

static bool HasSealing(int member) {
    return Import.Family.Sealings[member].Date != 0 || !Import.Family.Sealings[member].Temple.empty();
}

// Copies a member's sealing into a slot of the person's LDS record, making
// the record when the person has none.
static void WriteSealing(Le32& ordinanceRef, int member, int slot) {
    EventRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.Kind = KindOrdinances;
    RecordNumber n = Get32(ordinanceRef);
    if (n != 0 && IsValidRecord(n, DataFiles[FileRecords]))
        ReadRecord(DataFiles[FileRecords], n, &rec);
    else
        n = 0;
    OrdinanceEntry& e = rec.Ordinances.Entry[slot - 1];
    Set32(e.OrdinanceDate, Import.Family.Sealings[member].Date);
    SetText(e.TempleCode, TempleLen, Import.Family.Sealings[member].Temple);
    if (n == 0) {
        AddDataRecord(FileRecords, n, &rec);
        Set32(ordinanceRef, n);
    } else {
        WriteRecord(DataFiles[FileRecords], n, &rec);
    }
}

static void WriteMarriages() {
    if (!Import.Family.Married && !Import.Family.Divorced) return;
    if (Import.Family.Members[HusbandIndex] == 0) Import.Family.Members[HusbandIndex] = NewBlankPerson();
    if (Import.Family.Members[WifeIndex] == 0) Import.Family.Members[WifeIndex] = NewBlankPerson();
    RecordNumber n = 0;
    if (Import.Family.Married) {
        Set32(Import.Family.Marriage.Marriage.Person1Ref, Import.Family.Members[HusbandIndex]);
        Set32(Import.Family.Marriage.Marriage.Person2Ref, Import.Family.Members[WifeIndex]);
        AddDataRecord(FileRecords, n, &Import.Family.Marriage);
    }
    if (Import.Family.Divorced) {
        Set32(Import.Family.Divorce.Marriage.Person1Ref, Import.Family.Members[HusbandIndex]);
        Set32(Import.Family.Divorce.Marriage.Person2Ref, Import.Family.Members[WifeIndex]);
        AddDataRecord(FileRecords, n, &Import.Family.Divorce);
    }
}

static void LinkChild(int i) {
    RecordNumber child = Import.Family.Members[i];
    PersonRecord rec;
    ReadRecord(DataFiles[FilePersons], child, &rec);
    if (Get32(rec.FatherRef) == 0 && Get32(rec.MotherRef) == 0) {
        Set32(rec.FatherRef, Import.Family.Members[HusbandIndex]);
        Set32(rec.MotherRef, Import.Family.Members[WifeIndex]);
        rec.SexAndGroup = (uint8_t)((rec.SexAndGroup & 3) | (i << 2));
        if (HasSealing(i)) WriteSealing(rec.OrdinanceRef, i, 1);
        WriteRecord(DataFiles[FilePersons], child, &rec);
        return;
    }
    EventRecord link;
    std::memset(&link, 0, sizeof link);
    link.Kind = KindParentLink;
    Set32(link.ParentLink.Parent1Ref, Import.Family.Members[HusbandIndex]);
    Set32(link.ParentLink.Parent2Ref, Import.Family.Members[WifeIndex]);
    Set32(link.ParentLink.ChildRef, child);
    link.ParentLink.LinkChildOrder = (uint8_t)i;
    RecordNumber n = 0;
    AddDataRecord(FileRecords, n, &link);
}

static void LinkChildren() {
    if (Import.Family.ChildCount > 1 && Import.Family.Members[HusbandIndex] == 0 && Import.Family.Members[WifeIndex] == 0)
        Import.Family.Members[HusbandIndex] = NewBlankPerson();
    for (int i = 1; i <= Import.Family.ChildCount; i++) LinkChild(i);
}

static void LinkSpouse(int member, int other) {
    RecordNumber n = Import.Family.Members[member];
    if (n == 0) return;
    PersonRecord rec;
    ReadRecord(DataFiles[FilePersons], n, &rec);
    if (Import.Family.Sealed && HasSealing(member)) WriteSealing(rec.OrdinanceRef, member, 4);
    if (Get32(rec.SpouseRef) == 0) Set32(rec.SpouseRef, Import.Family.Members[other]);
    WriteRecord(DataFiles[FilePersons], n, &rec);
}

void StoreFamily() {
    Import.Counts.Families++;
    ReportProgress();
    ClearFamilyWork();
    NextGedcomLine();
    while (!RecordEnds(1)) {
        if (Import.Line.Level >= 2)
            RefuseAndRead();
        else
            ReadFamilyLine();
    }
    WriteMarriages();
    LinkChildren();
    LinkSpouse(HusbandIndex, WifeIndex);
    LinkSpouse(WifeIndex, HusbandIndex);
}

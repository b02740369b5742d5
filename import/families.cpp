// Family records of the import.  The database has no family record: one
// FAM record becomes the parents, spouse and child order of its persons,
// marriage and divorce records in RECORDS.DTA, extra-parents records for
// children that already have parents, and LDS sealings.  The whole FAM
// record is read first; then the records are written and the persons
// linked.
//
// Owns the working state of the FAM record being stored.
#include <cstring>

#include "console/console.h"
#include "import/import_internal.h"
#include "text/text.h"

// Index 0 of the member arrays stays unused, so a child's index is also its place in the family.
// The limit of 63 comes from LinkChild, which keeps that number in the upper six bits of a byte:
// 63 shifted left by two is 252, the highest that fits.
enum { MaxChildren = 63, HusbandIndex = 64, WifeIndex = 65, MemberSlots = 66, TempleLen = 3 };

// Date 0 together with an empty Temple means no sealing, which is what HasSealing tests.
struct Sealing {
    EncodedDate Date;
    std::string Temple;
};

struct FamilyWork {
    RecordNumber Members[MemberSlots];   // 1..63 children, 64 husband, 65 wife
    Sealing Sealings[MemberSlots];
    int ChildCount;
    EventRecord Marriage;
    EventRecord Divorce;
    bool Married, Divorced, Sealed;
};

// Holds one family at a time and is reused for the next, so StoreFamily must clear it before
// reading any line. Otherwise members or events of the previous family would be linked again.
static FamilyWork Family;

// The sealings contain strings and are reset by assignment; a memset over them would damage the
// string objects. The plain event records can be zeroed that way.
static void ClearFamilyWork() {
    for (int i = 0; i < MemberSlots; i++) {
        Family.Members[i] = 0;
        Family.Sealings[i] = Sealing{0, std::string()};
    }
    Family.ChildCount = 0;
    std::memset(&Family.Marriage, 0, sizeof Family.Marriage);
    Family.Marriage.Kind = KindMarriage;
    std::memset(&Family.Divorce, 0, sizeof Family.Divorce);
    // A divorce is stored as a marriage record too, told apart by its Divorced mark.
    Family.Divorce.Kind = KindMarriage;
    Family.Divorce.Marriage.Divorced = 1;
    Family.Married = Family.Divorced = Family.Sealed = false;
}

// ---- reading the record ------------------------------------------------------

// "@VOID@" in place of a member's pointer says there is none.
static bool VoidPointer() { return GedcomLine.Pointer == "VOID"; }

// A void pointer leaves the slot as it is, and a second HUSB or WIFE with a real pointer replaces
// the first. Sub-lines are logged, and the line after them is current on return.
static void StoreSpouse(int index) {
    if (!VoidPointer()) Family.Members[index] = PersonForId(GedcomLine.Pointer);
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
    // A 64th child is dropped here. Its sub-lines stay unread and reach StoreFamily, which refuses
    // lines of level 2 or deeper.
    if (Family.ChildCount == MaxChildren) {
        // The pointer is taken off the value, so the line is logged as read.
        LogRefusedRawLine();
        NextGedcomLine();
        return;
    }
    // Counting starts at 1, and void or refused children take no number, so the stored order has
    // no gaps. With CHIL lines A, VOID, B, child B gets number 2.
    int i = ++Family.ChildCount;
    Family.Members[i] = PersonForId(GedcomLine.Pointer);
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) return;
        int level = GedcomLine.Level;
        int code = GedcomLine.TagCode;
        bool underSealing = TagAtLevel[2] == TagSLGC || TagAtLevel[2] == TagSLGP;
        // The sealing line itself carries nothing to store; its date and temple follow at level 3
        // and are recognised through TagAtLevel[2].
        if (level == 2 && (code == TagSLGC || code == TagSLGP)) {
            continue;
        } else if (level == 3 && underSealing && code == TagDATE) {
            Family.Sealings[i].Date = ConvertDate(GedcomLine.Value);
        } else if (level == 3 && underSealing && code == TagTEMP) {
            Family.Sealings[i].Temple = GedcomLine.Value.substr(0, TempleLen);
        } else {
            LogRefusedLine();
        }
    }
}

// The lines of a marriage or a divorce, the first of them current.
static void StoreEventLines(EventRecord& rec) {
    while (GedcomLine.Level > 1 && !InputEnded) {
        if (GedcomLine.Level == 2) {
            switch (GedcomLine.TagCode) {
            case TagDATE: {
                EncodedDate d = ConvertDate(GedcomLine.Value);
                // The first date that is not 0 takes the main field, and later ones overwrite the
                // second. Of three readable dates the first and the third remain.
                if (Get32(rec.Marriage.MarriageDate) == 0)
                    Set32(rec.Marriage.MarriageDate, d);
                else
                    Set32(rec.Marriage.SecondDate, d);
                break;
            }
            case TagPLAC: {
                PlaceValue place;
                ResolvePlace(place, PlaceNormal);
                // The copy begins at State and is as long as a PlaceValue, so the place fields of
                // the record must keep that layout.
                std::memcpy(rec.Marriage.State, &place, sizeof place);
                break;
            }
            case TagNOTE:
            case TagSOUR:
                if (Get32(rec.Marriage.NoteRef) == 0)
                    StoreSharedText(GedcomLine.Value, SharedNotes, rec.Marriage.NoteRef);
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
    if (Family.Married) {
        RefuseAndRead();
        return;
    }
    // Set before the sub-lines are read, so a MARR with nothing under it still produces a marriage
    // record.
    Family.Married = true;
    NextGedcomLine();
    StoreEventLines(Family.Marriage);
}

static void StoreDivorce() {
    std::string v = GedcomLine.Value;
    Trim(v);
    // DIV with the value N states that there was no divorce. Sub-lines it may have are left to
    // StoreFamily, which refuses them.
    if (v == "N") {
        NextGedcomLine();
        return;
    }
    if (Family.Divorced) {
        RefuseAndRead();
        return;
    }
    NextGedcomLine();
    if (GedcomLine.Level <= 1 || InputEnded) return;
    int code = GedcomLine.TagCode;
    // A divorce counts once its first sub-line is one of these four. A bare DIV returns above and
    // makes no record, and another first line is refused without setting Divorced, so a later DIV
    // can still be taken.
    if (GedcomLine.Level == 2 && (code == TagDATE || code == TagNOTE || code == TagPLAC || code == TagSOUR)) {
        Family.Divorced = true;
        StoreEventLines(Family.Divorce);
    } else {
        RefuseAndRead();
    }
}

static void StoreSpouseSealing() {
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) return;
        if (GedcomLine.Level == 2 && GedcomLine.TagCode == TagDATE) {
            EncodedDate d = ConvertDate(GedcomLine.Value);
            // The sealing belongs to both spouses, so it is kept under each index and LinkSpouse
            // can later write it to each person separately.
            Family.Sealings[HusbandIndex].Date = Family.Sealings[WifeIndex].Date = d;
            Family.Sealed = true;
        } else if (GedcomLine.Level == 2 && GedcomLine.TagCode == TagTEMP) {
            std::string t = GedcomLine.Value.substr(0, TempleLen);
            Family.Sealings[HusbandIndex].Temple = Family.Sealings[WifeIndex].Temple = t;
            Family.Sealed = true;
        } else {
            LogRefusedLine();
        }
    }
}

// Handlers start on their own level 1 line and leave the next unhandled line current, which the
// loop in StoreFamily depends on to move forward.
static void ReadFamilyLine() {
    switch (GedcomLine.TagCode) {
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
    return Family.Sealings[member].Date != 0 || !Family.Sealings[member].Temple.empty();
}

// Copies a member's sealing into a slot of the person's LDS record, making
// the record when the person has none.
static void WriteSealing(Le32& ordinanceRef, int member, int slot) {
    EventRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.Kind = KindOrdinances;
    // An existing record is read first so that its other slots survive the rewrite. A number that
    // fails the validity check is treated like none, and a new record takes its place.
    RecordNumber n = Get32(ordinanceRef);
    if (n != 0 && IsValidRecord(n, DataFiles[FileRecords]))
        ReadRecord(DataFiles[FileRecords], n, &rec);
    else
        n = 0;
    OrdinanceEntry& e = rec.Ordinances.Entry[slot - 1];
    Set32(e.OrdinanceDate, Family.Sealings[member].Date);
    SetText(e.TempleCode, TempleLen, Family.Sealings[member].Temple);
    if (n == 0) {
        AddDataRecord(FileRecords, n, &rec);
        // This changes the reference in the caller's person record in memory, so the caller has to
        // write that person afterwards or the new record stays unlinked.
        Set32(ordinanceRef, n);
    } else {
        WriteRecord(DataFiles[FileRecords], n, &rec);
    }
}

static void WriteMarriages() {
    if (!Family.Married && !Family.Divorced) return;
    // A marriage record names two persons, so a missing spouse is replaced by a blank one. The
    // number is put back into Members, and children and the other spouse are then linked to the
    // same blank person.
    if (Family.Members[HusbandIndex] == 0) Family.Members[HusbandIndex] = NewBlankPerson();
    if (Family.Members[WifeIndex] == 0) Family.Members[WifeIndex] = NewBlankPerson();
    RecordNumber n = 0;
    if (Family.Married) {
        Set32(Family.Marriage.Marriage.Person1Ref, Family.Members[HusbandIndex]);
        Set32(Family.Marriage.Marriage.Person2Ref, Family.Members[WifeIndex]);
        AddDataRecord(FileRecords, n, &Family.Marriage);
    }
    if (Family.Divorced) {
        Set32(Family.Divorce.Marriage.Person1Ref, Family.Members[HusbandIndex]);
        Set32(Family.Divorce.Marriage.Person2Ref, Family.Members[WifeIndex]);
        AddDataRecord(FileRecords, n, &Family.Divorce);
    }
}

static void LinkChild(int i) {
    RecordNumber child = Family.Members[i];
    PersonRecord rec;
    ReadRecord(DataFiles[FilePersons], child, &rec);
    // One known parent is enough to send the child down the second path, so parents from an
    // earlier family are not overwritten.
    if (Get32(rec.FatherRef) == 0 && Get32(rec.MotherRef) == 0) {
        Set32(rec.FatherRef, Family.Members[HusbandIndex]);
        Set32(rec.MotherRef, Family.Members[WifeIndex]);
        // The two low bits are kept and the child's number goes above them: number 5 with low bits
        // 1 gives 20 + 1 = 21.
        rec.SexAndGroup = (uint8_t)((rec.SexAndGroup & 3) | (i << 2));
        // Must come before the person is written, since it may put a new number into OrdinanceRef.
        if (HasSealing(i)) WriteSealing(rec.OrdinanceRef, i, 1);
        WriteRecord(DataFiles[FilePersons], child, &rec);
        return;
    }
    // The extra parents go into a record of their own that names the child, and the person record
    // is left as it was.
    EventRecord link;
    std::memset(&link, 0, sizeof link);
    link.Kind = KindParentLink;
    Set32(link.ParentLink.Parent1Ref, Family.Members[HusbandIndex]);
    Set32(link.ParentLink.Parent2Ref, Family.Members[WifeIndex]);
    Set32(link.ParentLink.ChildRef, child);
    link.ParentLink.LinkChildOrder = (uint8_t)i;
    RecordNumber n = 0;
    AddDataRecord(FileRecords, n, &link);
}

static void LinkChildren() {
    // Siblings are tied together through a shared parent. With two or more children and no parent,
    // a blank father provides that tie; a single child needs none.
    if (Family.ChildCount > 1 && Family.Members[HusbandIndex] == 0 && Family.Members[WifeIndex] == 0)
        Family.Members[HusbandIndex] = NewBlankPerson();
    for (int i = 1; i <= Family.ChildCount; i++) LinkChild(i);
}

static void LinkSpouse(int member, int other) {
    RecordNumber n = Family.Members[member];
    if (n == 0) return;
    PersonRecord rec;
    ReadRecord(DataFiles[FilePersons], n, &rec);
    // Slot 4 is the one StoreOrdinance uses for SLGS, so both sources of a spouse sealing end up
    // in the same entry.
    if (Family.Sealed && HasSealing(member)) WriteSealing(rec.OrdinanceRef, member, 4);
    // The first spouse linked stays, and later families leave the field alone. If the other member
    // is 0, the field remains 0 and a later family can fill it.
    if (Get32(rec.SpouseRef) == 0) Set32(rec.SpouseRef, Family.Members[other]);
    WriteRecord(DataFiles[FilePersons], n, &rec);
}

void StoreFamily() {
    ImportFamilyCount++;
    ShowCounter(ImportFamilyCount, 43);
    ClearFamilyWork();
    NextGedcomLine();
    while (!RecordEnds(1)) {
        // Lines this deep are left over from a handler that did not take its sub-lines, such as a
        // refused child.
        if (GedcomLine.Level >= 2)
            RefuseAndRead();
        else
            ReadFamilyLine();
    }
    // Marriages come first because they may add blank spouses, and LinkChildren may add a blank
    // father. The spouses are linked last, when both member numbers are final.
    WriteMarriages();
    LinkChildren();
    LinkSpouse(HusbandIndex, WifeIndex);
    LinkSpouse(WifeIndex, HusbandIndex);
}

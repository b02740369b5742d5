// Import.Family records of the import.  The database has no family record: one
// FAM record becomes the parents, spouse and child order of its persons,
// marriage and divorce records in RECORDS.DTA, extra-parents records for
// children that already have parents, and LDS sealings.  The whole FAM
// record is read first; then the records are written and the persons
// linked.
//
// Facts and notes of the family that have no field (an engagement, a
// licence, an event with its type, a note, a marriage that says no more
// than that it took place, a second marriage or divorce) become lines of
// the history of each spouse, naming the other, in file order:
//
//     Engaged to Anne Smith: 1898, Boston
//     Married to John Smith
//     Note on the family with Anne Smith: They lived in Troy
//
// A family with one spouse names nobody ("Engaged: 1898, Boston").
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
    Import.Family.History.clear();
    Import.Family.HistoryBytes = 0;
}

// ---- lines for the spouses' history -------------------------------------------

// What one FAM record keeps for the history; the facts beyond it are
// refused as before, so that a record of any length is read in bounded
// memory.
enum { MaxFamilyHistory = 1 << 20 };

static bool FamilyHistoryFull() { return Import.Family.HistoryBytes >= MaxFamilyHistory; }

static void AddFamilyLine(const std::string& label, const std::string& named, const std::string& rest, bool plain) {
    FamilyLine line;
    line.Label = label;
    line.Named = named;
    line.Rest = rest;
    line.Plain = plain;
    Import.Family.HistoryBytes += label.size() + named.size() + rest.size() + 1;
    Import.Family.History.push_back(std::move(line));
}

// A fact, then the notes under it on lines of their own.
static void AddFamilyFact(const FactText& fact, const char* tag) {
    AddFamilyLine(fact.Label, fact.Label + FactFamilyJoin(tag), fact.Rest, false);
    for (const std::string& note : fact.Notes) {
        std::string v = note;
        Trim(v);
        if (!v.empty()) AddFamilyLine("", "", note, true);
    }
}

// The label alone, or with the value: "Married", "Divorced".
static void AddBareFact(const char* tag, std::string value) {
    Trim(value);
    if (value == "Y") value.clear();
    AddFamilyLine(FactLabel(tag), std::string(FactLabel(tag)) + FactFamilyJoin(tag), value, false);
}

// Family facts that have no field.
static bool IsFamilyFact(const std::string& tag) {
    static const char* const tags[] = {"ANUL", "CENS", "DIVF", "ENGA", "EVEN", "FACT", "MARB",
                                       "MARC", "MARL", "MARS", "NCHI", "RESI"};
    for (const char* t : tags)
        if (tag == t) return true;
    return false;
}

// The current level-1 fact (a family fact, or a marriage or divorce the
// records cannot hold) and its sub-lines.
static void StoreFamilyFact() {
    if (FamilyHistoryFull()) {
        RefuseWithSubLines();
        return;
    }
    std::string tag = Import.Line.Tag;
    FactText fact;
    if (ReadFact(fact, false)) AddFamilyFact(fact, tag.c_str());
}

// A NOTE of the family: its first line follows the label, its further
// lines (CONT, or the lines of the note record it points to) come on
// lines of their own.
static void StoreFamilyNote() {
    if (FamilyHistoryFull()) {
        RefuseWithSubLines();
        return;
    }
    std::vector<std::string> lines;
    size_t bytes = Import.Family.HistoryBytes;
    NoteCursor note;
    if (Import.Line.Pointer.empty()) {
        lines.push_back(Import.Line.Value);
    } else if (OpenNoteRecord(Import.Line.Pointer, note)) {
        std::string line;
        while (bytes < MaxFamilyHistory && NextNoteLine(note, line)) {
            bytes += line.size() + 1;
            lines.push_back(line);
        }
    } else {
        // A pointer to no note record says nothing.
        LogRefusedRawLine();
    }
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) break;
        if (Import.Line.Level == 2 && Import.Line.TagCode == TagCONT && !lines.empty() && bytes < MaxFamilyHistory) {
            bytes += Import.Line.Value.size() + 1;
            lines.push_back(Import.Line.Value);
        } else {
            LogRefusedLine();
        }
    }
    if (lines.empty()) return;
    std::string first = lines[0];
    if (!KeptNoteLine(first)) first.clear();
    AddFamilyLine("Note on the family", "Note on the family with ", first, false);
    for (size_t i = 1; i < lines.size(); i++)
        if (KeptNoteLine(lines[i])) AddFamilyLine("", "", lines[i], true);
}

static std::string FamilyLineText(const FamilyLine& line, const std::string& other) {
    if (line.Plain) return line.Rest;
    return FactLineText(other.empty() ? line.Label : line.Named + other, line.Rest);
}

// A family without spouses has no history to take its lines: those with
// details are logged as not stored, under the record's first line (a bare
// "Married" of nobody says nothing).
static void LogFamilyLines(int32_t firstLine) {
    if (Import.Family.Members[HusbandIndex] != 0 || Import.Family.Members[WifeIndex] != 0) return;
    for (const FamilyLine& line : Import.Family.History)
        if (line.Plain || !line.Rest.empty()) LogNotStored(firstLine, FamilyLineText(line, ""), "FAM");
}

enum { NoteTextLen = 60, PersonHasHistory = 8 };

// The text of a PNOTES.DTA record, empty when there is none.
static std::string NoteFieldText(RecordNumber ref) {
    if (ref <= 0 || ref >= RecordCount(DataFiles[FileNotes]) || !IsValidRecord(ref, DataFiles[FileNotes])) return "";
    PersonNoteRecord rec;
    ReadRecord(DataFiles[FileNotes], ref, &rec);
    return GetText(rec.Text, NoteTextLen);
}

// A spouse that has no history yet gets the note its own INDI record
// would have given for these lines: one short line is the note text when
// the note field is empty, and a note text the field holds already is the
// first line of the history, which the lines then follow.  The export
// writes the note text and the history apart, and their import reads them
// back that way, so the file of the data set reads back as it is.
// Returns false when the lines are still to be written to the history.
static bool TakeIntoNote(RecordNumber n, std::vector<std::string>& lines) {
    if (n <= 0 || n >= RecordCount(DataFiles[FilePersons]) || !IsValidRecord(n, DataFiles[FilePersons])) return false;
    PersonRecord rec;
    ReadRecord(DataFiles[FilePersons], n, &rec);
    if ((Get16(rec.PersonFlags) & PersonHasHistory) != 0) return false;
    RecordNumber note = Get32(rec.NoteRef);
    if (note == 0) {
        std::string text = lines.size() == 1 ? lines[0] : std::string();
        Trim(text);
        if (text.empty() || text.size() > NoteTextLen) return false;
        StoreSharedText(text, SharedNotes, rec.NoteRef);
        WriteRecord(DataFiles[FilePersons], n, &rec);
        return true;
    }
    std::string text = NoteFieldText(note);
    if (text.empty()) return false;
    lines.insert(lines.begin(), text);
    Set32(rec.NoteRef, 0);
    WriteRecord(DataFiles[FilePersons], n, &rec);
    return false;
}

// The family's lines at the end of the history of one spouse.
static void WriteSpouseHistory(int member, int other) {
    RecordNumber n = Import.Family.Members[member];
    if (n == 0 || Import.Family.History.empty()) return;
    RecordNumber m = Import.Family.Members[other];
    std::string name = m != 0 ? ShownPersonName(m) : "";
    std::vector<std::string> lines;
    lines.reserve(Import.Family.History.size() + 1);
    for (const FamilyLine& line : Import.Family.History) lines.push_back(FamilyLineText(line, name));
    if (!TakeIntoNote(n, lines)) AppendHistoryLines(n, lines);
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
// form and in the MARR and DIV blocks of its classic file, a second DATE
// is the marriage date and the one before it the second date (the
// divorce date).  A lone DATE is the marriage date.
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

// True when a marriage record holds no date, place or note.
static bool EventHoldsNothing(const MarriageEvent& m) {
    return Get32(m.MarriageDate) == 0 && Get32(m.SecondDate) == 0 && m.State[0] == 0 && Get32(m.CountyRef) == 0 &&
           Get32(m.CityRef) == 0 && Get32(m.NoteRef) == 0;
}

// A marriage whose record holds nothing says on the history that it took
// place; a second marriage goes there whole.
static void StoreMarriage() {
    if (Import.Family.Married) {
        StoreFamilyFact();
        return;
    }
    Import.Family.Married = true;
    std::string value = Import.Line.Value;
    NextGedcomLine();
    StoreEventLines(Import.Family.Marriage, Import.ClassicFile);
    if (EventHoldsNothing(Import.Family.Marriage.Marriage) && !FamilyHistoryFull()) AddBareFact("MARR", value);
}

// "1 DIV" with nothing after it, as the default form writes it, gives the
// divorce date first (a reader keeps the first DATE of a divorce as its
// date), and so does the classic file, which writes "1 DIV Y" (see
// ReadHeaderRecord); any other file gives its dates in the order of a
// marriage.
static void StoreDivorce() {
    std::string v = Import.Line.Value;
    Trim(v);
    bool divorceFirst = v.empty() || Import.ClassicFile;
    if (v == "N") {
        NextGedcomLine();
        return;
    }
    // A second divorce goes to the history whole.
    if (Import.Family.Divorced) {
        StoreFamilyFact();
        return;
    }
    std::string value = Import.Line.Value;
    NextGedcomLine();
    if (Import.Line.Level <= 1 || Import.InputEnded) {
        // A divorce without details: that it took place.
        if (!FamilyHistoryFull()) AddBareFact("DIV", value);
        return;
    }
    int code = Import.Line.TagCode;
    if (Import.Line.Level == 2 && (code == TagDATE || code == TagNOTE || code == TagPLAC || code == TagSOUR)) {
        Import.Family.Divorced = true;
        StoreEventLines(Import.Family.Divorce, divorceFirst);
    } else if (FamilyHistoryFull()) {
        RefuseAndRead();
    } else {
        // Details the record has no field for first (a TYPE): the block
        // goes to the history.
        FactText fact;
        ReadFactDetails(fact, "DIV", value, false);
        AddFamilyFact(fact, "DIV");
    }
}

// The classic file of this program (and of the program before it) names
// the program in its header's SOUR line and has no GEDC line, which every
// file of the default form has.  Its MARR and DIV blocks write the
// record's second date first and its marriage date after it.
static const char OwnSource[] = "ROD ADUZEZ VORN PLUS";

void ReadHeaderRecord() {
    bool ownSource = false, gedc = false;
    for (;;) {
        NextGedcomLine();
        if (Import.InputEnded || Import.Line.Level == 0) break;
        if (Import.Line.Level != 1) continue;
        std::string v = Import.Line.Value;
        Trim(v);
        if (Import.Line.Tag == "SOUR") ownSource = v == OwnSource;
        if (Import.Line.Tag == "GEDC") gedc = true;
    }
    Import.ClassicFile = ownSource && !gedc;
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
    case TagNOTE: StoreFamilyNote(); break;
    default:
        if (IsFamilyFact(Import.Line.Tag))
            StoreFamilyFact();
        else
            RefuseAndRead();
        break;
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
    int32_t firstLine = Import.LineNumber;
    NextGedcomLine();
    while (!RecordEnds(1)) {
        if (Import.Line.Level >= 2)
            RefuseAndRead();
        else
            ReadFamilyLine();
    }
    // Before a missing partner of a marriage is made blank: such a person
    // has no history of its own.
    // The questions' scratch run writes no history.
    if (!Import.QuestionsOnly) {
        WriteSpouseHistory(HusbandIndex, WifeIndex);
        WriteSpouseHistory(WifeIndex, HusbandIndex);
    }
    LogFamilyLines(firstLine);
    WriteMarriages();
    LinkChildren();
    LinkSpouse(HusbandIndex, WifeIndex);
    LinkSpouse(WifeIndex, HusbandIndex);
}

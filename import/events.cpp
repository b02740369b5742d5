// Events of an individual: birth, death and residence go into the person
// record; christening, immigration and probate into event records of
// RECORDS.DTA; a burial into a burial record and a cemetery record of
// DEATHS.DTA; LDS ordinances into the person's LDS record.  Also the date
// conversion of the import, which stores a date it cannot read as text.
#include <cstddef>
#include <cstring>

#include "import/import_internal.h"
#include "text/text.h"

// LivingQualifier goes into the low three bits of a calendar date, which StoreBirthDeath clears
// first, so its value has to stay below 8.
enum { MaxDateText = 23, StoneNameLen = 35, TempleLen = 3, BurialTextLen = 60, LivingQualifier = 4 };
enum { TextDateFlag = 0x40000000 };

EncodedDate ConvertDate(std::string& text) {
    Trim(text);
    if (text.empty()) return 0;
    if (text.size() > MaxDateText) {
        LogRefusedLine();
        return 0;
    }
    EncodedDate v = 0;
    if (ParseGedcomDate(text, v)) return v;
    EventRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.Kind = KindDateText;
    SetText(rec.DateText.DateText, MaxDateText, text);
    RecordNumber n = 0;
    AddDataRecord(FileRecords, n, &rec);
    if (text != "LIVING") {
        Import.Counts.TextDates++;
        WriteLogLine("----- Date on Line #" + std::to_string(Import.LineNumber) + " (" + Import.Line.Raw +
                     ") stored as text.");
    }
    return TextDateRef(n);
}

// Values from TextDateFlag upward are references to text records. Changing their low bits would
// make them point to a different record, so this test has to come before any bit work on a date.
static bool IsCalendarDate(EncodedDate d) { return d != 0 && d < TextDateFlag; }

// ---- birth, death, residence -------------------------------------------------

// The residence the death block holds, as its history line: written when
// a later fact takes the block's place, so that the earlier residence is
// not lost.
static void KeepReplacedResidence() {
    if (Import.Person.Residence.empty()) return;
    WriteHistoryLine(Import.Person.Residence);
    Import.Person.Residence.clear();
}

void StoreBirthDeath(int block, bool residence) {
    Le32& date = block == BirthBlock ? Import.Person.Buffer.BirthDate : Import.Person.Buffer.DeathDate;
    // The state, county and city of a block lie together: 11 bytes.
    size_t placeOffset = block == BirthBlock ? offsetof(PersonRecord, BirthState) : offsetof(PersonRecord, DeathState);
    uint8_t* placeBytes = reinterpret_cast<uint8_t*>(&Import.Person.Buffer) + placeOffset;
    PlaceValue held;
    std::memcpy(&held, placeBytes, sizeof held);
    bool filled = Get32(date) != 0 || !PlaceIsEmpty(held);
    // A residence says the person was alive then: it never overwrites the
    // death a DEAT of the same record gave (a later residence of the same
    // record does take the place of an earlier one).  Nothing overwrites
    // the death block an earlier record of the person filled, and a second
    // birth or death never overwrites the first.  Each such fact is a
    // history line.
    if (Import.Person.DeathBlockKept && block == DeathBlock) {
        StoreFactLine();
        return;
    }
    if (filled && block == BirthBlock) {
        StoreFactLine();
        return;
    }
    std::string tag = Import.Line.Tag, value = Import.Line.Value;
    int citations = Import.Notes.CitationCount;
    int base = block == BirthBlock ? 0 : 2;
    bool dated = false;
    EncodedDate ownDate = 0;
    bool placed = false;
    std::string dateText, placeText;   // as written, for the residence's history line
    FactAddress address;
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) break;
        if (TakeAddressLine(address)) continue;
        int code = Import.Line.TagCode;
        if (Import.Line.Level == 2) {
            if (code == TagDATE) {
                if (!dated) {
                    if (block == DeathBlock) KeepReplacedResidence();
                    dateText = Import.Line.Value;
                    ownDate = ConvertDate(Import.Line.Value);
                    Set32(date, ownDate);
                    dated = true;
                }
            } else if (code == TagPLAC) {
                if (block == DeathBlock) KeepReplacedResidence();
                placeText = Import.Line.Value;
                PlaceValue place;
                ResolvePlace(place, PlaceNormal);
                std::memcpy(placeBytes, &place, sizeof place);
                placed = !PlaceIsEmpty(place);
            } else if (code == TagNOTE || code == TagSOUR) {
                AddCitation(base + 2);
            } else {
                StoreFactSubLine(tag.c_str());
            }
        } else if (Import.Line.Level == 3 && code == TagSOUR) {
            if (Import.TagAtLevel[2] == TagDATE)
                AddCitation(base + 2);
            else if (Import.TagAtLevel[2] == TagPLAC)
                AddCitation(base + 3);
            else
                AddCitation(8);
        } else {
            LogRefusedLine();
        }
    }
    EndAddress(address);
    if (block == DeathBlock && !residence && (ownDate != 0 || placed)) Import.Person.DeathBlockKept = true;
    NoteFactValue(tag, value, ownDate != 0 || placed || Import.Notes.CitationCount != citations);
    if (!residence) return;
    if (ownDate != 0 || placed) {
        Trim(dateText);
        Trim(placeText);
        std::string details = dateText;
        if (!details.empty() && !placeText.empty()) details += ", ";
        details += placeText;
        Import.Person.Residence = FactLineText(FactLabel("RESI"), details);
    }
    // The living qualifier goes only onto a calendar date the residence
    // gave itself; a residence with a place and no date of its own is
    // "LIVING" when the block has no date yet.
    if (IsCalendarDate(ownDate)) {
        Set32(date, (ownDate & ~7) | LivingQualifier);
    } else if (ownDate == 0 && Get32(date) == 0) {
        PlaceValue place;
        std::memcpy(&place, placeBytes, sizeof place);
        if (!PlaceIsEmpty(place)) {
            std::string living = "LIVING";
            Set32(date, ConvertDate(living));
        }
    }
}

// ---- christening, immigration, probate ---------------------------------------

// Where the fields of one kind of event record lie.
struct EventLayout {
    uint8_t Kind;
    Le32 PersonRecord::*PersonField;
    size_t PlaceOffset, NoteOffset, DateOffset, SecondDateOffset;  // 0: none
};

static const EventLayout ChristeningLayout = {
    KindChristening, &PersonRecord::ChristeningRef, 9, 20, 24, 0};
static const EventLayout ImmigrationLayout = {
    KindImmigration, &PersonRecord::ImmigrationRef, 17, 28, 32, 0};
// Probate is the one layout here with a second date; its two dates lie at 9 and 13, ahead of the
// place at 18.
static const EventLayout ProbateLayout = {KindProbate, &PersonRecord::ProbateRef, 18, 29, 9, 13};

// The reference points into rec itself, so writing through it changes the record, and it must not
// be used after rec is gone.
static Le32& FieldAt(EventRecord& rec, size_t offset) {
    return *reinterpret_cast<Le32*>(reinterpret_cast<uint8_t*>(&rec) + offset);
}

static void StoreEvent(const EventLayout& layout) {
    Le32& personField = Import.Person.Buffer.*layout.PersonField;
    if (Get32(personField) != 0) {
        StoreFactLine();
        return;
    }
    std::string tag = Import.Line.Tag, value = Import.Line.Value;
    EventRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.Kind = layout.Kind;
    Set32(rec.Christening.PersonRef, Import.Person.Number);
    if (layout.Kind == KindProbate) rec.Probate.ImportMark = 1;
    Le32& date = FieldAt(rec, layout.DateOffset);
    Le32& note = FieldAt(rec, layout.NoteOffset);
    uint8_t* placeBytes = reinterpret_cast<uint8_t*>(&rec) + layout.PlaceOffset;
    while (NextDetailLine()) {
        switch (Import.Line.TagCode) {
        case TagDATE:
            if (Get32(date) == 0) {
                Set32(date, ConvertDate(Import.Line.Value));
            } else if (layout.SecondDateOffset != 0 && Get32(FieldAt(rec, layout.SecondDateOffset)) == 0) {
                Set32(FieldAt(rec, layout.SecondDateOffset), ConvertDate(Import.Line.Value));
            } else {
                LogRefusedLine();
            }
            break;
        case TagPLAC: {
            PlaceValue place;
            ResolvePlace(place, PlaceNormal);
            std::memcpy(placeBytes, &place, sizeof place);
            break;
        }
        case TagNOTE:
        case TagSOUR: StoreSharedText(Import.Line.Value, SharedNotes, note); break;
        default: StoreFactSubLine(tag.c_str()); break;
        }
    }
    PlaceValue place;
    std::memcpy(&place, placeBytes, sizeof place);
    bool dated = Get32(date) != 0 || (layout.SecondDateOffset != 0 && Get32(FieldAt(rec, layout.SecondDateOffset)) != 0);
    bool stored = !PlaceIsEmpty(place) || dated || Get32(note) != 0;
    NoteFactValue(tag, value, stored);
    if (!stored) return;
    RecordNumber n = 0;
    AddDataRecord(FileRecords, n, &rec);
    Set32(personField, n);
}

void StoreChristening() { StoreEvent(ChristeningLayout); }
void StoreImmigration() { StoreEvent(ImmigrationLayout); }
void StoreProbate() { StoreEvent(ProbateLayout); }

// ---- burial ------------------------------------------------------------------

static void StoreStoneText(Le32& field) {
    if (Get32(field) == 0)
        StoreSharedText(Import.Line.Value, SharedNotes, field);
    else
        LogRefusedLine();
}

static void StoreTombstone(DeathRecord& burial) {
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(3)) return;
        if (Import.Line.Level != 3) {
            LogRefusedLine();
            continue;
        }
        switch (Import.Line.TagCode) {
        case TagNAME:
            SetText(burial.Burial.StoneName, StoneNameLen, BuildName(Import.Line.Value, StoneNameLen));
            break;
        case TagBIRT: Set32(burial.Burial.StoneBirthDate, ConvertDate(Import.Line.Value)); break;
        case TagDEAT: Set32(burial.Burial.StoneDeathDate, ConvertDate(Import.Line.Value)); break;
        case TagINSC: StoreStoneText(burial.Burial.InscriptionRef); break;
        case TagNOTE: StoreStoneText(burial.Burial.StoneNoteRef); break;
        default: LogRefusedLine(); break;
        }
    }
}

// ---- the tombstone as an event of its own -------------------------------------
//
// The default form of the export writes the tombstone right after the BURI
// block (WriteTombstoneEvent in export/events.cpp):
//
//     1 EVEN John/Smith/          the name on the stone
//     2 TYPE Tombstone
//     2 DATE FROM 2 JAN 1720 TO 1890   ("FROM b" or "TO d" with one date)
//     2 NOTE Inscription: Rest in peace
//     2 NOTE moss on top
//
// An EVEN line is taken for the tombstone only where it follows a BURI
// block and the line after it is exactly "2 TYPE Tombstone"; any other
// EVEN is refused with its lines as before.

static const char TombstoneType[] = "2 TYPE Tombstone";
static const char InscriptionLabel[] = "Inscription: ";

// The physical line after the current one, which the reader has read
// ahead (to join CONC lines to the current one): true when it is the
// TYPE line of a tombstone.
static bool TombstoneTypeFollows() {
    const PhysicalLine& ahead = Import.Reader.Ahead;
    if (Import.Reader.LinePending || !Import.Reader.HaveAhead || ahead.End) return false;
    std::string text = ahead.Text;
    Trim(text);
    return text == TombstoneType;
}

static bool TombstoneEventFollows() {
    return !Import.InputEnded && Import.Line.Valid && Import.Line.Level == 1 && Import.Line.Tag == "EVEN" &&
           TombstoneTypeFollows();
}

static void StoreStoneDate(Le32& field, std::string text) {
    Set32(field, ConvertDate(text));
}

// "FROM b TO d", "FROM b" or "TO d"; any other value is refused.
static void StoreStoneDates(DeathRecord& burial) {
    std::string v = Import.Line.Value;
    Trim(v);
    if (v.compare(0, 5, "FROM ") == 0) {
        std::string rest = v.substr(5);
        size_t to = rest.find(" TO ");
        StoreStoneDate(burial.Burial.StoneBirthDate, rest.substr(0, to));
        if (to != std::string::npos) StoreStoneDate(burial.Burial.StoneDeathDate, rest.substr(to + 4));
    } else if (v.compare(0, 3, "TO ") == 0) {
        StoreStoneDate(burial.Burial.StoneDeathDate, v.substr(3));
    } else {
        LogRefusedLine();
    }
}

// The EVEN line is current; returns with the first line after its block.
static void StoreTombstoneEvent(DeathRecord& burial) {
    std::string name = Import.Line.Value;
    Trim(name);
    if (!name.empty()) SetText(burial.Burial.StoneName, StoneNameLen, BuildName(name, StoneNameLen));
    NextGedcomLine();   // the TYPE line
    while (NextDetailLine()) {
        const std::string& v = Import.Line.Value;
        if (Import.Line.TagCode == TagDATE) {
            StoreStoneDates(burial);
        } else if (Import.Line.TagCode == TagNOTE && v.compare(0, sizeof InscriptionLabel - 1, InscriptionLabel) == 0 &&
                   Get32(burial.Burial.InscriptionRef) == 0) {
            std::string text = v.substr(sizeof InscriptionLabel - 1);
            StoreSharedText(text, SharedNotes, burial.Burial.InscriptionRef);
        } else if (Import.Line.TagCode == TagNOTE) {
            StoreStoneText(burial.Burial.StoneNoteRef);
        } else {
            LogRefusedLine();
        }
    }
}

// A burial text (DATE or NOTE line): the first non-empty one of its kind is
// kept; another is refused.
static void TakeBurialText(std::string& kept) {
    std::string v = Import.Line.Value;
    Trim(v);
    if (!v.empty()) {
        if (kept.empty())
            kept = v.substr(0, BurialTextLen);
        else
            LogRefusedLine();
    }
    NextGedcomLine();
}

static bool BurialIsEmpty(const DeathRecord& b, RecordNumber cemetery, const std::string& dateText,
                          const std::string& noteText) {
    // StoreBurial presets the stone name to a single zero character, so that value stands for no
    // name here. The two places have to change together.
    std::string stone = GetText(b.Burial.StoneName, StoneNameLen);
    return cemetery == 0 && stone == std::string(1, '\0') && Get32(b.Burial.StoneBirthDate) == 0 &&
           Get32(b.Burial.StoneDeathDate) == 0 && Get32(b.Burial.InscriptionRef) == 0 &&
           Get32(b.Burial.StoneNoteRef) == 0 && dateText.empty() && noteText.empty();
}

void StoreBurial() {
    // The first burial is the person's; a later one is a history line
    // ("Buried: 1900, Oak Hill, Salem").
    if (Import.Line.Level == 1 && Get32(Import.Person.Buffer.BurialRef) != 0) {
        StoreFactLine();
        return;
    }
    DeathRecord burial;
    std::memset(&burial, 0, sizeof burial);
    Set32(burial.ChainLink, ChainBurial);
    SetText(burial.Burial.StoneName, StoneNameLen, std::string(1, '\0'));
    Set32(burial.Burial.BurialPersonRef, Import.Person.Number);
    PlaceValue cemeteryPlace;
    std::memset(&cemeteryPlace, 0, sizeof cemeteryPlace);
    std::string dateText, noteText;

    NextGedcomLine();
    while (!RecordEnds(2)) {
        int code = Import.Line.TagCode;
        if (Import.Line.Level == 2 && code == TagPLAC) {
            ResolvePlace(cemeteryPlace, PlaceCemetery);
            NextGedcomLine();
        } else if (Import.Line.Level == 2 && code == TagTBS) {
            StoreTombstone(burial);
        } else if (Import.Line.Level == 2 && code == TagDATE) {
            TakeBurialText(dateText);
        } else if (Import.Line.Level == 2 && code == TagNOTE) {
            TakeBurialText(noteText);
        } else {
            if (Import.Line.Level == 2)
                StoreFactSubLine("BURI");
            else
                LogRefusedLine();
            NextGedcomLine();
        }
    }
    if (TombstoneEventFollows()) StoreTombstoneEvent(burial);

    Le32 cemeteryRef;
    std::memcpy(&cemeteryRef, &cemeteryPlace, sizeof cemeteryRef);
    RecordNumber cemetery = Get32(cemeteryRef);
    if (BurialIsEmpty(burial, cemetery, dateText, noteText)) return;
    if (cemetery == 0 || !IsValidRecord(cemetery, DataFiles[FileDeaths])) {
        DeathRecord rec;
        std::memset(&rec, 0, sizeof rec);
        Set32(rec.ChainLink, ChainCemetery);
        SetText(rec.Cemetery.CemeteryName, StoneNameLen, "Unknown");
        AddDataRecord(FileDeaths, cemetery, &rec);
    }
    Set32(burial.Burial.CemeteryRef, cemetery);
    if (!dateText.empty() && Get32(burial.Burial.StoneNoteRef) == 0)
        StoreSharedText(dateText, SharedNotes, burial.Burial.StoneNoteRef);
    if (!noteText.empty() && Get32(burial.Burial.StoneNoteRef) == 0)
        StoreSharedText(noteText, SharedNotes, burial.Burial.StoneNoteRef);
    RecordNumber n = 0;
    AddDataRecord(FileDeaths, n, &burial);
    Set32(Import.Person.Buffer.BurialRef, n);
}

// ---- LDS ordinances ----------------------------------------------------------

void StoreOrdinance() {
    int slot;
    switch (Import.Line.TagCode) {
    case TagBAPL: slot = 2; break;
    case TagENDL: slot = 3; break;
    case TagSLGS: slot = 4; break;
    default: slot = 1; break;
    }
    OrdinanceEntry& e = Import.Person.Lds.Ordinances.Entry[slot - 1];
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) return;
        if (Import.Line.Level == 2 && Import.Line.TagCode == TagDATE) {
            // An empty DATE gives no date: it neither clears the slot nor
            // makes an LDS record.
            EncodedDate d = ConvertDate(Import.Line.Value);
            if (d == 0) continue;
            Import.Person.LdsTouched = true;
            Set32(e.OrdinanceDate, d);
        } else if (Import.Line.Level == 2 && Import.Line.TagCode == TagTEMP) {
            Import.Person.LdsTouched = true;
            std::string t = Import.Line.Value;
            Trim(t);
            SetText(e.TempleCode, TempleLen, t.substr(0, TempleLen));
        } else {
            LogRefusedLine();
        }
    }
}

// Record layouts of the five data files, byte for byte.
//
// Integers are little-endian on disk and kept so in memory: a field of type
// Le32 or Le16 (engine/byteorder.h) is read with Get32/Get16 and written
// with Set32/Set16, so the structs are the records exactly as stored and
// are read and written whole.
// A text field of N characters is a length byte and N character bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/byteorder.h"

// Length-prefixed text field of at most maxLen characters (a length byte
// above maxLen is read as maxLen).
std::string GetText(const uint8_t* field, int maxLen);
// Pass the array size less one as maxLen, because byte 0 holds the length: 60 for Name[61], 2 for
// BirthState[3]. The full array size would admit a text that reaches one byte into the next field.
void SetText(uint8_t* field, int maxLen, const std::string& text);

// A person mixes entered data with values derived from other files. The repair recomputes
// ChristeningRef, ImmigrationRef, ProbateRef, BurialRef and part of PersonFlags from the live
// event and death records, so a change made only here is lost at the next repair. It compares the
// whole struct with memcmp before writing, which works because the layout has no padding bytes.
struct PersonRecord {
    // Zero marks a live record. In a free one this is the number of the next free record, with -1
    // ending the chain, so a link is never 0. The repair reads it as the first four bytes of any
    // data file's record, so Status must stay first in each record struct.
    Le32 Status;
    uint8_t SexAndGroup;
    uint8_t Name[61];
    Le32 BirthDate;
    uint8_t BirthState[3];
    Le32 BirthCountyRef;
    Le32 BirthCityRef;
    // Derived: 0 when no live christening names this person. If records 12 and 40 both do, the
    // repair keeps 40, since it lays the links in record order and the later replaces the earlier.
    Le32 ChristeningRef;
    Le32 DeathDate;
    uint8_t DeathState[3];
    Le32 DeathCountyRef;
    Le32 DeathCityRef;
    Le32 ProbateRef;
    Le32 BurialRef;
    Le32 OccupationRef;
    Le32 FatherRef;
    Le32 MotherRef;
    Le32 SpouseRef;
    Le32 NoteRef;
    Le32 ImmigrationRef;
    Le32 OrdinanceRef;
    Le32 FirstSourceRef;
    // Bit 0x10 is the parent-link bit and bits 8 to 11 hold the marriage count, so a linked person
    // with three marriages has 0x0310 set. The repair stops counting at 15, the most four bits can
    // hold, and leaves the other bits as they were.
    Le16 PersonFlags;
    Le32 Reserved;
};

// PNOTES.DTA
struct PersonNoteRecord {
    Le32 Status;
    // A value other than 0 or 1 makes the rebuild delete the record.
    uint8_t UseState;
    uint8_t Text[61];
};

// COUNTY.DTA
struct CountyRecord {
    Le32 Status;
    uint8_t UseState;
    uint8_t CountyName[21];
};

// RECORDS.DTA: kinds of EventRecord.
enum {
    // These numbers are stored in the Kind byte of existing files, so a value must not be changed
    // or reused.
    KindParentLink = 1, KindChristening = 2, KindDateText = 3,
    KindOrdinances = 4, KindMarriage = 5, KindImmigration = 6, KindProbate = 7
};

// Like each variant of EventRecord, this fills exactly 32 bytes: three references, one order byte
// and 19 unused. A field added here has to be taken out of Unused.
struct ParentLinkEvent {
    Le32 Parent1Ref;
    Le32 Parent2Ref;
    Le32 ChildRef;
    uint8_t LinkChildOrder;
    uint8_t Unused[19];
};

struct ChristeningEvent {
    Le32 PersonRef;
    uint8_t State[3];
    Le32 CountyRef;
    Le32 CityRef;
    Le32 NoteRef;
    Le32 Date;
    uint8_t Unused[9];
};

struct DateTextEvent {
    uint8_t DateText[24];
    uint8_t Unused[8];
};

struct OrdinanceEntry {
    Le32 OrdinanceDate;
    uint8_t TempleCode[4];
};

struct OrdinancesEvent {
    OrdinanceEntry Entry[4];
};

// The one variant with no spare bytes: 4+4+1+4+4+3+4+4+4 is already 32, so a new field would
// lengthen the record. Each marriage counted for a person adds one to the count in PersonFlags.
struct MarriageEvent {
    Le32 Person1Ref;
    Le32 Person2Ref;
    uint8_t Divorced;
    Le32 MarriageDate;
    Le32 SecondDate;
    uint8_t State[3];
    Le32 CountyRef;
    Le32 CityRef;
    Le32 NoteRef;
};

struct ImmigrationEvent {
    Le32 PersonRef;
    Le32 FromCountyRef;
    Le32 FromTextRef;
    uint8_t State[3];
    Le32 CountyRef;
    Le32 CityRef;
    Le32 NoteRef;
    Le32 Date;
    uint8_t Unused[1];
};

struct ProbateEvent {
    Le32 PersonRef;
    Le32 Date1;
    Le32 Date2;
    uint8_t ImportMark;
    uint8_t State[3];
    Le32 CountyRef;
    Le32 CityRef;
    Le32 NoteRef;
    uint8_t Unused[4];
};

struct EventRecord {
    Le32 Status;
    // Selects the union member to read. The variants place their fields differently: the date is
    // at offset 24 in a christening but at 32 in an immigration, so check Kind before using one.
    uint8_t Kind;
    union {
        ParentLinkEvent ParentLink;
        ChristeningEvent Christening;
        DateTextEvent DateText;
        OrdinancesEvent Ordinances;
        MarriageEvent Marriage;
        ImmigrationEvent Immigration;
        ProbateEvent Probate;
        // Keeps the union at 32 bytes even if a variant were made shorter, and gives access to the
        // body whatever the kind.
        uint8_t Raw[32];
    };
};

// DEATHS.DTA: ChainLink selects the variant.
enum { ChainBurial = -1, ChainCemetery = -2 };

struct SourceCitation {
    uint8_t SourceText[61];
    uint8_t SourceTopic;
};

struct BurialEntry {
    Le32 CemeteryRef;
    uint8_t StoneName[36];
    // The person whose BurialRef is derived from this record; the repair ignores a number that is
    // not above 0 and below the person file's RecordCount.
    Le32 BurialPersonRef;
    Le32 StoneBirthDate;
    Le32 StoneDeathDate;
    Le32 InscriptionRef;
    Le32 StoneNoteRef;
    uint8_t Unused[2];
};

struct CemeteryEntry {
    uint8_t CemeteryName[36];
    uint8_t State[3];
    Le32 CountyRef;
    Le32 CityRef;
    Le32 NoteRef;
    uint8_t Unused[11];
};

struct DeathRecord {
    Le32 Status;
    // ChainBurial and ChainCemetery are negative, so they cannot be mistaken for a record number.
    // Check this before reading the union, as the three variants share the same 62 bytes.
    Le32 ChainLink;
    union {
        SourceCitation Source;
        BurialEntry Burial;
        CemeteryEntry Cemetery;
        uint8_t Raw[62];
    };
};

// Records are read and written whole, so a changed size would shift every record after the first.
// These sums hold only while Le32 and Le16 need no alignment: PersonRecord has a four-byte field
// at offset 73.
static_assert(sizeof(PersonRecord) == 146, "PersonRecord is 146 bytes");
static_assert(sizeof(PersonNoteRecord) == 66, "PersonNoteRecord is 66 bytes");
static_assert(sizeof(CountyRecord) == 26, "CountyRecord is 26 bytes");
static_assert(sizeof(EventRecord) == 37, "EventRecord is 37 bytes");
static_assert(sizeof(DeathRecord) == 70, "DeathRecord is 70 bytes");
// The size checks alone would miss two fields of equal length being swapped; the offset checks
// catch that.
static_assert(offsetof(PersonRecord, Name) == 5);
static_assert(offsetof(PersonRecord, BirthDate) == 66);
static_assert(offsetof(PersonRecord, BirthState) == 70);
static_assert(offsetof(PersonRecord, BirthCountyRef) == 73);
static_assert(offsetof(PersonRecord, ChristeningRef) == 81);
static_assert(offsetof(PersonRecord, DeathDate) == 85);
static_assert(offsetof(PersonRecord, DeathState) == 89);
static_assert(offsetof(PersonRecord, DeathCountyRef) == 92);
static_assert(offsetof(PersonRecord, ProbateRef) == 100);
static_assert(offsetof(PersonRecord, FatherRef) == 112);
static_assert(offsetof(PersonRecord, FirstSourceRef) == 136);
static_assert(offsetof(PersonRecord, PersonFlags) == 140);
static_assert(offsetof(PersonRecord, Reserved) == 142);
// The body follows Status (4 bytes) and Kind (1 byte), so each variant's own offsets are shifted
// by 5.
static_assert(offsetof(EventRecord, Raw) == 5);
static_assert(offsetof(EventRecord, Christening.Date) == 24);
// 5 for the header plus three entries of 8 bytes gives 29.
static_assert(offsetof(EventRecord, Ordinances.Entry[3]) == 29);
static_assert(offsetof(EventRecord, Marriage.MarriageDate) == 14);
static_assert(offsetof(EventRecord, Marriage.State) == 22);
static_assert(offsetof(EventRecord, Marriage.NoteRef) == 33);
static_assert(offsetof(EventRecord, Immigration.State) == 17);
static_assert(offsetof(EventRecord, Immigration.Date) == 32);
static_assert(offsetof(EventRecord, Probate.State) == 18);
static_assert(offsetof(EventRecord, Probate.NoteRef) == 29);
// In a death record the body starts at 8, after Status and ChainLink; the 61 bytes of SourceText
// then put the topic at 69.
static_assert(offsetof(DeathRecord, Source.SourceTopic) == 69);
static_assert(offsetof(DeathRecord, Burial.StoneName) == 12);
static_assert(offsetof(DeathRecord, Burial.BurialPersonRef) == 48);
static_assert(offsetof(DeathRecord, Burial.StoneNoteRef) == 64);
static_assert(offsetof(DeathRecord, Cemetery.State) == 44);
static_assert(offsetof(DeathRecord, Cemetery.NoteRef) == 55);
static_assert(offsetof(PersonRecord, SexAndGroup) == 4);
static_assert(offsetof(PersonRecord, BirthCityRef) == 77);
static_assert(offsetof(PersonRecord, DeathCityRef) == 96);
static_assert(offsetof(PersonRecord, BurialRef) == 104);
static_assert(offsetof(PersonRecord, OccupationRef) == 108);
static_assert(offsetof(PersonRecord, MotherRef) == 116);
static_assert(offsetof(PersonRecord, SpouseRef) == 120);
static_assert(offsetof(PersonRecord, NoteRef) == 124);
static_assert(offsetof(PersonRecord, ImmigrationRef) == 128);
static_assert(offsetof(PersonRecord, OrdinanceRef) == 132);
static_assert(offsetof(PersonNoteRecord, UseState) == 4);
static_assert(offsetof(PersonNoteRecord, Text) == 5);
static_assert(offsetof(CountyRecord, CountyName) == 5);
static_assert(offsetof(EventRecord, Kind) == 4);
static_assert(offsetof(EventRecord, ParentLink.Parent2Ref) == 9);
static_assert(offsetof(EventRecord, ParentLink.ChildRef) == 13);
static_assert(offsetof(EventRecord, ParentLink.LinkChildOrder) == 17);
static_assert(offsetof(EventRecord, Christening.State) == 9);
static_assert(offsetof(EventRecord, Christening.CountyRef) == 12);
static_assert(offsetof(EventRecord, Christening.CityRef) == 16);
static_assert(offsetof(EventRecord, Christening.NoteRef) == 20);
static_assert(offsetof(EventRecord, DateText.DateText) == 5);
static_assert(offsetof(EventRecord, Ordinances.Entry[1]) == 13);
// 5 for the header, two entries of 8 and the 4-byte date of the third make 25.
static_assert(offsetof(EventRecord, Ordinances.Entry[2].TempleCode) == 25);
static_assert(offsetof(EventRecord, Marriage.Person2Ref) == 9);
static_assert(offsetof(EventRecord, Marriage.Divorced) == 13);
static_assert(offsetof(EventRecord, Marriage.SecondDate) == 18);
static_assert(offsetof(EventRecord, Marriage.CountyRef) == 25);
static_assert(offsetof(EventRecord, Marriage.CityRef) == 29);
static_assert(offsetof(EventRecord, Immigration.FromCountyRef) == 9);
static_assert(offsetof(EventRecord, Immigration.FromTextRef) == 13);
static_assert(offsetof(EventRecord, Immigration.CountyRef) == 20);
static_assert(offsetof(EventRecord, Immigration.CityRef) == 24);
static_assert(offsetof(EventRecord, Immigration.NoteRef) == 28);
static_assert(offsetof(EventRecord, Probate.Date1) == 9);
static_assert(offsetof(EventRecord, Probate.Date2) == 13);
static_assert(offsetof(EventRecord, Probate.ImportMark) == 17);
static_assert(offsetof(EventRecord, Probate.CountyRef) == 21);
static_assert(offsetof(EventRecord, Probate.CityRef) == 25);
static_assert(offsetof(DeathRecord, ChainLink) == 4);
static_assert(offsetof(DeathRecord, Source.SourceText) == 8);
static_assert(offsetof(DeathRecord, Burial.CemeteryRef) == 8);
static_assert(offsetof(DeathRecord, Burial.StoneBirthDate) == 52);
static_assert(offsetof(DeathRecord, Burial.StoneDeathDate) == 56);
static_assert(offsetof(DeathRecord, Burial.InscriptionRef) == 60);
static_assert(offsetof(DeathRecord, Cemetery.CemeteryName) == 8);
static_assert(offsetof(DeathRecord, Cemetery.CountyRef) == 47);
// 8 for the header, 36 for the name, 3 for the state and 4 for CountyRef make 51.
static_assert(offsetof(DeathRecord, Cemetery.CityRef) == 51);

// Data set generator: writes a data set of a given number of persons into
// a directory with the record and index engine, for the export's
// benchmark, its large-data tests and the vorn-gen tool.
//
//     GeneratedCounts c = GenerateDataSet("/tmp/big", 100000, 7);
//
// The data set has persons with names (titles, an at-sign now and then),
// sexes, dates of every qualifier and free-text dates, places in states,
// counties, cities and foreign countries; parents with several children in
// order, marriages with remarriages and divorces, couples known only by
// their spouse fields, a few further parent pairs (parent links);
// christenings, immigrations, probates, burials in cemeteries with
// tombstones, LDS ordinances, chains of source citations, notes,
// occupations, HISTORY\E<n>.VRN files, and a few deleted records.  All
// seven index files are written with the keys the database keeps.
//
// It runs on the data set globals (DataFiles, DataIndexes, DataPath) and
// leaves them closed.  Memory stays flat: apart from a few fixed tables it
// keeps two bounded queues of unmarried persons.  The same seed gives the
// same data set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/keys.h"
#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "text/text.h"

// GenerateDataSet fills these totals while it writes and returns them. Persons also steers the
// work, since family groups are added until it reaches the number asked for.
struct GeneratedCounts {
    int32_t Persons;          // person records written (deleted ones included)
    int32_t DeletedPersons;
    int32_t Marriages;
    int32_t SpouseOnlyCouples;
    int32_t ParentLinks;
    int32_t HistoryFiles;
};

namespace gen {

// An xorshift generator: State is stirred in place on each draw. State must not start at 0,
// because every shift and XOR of 0 gives 0 again and the stream would stay there. The data set
// depends on the exact sequence of draws, so adding, dropping or moving one changes everything
// generated after it.
struct Random {
    uint64_t State;
    // The result is bits 11 to 42 of the new state; the low bits and the highest ones are left
    // out.
    uint32_t Next() {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return (uint32_t)(State >> 11);
    }
    // 0 .. n-1
    int Below(int n) { return n <= 1 ? 0 : (int)(Next() % (uint32_t)n); }
    // True for p of the 100 equally wide cases: with p = 3 the values 0, 1 and 2 pass. One number
    // is drawn whatever p is, even when the caller then ignores the answer.
    bool Percent(int p) { return Below(100) < p; }
};

// A queue of unmarried persons of one sex, oldest first; full queues drop
// new entries, so its memory never grows.
enum { QueueSize = 4096 };
// Year is the year of birth. It is kept beside the number so that a marriage can be dated without
// reading the person record back.
struct Single {
    int32_t Person;
    int32_t Year;
};
// A ring buffer: Head is the oldest entry and the next free slot is Head + Count, wrapped at
// QueueSize. With Head = 4095 and Count = 1 the next entry goes to slot 4096 % 4096 = 0. A person
// dropped by a full queue stays in the data set but never becomes a partner.
struct SingleQueue {
    Single Items[QueueSize];
    int Head = 0, Count = 0;
    void Put(Single s) {
        if (Count == QueueSize) return;
        Items[(Head + Count) % QueueSize] = s;
        Count++;
    }
    // Leaves s untouched and returns false when the queue is empty, so the caller can go on to
    // make a new person.
    bool Take(Single& s) {
        if (Count == 0) return false;
        s = Items[Head];
        Head = (Head + 1) % QueueSize;
        Count--;
        return true;
    }
};

// Partners and families draw from this table with the literal bound 104, and MakeTables indexes
// its first 60 entries, so it must not shrink below 104 names.
static const char* const Surnames[] = {
    "Miller", "Smith", "Jones", "Brown", "Taylor", "Wilson", "Davis", "Clark", "Hall", "Young",
    "King", "Wright", "Lopez", "Hill", "Scott", "Green", "Adams", "Baker", "Nelson", "Carter",
    "Mitchell", "Perez", "Roberts", "Turner", "Phillips", "Campbell", "Parker", "Evans", "Edwards",
    "Collins", "Stewart", "Morris", "Rogers", "Reed", "Cook", "Morgan", "Bell", "Murphy", "Bailey",
    "Cooper", "Richardson", "Cox", "Howard", "Ward", "Peterson", "Gray", "James", "Watson", "Brooks",
    "Kelly", "Sanders", "Price", "Bennett", "Wood", "Barnes", "Ross", "Henderson", "Coleman",
    "Jenkins", "Perry", "Powell", "Long", "Patterson", "Hughes", "Flores", "Washington", "Butler",
    "Simmons", "Foster", "Bryant", "Alexander", "Russell", "Griffin", "Hayes", "Myers", "Ford",
    "Hamilton", "Graham", "Sullivan", "Wallace", "Woods", "Cole", "West", "Jordan", "Owens",
    "Reynolds", "Fisher", "Ellis", "Harrison", "Gibson", "McDonald", "Cruz", "Marshall", "Ortiz",
    "Gomez", "Murray", "Freeman", "Wells", "Webb", "Simpson", "Stevens", "Tucker", "Porter",
    "O'Hara", "Van Dyke", "Hunter"};
// MakeName draws from this table and from FemaleNames with the literal bound 26; both must keep at
// least that many entries.
static const char* const MaleNames[] = {
    "John", "William", "James", "George", "Charles", "Thomas", "Henry", "Joseph", "Samuel",
    "David", "Robert", "Edward", "Frank", "Walter", "Harry", "Albert", "Peter", "Daniel",
    "Jacob", "Isaac", "Andrew", "Benjamin", "Abraham", "Elijah", "Nathaniel", "Hiram"};
static const char* const FemaleNames[] = {
    "Mary", "Anna", "Elizabeth", "Margaret", "Sarah", "Martha", "Emma", "Alice", "Catherine",
    "Clara", "Ellen", "Hannah", "Jane", "Julia", "Laura", "Louisa", "Lydia", "Rachel", "Rebecca",
    "Susan", "Nancy", "Esther", "Harriet", "Ruth", "Eliza", "Amelia"};
static const char* const Counties[] = {
    "Sangamon", "Adams", "Brown", "Clark", "Franklin", "Greene", "Hamilton", "Jefferson", "Knox",
    "Lincoln", "Madison", "Marion", "Monroe", "Morgan", "Perry", "Pike", "Scott", "Shelby", "Union",
    "Warren", "Wayne", "Orleans", "Caddo", "Lafayette", "St. Tammany", "Cook", "Lake", "Polk"};
static const char* const Countries[] = {"Ireland", "Germany", "England", "Norway", "Sweden",
                                        "Scotland", "Cork", "Bavaria", "Wales", "Holland"};
// The empty string at the end gives places that have no state but may still have a county or a
// city. MakePlace takes the bound from the array itself, so entries can be added freely.
static const char* const States[] = {"IL", "OH", "IN", "KY", "PA", "NY", "VA", "LA", "TN", "MO",
                                     "IA", "WI", "MI", "TX", "NC", ""};
static const char* const CitySyllables[] = {"Spring", "Oak", "Green", "Fair", "Mill", "River",
                                            "Maple", "Lake", "Cedar", "Pine", "Rock", "Glen"};
static const char* const CityEnds[] = {"field", "ville", "ton", " Hill", "burg", " Falls", "wood",
                                       " Grove", "dale", " City", "port", " @ Bend"};
static const char* const Occupations[] = {
    "Farmer", "Blacksmith", "Carpenter", "Teacher", "Merchant", "Miller", "Cooper", "Minister",
    "Physician", "Laborer", "Seamstress", "Shoemaker", "Tailor", "Clerk", "Miner", "Sailor",
    "Innkeeper", "Weaver", "Mason", "Lawyer"};
static const char* const SourceTexts[] = {
    "Family Bible", "Parish register", "County marriage book", "Census 1850", "Census 1880",
    "Tombstone", "Obituary, Daily News", "Letter of @uncle Joe", "Probate file", "Land deed",
    "Church record", "Military pension file"};
static const char* const Temples[] = {"SLC", "LOG", "MAN", "STG", "ARIZO", ""};

// These sizes are tied to the text tables: 28 counties, 10 countries, 20 occupations, and 144
// cities from 12 syllables times 12 endings. A size larger than its table would read past the end
// in MakeTables.
enum { CountyTable = 28, CountryTable = 10, CityTable = 144, OccupationTable = 20, CemeteryTable = 60 };

// Everything a run carries from one family group to the next. The Refs arrays hold record numbers
// of shared texts and cemeteries, which MakeTables must fill before any person is made.
struct State {
    Random Rng;
    GeneratedCounts Counts;
    std::string HostDir;
    int32_t Target;
    int32_t CountyRefs[CountyTable];
    int32_t CountryRefs[CountryTable];
    int32_t CityRefs[CityTable];
    int32_t OccupationRefs[OccupationTable];
    int32_t CemeteryRefs[CemeteryTable];
    SingleQueue Men, Women;
    std::vector<int32_t> Ghosts;  // person records deleted at the end (bounded)
    int32_t LastCouple[2];        // a couple that may adopt (parent links)
};

inline RecordFile& File(int f) { return DataFiles[f]; }

// AddKey is given a local copy, so callers can pass temporary strings and their own strings stay
// unchanged whatever the call does with its argument.
inline void Key(int index, const std::string& key, int32_t ref) {
    std::string k = key;
    AddKey(DataIndexes[index], ref, k);
}

// Adds a text to the notes file, or for any other file value to the counties file, and returns its
// record number. Both kinds share the index IndexNotes and are told apart by the flag passed to
// TextHash. The hash is taken from the text read back out of the record, so the key matches what
// is stored even if the field cut the text. Shared table texts pass a useState of 0, texts made
// for one record pass 1.
inline int32_t AddText(int file, const std::string& text, int useState) {
    int32_t n = 0;
    if (file == FileNotes) {
        PersonNoteRecord r;
        std::memset(&r, 0, sizeof r);
        r.UseState = (uint8_t)useState;
        SetText(r.Text, 60, text);
        AddRecord(File(FileNotes), n, &r);
        Key(IndexNotes, TextHash(GetText(r.Text, 60), false), n);
    } else {
        CountyRecord r;
        std::memset(&r, 0, sizeof r);
        r.UseState = (uint8_t)useState;
        SetText(r.CountyName, 20, text);
        AddRecord(File(FileCounties), n, &r);
        Key(IndexNotes, TextHash(GetText(r.CountyName, 20), true), n);
    }
    return n;
}

// Clearing the whole record makes unset references 0, which stands for none, and keeps stray
// memory out of the file, so that equal seeds give equal bytes.
inline EventRecord NewEvent(int kind) {
    EventRecord e;
    std::memset(&e, 0, sizeof e);
    e.Kind = (uint8_t)kind;
    return e;
}

inline int32_t AddEvent(const EventRecord& e) {
    int32_t n = 0;
    AddRecord(File(FileRecords), n, &e);
    return n;
}

// This file mixes three kinds of record, told apart by ChainLink: ChainBurial marks a burial,
// ChainCemetery a cemetery, and in a source citation the field is the number of the next citation
// or 0.
inline int32_t AddDeath(const DeathRecord& d) {
    int32_t n = 0;
    AddRecord(File(FileDeaths), n, &d);
    return n;
}

// Packs the year into the upper 16 bits, month * 33 + day into the 13 bits below, and the
// qualifier into the lowest 3. For 4 July 1850 with qualifier 3 the code is 7 * 33 + 4 = 235, the
// low half is 235 * 8 + 3 = 1883, and the result is 0x073A075B. Month and day 0 mean not given.
// The largest code, 12 * 33 + 31 = 427, fits easily.
inline int32_t EncodeDate(int year, int month, int day, int qualifier) {
    uint32_t code = (uint32_t)(month * 33 + day) & 0x1FFF;
    return (int32_t)(((uint32_t)(uint16_t)year << 16) | code << 3 | ((uint32_t)qualifier & 7));
}

// A date in the year: mostly exact with day and month, sometimes only a
// year or a month, sometimes qualified, a range, or a free-text date.
inline int32_t MakeDate(State& s, int year) {
    // One draw picks the form by cumulative limits: 0 to 59 an exact date, 60 to 69 a month, 70 to
    // 77 a bare year with qualifier 2, and so on. Month and day are drawn even for forms that
    // don't use them.
    int pick = s.Rng.Below(100);
    int month = 1 + s.Rng.Below(12), day = 1 + s.Rng.Below(28);
    if (pick < 60) return EncodeDate(year, month, day, 3);
    if (pick < 70) return EncodeDate(year, month, 0, 3);
    if (pick < 78) return EncodeDate(year, 0, 0, 2);
    if (pick < 82) return EncodeDate(year, month, 0, 0);
    if (pick < 86) return EncodeDate(year, 0, 0, 7);
    if (pick < 89) return EncodeDate(year, 0, 0, 1);
    if (pick < 91) return EncodeDate(year, 0, 0, 6);
    if (pick < 94) {
        // The code runs from 432 to 441, above the 427 that the last day of December gives, so
        // with qualifier 5 it can't be mistaken for a month and day.
        uint32_t code = (uint32_t)(s.Rng.Below(10) + 1 + 431) & 0x1FFF;
        return (int32_t)(((uint32_t)(uint16_t)year << 16) | code << 3 | 5u);
    }
    if (pick < 97) {
        // The text goes into an event record of its own and the date value becomes a reference to
        // it. MakeDate can therefore write to the records file, and that record gets its number
        // before the event the date belongs to.
        EventRecord e = NewEvent(KindDateText);
        std::string text = (s.Rng.Percent(50) ? "abt. " : "before @ ") + std::to_string(year);
        SetText(e.DateText.DateText, 23, text);
        return TextDateRef(AddEvent(e));
    }
    return EncodeDate(year, month, day, 3);
}

struct Place {
    std::string State;
    int32_t County;
    int32_t City;
};

// Returns an empty place for nonePercent cases in 100, a foreign one for the next 5, and otherwise
// one in a state. With nonePercent = 10, picks 0 to 9 are empty, 10 to 14 foreign and 15 to 99 in
// a state. County and city are drawn independently, so either may be 0.
inline Place MakePlace(State& s, int nonePercent) {
    Place p{std::string(), 0, 0};
    int pick = s.Rng.Below(100);
    if (pick < nonePercent) return p;
    if (pick < nonePercent + 5) {
        // State X marks a foreign place; the County field then refers to a country, which is
        // stored in the counties file like a county.
        p.State = "X";
        p.County = s.CountryRefs[s.Rng.Below(CountryTable)];
        if (s.Rng.Percent(50)) p.City = s.CityRefs[s.Rng.Below(CityTable)];
        return p;
    }
    p.State = States[s.Rng.Below((int)(sizeof States / sizeof States[0]))];
    if (s.Rng.Percent(90)) p.County = s.CountyRefs[s.Rng.Below(CountyTable)];
    if (s.Rng.Percent(80)) p.City = s.CityRefs[s.Rng.Below(CityTable)];
    return p;
}

// The result is the surname, a zero byte and the given names. The zero is added as a one-character
// string because a C string literal would end at it. Any sex other than 3, including 0 for
// unknown, gets male given names.
inline std::string MakeName(State& s, int sex, const std::string& surname) {
    std::string given = sex == 3 ? FemaleNames[s.Rng.Below(26)] : MaleNames[s.Rng.Below(26)];
    if (s.Rng.Percent(40)) given += std::string(" ") + (sex == 3 ? FemaleNames[s.Rng.Below(26)] : MaleNames[s.Rng.Below(26)]);
    // The same draw serves both ends of the range: values below 18 decorate the given names, 985
    // to 989 drop the surname and 990 upward drop the given names, so a decorated name always
    // keeps both parts.
    int pick = s.Rng.Below(1000);
    if (pick < 10) given = "\xAE" "Rev.\xAF " + given;
    else if (pick < 14) given += " \xAE" "Jr.\xAF";
    else if (pick < 16) given += " @ home";
    else if (pick < 18) given += " a/k/a Jack";
    if (pick >= 990) return surname + std::string(1, '\0');   // given names unknown
    if (pick >= 985) return std::string(1, '\0') + given;       // surname unknown
    return surname + std::string(1, '\0') + given;
}

inline void PutPerson(int32_t n, const PersonRecord& p) { WriteRecord(File(FilePersons), n, &p); }
// Changing a stored person means reading the whole record, setting fields and writing it all back.
// A copy held across a call that does the same, such as CountMarriage or LinkSpouses, is out of
// date and would undo that change if written.
inline PersonRecord GetPerson(int32_t n) {
    PersonRecord p;
    ReadRecord(File(FilePersons), n, &p);
    return p;
}

// Writes one to five citations and sets FirstSourceRef in p, which the caller still has to write.
// With three records A, B and C in the order written, A links to 0, B to A and C to B, so the
// person refers to C and readers reach A last.
inline void AddSources(State& s, int32_t person, PersonRecord& p) {
    int count = 1 + s.Rng.Below(5);
    int32_t next = 0;
    // Written last first, so that each record links to the one after it.
    for (int i = 0; i < count; i++) {
        DeathRecord d;
        std::memset(&d, 0, sizeof d);
        Set32(d.ChainLink, next);
        std::string text = SourceTexts[s.Rng.Below(12)];
        if (s.Rng.Percent(5)) text.clear();   // an empty citation is dropped by readers
        SetText(d.Source.SourceText, 60, text);
        // In 4 of 100 cases the topic is 0 or 9, just outside the usual 1 to 8, so that readers
        // also meet the values at both edges.
        int topic = s.Rng.Below(100) < 4 ? (s.Rng.Percent(50) ? 0 : 9) : 1 + s.Rng.Below(8);
        d.Source.SourceTopic = (uint8_t)topic;
        next = AddDeath(d);
    }
    (void)person;
    Set32(p.FirstSourceRef, next);
}

// Adds the burial record and sets BurialRef in p, without writing p. The name and birth date on
// the stone are copied from p, so both must be filled in before the call.
inline void AddBurial(State& s, int32_t person, PersonRecord& p, int deathYear) {
    DeathRecord d;
    std::memset(&d, 0, sizeof d);
    Set32(d.ChainLink, ChainBurial);
    int32_t cemetery = s.Rng.Percent(90) ? s.CemeteryRefs[s.Rng.Below(CemeteryTable)] : 0;
    Set32(d.Burial.CemeteryRef, cemetery);
    if (s.Rng.Percent(50)) SetText(d.Burial.StoneName, 35, GetText(p.Name, 60));
    Set32(d.Burial.BurialPersonRef, person);
    if (s.Rng.Percent(40)) Set32(d.Burial.StoneBirthDate, Get32(p.BirthDate));
    if (s.Rng.Percent(40)) Set32(d.Burial.StoneDeathDate, EncodeDate(deathYear, 0, 0, 3));
    if (s.Rng.Percent(20)) Set32(d.Burial.InscriptionRef, AddText(FileNotes, "Rest in peace", 1));
    if (s.Rng.Percent(10)) Set32(d.Burial.StoneNoteRef, AddText(FileNotes, "Stone broken", 1));
    int32_t r = AddDeath(d);
    Set32(p.BurialRef, r);
    // IndexSpouse serves several relations, told apart by the byte after the number: 2 for burials
    // under a cemetery, 4 for spouses and 8 for parent links. A burial with no known cemetery is
    // entered under number 0.
    Key(IndexSpouse, NumberKey(cemetery) + '\x02', r);
    // The burial's location is that of the cemetery, not the place of death, so the cemetery
    // record is read back for its state and county.
    if (cemetery != 0) {
        DeathRecord c;
        ReadRecord(File(FileDeaths), cemetery, &c);
        AddLocationRole(GetText(c.Cemetery.State, 2), Get32(c.Cemetery.CountyRef), person, 8);
    }
}

// Each line ends in CR LF, and one more CR LF between notes makes the blank line that parts them.
// Binary mode keeps these bytes as they are. The path uses HostDir because the file is opened by
// the C library, not through the engine. A file that can't be opened is not counted.
inline void WriteHistory(State& s, int32_t person) {
    std::string bytes;
    int notes = 1 + s.Rng.Below(3);
    for (int i = 0; i < notes; i++) {
        if (i > 0) bytes += "\r\n";
        int lines = 1 + s.Rng.Below(4);
        for (int l = 0; l < lines; l++)
            bytes += "Note " + std::to_string(i + 1) + " line " + std::to_string(l + 1) +
                     " of person " + std::to_string(person) + (l == 2 ? " @ the farm" : "") + "\r\n";
    }
    std::string path = s.HostDir + "/HISTORY/E" + std::to_string(person) + ".VRN";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    s.Counts.HistoryFiles++;
}

// The events and texts of a new person; the record is complete except for
// the spouse and the marriage count.
inline void FillPerson(State& s, int32_t n, PersonRecord& p, int birthYear) {
    // The number n must already be reserved, since events, index entries and the history file name
    // refer to it, while the record itself is filled in memory and written afterwards by
    // NewPerson.
    Place birth = MakePlace(s, 10);
    Set32(p.BirthDate, s.Rng.Percent(92) ? MakeDate(s, birthYear) : 0);
    SetText(p.BirthState, 2, birth.State);
    Set32(p.BirthCountyRef, birth.County);
    Set32(p.BirthCityRef, birth.City);
    // The last argument is a separate bit for each role: 1 birth, 2 death, 4 probate, 8 burial,
    // 0x10 christening, 0x20 origin of an immigrant, 0x40 place of arrival, 0x80 marriage.
    AddLocationRole(birth.State, birth.County, n, 1);

    if (s.Rng.Percent(25)) {
        EventRecord e = NewEvent(KindChristening);
        Place pl = s.Rng.Percent(70) ? birth : MakePlace(s, 20);
        Set32(e.Christening.PersonRef, n);
        SetText(e.Christening.State, 2, pl.State);
        Set32(e.Christening.CountyRef, pl.County);
        Set32(e.Christening.CityRef, pl.City);
        Set32(e.Christening.Date, s.Rng.Percent(90) ? MakeDate(s, birthYear) : 0);
        Set32(p.ChristeningRef, AddEvent(e));
        AddLocationRole(pl.State, pl.County, n, 0x10);
    }
    if (s.Rng.Percent(5)) {
        EventRecord e = NewEvent(KindImmigration);
        Place pl = MakePlace(s, 30);
        Set32(e.Immigration.PersonRef, n);
        int32_t from = s.Rng.Percent(70) ? s.CountryRefs[s.Rng.Below(CountryTable)] : 0;
        Set32(e.Immigration.FromCountyRef, from);
        if (s.Rng.Percent(40)) Set32(e.Immigration.FromTextRef, AddText(FileNotes, "Port of Hamburg", 1));
        SetText(e.Immigration.State, 2, pl.State);
        Set32(e.Immigration.CountyRef, pl.County);
        Set32(e.Immigration.CityRef, pl.City);
        Set32(e.Immigration.Date, s.Rng.Percent(70) ? MakeDate(s, birthYear + 18 + s.Rng.Below(20)) : 0);
        Set32(p.ImmigrationRef, AddEvent(e));
        if (from != 0) AddLocationRole("X", from, n, 0x20);
        AddLocationRole(pl.State, pl.County, n, 0x40);
    }
    if (s.Rng.Percent(40)) Set32(p.OccupationRef, s.OccupationRefs[s.Rng.Below(OccupationTable)]);
    if (s.Rng.Percent(10)) Set32(p.NoteRef, AddText(FileNotes, s.Rng.Percent(10) ? "see @ref" : "Served in the militia", 1));

    // Gives an age of 30 to 89 years: a person born in 1900 dies from 1930 to 1989. The year is
    // drawn for the living too, where it goes unused.
    int deathYear = birthYear + 30 + s.Rng.Below(60);
    bool dead = birthYear < 1920 ? s.Rng.Percent(85) : s.Rng.Percent(15);
    if (dead) {
        Place death = MakePlace(s, 15);
        Set32(p.DeathDate, s.Rng.Percent(90) ? MakeDate(s, deathYear) : 0);
        SetText(p.DeathState, 2, death.State);
        Set32(p.DeathCountyRef, death.County);
        Set32(p.DeathCityRef, death.City);
        AddLocationRole(death.State, death.County, n, 2);
        if (s.Rng.Percent(45)) AddBurial(s, n, p, deathYear);
        if (s.Rng.Percent(8)) {
            EventRecord e = NewEvent(KindProbate);
            Place pl = s.Rng.Percent(70) ? death : MakePlace(s, 20);
            Set32(e.Probate.PersonRef, n);
            Set32(e.Probate.Date1, EncodeDate(deathYear, 1 + s.Rng.Below(12), 1 + s.Rng.Below(28), 3));
            if (s.Rng.Percent(50)) Set32(e.Probate.Date2, EncodeDate(deathYear + 1, 0, 0, 3));
            e.Probate.ImportMark = 1;
            SetText(e.Probate.State, 2, pl.State);
            Set32(e.Probate.CountyRef, pl.County);
            Set32(e.Probate.CityRef, pl.City);
            Set32(p.ProbateRef, AddEvent(e));
            AddLocationRole(pl.State, pl.County, n, 4);
        }
    } else if (birthYear >= 1900 && s.Rng.Percent(30)) {
        // The death date field doubles as the mark of a living person, using qualifier 4, which
        // MakeDate does not pass to EncodeDate.
        Set32(p.DeathDate, EncodeDate(1990, 0, 0, 4));   // LIVING 1990
    }
    if (s.Rng.Percent(5)) {
        EventRecord e = NewEvent(KindOrdinances);
        // Each of the four entries is filled with a chance of 60 percent and otherwise stays zero.
        // The event is written even when all four were passed over, so readers also meet an empty
        // one.
        for (int i = 0; i < 4; i++) {
            if (!s.Rng.Percent(60)) continue;
            if (s.Rng.Percent(80)) Set32(e.Ordinances.Entry[i].OrdinanceDate, EncodeDate(1900 + s.Rng.Below(90), 1 + s.Rng.Below(12), 1 + s.Rng.Below(28), 3));
            SetText(e.Ordinances.Entry[i].TempleCode, 3, Temples[s.Rng.Below(6)]);
        }
        Set32(p.OrdinanceRef, AddEvent(e));
    }
    if (s.Rng.Percent(30)) AddSources(s, n, p);
    if (s.Rng.Percent(3)) {
        WriteHistory(s, n);
        // PersonFlags packs several facts: 8 for a history file, 0x10 for a parent link, and the
        // marriage count in bits 8 to 11. New bits are therefore merged in, not assigned.
        Set16(p.PersonFlags, (int16_t)(Get16(p.PersonFlags) | 8));
    }
}

// A person record of the given parents (0 for none); indexed as the
// database indexes it.
inline int32_t NewPerson(State& s, int sex, const std::string& surname, int birthYear,
                         int32_t father, int32_t mother, int childOrder) {
    // The record gets no index entries and no other record refers to it, so it can be deleted
    // later without leaving a reference behind. It counts toward the target like a real person.
    // The limit of 10000 keeps the list bounded in large data sets.
    if (s.Rng.Percent(1) && s.Ghosts.size() < 10000) {
        // A record that is deleted at the end: its number stays in the file.
        PersonRecord g;
        std::memset(&g, 0, sizeof g);
        SetText(g.Name, 60, std::string("Deleted") + std::string(1, '\0') + "Record");
        int32_t r = 0;
        AddRecord(File(FilePersons), r, &g);
        s.Ghosts.push_back(r);
        s.Counts.Persons++;
    }
    PersonRecord p;
    std::memset(&p, 0, sizeof p);
    // The child order takes the upper six bits and the sex the lower two: the second child, a girl
    // with sex 3, gets 2 * 4 + 3 = 11. Order 63, the largest that fits, is what callers pass when
    // no order is known.
    p.SexAndGroup = (uint8_t)((childOrder & 63) << 2 | (sex & 3));
    std::string name = MakeName(s, sex, surname);
    SetText(p.Name, 60, name);
    Set32(p.FatherRef, father);
    Set32(p.MotherRef, mother);
    // Reserves the number first, because FillPerson stores it in the person's events and indexes.
    // The record is written once, when everything is filled in.
    int32_t n = NewRecordNumber(File(FilePersons));
    FillPerson(s, n, p, birthYear);
    WriteRecord(File(FilePersons), n, &p);
    s.Counts.Persons++;
    Key(IndexPerson, NameKey(name), n);
    Key(IndexSoundex, SoundexKey(name), n);
    std::string order(1, (char)(childOrder & 63));
    // The child is entered under each known parent, with the other parent next in the key and the
    // order last, so the children of one couple stand together in order. With one parent unknown
    // there is a single entry with 0 in the second place.
    if (father != 0) Key(IndexParent, NumberKey(father) + NumberKey(mother) + order, n);
    if (mother != 0) Key(IndexParent, NumberKey(mother) + NumberKey(father) + order, n);
    return n;
}

// Makes spouse links: each partner's SpouseRef names the other (sometimes
// only one of them), and Spouse.IX# gets the entries of kind 4.
inline void LinkSpouses(int32_t a, int32_t b, bool both) {
    // Both persons must already be in the file. The key holds the spouse who is named and the
    // entry refers to the person naming them, so a search for b finds a. Without both, b is found
    // as a spouse but its own SpouseRef stays as it was.
    PersonRecord p = GetPerson(a);
    Set32(p.SpouseRef, b);
    PutPerson(a, p);
    Key(IndexSpouse, NumberKey(b) + '\x04', a);
    if (!both) return;
    p = GetPerson(b);
    Set32(p.SpouseRef, a);
    PutPerson(b, p);
    Key(IndexSpouse, NumberKey(a) + '\x04', b);
}

inline void CountMarriage(int32_t n) {
    PersonRecord p = GetPerson(n);
    int flags = (uint16_t)Get16(p.PersonFlags);
    // The marriage count stops at 15, since one more would carry into bit 12. Flags of 0x0208
    // become 0x0308: two marriages turn into three and the history bit is kept.
    if (((flags >> 8) & 15) < 15) flags += 0x100;
    Set16(p.PersonFlags, (int16_t)flags);
    PutPerson(n, p);
}

inline void AddMarriage(State& s, int32_t husband, int32_t wife, int year) {
    EventRecord e = NewEvent(KindMarriage);
    MarriageEvent& m = e.Marriage;
    Set32(m.Person1Ref, husband);
    Set32(m.Person2Ref, wife);
    bool dated = s.Rng.Percent(85);
    Set32(m.MarriageDate, dated ? MakeDate(s, year) : 0);
    if (s.Rng.Percent(8)) {
        m.Divorced = 1;
        Set32(m.SecondDate, EncodeDate(year + 2 + s.Rng.Below(15), 0, 0, 3));
    }
    Place pl = MakePlace(s, 30);
    SetText(m.State, 2, pl.State);
    Set32(m.CountyRef, pl.County);
    Set32(m.CityRef, pl.City);
    if (s.Rng.Percent(5)) Set32(m.NoteRef, AddText(FileNotes, "By the justice of the peace", 1));
    int32_t r = AddEvent(e);
    // An undated marriage is sorted by its divorce date, or by 0 when that is missing too. The
    // event is entered once under each partner, so either one's marriages can be found from their
    // own number.
    int32_t sortDate = Get32(m.MarriageDate) != 0 ? Get32(m.MarriageDate) : Get32(m.SecondDate);
    Key(IndexMarry, NumberKey(husband) + NumberKey(sortDate) + NumberKey(wife), r);
    Key(IndexMarry, NumberKey(wife) + NumberKey(sortDate) + NumberKey(husband), r);
    AddLocationRole(pl.State, pl.County, husband, 0x80);
    AddLocationRole(pl.State, pl.County, wife, 0x80);
    CountMarriage(husband);
    CountMarriage(wife);
    s.Counts.Marriages++;
}

// Gives a child a further pair of parents, the couple of an earlier family group. The IndexParent
// keys have the same form as those for birth parents, so the child is also listed among that
// couple's children. The IndexSpouse entry refers to the event record, not to a person.
inline void AddParentLink(State& s, int32_t child, int childOrder) {
    EventRecord e = NewEvent(KindParentLink);
    int32_t p1 = s.LastCouple[0], p2 = s.LastCouple[1];
    Set32(e.ParentLink.Parent1Ref, p1);
    Set32(e.ParentLink.Parent2Ref, p2);
    Set32(e.ParentLink.ChildRef, child);
    e.ParentLink.LinkChildOrder = (uint8_t)childOrder;
    int32_t r = AddEvent(e);
    std::string order(1, (char)childOrder);
    if (p1 != 0) Key(IndexParent, NumberKey(p1) + NumberKey(p2) + order, child);
    if (p2 != 0) Key(IndexParent, NumberKey(p2) + NumberKey(p1) + order, child);
    Key(IndexSpouse, NumberKey(child) + '\x08', r);
    PersonRecord p = GetPerson(child);
    Set16(p.PersonFlags, (int16_t)(Get16(p.PersonFlags) | 0x10));
    PutPerson(child, p);
    s.Counts.ParentLinks++;
}

// A partner: an unmarried person of the queue, or a new person without
// parents.
inline Single TakePartner(State& s, int sex, int nearYear) {
    // Taking a person removes them from the queue, and partners are never put back, so nobody is a
    // partner in two family groups. The queue gives its oldest entry without looking at nearYear.
    // A new person is born from 5 years before nearYear to 4 after it.
    Single one{0, 0};
    SingleQueue& q = sex == 1 ? s.Men : s.Women;
    if (s.Rng.Percent(85) && q.Take(one)) return one;
    int year = nearYear - 5 + s.Rng.Below(10);
    // For 2 in 100 new partners the sex is recorded as unknown, although they still fill the place
    // of husband or wife.
    int sexBits = s.Rng.Percent(2) ? 0 : sex;
    one.Person = NewPerson(s, sexBits, Surnames[s.Rng.Below(104)], year, 0, 0, 63);
    one.Year = year;
    return one;
}

// One family group: a couple (sometimes a man with two wives in turn),
// its marriages or spouse links, and its children.
inline void AddFamilyGroup(State& s) {
    // This year, from 1650 to 1769, matters when the husband is newly made; one from the queue
    // brings his own, which is how later generations move forward in time.
    int founderYear = 1650 + s.Rng.Below(120);
    Single husband = TakePartner(s, 1, founderYear);
    Single wife = TakePartner(s, 3, husband.Year);
    // The marriage falls 18 to 29 years after the birth of the younger partner.
    int year = (husband.Year > wife.Year ? husband.Year : wife.Year) + 18 + s.Rng.Below(12);
    if (s.Rng.Percent(3)) {
        LinkSpouses(husband.Person, wife.Person, s.Rng.Percent(60));   // no marriage record
        s.Counts.SpouseOnlyCouples++;
    } else {
        AddMarriage(s, husband.Person, wife.Person, year);
        if (s.Rng.Percent(4)) AddMarriage(s, husband.Person, wife.Person, year + 10);  // married again
        if (s.Rng.Percent(12) && s.Counts.Persons < s.Target) {
            // The first wife's children, then a second marriage.
            Single second = TakePartner(s, 3, husband.Year + 5);
            AddMarriage(s, husband.Person, second.Person, year + 12 + s.Rng.Below(6));
            // From here on wife is the second one, so the spouse link, all children of this group
            // and LastCouple name her.
            wife = second;
            year += 12;
        }
        LinkSpouses(husband.Person, wife.Person, s.Rng.Percent(95));
    }
    PersonRecord h = GetPerson(husband.Person);
    std::string surname = SurnamePart(GetText(h.Name, 60));
    if (surname == "???" || s.Rng.Percent(2)) surname = Surnames[s.Rng.Below(104)];
    int children = s.Rng.Below(6);
    for (int i = 1; i <= children && s.Counts.Persons < s.Target; i++) {
        int sex = s.Rng.Percent(50) ? 1 : 3;
        int32_t father = husband.Person, mother = wife.Person;
        // At most one parent is cleared, so each child keeps at least one and gets an entry in
        // IndexParent.
        if (s.Rng.Percent(3)) (s.Rng.Percent(50) ? father : mother) = 0;   // one parent unknown
        // Children come in order of birth with no shared years: for a marriage in 1800 the first
        // is born in 1803 or 1804 and the second in 1805 or 1806.
        int childYear = year + 1 + 2 * i + s.Rng.Below(2);
        int order = s.Rng.Percent(90) ? i : 63;
        int32_t c = NewPerson(s, sex, surname, childYear, father, mother, order);
        if (s.Rng.Percent(1) && s.LastCouple[0] != 0) AddParentLink(s, c, 63);
        Single single{c, childYear};
        (sex == 1 ? s.Men : s.Women).Put(single);
    }
    // Set after the children are made, so that a parent link within this group names the couple
    // before it and not the child's own parents.
    s.LastCouple[0] = husband.Person;
    s.LastCouple[1] = wife.Person;
}

// Cemeteries come last because MakePlace picks from the county, country and city numbers stored by
// the loops above them.
inline void MakeTables(State& s) {
    for (int i = 0; i < CountyTable; i++) s.CountyRefs[i] = AddText(FileCounties, Counties[i], 0);
    for (int i = 0; i < CountryTable; i++) s.CountryRefs[i] = AddText(FileCounties, Countries[i], 0);
    // The remainder picks the syllable and the quotient the ending, so all 144 names differ: i =
    // 13 gives Oak and ville, Oakville.
    for (int i = 0; i < CityTable; i++)
        s.CityRefs[i] = AddText(FileNotes, std::string(CitySyllables[i % 12]) + CityEnds[i / 12], 0);
    for (int i = 0; i < OccupationTable; i++) s.OccupationRefs[i] = AddText(FileNotes, Occupations[i], 0);
    for (int i = 0; i < CemeteryTable; i++) {
        DeathRecord d;
        std::memset(&d, 0, sizeof d);
        Set32(d.ChainLink, ChainCemetery);
        // Every seventh cemetery has the same name, so their keys in IndexPerson are equal. The
        // literal is split after the first byte because the F that follows is a hexadecimal digit
        // and would be read as part of the escape.
        std::string name = i % 7 == 0 ? "\xAE" "Family Plot\xAF" : std::string(CitySyllables[i % 12]) + " " + Surnames[i];
        SetText(d.Cemetery.CemeteryName, 35, name);
        Place pl = MakePlace(s, 10);
        SetText(d.Cemetery.State, 2, pl.State);
        Set32(d.Cemetery.CountyRef, pl.County);
        Set32(d.Cemetery.CityRef, pl.City);
        if (i % 5 == 0) Set32(d.Cemetery.NoteRef, AddText(FileNotes, "Behind the church", 1));
        s.CemeteryRefs[i] = AddDeath(d);
        Key(IndexPerson, CemeteryKey(name), s.CemeteryRefs[i]);
    }
}

} // namespace gen

// Writes the data set; hostDir is made when it does not exist.
inline GeneratedCounts GenerateDataSet(const std::string& hostDir, int32_t persons, uint32_t seed) {
    if (ScratchBuffer == nullptr) InitEngine();
    std::error_code ec;
    std::filesystem::create_directories(hostDir + "/HISTORY", ec);
    std::string abs = std::filesystem::absolute(hostDir, ec).lexically_normal().string();
    std::string path = "C:";
    for (char ch : abs) path += ch == '/' ? '\\' : ch;
    if (path.back() != '\\') path += '\\';
    DataPath = path;
    for (int i = 0; i < DataFileCount; i++) MakeFile(DataFiles[i], path + DataFileNames[i], DataRecordSizes[i]);
    for (int i = 0; i < IndexFileCount; i++) MakeIndex(DataIndexes[i], path + IndexFileNames[i], IndexKeyLengths[i], true);

    // The two queues alone take 64 KB, 4096 entries of 8 bytes each, so the state is kept on the
    // heap rather than the stack.
    gen::State* s = new gen::State();
    // The seed term has at most 33 bits, so the upper bits of the constant survive and the state
    // can't be 0. Different seeds give different states.
    s->Rng.State = 0x9E3779B97F4A7C15ull ^ ((uint64_t)seed << 1 | 1);
    s->Counts = GeneratedCounts{0, 0, 0, 0, 0, 0};
    s->HostDir = abs;
    // The target is checked between steps and is no exact limit: a group begun one short of it
    // still needs two partners, each perhaps with a record to be deleted, so up to three records
    // more than asked for can result. With 0 persons just the tables and the deleted texts are
    // written.
    s->Target = persons;
    s->LastCouple[0] = s->LastCouple[1] = 0;
    gen::MakeTables(*s);
    while (s->Counts.Persons < persons) gen::AddFamilyGroup(*s);
    // Deleted records: their numbers stay, their contents are gone.
    for (int32_t g : s->Ghosts) DeleteRecord(DataFiles[FilePersons], g);
    s->Counts.DeletedPersons = (int32_t)s->Ghosts.size();
    // A deleted text takes its PNotes.IXN entry with it, as the database
    // deletes it.
    for (int i = 0; i < 3; i++) {
        // The text is shorter than the field, so hashing the literal gives the same key that
        // AddText made from the stored text. The record number tells DeleteKey which entry is
        // meant.
        int32_t n = gen::AddText(FileNotes, "deleted text", 1);
        DeleteRecord(DataFiles[FileNotes], n);
        std::string key = TextHash("deleted text", false);
        DeleteKey(DataIndexes[IndexNotes], n, key);
    }
    GeneratedCounts counts = s->Counts;
    delete s;
    for (int i = 0; i < IndexFileCount; i++) CloseIndex(DataIndexes[i]);
    for (int i = 0; i < DataFileCount; i++) CloseFile(DataFiles[i]);
    return counts;
}

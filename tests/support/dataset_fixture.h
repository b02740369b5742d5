// Test fixture: builds a small data set in a temporary directory with the
// record and index engine, the way the database keeps it.
//
//     FixtureDataSet ds;                          // five empty data files
//     RecordNumber f = ds.AddPerson("Smith", "John", SexMale);
//     RecordNumber m = ds.AddPerson("Jones", "Mary", SexFemale);
//     RecordNumber c = ds.AddPerson("Smith", "Ann", SexFemale);
//     ds.SetParents(c, f, m, 1);
//     ds.SetBirth(c, FixtureDate(1851, 3, 12), ds.MakePlace("OH", "Adams", "Troy"));
//     ds.AddMarriage(f, m, FixtureDate(1850, 6, 5));
//     ds.AddSource(c, "Parish register", 2);
//     ds.WriteHistory(c, {"First note", "", "Second note"});
//     ds.Close();                                 // indexes built, files closed
//     OpenDataFiles(ds.Path);                     // the program's own routines
//
// While the fixture is open it holds its own RecordFile handles (the data
// set globals DataFiles/DataIndexes are left alone).  Records are written at
// once; back references that the database keeps in a person record
// (ChristeningRef, ImmigrationRef, ProbateRef, BurialRef, OrdinanceRef,
// FirstSourceRef, the marriage count and the parent-link and history bits
// of PersonFlags) are set by the helper that adds the record.  Close()
// then creates the seven index files and fills them from the live records,
// exactly as the database keeps them: Marry.IXN, Spouse.IX#, Soundx.IX#,
// PNotes.IXN, Person.IXN (with cemetery keys, as for a data set built new),
// Person.IXC and Location.IX#.  Set BuildIndexes = false before Close() to
// get the data files alone; ExtraKey() adds an entry of one's own choice.
//
// Path is the DataPath of the data set (DOS form, ending in a backslash);
// HostDir the Linux directory.  The destructor closes the data set if it is
// still open and removes the directory (unless Keep is set).
//
// Every helper returns the record number it wrote.  Place texts (county and
// city) are stored once per call of MakePlace; AddNote/AddCounty always add
// a new text record (UseState 1 unless told otherwise).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/keys.h"
#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "text/text.h"

enum { SexUnknown = 0, SexMale = 1, SexFemale = 3 };

// A calendar date value: year, month (0 none), day (0 none) and qualifier
// (0 before, 1 uncertain, 2 circa, 3 exact, 4 living, 6 roughly, 7 after).
inline int32_t FixtureDate(int year, int month = 0, int day = 0, int qualifier = 3) {
    uint32_t code = (uint32_t)(month * 33 + day) & 0x1FFF;
    return (int32_t)(((uint32_t)(uint16_t)year << 16) | code << 3 | ((uint32_t)qualifier & 7));
}
// A range of years "ABT y1/y2".
inline int32_t FixtureRange(int year1, int year2) {
    uint32_t code = (uint32_t)(year2 - year1 + 431) & 0x1FFF;
    return (int32_t)(((uint32_t)(uint16_t)year1 << 16) | code << 3 | 5u);
}
// A stored name: surname, character 0, given names.
inline std::string FixtureName(const std::string& surname, const std::string& given) {
    return surname + std::string(1, '\0') + given;
}
// The whole content of a host file ("" when it cannot be read).
inline std::string FixtureReadFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void FixtureWriteFile(const std::string& hostPath, const std::string& bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}
// Every file of a directory tree (HISTORY included) with its bytes, by its
// path inside the tree.
inline std::map<std::string, std::string> FixtureTreeFiles(const std::string& hostDir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(hostDir, ec))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), hostDir).string()] = FixtureReadFile(e.path().string());
    return files;
}
// The first difference between a directory tree and the files it held
// before (FixtureTreeFiles), or "" when there is none.
inline std::string FixtureTreeDifference(const std::map<std::string, std::string>& before, const std::string& dir) {
    std::map<std::string, std::string> now = FixtureTreeFiles(dir);
    for (const auto& [name, bytes] : before) {
        auto it = now.find(name);
        if (it == now.end()) return name + " is gone";
        if (it->second != bytes) return name + " differs";
    }
    for (const auto& [name, bytes] : now)
        if (before.count(name) == 0) return name + " was left behind";
    return std::string();
}
// Replaces the tree `to` by a copy of the tree `from`.
inline void FixtureCopyTree(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::remove_all(to, ec);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}
// The DOS form of a Linux directory: "C:" + the path with backslashes + "\".
inline std::string FixtureDosPath(const std::string& hostDir) {
    std::string p = "C:";
    for (char ch : hostDir) p += ch == '/' ? '\\' : ch;
    if (p.back() != '\\') p += '\\';
    return p;
}
// The engine needs its buffers once per test program.
inline void FixtureEngine() {
    if (ScratchBuffer == nullptr) InitEngine();
}

// A place in a record: state, COUNTY.DTA and PNOTES.DTA references.
struct FixturePlace {
    std::string State;
    RecordNumber CountyRef = 0;
    RecordNumber CityRef = 0;
};

struct FixtureKey {
    int Index;          // IndexMarry .. IndexLocation
    std::string Key;
    int32_t Ref;
};

struct FixtureDataSet {
    std::string HostDir;
    std::string Path;
    RecordFile Files[DataFileCount];
    bool IsOpen = false;
    bool BuildIndexes = true;
    bool Keep = false;
    std::vector<FixtureKey> ExtraKeys;

    FixtureDataSet() {
        FixtureEngine();
        char tmpl[] = "/tmp/vds-XXXXXX";   // short: the engine keeps 66 characters of a name
        char* dir = mkdtemp(tmpl);
        if (dir == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory";
            return;
        }
        HostDir = dir;
        Path = FixtureDosPath(HostDir);
        std::filesystem::create_directory(HostDir + "/HISTORY");
        for (int i = 0; i < DataFileCount; i++) {
            MakeFile(Files[i], Path + DataFileNames[i], DataRecordSizes[i]);
            EXPECT_TRUE(OperationOk) << DataFileNames[i];
        }
        IsOpen = true;
    }
    ~FixtureDataSet() {
        if (IsOpen) Close();
        if (!Keep && !HostDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(HostDir, ec);
        }
    }
    FixtureDataSet(const FixtureDataSet&) = delete;
    FixtureDataSet& operator=(const FixtureDataSet&) = delete;

    // Host path of a file of the data set, e.g. Host("PERSONS.DTA").
    std::string Host(const std::string& name) const { return HostDir + "/" + name; }

    // ---- raw records -------------------------------------------------
    RecordNumber AddRaw(int file, const void* rec) {
        RecordNumber n = 0;
        AddRecord(Files[file], n, rec);
        return n;
    }
    void WriteRaw(int file, RecordNumber n, const void* rec) { WriteRecord(Files[file], n, rec); }
    void ReadRaw(int file, RecordNumber n, void* rec) { ReadRecord(Files[file], n, rec); }
    // Puts a record on the free chain (its Status becomes the free link).
    void Delete(int file, RecordNumber n) { DeleteRecord(Files[file], n); }
    RecordNumber Count(int file) const { return RecordCount(Files[file]); }
    bool Valid(int file, RecordNumber n) const { return IsValidRecord(n, Files[file]); }

    // ---- texts ---------------------------------------------------------
    RecordNumber AddNote(const std::string& text, int useState = 1) {
        PersonNoteRecord r;
        std::memset(&r, 0, sizeof r);
        r.UseState = (uint8_t)useState;
        SetText(r.Text, 60, text);
        return AddRaw(FileNotes, &r);
    }
    RecordNumber AddCounty(const std::string& name, int useState = 1) {
        CountyRecord r;
        std::memset(&r, 0, sizeof r);
        r.UseState = (uint8_t)useState;
        SetText(r.CountyName, 20, name);
        return AddRaw(FileCounties, &r);
    }
    // Empty county or city names give reference 0.
    FixturePlace MakePlace(const std::string& state, const std::string& county = "",
                           const std::string& city = "") {
        FixturePlace p;
        p.State = state;
        if (!county.empty()) p.CountyRef = AddCounty(county);
        if (!city.empty()) p.CityRef = AddNote(city);
        return p;
    }
    // A free-text date record (kind 3); returns the date value that refers
    // to it.
    int32_t AddDateText(const std::string& text) {
        EventRecord e = NewEvent(KindDateText);
        SetText(e.DateText.DateText, 23, text);
        return TextDateRef(AddRaw(FileRecords, &e));
    }

    // ---- persons -------------------------------------------------------
    // A new person record: name, sex, ChildOrder 63, everything else 0.
    static PersonRecord NewPerson(const std::string& name, int sex) {
        PersonRecord p;
        std::memset(&p, 0, sizeof p);
        p.SexAndGroup = (uint8_t)(63 << 2 | (sex & 3));
        SetText(p.Name, 60, name);
        return p;
    }
    RecordNumber AddPerson(const std::string& surname, const std::string& given, int sex = SexUnknown) {
        PersonRecord p = NewPerson(FixtureName(surname, given), sex);
        return AddRaw(FilePersons, &p);
    }
    // A person whose Name is stored exactly as given (no separator added).
    RecordNumber AddPersonNamed(const std::string& name, int sex = SexUnknown) {
        PersonRecord p = NewPerson(name, sex);
        return AddRaw(FilePersons, &p);
    }
    RecordNumber AddPersonRecord(const PersonRecord& p) { return AddRaw(FilePersons, &p); }
    PersonRecord GetPerson(RecordNumber n) {
        PersonRecord p;
        ReadRaw(FilePersons, n, &p);
        return p;
    }
    void PutPerson(RecordNumber n, const PersonRecord& p) { WriteRaw(FilePersons, n, &p); }

    void SetBirth(RecordNumber n, int32_t date, const FixturePlace& place = FixturePlace()) {
        PersonRecord p = GetPerson(n);
        Set32(p.BirthDate, date);
        SetText(p.BirthState, 2, place.State);
        Set32(p.BirthCountyRef, place.CountyRef);
        Set32(p.BirthCityRef, place.CityRef);
        PutPerson(n, p);
    }
    void SetDeath(RecordNumber n, int32_t date, const FixturePlace& place = FixturePlace()) {
        PersonRecord p = GetPerson(n);
        Set32(p.DeathDate, date);
        SetText(p.DeathState, 2, place.State);
        Set32(p.DeathCountyRef, place.CountyRef);
        Set32(p.DeathCityRef, place.CityRef);
        PutPerson(n, p);
    }
    // Father and mother (0 for none) and the child's place among the
    // children of the pair (1-63, 63 unknown).
    void SetParents(RecordNumber child, RecordNumber father, RecordNumber mother, int childOrder = 63) {
        PersonRecord p = GetPerson(child);
        Set32(p.FatherRef, father);
        Set32(p.MotherRef, mother);
        p.SexAndGroup = (uint8_t)((childOrder & 63) << 2 | (p.SexAndGroup & 3));
        PutPerson(child, p);
    }
    void SetSpouse(RecordNumber n, RecordNumber spouse) {
        PersonRecord p = GetPerson(n);
        Set32(p.SpouseRef, spouse);
        PutPerson(n, p);
    }
    // Occupation and note texts: a new PNOTES.DTA record each; returns it.
    RecordNumber SetOccupation(RecordNumber n, const std::string& text) {
        RecordNumber t = AddNote(text);
        PersonRecord p = GetPerson(n);
        Set32(p.OccupationRef, t);
        PutPerson(n, p);
        return t;
    }
    RecordNumber SetPersonNote(RecordNumber n, const std::string& text) {
        RecordNumber t = AddNote(text);
        PersonRecord p = GetPerson(n);
        Set32(p.NoteRef, t);
        PutPerson(n, p);
        return t;
    }

    // ---- events (RECORDS.DTA) -----------------------------------------
    static EventRecord NewEvent(int kind) {
        EventRecord e;
        std::memset(&e, 0, sizeof e);
        e.Kind = (uint8_t)kind;
        return e;
    }
    // A marriage (kind 5); counts it in bits 8-11 of both persons'
    // PersonFlags (up to 15).
    RecordNumber AddMarriage(RecordNumber p1, RecordNumber p2, int32_t date = 0, int32_t secondDate = 0,
                             const FixturePlace& place = FixturePlace(), bool divorced = false,
                             RecordNumber noteRef = 0) {
        EventRecord e = NewEvent(KindMarriage);
        MarriageEvent& m = e.Marriage;
        Set32(m.Person1Ref, p1);
        Set32(m.Person2Ref, p2);
        m.Divorced = divorced ? 1 : 0;
        Set32(m.MarriageDate, date);
        Set32(m.SecondDate, secondDate);
        SetText(m.State, 2, place.State);
        Set32(m.CountyRef, place.CountyRef);
        Set32(m.CityRef, place.CityRef);
        Set32(m.NoteRef, noteRef);
        RecordNumber r = AddRaw(FileRecords, &e);
        CountMarriage(p1);
        CountMarriage(p2);
        return r;
    }
    // A further pair of parents of a child (kind 1); sets bit 0x10 of the
    // child's PersonFlags.
    RecordNumber AddParentLink(RecordNumber child, RecordNumber parent1, RecordNumber parent2,
                               int childOrder = 63) {
        EventRecord e = NewEvent(KindParentLink);
        Set32(e.ParentLink.Parent1Ref, parent1);
        Set32(e.ParentLink.Parent2Ref, parent2);
        Set32(e.ParentLink.ChildRef, child);
        e.ParentLink.LinkChildOrder = (uint8_t)childOrder;
        RecordNumber r = AddRaw(FileRecords, &e);
        if (Valid(FilePersons, child)) {
            PersonRecord p = GetPerson(child);
            Set16(p.PersonFlags, (int16_t)(Get16(p.PersonFlags) | 0x10));
            PutPerson(child, p);
        }
        return r;
    }
    // Christening (kind 2); sets the person's ChristeningRef.
    RecordNumber AddChristening(RecordNumber person, int32_t date, const FixturePlace& place = FixturePlace(),
                                RecordNumber noteRef = 0) {
        EventRecord e = NewEvent(KindChristening);
        ChristeningEvent& c = e.Christening;
        Set32(c.PersonRef, person);
        SetText(c.State, 2, place.State);
        Set32(c.CountyRef, place.CountyRef);
        Set32(c.CityRef, place.CityRef);
        Set32(c.NoteRef, noteRef);
        Set32(c.Date, date);
        RecordNumber r = AddRaw(FileRecords, &e);
        LinkPerson(person, offsetof(PersonRecord, ChristeningRef), r);
        return r;
    }
    // Immigration (kind 6): origin county and text, place of arrival;
    // sets the person's ImmigrationRef.
    RecordNumber AddImmigration(RecordNumber person, int32_t date, RecordNumber fromCountyRef,
                                RecordNumber fromTextRef, const FixturePlace& place = FixturePlace(),
                                RecordNumber noteRef = 0) {
        EventRecord e = NewEvent(KindImmigration);
        ImmigrationEvent& m = e.Immigration;
        Set32(m.PersonRef, person);
        Set32(m.FromCountyRef, fromCountyRef);
        Set32(m.FromTextRef, fromTextRef);
        SetText(m.State, 2, place.State);
        Set32(m.CountyRef, place.CountyRef);
        Set32(m.CityRef, place.CityRef);
        Set32(m.NoteRef, noteRef);
        Set32(m.Date, date);
        RecordNumber r = AddRaw(FileRecords, &e);
        LinkPerson(person, offsetof(PersonRecord, ImmigrationRef), r);
        return r;
    }
    // Probate (kind 7); sets the person's ProbateRef.
    RecordNumber AddProbate(RecordNumber person, int32_t date1, int32_t date2 = 0,
                            const FixturePlace& place = FixturePlace(), RecordNumber noteRef = 0) {
        EventRecord e = NewEvent(KindProbate);
        ProbateEvent& b = e.Probate;
        Set32(b.PersonRef, person);
        Set32(b.Date1, date1);
        Set32(b.Date2, date2);
        b.ImportMark = 1;
        SetText(b.State, 2, place.State);
        Set32(b.CountyRef, place.CountyRef);
        Set32(b.CityRef, place.CityRef);
        Set32(b.NoteRef, noteRef);
        RecordNumber r = AddRaw(FileRecords, &e);
        LinkPerson(person, offsetof(PersonRecord, ProbateRef), r);
        return r;
    }
    // LDS ordinances (kind 4): entries SLGC, BAPL, ENDL, SLGS, each a date
    // and a temple code; sets the person's OrdinanceRef.
    RecordNumber AddOrdinances(RecordNumber person, const int32_t dates[4], const char* const temples[4]) {
        EventRecord e = NewEvent(KindOrdinances);
        for (int i = 0; i < 4; i++) {
            Set32(e.Ordinances.Entry[i].OrdinanceDate, dates[i]);
            SetText(e.Ordinances.Entry[i].TempleCode, 3, temples[i] ? temples[i] : "");
        }
        RecordNumber r = AddRaw(FileRecords, &e);
        LinkPerson(person, offsetof(PersonRecord, OrdinanceRef), r);
        return r;
    }

    // ---- DEATHS.DTA ----------------------------------------------------
    static DeathRecord NewDeath(int32_t chainLink) {
        DeathRecord d;
        std::memset(&d, 0, sizeof d);
        Set32(d.ChainLink, chainLink);
        return d;
    }
    // A source citation appended to the end of the person's chain (topic
    // 1 name, 2/3 birth, 4/5 death, 6 father, 7 mother, 8 general).
    RecordNumber AddSource(RecordNumber person, const std::string& text, int topic = 8) {
        DeathRecord d = NewDeath(0);
        SetText(d.Source.SourceText, 60, text);
        d.Source.SourceTopic = (uint8_t)topic;
        RecordNumber r = AddRaw(FileDeaths, &d);
        PersonRecord p = GetPerson(person);
        RecordNumber link = Get32(p.FirstSourceRef);
        if (link == 0) {
            Set32(p.FirstSourceRef, r);
            PutPerson(person, p);
            return r;
        }
        for (int guard = 0; guard < 100000; guard++) {
            DeathRecord cur;
            ReadRaw(FileDeaths, link, &cur);
            RecordNumber next = Get32(cur.ChainLink);
            if (next <= 0 || !Valid(FileDeaths, next) || next == r) {
                Set32(cur.ChainLink, r);
                WriteRaw(FileDeaths, link, &cur);
                break;
            }
            link = next;
        }
        return r;
    }
    RecordNumber AddCemetery(const std::string& name, const FixturePlace& place = FixturePlace(),
                             RecordNumber noteRef = 0) {
        DeathRecord d = NewDeath(ChainCemetery);
        SetText(d.Cemetery.CemeteryName, 35, name);
        SetText(d.Cemetery.State, 2, place.State);
        Set32(d.Cemetery.CountyRef, place.CountyRef);
        Set32(d.Cemetery.CityRef, place.CityRef);
        Set32(d.Cemetery.NoteRef, noteRef);
        return AddRaw(FileDeaths, &d);
    }
    // A burial record of a person in a cemetery; stoneName is the stored
    // name form (FixtureName); sets the person's BurialRef.
    RecordNumber AddBurial(RecordNumber person, RecordNumber cemetery, const std::string& stoneName = "",
                           int32_t stoneBirth = 0, int32_t stoneDeath = 0, RecordNumber inscriptionRef = 0,
                           RecordNumber stoneNoteRef = 0) {
        DeathRecord d = NewDeath(ChainBurial);
        Set32(d.Burial.CemeteryRef, cemetery);
        SetText(d.Burial.StoneName, 35, stoneName);
        Set32(d.Burial.BurialPersonRef, person);
        Set32(d.Burial.StoneBirthDate, stoneBirth);
        Set32(d.Burial.StoneDeathDate, stoneDeath);
        Set32(d.Burial.InscriptionRef, inscriptionRef);
        Set32(d.Burial.StoneNoteRef, stoneNoteRef);
        RecordNumber r = AddRaw(FileDeaths, &d);
        LinkPerson(person, offsetof(PersonRecord, BurialRef), r);
        return r;
    }

    // ---- HISTORY notes -------------------------------------------------
    // Writes HISTORY\E<n>.VRN (lines ending in CR LF) and sets bit 3 of
    // the person's PersonFlags.
    void WriteHistory(RecordNumber person, const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\r\n";
        std::filesystem::create_directory(HostDir + "/HISTORY");
        FixtureWriteFile(HostDir + "/HISTORY/E" + std::to_string(person) + ".VRN", bytes);
        if (Valid(FilePersons, person)) {
            PersonRecord p = GetPerson(person);
            Set16(p.PersonFlags, (int16_t)(Get16(p.PersonFlags) | 8));
            PutPerson(person, p);
        }
    }

    // An index entry of one's own, added by Close() after the others.
    void ExtraKey(int index, const std::string& key, int32_t ref) { ExtraKeys.push_back({index, key, ref}); }

    // Builds the index files (unless BuildIndexes is false) and closes the
    // data files.
    void Close() {
        if (!IsOpen) return;
        if (BuildIndexes) MakeAllIndexes();
        for (int i = 0; i < DataFileCount; i++) CloseFile(Files[i]);
        IsOpen = false;
    }

    // ---- internals -----------------------------------------------------
    void LinkPerson(RecordNumber person, size_t fieldOffset, RecordNumber r) {
        if (!Valid(FilePersons, person)) return;
        PersonRecord p = GetPerson(person);
        Set32(*reinterpret_cast<Le32*>(reinterpret_cast<uint8_t*>(&p) + fieldOffset), r);
        PutPerson(person, p);
    }
    void CountMarriage(RecordNumber person) {
        if (!Valid(FilePersons, person)) return;
        PersonRecord p = GetPerson(person);
        int flags = (uint16_t)Get16(p.PersonFlags);
        if (((flags >> 8) & 15) < 15) flags += 0x100;
        Set16(p.PersonFlags, (int16_t)flags);
        PutPerson(person, p);
    }
    static void Add(IndexFile& ix, const std::string& key, int32_t ref) {
        std::string k = key;
        AddKey(ix, ref, k);
    }
    static void AddParentKeys(IndexFile& ix, RecordNumber p1, RecordNumber p2, uint8_t order, RecordNumber child) {
        if (p1 != 0) Add(ix, NumberKey(p1) + NumberKey(p2) + std::string(1, (char)order), child);
        if (p2 != 0) Add(ix, NumberKey(p2) + NumberKey(p1) + std::string(1, (char)order), child);
    }
    void MakeAllIndexes() {
        IndexFile ix[IndexFileCount];
        for (int i = 0; i < IndexFileCount; i++)
            MakeIndex(ix[i], Path + IndexFileNames[i], IndexKeyLengths[i], true);

        PersonRecord p;
        for (RecordNumber r = 1; r < Count(FilePersons); r++) {
            ReadRaw(FilePersons, r, &p);
            if (Get32(p.Status) != 0) continue;
            std::string name = GetText(p.Name, 60);
            Add(ix[IndexPerson], NameKey(name), r);
            Add(ix[IndexSoundex], SoundexKey(name), r);
            if (Get32(p.SpouseRef) != 0) Add(ix[IndexSpouse], NumberKey(Get32(p.SpouseRef)) + '\x04', r);
            AddParentKeys(ix[IndexParent], Get32(p.FatherRef), Get32(p.MotherRef), p.SexAndGroup >> 2, r);
            AddLocationRoleIn(ix[IndexLocation], GetText(p.BirthState, 2), Get32(p.BirthCountyRef), r, 1);
            AddLocationRoleIn(ix[IndexLocation], GetText(p.DeathState, 2), Get32(p.DeathCountyRef), r, 2);
        }
        DeathRecord d;
        for (RecordNumber r = 1; r < Count(FileDeaths); r++) {
            ReadRaw(FileDeaths, r, &d);
            if (Get32(d.Status) != 0) continue;
            int32_t link = Get32(d.ChainLink);
            if (link == ChainCemetery) {
                Add(ix[IndexPerson], CemeteryKey(GetText(d.Cemetery.CemeteryName, 35)), r);
            } else if (link == ChainBurial) {
                RecordNumber cem = Get32(d.Burial.CemeteryRef);
                Add(ix[IndexSpouse], NumberKey(cem) + '\x02', r);
                DeathRecord c;
                if (Valid(FileDeaths, cem)) {
                    ReadRaw(FileDeaths, cem, &c);
                    AddLocationRoleIn(ix[IndexLocation], GetText(c.Cemetery.State, 2), Get32(c.Cemetery.CountyRef),
                                      Get32(d.Burial.BurialPersonRef), 8);
                }
            }
        }
        EventRecord e;
        for (RecordNumber r = 1; r < Count(FileRecords); r++) {
            ReadRaw(FileRecords, r, &e);
            if (Get32(e.Status) != 0) continue;
            IndexFile& loc = ix[IndexLocation];
            switch (e.Kind) {
            case KindParentLink: {
                const ParentLinkEvent& l = e.ParentLink;
                AddParentKeys(ix[IndexParent], Get32(l.Parent1Ref), Get32(l.Parent2Ref), l.LinkChildOrder,
                              Get32(l.ChildRef));
                Add(ix[IndexSpouse], NumberKey(Get32(l.ChildRef)) + '\x08', r);
                break;
            }
            case KindChristening:
                AddLocationRoleIn(loc, GetText(e.Christening.State, 2), Get32(e.Christening.CountyRef),
                                  Get32(e.Christening.PersonRef), 0x10);
                break;
            case KindMarriage: {
                const MarriageEvent& m = e.Marriage;
                int32_t sortDate = Get32(m.MarriageDate) != 0 ? Get32(m.MarriageDate) : Get32(m.SecondDate);
                RecordNumber a = Get32(m.Person1Ref), b = Get32(m.Person2Ref);
                Add(ix[IndexMarry], NumberKey(a) + NumberKey(sortDate) + NumberKey(b), r);
                Add(ix[IndexMarry], NumberKey(b) + NumberKey(sortDate) + NumberKey(a), r);
                AddLocationRoleIn(loc, GetText(m.State, 2), Get32(m.CountyRef), a, 0x80);
                AddLocationRoleIn(loc, GetText(m.State, 2), Get32(m.CountyRef), b, 0x80);
                break;
            }
            case KindImmigration: {
                const ImmigrationEvent& m = e.Immigration;
                if (Get32(m.FromCountyRef) != 0)
                    AddLocationRoleIn(loc, "X", Get32(m.FromCountyRef), Get32(m.PersonRef), 0x20);
                AddLocationRoleIn(loc, GetText(m.State, 2), Get32(m.CountyRef), Get32(m.PersonRef), 0x40);
                break;
            }
            case KindProbate:
                AddLocationRoleIn(loc, GetText(e.Probate.State, 2), Get32(e.Probate.CountyRef),
                                  Get32(e.Probate.PersonRef), 4);
                break;
            default:
                break;
            }
        }
        PersonNoteRecord n;
        for (RecordNumber r = 1; r < Count(FileNotes); r++) {
            ReadRaw(FileNotes, r, &n);
            if (Get32(n.Status) == 0 && n.UseState <= 1) Add(ix[IndexNotes], TextHash(GetText(n.Text, 60), false), r);
        }
        CountyRecord c;
        for (RecordNumber r = 1; r < Count(FileCounties); r++) {
            ReadRaw(FileCounties, r, &c);
            if (Get32(c.Status) == 0 && c.UseState <= 1)
                Add(ix[IndexNotes], TextHash(GetText(c.CountyName, 20), true), r);
        }
        for (const FixtureKey& k : ExtraKeys) Add(ix[k.Index], k.Key, k.Ref);
        for (int i = 0; i < IndexFileCount; i++) CloseIndex(ix[i]);
    }
};

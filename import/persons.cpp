// Individual records of the import: one INDI record becomes one person
// record.  Maps GEDCOM ids to persons (a person named before its INDI record
// is created blank and filled in later), dispatches the lines of the record,
// builds the name from NAME and TITL (asking once per distinct title where
// it goes), takes SEX and OCCU, and at the end writes the person's LDS
// record, citations, history note and the person record itself.
//
// Owns the working state of the INDI record being stored.
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "console/process.h"
#include "dataset/rebuild.h"
#include "engine/dosfile.h"
#include "import/import_internal.h"
#include "text/text.h"

enum { NameLen = 60, TitleLen = 31, BracketedTitleLen = 35, TitleKeyLen = 17 };


static const char Nul = '\0';

enum { MaxOldCopies = 99 };

static bool HostExists(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0;
}

// The HISTORY file of a new person's record number may belong to a person
// deleted earlier (or to a record cut off the file): it is kept as E<n>.OLD
// so that it is neither lost nor taken for the new person's notes.  An
// E<n>.OLD kept before moves to the first free one of E<n>.O01 to E<n>.O99:
// E<n>.OLD is always the one kept last, and no file is replaced.
static void KeepStaleHistory(RecordNumber n) {
    if (!HistoryFileMayExist(n)) return;
    std::string name = HistoryFileName(n);
    std::string host = HostPath(name);
    if (!HostExists(host)) return;
    std::string base = host.substr(0, host.size() - 4);
    std::string old = base + ".OLD";
    if (HostExists(old)) {
        std::string free;
        for (int i = 1; i <= MaxOldCopies && free.empty(); i++) {
            std::string candidate = base + (i < 10 ? ".O0" : ".O") + std::to_string(i);
            if (!HostExists(candidate)) free = candidate;
        }
        if (free.empty()) RunTimeError(DosError(EEXIST), "rename of " + name);
        if (DosRename(old, free) != 0) RunTimeError(DosError(errno), "rename of " + name);
    }
    if (DosRename(host, old) != 0) RunTimeError(DosError(errno), "rename of " + name);
}

static void BlankPerson(PersonRecord& rec) {
    std::memset(&rec, 0, sizeof rec);
    rec.SexAndGroup = 0xFC;
    SetText(rec.Name, NameLen, std::string(1, Nul));
}

RecordNumber NewBlankPerson() {
    PersonRecord rec;
    BlankPerson(rec);
    RecordNumber n = 0;
    AddDataRecord(FilePersons, n, &rec);
    Import.Counts.PersonsStored++;
    KeepStaleHistory(n);
    return n;
}

RecordNumber PersonForId(const std::string& id) {
    RecordNumber n = FindId(IdPerson, id);
    if (n != 0) return n;
    n = NewBlankPerson();
    AddId(IdPerson, id, n);
    return n;
}

// ---- names -------------------------------------------------------------

static void ReplaceUnderscoreMarks(std::string& s) {
    if (!Import.ReplaceUnderscores) return;
    for (char& ch : s)
        if (ch == '_') ch = ' ';
}

static void TrimEnd(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string BuildName(std::string value, int maxLen) {
    ReplaceUnderscoreMarks(value);
    Trim(value);
    size_t slash = value.find('/');
    if (slash == std::string::npos) return (std::string(1, Nul) + value).substr(0, (size_t)maxLen);
    std::string given = value.substr(0, slash);
    TrimEnd(given);
    std::string name = (std::string(1, Nul) + given).substr(0, (size_t)maxLen);
    std::string surname = value.substr(slash + 1);
    Trim(surname);
    size_t second = surname.find('/');
    if (second != std::string::npos) {
        surname.resize(second);
        Trim(surname);
    }
    return (surname + name).substr(0, (size_t)maxLen);
}

// Words of a name part, one space between them, in capitals: "smith" and
// "SMITH " say the same.
static std::string NameWords(std::string s) {
    ReplaceUnderscoreMarks(s);
    std::string words;
    for (char ch : s) {
        if (ch == ' ' || ch == '\t') {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += ch;
        }
    }
    TrimEnd(words);
    UpcaseInPlace(words);
    return words;
}

// A GIVN or SURN line under a NAME that says no more than the NAME value:
// its given names, or its surname, and nothing else.
static bool RepeatsName(const std::string& nameValue) {
    std::string tag = Import.Line.Tag;
    UpcaseInPlace(tag);
    if (tag != "GIVN" && tag != "SURN") return false;
    std::string name = BuildName(nameValue, (int)nameValue.size() + 1);
    size_t nul = name.find(Nul);
    std::string part = tag == "GIVN" ? name.substr(nul + 1) : name.substr(0, nul);
    return NameWords(Import.Line.Value) == NameWords(part);
}

// A name as written without its slashes, one space between its words
// ("Johann /Schmidt/ Jr." is "Johann Schmidt Jr.").
static std::string WrittenName(std::string value) {
    ReplaceUnderscoreMarks(value);
    std::string words;
    for (char ch : value) {
        if (ch == '/' || ch == ' ' || ch == '\t') {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += ch;
        }
    }
    TrimEnd(words);
    return words;
}

// The first name of the person is its name; a later one (of this record or
// of an earlier record of its id) is the history line "Also named: ...",
// with the TYPE in brackets and the lines of its other sub-lines after it.
// A name that is still empty is no name: the next one takes its place.
static void StoreName() {
    std::string value = Import.Line.Value;
    bool later = GetText(Import.Person.Buffer.Name, NameLen) != std::string(1, Nul);
    if (!later) SetText(Import.Person.Buffer.Name, NameLen, BuildName(value, NameLen));
    std::string type;
    std::vector<std::string> lines;
    NextGedcomLine();
    while (!RecordEnds(2)) {
        if (Import.Line.Level == 2) {
            std::string text;
            if (Import.Line.TagCode == TagSOUR)
                AddCitation(1);
            else if (later && Import.Line.Tag == "TYPE" && type.empty())
                type = Import.Line.Value;
            else if (RepeatsName(value)) {
            } else if (!later)
                StoreFactSubLine("NAME");
            else if (FactSubLineText("NAME", text))
                lines.push_back(text);
        }
        NextGedcomLine();
    }
    if (!later) return;
    Trim(type);
    std::string name = WrittenName(value);
    if (!name.empty())
        WriteHistoryLine(FactLineText(type.empty() ? "Also named" : "Also named (" + type + ")", name));
    for (const std::string& line : lines) WriteHistoryLine(line);
}

// ---- titles ------------------------------------------------------------

static void StoreTitle() {
    std::string value = Import.Line.Value;
    ReplaceUnderscoreMarks(value);
    Trim(value);
    if (!value.empty()) {
        std::string key = ("T" + value).substr(0, TitleKeyLen);
        int32_t ref = 0;
        FindKey(Import.ChoiceIndex, ref, key);
        if (OperationOk) {
            Import.Person.TitlePlacement = ref;
        } else {
            Import.Person.TitlePlacement = Import.Port->TitlePlacement(value);
            key = ("T" + value).substr(0, TitleKeyLen);
            AddKey(Import.ChoiceIndex, Import.Person.TitlePlacement, key);
        }
        Import.Person.Title = value.substr(0, TitleLen);
    }
    NextGedcomLine();
}

// Puts the title into the name at its placement.
static void InsertTitle() {
    std::string name = GetText(Import.Person.Buffer.Name, NameLen);
    std::string title = ("\xAE" + Import.Person.Title + "\xAF").substr(0, BracketedTitleLen);
    size_t p = name.find(Nul);
    if (p == std::string::npos) {
        // A surname that fills the name leaves no room for the mark after
        // it: the name is that surname alone.
        p = name.size();
        name += Nul;
    }
    bool hasGiven = p + 1 < name.size();
    bool hasSurname = p > 0;
    switch (Import.Person.TitlePlacement) {
    case 1:
        if (hasGiven) name.insert(p + 1, " ");
        name.insert(p + 1, title);
        break;
    case 2:
        if (hasGiven) name += " ";
        name += title;
        break;
    case 3:
        if (hasSurname) name.insert(0, " ");
        name.insert(0, title);
        break;
    case 4:
        if (hasSurname) {
            name.insert(p, " ");
            p++;
        }
        name.insert(p, title);
        break;
    default:
        return;
    }
    SetText(Import.Person.Buffer.Name, NameLen, name.substr(0, NameLen));
}

// ---- sex ---------------------------------------------------------------

static void StoreSex() {
    std::string v = Import.Line.Value;
    Trim(v);
    UpcaseInPlace(v);
    int sex = 0;
    if (v == "M" || v == "MALE")
        sex = 1;
    else if (v == "F" || v == "FEMALE")
        sex = 3;
    else if (!v.empty())
        LogRefusedLine();
    Import.Person.Buffer.SexAndGroup = (uint8_t)((Import.Person.Buffer.SexAndGroup & 0xFC) | sex);
    NextGedcomLine();
}

// ---- the record ----------------------------------------------------------

// One line of the record and, through the same table, the sub-lines that
// its handler leaves current.
static void DispatchPersonLine() {
    do {
        switch (Import.Line.TagCode) {
        case TagNAME:
            // Only the record's own NAME names the person; one under
            // another line (the NAME of a citation's template) does not.
            if (Import.Line.Level == 1)
                StoreName();
            else
                RefuseAndRead();
            break;
        case TagTITL:
            // Only the record's own TITL is the person's title; one under
            // another line (OBJE, SOUR) is not.
            if (Import.Line.Level == 1)
                StoreTitle();
            else
                RefuseAndRead();
            break;
        case TagSEX: StoreSex(); break;
        case TagOCCU:
            // The first occupation is the field; a later one is a history
            // line with its date and place (one under another line is refused).
            if (Import.Line.Level == 1 && Get32(Import.Person.Buffer.OccupationRef) != 0) {
                StoreFactLine();
                break;
            }
            StoreSharedText(Import.Line.Value, SharedNotes, Import.Person.Buffer.OccupationRef);
            NextGedcomLine();
            break;
        case TagBIRT: StoreBirthDeath(BirthBlock, false); break;
        case TagDEAT: StoreBirthDeath(DeathBlock, false); break;
        case TagRESI: StoreBirthDeath(DeathBlock, true); break;
        case TagCHR: StoreChristening(); break;
        case TagIMMI: StoreImmigration(); break;
        case TagPROB:
        case TagWILL: StoreProbate(); break;
        case TagBURI: StoreBurial(); break;
        case TagBAPL:
        case TagENDL:
        case TagSLGC:
        case TagSLGP:
        case TagSLGS: StoreOrdinance(); break;
        case TagNOTE: StoreHistoryNote(); break;
        case TagSOUR:
            AddCitation(8);
            NextGedcomLine();
            break;
        case TagFATH: StoreParentCitations(6); break;
        case TagMOTH: StoreParentCitations(7); break;
        case TagCENS: StoreCensus(); break;
        case TagFAMC:
        case TagFAMS: NextGedcomLine(); break;
        case TagCHAN:
        case TagNUMB:
        case TagREFN: SkipWithSubLines(); break;
        case TagLVG: RefuseWithSubLines(); break;
        default: StoreOtherPersonLine(); break;
        }
    } while (!RecordEnds(2));
}

static void WriteLdsRecord() {
    if (!Import.Person.LdsTouched) return;
    RecordNumber n = Get32(Import.Person.Buffer.OrdinanceRef);
    if (n == 0) {
        AddDataRecord(FileRecords, n, &Import.Person.Lds);
        Set32(Import.Person.Buffer.OrdinanceRef, n);
    } else {
        WriteRecord(DataFiles[FileRecords], n, &Import.Person.Lds);
    }
}

void StoreIndividual() {
    ClearCitations();
    std::memset(&Import.Person.Lds, 0, sizeof Import.Person.Lds);
    Import.Person.Lds.Kind = KindOrdinances;
    Import.Person.LdsTouched = false;
    Import.Person.Residence.clear();
    Import.Person.Number = FindId(IdPerson, Import.Line.Xref);
    if (Import.Person.Number != 0) {
        ReadRecord(DataFiles[FilePersons], Import.Person.Number, &Import.Person.Buffer);
    } else {
        // A person first met in its INDI record: the blank record is only
        // in the buffer until the record is written at its end.
        Import.Person.Number = NewRecordNumber(DataFiles[FilePersons]);
        NoteAddedRecord(FilePersons, Import.Person.Number);
        Import.Counts.PersonsStored++;
        KeepStaleHistory(Import.Person.Number);
        AddId(IdPerson, Import.Line.Xref, Import.Person.Number);
        BlankPerson(Import.Person.Buffer);
    }
    // The death block an earlier record of the same id filled (a death,
    // or the residence it kept there) stays: the deaths and residences of
    // this record are history lines.
    PlaceValue deathPlace;
    std::memcpy(&deathPlace, Import.Person.Buffer.DeathState, sizeof deathPlace);
    Import.Person.DeathBlockKept = Get32(Import.Person.Buffer.DeathDate) != 0 || !PlaceIsEmpty(deathPlace);
    RecordNumber lds = Get32(Import.Person.Buffer.OrdinanceRef);
    if (lds != 0) {
        if (IsValidRecord(lds, DataFiles[FileRecords]))
            ReadRecord(DataFiles[FileRecords], lds, &Import.Person.Lds);
        else
            Set32(Import.Person.Buffer.OrdinanceRef, 0);
    }
    Import.Counts.ShownPerson = Import.Person.Number;
    ReportProgress();
    NextGedcomLine();
    Import.Person.Title.clear();
    Import.Person.TitlePlacement = 0;
    while (!RecordEnds(1)) {
        if (Import.Line.Level == 1)
            DispatchPersonLine();
        else
            RefuseAndRead();
    }
    if (!Import.Person.Title.empty()) InsertTitle();
    WriteLdsRecord();
    // No question depends on the citations: the questions' scratch run
    // writes no chain of them.
    if (!Import.QuestionsOnly) WriteCitationChain();
    CloseHistory();
    WriteRecord(DataFiles[FilePersons], Import.Person.Number, &Import.Person.Buffer);
}

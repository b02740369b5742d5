// Event details, source citations, names, secondary events, burial,
// ordinances and HISTORY notes of the export's INDI records.
//
// EventDetails (the texts of the event being written), the source table of
// the person being written and the HISTORY listing are the job's
// (ExportJob).
#include "export/export_internal.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "dates/dates.h"
#include "engine/dosfile.h"
#include "engine/recordfile.h"
#include "text/text.h"

enum { MaxDateText = 32, MaxNoteText = 60, MaxCountyText = 20 };

static std::string Cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

static std::string Level(int level) { return std::string(1, (char)('0' + level)); }

std::string ReadNoteText(int32_t rec) {
    PersonNoteRecord note;
    if (!ReadNote(rec, note)) return std::string();
    std::string text = GetText(note.Text, MaxNoteText);
    AtToBar(text);
    return text;
}

std::string ReadCountyName(int32_t rec) {
    CountyRecord county;
    if (!ReadCounty(rec, county)) return std::string();
    std::string text = GetText(county.CountyName, MaxCountyText);
    AtToBar(text);
    return text;
}

bool LoadEventDetails(int32_t date1, int32_t date2, const std::string& state,
                      int32_t countyRec, int32_t cityRec, int32_t noteRec) {
    EventDetailTexts& d = Export.EventDetails;
    d.Date1Text = Cut(FormatDate(date1), MaxDateText);
    d.Date2Text = Cut(FormatDate(date2), MaxDateText);
    d.PlaceText = BuildPlaceText(cityRec, countyRec, state);
    d.NoteText = ReadNoteText(noteRec);
    return !d.Date1Text.empty() || !d.Date2Text.empty() || !d.StateText.empty() ||
           !d.CountyText.empty() || !d.CityText.empty() || !d.NoteText.empty();
}

void WriteEventDetails(int level) {
    const EventDetailTexts& d = Export.EventDetails;
    std::string lv = Level(level);
    if (!d.Date1Text.empty()) GedcomWrite(lv + " DATE " + d.Date1Text);
    if (!d.Date2Text.empty()) GedcomWrite(lv + " DATE " + d.Date2Text);
    if (!d.PlaceText.empty()) GedcomWrite(lv + " PLAC " + d.PlaceText);
    if (!d.NoteText.empty()) GedcomWrite(lv + " NOTE " + d.NoteText);
}

// The chain is followed until it ends, a record is deleted or 21 citations
// are held.  A damaged chain can come back on itself; a loop that holds a
// citation fills the table and ends there, but one through records without
// text would go round for ever.  Brent's cycle test finds such a loop with
// no memory beyond two record numbers: when the walk is back on the marked
// record, the citations taken since are the ring's: they repeat until the
// table is full, which is filled from them without going round again.
void LoadSources(int32_t firstRec) {
    const RecordFile& deaths = DataFiles[FileDeaths];
    for (int t = 0; t <= SourceTopics; t++) Export.SourceKindPresent[t] = false;
    for (int i = 0; i <= MaxSources; i++) {
        Export.SourceTable[i].Text.clear();
        Export.SourceTable[i].Topic = 0;
        Export.SourceTable[i].Record = 0;
    }
    int i = 1;
    int32_t r = firstRec;
    int32_t mark = 0, power = 1, lap = 0;
    int slotsAtMark = 1;
    while (IsValidRecord(r, deaths) && i <= MaxSources) {
        if (r == mark) {
            // Back on the marked record: the walk has gone once round a
            // ring, taking the citations slotsAtMark .. i-1, and would take
            // them again and again in that order until the table is full.
            // They are copied instead of read round the ring once more.
            int ring = i - slotsAtMark;
            for (int k = 0; ring > 0 && i <= MaxSources; k++, i++)
                Export.SourceTable[i] = Export.SourceTable[slotsAtMark + k % ring];
            break;
        }
        if (++lap == power) {
            mark = r;
            slotsAtMark = i;
            power *= 2;
            lap = 0;
        }
        DeathRecord rec;
        if (!ReadDeath(r, rec)) break;
        std::string text = GetText(rec.Source.SourceText, 60);
        if (!text.empty()) {
            AtToBar(text);
            int topic = rec.Source.SourceTopic;
            if (topic < 1 || topic > SourceTopics) topic = 8;
            Export.SourceTable[i] = SourceSlot{text, topic, r};
            Export.SourceKindPresent[topic] = true;
            i++;
        }
        r = Get32(rec.ChainLink);
    }
    Export.SourceCount = i - 1;
}

bool HasSources(int topic) {
    return topic >= 1 && topic <= SourceTopics && Export.SourceKindPresent[topic];
}

void WriteSources(int topic, int level) {
    std::string prefix = Level(level) + " SOUR ";
    for (int i = 1; i <= Export.SourceCount; i++)
        if (Export.SourceTable[i].Topic == topic) GedcomWrite(prefix + Export.SourceTable[i].Text);
}

// Drops the title brackets and turns '/' (the GEDCOM surname delimiter)
// into '\'.
static std::string NamePart(const std::string& part) {
    std::string out;
    for (char ch : part) {
        unsigned char c = (unsigned char)ch;
        if (c == 0xAE || c == 0xAF) continue;
        out += ch == '/' ? '\\' : ch;
    }
    return out;
}

std::string ExportName(const std::string& name) {
    std::string n = name;
    AtToBar(n);
    std::string given = NamePart(GivenPart(n));
    std::string surname = NamePart(SurnamePart(n));
    if (surname.empty()) return given;
    return given + "/" + surname + "/";
}

// The part of a name without its «...» sections (a section runs from a «
// to the next »); the insides, trimmed, are added to titles, separated by
// a space.  Where a section stood between two spaces one of them goes, and
// a part that held a section is trimmed.  A part without one is returned
// as it is.
static std::string PartWithoutTitles(const std::string& part, std::string& titles) {
    std::string rest;
    bool removed = false;
    size_t i = 0;
    while (i < part.size()) {
        size_t close = (unsigned char)part[i] == 0xAE ? part.find((char)0xAF, i) : std::string::npos;
        if (close == std::string::npos) {
            if (removed && part[i] == ' ' && !rest.empty() && rest.back() == ' ') {
                i++;
                continue;
            }
            rest += part[i++];
            continue;
        }
        std::string inside = part.substr(i + 1, close - i - 1);
        Trim(inside);
        if (!inside.empty()) titles += (titles.empty() ? "" : " ") + inside;
        removed = true;
        i = close + 1;
    }
    if (removed) Trim(rest);
    return rest;
}

// The surname and the given names of a stored name as they stand on
// either side of its code 0; both empty when it has none.  (SurnamePart
// and GivenPart give "???" for a missing part, as the classic file
// writes it.)
static void StoredParts(const std::string& n, std::string& surname, std::string& given) {
    size_t p = n.find('\0');
    surname = p == std::string::npos ? std::string() : n.substr(0, p);
    given = p == std::string::npos ? std::string() : n.substr(p + 1);
}

std::string ExportNameAndTitle(const std::string& name, std::string& title) {
    std::string n = name;
    AtToBar(n);
    title.clear();
    std::string surname, given;
    StoredParts(n, surname, given);
    given = NamePart(PartWithoutTitles(given, title));
    surname = NamePart(PartWithoutTitles(surname, title));
    return given + "/" + surname + "/";
}

std::string ExportStoneName(const std::string& name) {
    std::string n = name;
    AtToBar(n);
    std::string surname, given;
    StoredParts(n, surname, given);
    return NamePart(given) + "/" + NamePart(surname) + "/";
}

static std::string StateField(const uint8_t* field) { return GetText(field, 2); }

static void WriteChristening(const ChristeningEvent& e) {
    if (!LoadEventDetails(Get32(e.Date), 0, StateField(e.State), Get32(e.CountyRef),
                          Get32(e.CityRef), Get32(e.NoteRef)))
        return;
    GedcomWrite("1 CHR ");
    WriteEventDetails(2);
}

static void WriteImmigration(const ImmigrationEvent& e) {
    std::string fromCounty = Cut(Upcased(ReadCountyName(Get32(e.FromCountyRef))), MaxCountyText);
    std::string fromText = ReadNoteText(Get32(e.FromTextRef));
    bool details = LoadEventDetails(Get32(e.Date), 0, StateField(e.State), Get32(e.CountyRef),
                                    Get32(e.CityRef), Get32(e.NoteRef));
    bool from = !fromCounty.empty() || !fromText.empty();
    if (!details && !from) return;
    GedcomWrite("1 IMMI");
    WriteEventDetails(2);
    if (from) {
        std::string sep = !fromCounty.empty() && !fromText.empty() ? ", " : "";
        GedcomWrite("2 NOTE From: " + fromText + sep + fromCounty);
    }
}

static void WriteProbate(const ProbateEvent& e) {
    if (!LoadEventDetails(Get32(e.Date1), Get32(e.Date2), StateField(e.State),
                          Get32(e.CountyRef), Get32(e.CityRef), Get32(e.NoteRef)))
        return;
    GedcomWrite("1 PROB");
    WriteEventDetails(2);
}

// The live RECORDS.DTA record rec when it is of the kind asked for.
static bool ReadEventOfKind(int32_t rec, int kind, EventRecord& ev) {
    return ReadEvent(rec, ev) && ev.Kind == kind;
}

bool WriteSecondaryEvent(int32_t rec, int kind) {
    EventRecord ev;
    if (!ReadEventOfKind(rec, kind, ev)) return false;
    switch (kind) {
    case KindChristening: WriteChristening(ev.Christening); break;
    case KindImmigration: WriteImmigration(ev.Immigration); break;
    case KindProbate: WriteProbate(ev.Probate); break;
    default: break;
    }
    return true;
}

void WriteLdsOrdinances(int32_t rec) {
    static const char* const Tags[4] = {" SLGC", " BAPL", " ENDL", " SLGS"};
    EventRecord ev;
    if (!ReadEventOfKind(rec, KindOrdinances, ev)) return;
    for (int i = 0; i < 4; i++) {
        const OrdinanceEntry& e = ev.Ordinances.Entry[i];
        std::string date = Cut(FormatDate(Get32(e.OrdinanceDate)), MaxDateText);
        std::string temple = GetText(e.TempleCode, 3);
        if (date.empty() && temple.empty()) continue;
        GedcomWrite(std::string("1") + Tags[i]);
        if (!date.empty()) GedcomWrite("2 DATE " + date);
        if (!temple.empty()) {
            AtToBar(temple);
            GedcomWrite("2 TEMP " + temple);
        }
    }
}

// The cemetery's name for the PLAC line: a name wholly in «...» is used
// without the brackets, any other gets " Cem".
static std::string CemeteryPlaceName(const std::string& stored) {
    std::string name = stored, suffix = " Cem";
    size_t close = name.find((char)0xAF);
    if (!name.empty() && (unsigned char)name[0] == 0xAE && close == name.size() - 1) {
        name = name.substr(1, name.size() - 2);
        suffix.clear();
    }
    AtToBar(name);
    return name + suffix;
}

// True when a cemetery without place or note is still worth a PLAC line:
// its name holds more than spaces and title brackets, and is not the
// "Unknown" that the import gives the cemetery of a burial known only by
// its tombstone.
static bool NamedCemetery(const std::string& name) {
    if (name == "Unknown") return false;
    for (char ch : name)
        if (ch != ' ' && (unsigned char)ch != 0xAE && (unsigned char)ch != 0xAF) return true;
    return false;
}

static void WriteBuriLine(bool& written) {
    if (!written) GedcomWrite("1 BURI");
    written = true;
}

static void WriteCemetery(int32_t cemeteryRef, bool& written) {
    if (!IsValidRecord(cemeteryRef, DataFiles[FileDeaths])) return;
    DeathRecord cem;
    if (!ReadDeath(cemeteryRef, cem) || Get32(cem.ChainLink) != ChainCemetery) return;
    const CemeteryEntry& c = cem.Cemetery;
    std::string stored = GetText(c.CemeteryName, 35);
    // A cemetery known by its name alone is written too, except in the
    // classic file.
    if (!LoadEventDetails(0, 0, StateField(c.State), Get32(c.CountyRef), Get32(c.CityRef),
                          Get32(c.NoteRef)) &&
        (Export.Classic || !NamedCemetery(stored)))
        return;
    WriteBuriLine(written);
    std::string line = "2 PLAC " + CemeteryPlaceName(stored);
    if (!Export.EventDetails.PlaceText.empty()) line += "," + Export.EventDetails.PlaceText;
    GedcomWrite(line);
}

// The name on the stone: none when it holds no code 0 or nothing else.
static bool StoneHasName(const std::string& stone) {
    return !stone.empty() && stone != std::string(1, '\0') && stone.find('\0') != std::string::npos;
}

// The classic file: the tombstone inside the BURI block under TBS.
static void WriteTbsBlock(const BurialEntry& b) {
    GedcomWrite("2 TBS");
    std::string stone = GetText(b.StoneName, 35);
    if (!stone.empty() && stone != std::string(1, '\0')) {
        std::string name = ExportName(stone);
        if (!name.empty()) GedcomWrite("3 NAME " + name);
    }
    const EventDetailTexts& d = Export.EventDetails;
    if (!d.Date1Text.empty()) GedcomWrite("3 BIRT " + d.Date1Text);
    if (!d.Date2Text.empty()) GedcomWrite("3 DEAT " + d.Date2Text);
    if (!d.CityText.empty()) GedcomWrite("3 INSC " + d.CityText);
    if (!d.NoteText.empty()) GedcomWrite("3 NOTE " + d.NoteText);
}

// The default form: the tombstone as an event of its own right after the
// BURI block, in lines that every reader keeps:
//
//     1 EVEN John/Smith/          the name on the stone (none: "1 EVEN")
//     2 TYPE Tombstone
//     2 DATE FROM 2 JAN 1720 TO 1890   its two dates ("FROM b" or "TO d"
//                                      when it has one)
//     2 NOTE Inscription: Rest in peace
//     2 NOTE moss on top          the stone's note
//
// The import reads it back into the tombstone (StoreBurial).
static void WriteTombstoneEvent(const BurialEntry& b) {
    std::string stone = GetText(b.StoneName, 35);
    GedcomWrite(StoneHasName(stone) ? "1 EVEN " + ExportStoneName(stone) : std::string("1 EVEN"));
    GedcomWrite("2 TYPE Tombstone");
    const EventDetailTexts& d = Export.EventDetails;
    if (!d.Date1Text.empty() && !d.Date2Text.empty())
        GedcomWrite("2 DATE FROM " + d.Date1Text + " TO " + d.Date2Text);
    else if (!d.Date1Text.empty())
        GedcomWrite("2 DATE FROM " + d.Date1Text);
    else if (!d.Date2Text.empty())
        GedcomWrite("2 DATE TO " + d.Date2Text);
    if (!d.CityText.empty()) GedcomWrite("2 NOTE Inscription: " + d.CityText);
    if (!d.NoteText.empty()) GedcomWrite("2 NOTE " + d.NoteText);
}

static void WriteTombstone(const BurialEntry& b, bool& written) {
    if (!LoadEventDetails(Get32(b.StoneBirthDate), Get32(b.StoneDeathDate), std::string(), 0,
                          Get32(b.InscriptionRef), Get32(b.StoneNoteRef)))
        return;
    WriteBuriLine(written);
    if (Export.Classic)
        WriteTbsBlock(b);
    else
        WriteTombstoneEvent(b);
}

void WriteBurial(int32_t rec) {
    DeathRecord burial;
    if (!ReadDeath(rec, burial) || Get32(burial.ChainLink) != ChainBurial) return;
    bool written = false;
    WriteCemetery(Get32(burial.Burial.CemeteryRef), written);
    WriteTombstone(burial.Burial, written);
}

// The HISTORY directory during WritePersons.  Its entries are read once:
// Notes holds, by person number, every entry named "E" n ".VRN" without
// regard to case (the way the file of a person is found), so a person
// without a note file costs no look at the disk, and a person whose file
// bears exactly that name has it opened without a lookup of its path.  A
// number without such a text (NumberText gives "0"), and every person when
// the directory cannot be listed, is looked up by its name.
// The listing is Export.History (HistoryDirectory, export_internal.h).

// The person number of a note file's name (0 for none); exact is set when
// the name is written as the program writes it.
static int32_t HistoryNumber(const std::string& name, bool& exact) {
    static const char Ext[] = ".VRN";
    size_t len = name.size();
    if (len < 6 || (name[0] != 'E' && name[0] != 'e')) return 0;
    exact = name[0] == 'E';
    for (size_t i = 0; i < 4; i++) {
        char ch = name[len - 4 + i];
        if (ch != Ext[i]) exact = false;
        if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 32);
        if (ch != Ext[i]) return 0;
    }
    std::string digits = name.substr(1, len - 5);
    int32_t n = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9' || n > 9999999) return 0;
        n = n * 10 + (ch - '0');
    }
    return NumberText(n) == digits ? n : 0;
}

void BeginHistoryNotes() {
    HistoryDirectory& h = Export.History;
    h = HistoryDirectory{true, false, false, HostPath(DataPath + "HISTORY"), std::vector<HistoryNote>()};
    std::error_code ec;
    h.Exists = !h.Host.empty() && std::filesystem::is_directory(h.Host, ec);
    if (!h.Exists) return;
    DIR* d = opendir(h.Host.c_str());
    if (d == nullptr) return;
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        bool exact = false;
        int32_t n = HistoryNumber(e->d_name, exact);
        if (n > 0) h.Notes.push_back(HistoryNote{n, exact});
    }
    h.Listed = errno == 0;
    closedir(d);
    // One entry a person; several spellings of a name are found as one.
    std::vector<HistoryNote>& v = h.Notes;
    std::sort(v.begin(), v.end());
    size_t kept = 0;
    for (size_t i = 0; i < v.size(); i++) {
        if (kept > 0 && v[kept - 1].Person == v[i].Person) v[kept - 1].Exact = v[kept - 1].Exact || v[i].Exact;
        else v[kept++] = v[i];
    }
    v.resize(kept);
}

void EndHistoryNotes() {
    Export.History.Active = false;
    std::vector<HistoryNote>().swap(Export.History.Notes);
}

// Opens the person's HISTORY file when it may exist; false when there is
// none (or it cannot be opened).
static bool OpenHistory(int32_t person, TextFile& f) {
    const HistoryDirectory& h = Export.History;
    std::string name = HistoryFileName(person);
    if (h.Active) {
        if (!h.Exists) return false;
        if (h.Listed && NumberText(person) != "0") {
            auto it = std::lower_bound(h.Notes.begin(), h.Notes.end(), HistoryNote{person, false});
            if (it == h.Notes.end() || it->Person != person) return false;
            if (it->Exact) {
                OpenTextFileAt(f, name, h.Host + "/E" + NumberText(person) + ".VRN");
                return OpenResult == 0;
            }
        }
    }
    OpenTextFile(f, name, ModeOpen);
    return OpenResult == 0;
}

void WriteHistoryNotes(int32_t person) {
    TextFile f = {-1, false, std::string(), std::string(), 0, false};
    if (!OpenHistory(person, f)) return;
    std::string line;
    bool inNote = false;
    while (ReadTextLine(f, line)) {
        if (line.empty()) {
            inNote = false;
            continue;
        }
        AtToBar(line);
        GedcomWrite((inNote ? "2 CONT " : "1 NOTE ") + line);
        inNote = true;
    }
    CloseTextFile(f);
}

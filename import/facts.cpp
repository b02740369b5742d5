// Facts that the data set has no field for, kept as lines of the person's
// history note.  A level-1 fact of an INDI record without a field (an
// education, a religion, an event with its TYPE, a second birth), and a
// sub-line of a stored fact without a field (a cause of death, an age, a
// married name), becomes one readable line: a label from the table below,
// then its value and details,
//
//     Education: B.A., Harvard University (1940, Cambridge, Middlesex, MA)
//     Event (Military service): 1917, France
//     Cause of death: pneumonia
//
// in file order with the person's NOTE lines (WriteHistoryLine).  The facts
// of a FAM record go to the history of each spouse, naming the other
// (families.cpp).  Bookkeeping of other programs (RIN, _UID, CHAN ...) is no
// fact: it is refused and logged as before.
#include <cstring>

#include "import/import_internal.h"
#include "text/text.h"

// The program's words for a fact: its label as a line of its own, the
// noun its sub-lines name ("Cause of death"), and the word before the
// other spouse of a family fact ("Engaged to Anne Smith").
struct FactWords {
    const char* Tag;
    const char* Label;
    const char* Noun;
    const char* FamilyJoin;
};

static const FactWords Facts[] = {
    {"ADOP", "Adopted", "adoption", " with "},
    {"ALIA", "Also known as", "alias", " with "},
    {"ANUL", "Marriage annulled", "annulment", " with "},
    {"ASSO", "Associate", "association", " with "},
    {"BAPM", "Baptized", "baptism", " with "},
    {"BARM", "Bar mitzvah", "bar mitzvah", " with "},
    {"BASM", "Bat mitzvah", "bat mitzvah", " with "},
    {"BIRT", "Born", "birth", " with "},
    {"BLES", "Blessed", "blessing", " with "},
    {"BURI", "Buried", "burial", " with "},
    {"CAST", "Caste", "caste", " with "},
    {"CENS", "Census", "census", " with "},
    {"CHR", "Christened", "christening", " with "},
    {"CHRA", "Christened as an adult", "adult christening", " with "},
    {"CONF", "Confirmed", "confirmation", " with "},
    {"CREM", "Cremated", "cremation", " with "},
    {"DEAT", "Died", "death", " with "},
    {"DIV", "Divorced", "divorce", " from "},
    {"DIVF", "Divorce filed", "divorce filing", " from "},
    {"DSCR", "Description", "description", " with "},
    {"EDUC", "Education", "education", " with "},
    {"EMIG", "Emigrated", "emigration", " with "},
    {"ENGA", "Engaged", "engagement", " to "},
    {"EVEN", "Event", "event", " with "},
    {"FACT", "Fact", "fact", " with "},
    {"FCOM", "First communion", "first communion", " with "},
    {"GRAD", "Graduated", "graduation", " with "},
    {"HEAL", "Health", "health", " with "},
    {"IDNO", "Identity number", "identity number", " with "},
    {"IMMI", "Immigrated", "immigration", " with "},
    {"MARB", "Marriage banns", "marriage banns", " with "},
    {"MARC", "Marriage contract", "marriage contract", " with "},
    {"MARL", "Marriage licence", "marriage licence", " with "},
    {"MARR", "Married", "marriage", " to "},
    {"MARS", "Marriage settlement", "marriage settlement", " with "},
    {"NATI", "Nationality", "nationality", " with "},
    {"NAME", "Name", "name", " with "},
    {"NATU", "Naturalized", "naturalization", " with "},
    {"NCHI", "Number of children", "children", " with "},
    {"NMR", "Number of marriages", "marriages", " with "},
    {"NOTE", "Note", "note", " on the family with "},
    {"OBJE", "Picture", "picture", " with "},
    {"OCCU", "Occupation", "occupation", " with "},
    {"ORDN", "Ordained", "ordination", " with "},
    {"PROB", "Probate", "probate", " with "},
    {"PROP", "Property", "property", " with "},
    {"RELI", "Religion", "religion", " with "},
    {"RESI", "Residence", "residence", " with "},
    {"RETI", "Retired", "retirement", " with "},
    {"SSN", "Social security number", "social security number", " with "},
    {"WILL", "Will", "will", " with "},
    {"_MARNM", "Married name", "married name", " with "},
};

// Sub-lines of a stored fact without a field: the words before the fact's
// noun ("Age at " death), or the whole label when Noun is false.
struct SubLineWords {
    const char* Tag;
    const char* Label;
    bool Noun;
};

static const SubLineWords SubLines[] = {
    {"ADDR", "Address", false},       {"AGE", "Age at ", true},        {"AGNC", "Agency of ", true},
    {"CAUS", "Cause of ", true},      {"TYPE", "Type of ", true},      {"NICK", "Nickname", false},
    {"NPFX", "Name prefix", false},   {"NSFX", "Name suffix", false},  {"SPFX", "Surname prefix", false},
    {"_MARNM", "Married name", false}, {"_AKA", "Also known as", false}, {"ALIA", "Also known as", false},
    {"PHON", "Phone", false},         {"EMAIL", "Email", false},       {"FAX", "Fax", false},
    {"WWW", "Web page", false},
};

// The lines under an ADDR line, and the lines beside it that reach the
// place (phone, email, fax, web page).
static bool IsAddressPart(const std::string& tag) {
    for (const char* t : {"CONT", "ADR1", "ADR2", "ADR3", "CITY", "STAE", "POST", "CTRY"})
        if (tag == t) return true;
    return false;
}

static bool IsContactLine(const std::string& tag) {
    return tag == "PHON" || tag == "EMAIL" || tag == "FAX" || tag == "WWW";
}

static const FactWords* FindFact(const std::string& tag) {
    for (const FactWords& f : Facts)
        if (tag == f.Tag) return &f;
    return nullptr;
}

const char* FactLabel(const std::string& tag) {
    const FactWords* f = FindFact(tag);
    return f != nullptr ? f->Label : nullptr;
}

const char* FactFamilyJoin(const std::string& tag) {
    const FactWords* f = FindFact(tag);
    return f != nullptr ? f->FamilyJoin : " with ";
}

static void AddPart(std::string& text, std::string part, const char* separator = ", ") {
    Trim(part);
    if (part.empty()) return;
    if (!text.empty()) text += separator;
    text += part;
}

std::string FactRest(const std::string& value, const std::string& details) {
    std::string v = value;
    Trim(v);
    if (v.empty()) return details;
    if (details.empty()) return v;
    return v + " (" + details + ")";
}

std::string FactLineText(const std::string& label, const std::string& rest) {
    return rest.empty() ? label : label + ": " + rest;
}

// The name of a stored person as it is read ("John Smith"), or empty.
std::string ShownPersonName(RecordNumber n) {
    // The person of the INDI record being read is only in its buffer.
    PersonRecord rec;
    if (n == Import.Person.Number && n != 0)
        rec = Import.Person.Buffer;
    else if (n > 0 && n < RecordCount(DataFiles[FilePersons]) && IsValidRecord(n, DataFiles[FilePersons]))
        ReadRecord(DataFiles[FilePersons], n, &rec);
    else
        return "";
    std::string name = GetText(rec.Name, sizeof rec.Name - 1);
    size_t nul = name.find('\0');
    if (nul == std::string::npos) return name;
    std::string shown = name.substr(nul + 1);
    AddPart(shown, name.substr(0, nul), " ");
    return shown;
}

// A pointer "@I5@" as the name of the person it names when that person is
// stored with a name, else as the id.
static std::string PointerText(std::string value) {
    Trim(value);
    if (value.size() < 3 || value[0] != '@' || value.back() != '@') return value;
    std::string id = value.substr(1, value.size() - 2);
    std::string name = ShownPersonName(FindId(IdPerson, id));
    return name.empty() ? id : name;
}

static bool IsPointer(const std::string& value) {
    std::string v = value;
    Trim(v);
    return v.size() >= 3 && v[0] == '@' && v.back() == '@';
}

// The sub-lines of a fact, the first of them current; returns with the line
// after the block.  Citations go with the person's sources, or, where
// there is no person's record being read (a family), are refused.
static void ReadFactLines(FactText& fact, const std::string& tag, std::string value, bool citations) {
    bool picture = tag == "OBJE", associate = tag == "ASSO";
    if (associate) value = PointerText(value);
    // "Y" only says that the event took place: the label says it.
    Trim(value);
    if (value == "Y") value.clear();
    std::string date, place, age, cause, address, agency, type, file, title, contact;
    int sub = 0;   // the tag of the level-2 line above: 1 ADDR, 2 NOTE, 3 FILE
    while (!RecordEnds(2)) {
        const std::string& t = Import.Line.Tag;
        const std::string& v = Import.Line.Value;
        bool source = t == "SOUR" && citations;
        if (Import.Line.Level == 2) {
            sub = 0;
            if (t == "DATE") AddPart(date, v);
            else if (t == "PLAC") AddPart(place, v);
            else if (t == "AGE") AddPart(age, "age " + v);
            else if (t == "CAUS") AddPart(cause, v);
            else if (t == "AGNC") AddPart(agency, v);
            else if (t == "TYPE" || (associate && t == "RELA")) AddPart(type, v);
            else if (t == "ADDR") { AddPart(address, v); sub = 1; }
            else if (IsContactLine(t)) AddPart(contact, v);
            else if (t == "NOTE") { fact.Notes.emplace_back(v); sub = 2; }
            else if (picture && t == "FILE") { AddPart(file, v); sub = 3; }
            else if (picture && t == "TITL") AddPart(title, v);
            else if (source) AddCitation(8);
            else LogRefusedLine();
        } else if (Import.Line.Level == 3 && sub == 1 && IsAddressPart(t)) {
            AddPart(address, v);
        } else if (Import.Line.Level == 3 && sub == 2 && t == "CONT") {
            fact.Notes.emplace_back(v);
        } else if (Import.Line.Level == 3 && sub == 3 && t == "TITL") {
            AddPart(title, v);
        } else if (Import.Line.Level == 3 && source) {
            AddCitation(8);
        } else {
            LogRefusedLine();
        }
        NextGedcomLine();
    }
    if (!type.empty()) fact.Label += " (" + type + ")";
    if (picture) {
        AddPart(value, file);
        AddPart(value, title);
    }
    std::string details;
    AddPart(details, date);
    AddPart(details, place);
    AddPart(details, address);
    AddPart(details, contact);
    AddPart(details, age);
    AddPart(details, cause);
    AddPart(details, agency);
    fact.Rest = FactRest(value, details);
}

static void StartFact(FactText& fact, const std::string& tag) {
    const FactWords* words = FindFact(tag);
    fact.Label = words != nullptr ? words->Label : tag;
    fact.Rest.clear();
    fact.Notes.clear();
}

bool ReadFact(FactText& fact, bool citations) {
    std::string tag = Import.Line.Tag;
    StartFact(fact, tag);
    std::string value = Import.Line.Value;
    // A picture that points to an object record is the FILE and TITL of
    // that record; one whose record gave none names nothing a reader
    // could find: it is refused.
    if (tag == "OBJE" && IsPointer(value)) {
        Trim(value);
        value = ObjectRecordText(value.substr(1, value.size() - 2));
        if (value.empty()) {
            RefuseWithSubLines();
            return false;
        }
    }
    NextGedcomLine();
    ReadFactLines(fact, tag, value, citations);
    return true;
}

void ReadFactDetails(FactText& fact, const std::string& tag, const std::string& value, bool citations) {
    StartFact(fact, tag);
    ReadFactLines(fact, tag, value, citations);
}

// The notes under a fact follow its line, each on lines of its own.
static void WriteFactNotes(const FactText& fact) {
    for (const std::string& note : fact.Notes) {
        std::string v = note;
        Trim(v);
        if (!v.empty()) WriteHistoryLine(note);
    }
}

void StoreFactLine() {
    FactText fact;
    if (!ReadFact(fact)) return;
    WriteHistoryLine(FactLineText(fact.Label, fact.Rest));
    WriteFactNotes(fact);
}

void StoreOtherPersonLine() {
    // A baptism is the christening when the person has none.
    if (Import.Line.Level == 1 && Import.Line.Tag == "BAPM") {
        StoreChristening();
        return;
    }
    if (Import.Line.Level == 1 && FindFact(Import.Line.Tag) != nullptr)
        StoreFactLine();
    else
        RefuseAndRead();
}

bool FactSubLineText(const char* factTag, std::string& text) {
    const FactWords* fact = FindFact(factTag);
    std::string v = Import.Line.Value;
    Trim(v);
    for (const SubLineWords& s : SubLines) {
        if (Import.Line.Tag != s.Tag) continue;
        if (v.empty()) break;
        std::string label = s.Label;
        if (s.Noun) label += fact != nullptr ? fact->Noun : "fact";
        text = FactLineText(label, v);
        Import.Line.Valid = false;
        return true;
    }
    LogRefusedLine();
    return false;
}

void StoreFactSubLine(const char* factTag) {
    std::string text;
    if (FactSubLineText(factTag, text)) WriteHistoryLine(text);
}

bool TakeAddressLine(FactAddress& address) {
    const GedcomLineRecord& line = Import.Line;
    if (line.Level == 3 && address.Open && IsAddressPart(line.Tag)) {
        AddPart(address.Text, line.Value);
        Import.Line.Valid = false;
        return true;
    }
    if (line.Level > 2) return false;
    EndAddress(address);
    if (line.Level != 2 || line.Tag != "ADDR") return false;
    address.Open = true;
    AddPart(address.Text, line.Value);
    Import.Line.Valid = false;
    return true;
}

void EndAddress(FactAddress& address) {
    if (address.Open && !address.Text.empty()) WriteHistoryLine(FactLineText("Address", address.Text));
    address = FactAddress();
}

void NoteFactValue(const std::string& tag, std::string value, bool stored) {
    Trim(value);
    if (value == "Y") value.clear();
    if (stored && value.empty()) return;
    // A birth or residence that says nothing is no news.
    if (!stored && value.empty() && (tag == "BIRT" || tag == "RESI")) return;
    const char* label = FactLabel(tag);
    WriteHistoryLine(FactLineText(label != nullptr ? label : tag, value));
}

// Place and cemetery entry of the import: a PLAC value made into the
// database's form of a place (state code, county or country text, city
// text), proposed from the parts of the value, settled by the questions in
// force (the form on the status screen, or the proposal as it stands) and
// stored.  In cemetery mode the first part names a cemetery, which gets a
// cemetery record in DEATHS.DTA.
//
// The import remembers in PLACE.$$$ (Import.ChoiceIndex), each key a kind byte and
// a text cut to the key length:
//   'P' + place text, 'C' + cemetery place text: the GEDRef.$$$
//       (Import.ReferenceFile) record of a settled place, whose text and value
//       make the same place text settle again without a question;
//   'S' + the last part of a place in capitals: the state code last
//       stored for that name, held in the data reference itself.
// Titles ('T') share the index.
//
// The state memory starts with the names of import/data (every US state by
// its code and its spellings, every country and historic land as "X"), as
// if they had been stored before the first place; what the user stores for
// a name goes to PLACE.$$$ and is found first.
//
// Keeps the foreign mode (carried from place to place) and the proposal of
// the place being settled in the job (Import.Places).  The parts of that place live in the field editor's PlaceParts,
// where Alt-1 to Alt-9 find them: in cemetery mode the cemetery's part
// first, then the place's own parts.
#include <algorithm>
#include <cstring>

#include "console/fieldedit.h"
#include "dataset/dataset.h"
#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "import/import_internal.h"
#include "text/text.h"

enum { PlaceTextLen = 244, ChoiceKeyLen = 17 };

// Kinds of entries in Import.ChoiceIndex.
enum { ChoicePlace = 'P', ChoiceCemetery = 'C', ChoiceState = 'S' };

// A name that a place's last part may have, with the state code proposed
// for it until the user stores another.
struct PlaceName {
    const char* Name;
    const char* State;
};
#include "import/data/place_names.inc"

// A settled place in Import.ReferenceFile: its text and the value it was given.
struct SettledPlace {
    uint8_t Text[PlaceTextLen + 1];
    PlaceValue Value;
};
static_assert(sizeof(SettledPlace) == 256, "a settled place fills a GEDRef.$$$ record");



static std::string ChoiceKey(char kind, const std::string& text) {
    return (std::string(1, kind) + text).substr(0, ChoiceKeyLen);
}

// The key of a settled place: its kind, the first characters of its text
// and a hash of the whole text as stored, so that the many places that
// begin alike ("Springfield, Sangamon, ...") do not all share one key.
enum { PlaceKeyChars = ChoiceKeyLen - 5 };
std::string SettledPlaceKey(bool cemetery, const std::string& text) {
    std::string stored = text.substr(0, PlaceTextLen);
    uint32_t h = 2166136261u;
    for (unsigned char ch : stored) h = (h ^ ch) * 16777619u;
    std::string key(1, cemetery ? ChoiceCemetery : ChoicePlace);
    key += stored.substr(0, PlaceKeyChars);
    for (int i = 3; i >= 0; i--) key += (char)(h >> (8 * i));
    return key;
}

// A state code kept in a data reference: its length byte and characters.
static int32_t StateRef(const std::string& state) {
    Le32 v = {};
    SetText(v.b, StateLen, state);
    return Get32(v);
}

static std::string RefState(int32_t ref) {
    Le32 v;
    Set32(v, ref);
    return GetText(v.b, StateLen);
}

static bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

static std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

static std::string Upper(std::string s) {
    UpcaseInPlace(s);
    return s;
}

// A letter in capitals: a to z, and the code page 437 letters that have
// a capital there.
static char CapitalOf(char ch) {
    unsigned char c = (unsigned char)ch;
    if (c >= 'a' && c <= 'z') return (char)(c - 'a' + 'A');
    switch (c) {
    case 0x81: return (char)0x9A;  // u umlaut
    case 0x82: return (char)0x90;  // e acute
    case 0x84: return (char)0x8E;  // a umlaut
    case 0x86: return (char)0x8F;  // a ring
    case 0x87: return (char)0x80;  // c cedilla
    case 0x91: return (char)0x92;  // ae
    case 0x94: return (char)0x99;  // o umlaut
    case 0xA4: return (char)0xA5;  // n tilde
    }
    return ch;
}

static std::string Capitals(std::string s) {
    for (char& ch : s) ch = CapitalOf(ch);
    return s;
}

static bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (CapitalOf(a[i]) != CapitalOf(b[i])) return false;
    return true;
}

static bool AllEmpty(const std::string* part, int count) {
    for (int i = 0; i < count; i++)
        if (!part[i].empty()) return false;
    return true;
}

// ---- memory of settled places ----------------------------------------------

// The value a place text was settled with before; false when it was not.
// Entries whose record is not in Import.ReferenceFile are passed over.
// Places settled lately, by a hash of kind and text.  Most PLAC lines name
// a place met before, which is then found without the index and the work
// file.  A place, once settled, never changes in one transfer, so an entry
// here says exactly what the memory in PLACE.$$$ says.
static RecentPlace& RecentSlot(char kind, const std::string& text) {
    uint32_t h = 2166136261u ^ (uint8_t)kind;
    for (unsigned char ch : text) h = (h ^ ch) * 16777619u;
    return Import.Places.Recent[h % RecentPlaceSlots];
}

static void RememberRecent(char kind, const std::string& text, const PlaceValue& value) {
    RecentPlace& r = RecentSlot(kind, text);
    r.Used = true;
    r.Kind = kind;
    r.Text = text;
    r.Value = value;
}

static bool FindSettledInIndex(char kind, const std::string& value, const std::string& text, PlaceValue& result);

static bool FindSettledPlace(char kind, const std::string& value, PlaceValue& result) {
    std::string text = Cut(value, PlaceTextLen);
    RecentPlace& recent = RecentSlot(kind, text);
    if (recent.Used && recent.Kind == kind && recent.Text == text) {
        result = recent.Value;
        return true;
    }
    if (!FindSettledInIndex(kind, value, text, result)) return false;
    RememberRecent(kind, text, result);
    return true;
}

static bool FindSettledInIndex(char kind, const std::string& value, const std::string& text, PlaceValue& result) {
    std::string key = SettledPlaceKey(kind == ChoiceCemetery, value);
    std::string found = key;
    int32_t ref = 0;
    FindKey(Import.ChoiceIndex, ref, found);
    while (OperationOk && found == key) {
        if (IsValidRecord(ref, Import.ReferenceFile)) {
            SettledPlace rec;
            ReadRecord(Import.ReferenceFile, ref, &rec);
            if (GetText(rec.Text, PlaceTextLen) == text) {
                result = rec.Value;
                return true;
            }
        }
        NextKey(Import.ChoiceIndex, ref, found);
    }
    return false;
}

// ---- parts and proposal ----------------------------------------------------

// A name as the lists are matched: in capitals, without its full stops
// and spaces, so that "Mass", "Mass." and "MASS" are one name, and "N.Y.",
// "N. Y." and "NY" another.
static std::string NameForm(const char* s, size_t n) {
    std::string form;
    for (size_t i = 0; i < n; i++)
        if (s[i] != '.' && s[i] != ' ') form += CapitalOf(s[i]);
    return form;
}

// The state code the names give a last part; false when it is none of them.
static bool NamedState(const std::string& part, std::string& state) {
    std::string form = NameForm(part.data(), part.size());
    if (form.empty()) return false;
    for (const PlaceName& n : PlaceNames) {
        if (NameForm(n.Name, std::strlen(n.Name)) == form) {
            state = n.State;
            return true;
        }
    }
    return false;
}

// A last part that only says the place is in the United States.
static bool NamesUnitedStates(const std::string& part) {
    static const char* const names[] = {"USA", "U.S.A.", "US", "U.S.", "United States",
                                        "United States of America"};
    for (const char* n : names)
        if (SameName(part, n)) return true;
    return false;
}

// The place text without a last part that only names the United States:
// the state then comes last.  A text of nothing else keeps it.
static std::string WithoutUnitedStates(const std::string& value) {
    size_t comma = value.rfind(',');
    if (comma == std::string::npos) return value;
    std::string last = value.substr(comma + 1);
    Trim(last);
    if (!NamesUnitedStates(last)) return value;
    std::string rest = value.substr(0, comma);
    if (rest.find_first_not_of(" ,") == std::string::npos) return value;
    Trim(rest);
    return rest;
}

// Splits a place text at its commas into at most nine trimmed parts of at
// most 60 characters; the text after a ninth comma is dropped.  A text
// ending in a comma ends in an empty part.  cut tells that text was lost.
static int SplitParts(const std::string& text, std::string part[MaxParts], bool& cut) {
    int count = 0;
    size_t from = 0;
    for (;;) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) break;
        part[count] = text.substr(from, comma - from);
        Trim(part[count]);
        if (part[count].size() > PartLen) cut = true;
        part[count] = Cut(part[count], PartLen);
        count++;
        from = comma + 1;
        if (count == MaxParts) {
            if (text.find_first_not_of(" ,", from) != std::string::npos) cut = true;
            return count;
        }
    }
    part[count] = text.substr(from);
    Trim(part[count]);
    if (part[count].size() > PartLen) cut = true;
    part[count] = Cut(part[count], PartLen);
    return count + 1;
}

// Fills PlaceParts from a place text.  The place's own parts (in cemetery
// mode those after the first) move to the end of four positions when there
// are one to three of them, so that the last three are city, county and
// state; own parts that are all empty count as none.  A text whose parts
// are all empty gives no parts at all.
static void SplitPlace(const std::string& value, PlaceMode mode) {
    std::string part[MaxParts];
    bool cut = false;
    int count = SplitParts(value, part, cut);
    Import.Places.Proposal.PartsCut = cut;
    PlacePartCount = 0;
    if (AllEmpty(part, count)) return;
    int first = 0;
    if (mode == PlaceCemetery) PlaceParts[PlacePartCount++] = part[first++];
    int own = count - first;
    if (AllEmpty(part + first, own)) own = 0;
    Import.Places.Proposal.WrittenParts = own;
    if (own > 0 && own < 4)
        for (int i = own; i < 4; i++) PlaceParts[PlacePartCount++].clear();
    for (int i = 0; i < own; i++) PlaceParts[PlacePartCount++] = part[first + i];
}

// Index in PlaceParts of the place's own first part, and their count.
static int OwnFirst(const PlaceForm& form) { return form.Cemetery && PlacePartCount > 0 ? 1 : 0; }
static int OwnCount(const PlaceForm& form) { return PlacePartCount - OwnFirst(form); }

// A name between « and », cut so that both marks fit the cemetery field.
static std::string Marked(const std::string& name) { return "\xAE" + Cut(name, CemeteryLen - 2) + "\xAF"; }

static bool IsMarked(const std::string& name) {
    return name.size() >= 2 && name.front() == '\xAE' && name.back() == '\xAF';
}

// The cemetery's name from the first part.  A trailing " CEM" or " CEM."
// comes off the part itself; a name without it is marked as written as it
// is (between « and »), unless it stands between the marks already.
static std::string CemeteryProposal(std::string& part) {
    if (part.empty()) return part;
    std::string upper = Upper(part);
    size_t cut = 0;
    if (part.size() > 5 && EndsWith(upper, " CEM"))
        cut = 4;
    else if (part.size() > 5 && EndsWith(upper, " CEM."))
        cut = 5;
    if (cut == 0) return Marked(IsMarked(part) ? part.substr(1, part.size() - 2) : part);
    part.resize(part.size() - cut);
    return IsMarked(part) ? Marked(part.substr(1, part.size() - 2)) : Cut(part, CemeteryLen);
}

// The state code remembered for the place's last part: the one the user
// stored for the name, otherwise the one the names give it.  One that
// exists decides the foreign mode.  A last part with nothing remembered
// keeps the mode of the place before, unless it is empty or short enough
// to be a state code as it stands ("Springfield, Sangamon," and
// "Springfield, Sangamon, IL" are written for places with a state field):
// those are no foreign places.
static void LookUpState(const PlaceForm& form) {
    Import.Places.Proposal.StateKey.clear();
    Import.Places.Proposal.HasState = false;
    Import.Places.Proposal.StoredState = false;
    Import.Places.Proposal.State.clear();
    int count = OwnCount(form);
    if (count == 0) return;
    const std::string& last = PlaceParts[OwnFirst(form) + count - 1];
    if (last.empty()) {
        Import.Places.ForeignMode = false;
        return;
    }
    Import.Places.Proposal.StateKey = ChoiceKey(ChoiceState, Capitals(last));
    std::string key = Import.Places.Proposal.StateKey;
    int32_t ref = 0;
    FindKey(Import.ChoiceIndex, ref, key);
    if (OperationOk) {
        Import.Places.Proposal.StoredState = true;
        Import.Places.Proposal.State = RefState(ref);
    } else if (!NamedState(last, Import.Places.Proposal.State)) {
        if (last.size() <= StateLen) Import.Places.ForeignMode = false;
        return;
    }
    Import.Places.Proposal.HasState = true;
    Import.Places.ForeignMode = Import.Places.Proposal.State == "X";
}

// The non-empty own parts from..to-1 (0-based) joined with ", ", cut to
// the city's length; cut tells that it had to be.
static std::string JoinParts(const PlaceForm& form, int from, int to, bool& cut) {
    std::string city;
    for (int i = from; i < to; i++) {
        const std::string& part = PlaceParts[OwnFirst(form) + i];
        if (part.empty()) continue;
        if (!city.empty()) city += ", ";
        city += part;
    }
    if (city.size() > CityLen) cut = true;
    return Cut(city, CityLen);
}

// A county without a trailing " Co", " Co." or " Par." (any letter case);
// one of five characters or fewer keeps its ending.  It may be longer than
// the county field: the caller sees whether it fits.
static std::string CountyProposal(const std::string& part) {
    std::string county = part;
    if (county.size() <= 5) return county;
    std::string upper = Upper(county);
    if (EndsWith(upper, " CO"))
        county.resize(county.size() - 3);
    else if (EndsWith(upper, " CO."))
        county.resize(county.size() - 4);
    else if (EndsWith(upper, " PAR."))
        county.resize(county.size() - 5);
    return county;
}

// A part written as a county: "Sangamon County", "Sangamon Co.", "Orleans
// Par." and the like.
static bool WrittenAsCounty(const std::string& part) {
    static const char* const endings[] = {" COUNTY", " CO", " CO.", " CNTY", " CNTY.", " PAR", " PAR.", " PARISH"};
    std::string upper = Upper(part);
    for (const char* e : endings)
        if (EndsWith(upper, e) && upper.size() > std::strlen(e)) return true;
    return false;
}

// "Austin, Texas": two parts ending in the name of a US state name a city
// in it, unless the first is written as a county.
static bool CityAndState(const std::string* part, int count) {
    if (Import.Places.Proposal.WrittenParts != 2 || count != 4 || Import.Places.Proposal.State == "X") return false;
    std::string named;
    if (!NamedState(part[3], named) || named == "X") return false;
    return !part[2].empty() && !WrittenAsCounty(part[2]);
}

// The own parts as city..., county, state.  The last part is the state
// when it is remembered or named, or short enough to be a state code as
// written (or empty); any other last part is no state, and the place is
// proposed without one: its parts stay in the city and the county, and a
// place of one part is a city.  A county that does not fit its field goes
// to the city with the parts before it.
void PlaceNormalLayout(PlaceForm& form) {
    int count = OwnCount(form);
    const std::string* part = PlaceParts + OwnFirst(form);
    form.CemeteryName = form.Cemetery ? Import.Places.Proposal.Cemetery : std::string();
    form.City.clear();
    form.County.clear();
    form.State.clear();
    bool cut = Import.Places.Proposal.PartsCut;
    bool stateLast = count >= 1 && (Import.Places.Proposal.HasState || part[count - 1].size() <= StateLen);
    if (stateLast) form.State = Import.Places.Proposal.HasState ? Import.Places.Proposal.State : part[count - 1];
    int before = stateLast ? count - 1 : count;   // the parts before the state
    if (CityAndState(part, count) || (!stateLast && Import.Places.Proposal.WrittenParts == 1)) {
        form.City = JoinParts(form, 0, before, cut);
    } else {
        std::string county = before >= 1 ? CountyProposal(part[before - 1]) : std::string();
        if (county.size() <= CountyLen) {
            form.County = county;
            form.City = JoinParts(form, 0, before - 1, cut);
        } else {
            form.City = JoinParts(form, 0, before, cut);
        }
    }
    UpcaseInPlace(form.State);
    form.Cut = cut;
}

// The own parts as city..., country; the country as written, so that the
// place is written out again as it came.  A last part that does not fit
// the country field goes to the city with the rest.
void PlaceForeignLayout(PlaceForm& form) {
    int count = OwnCount(form);
    const std::string* part = PlaceParts + OwnFirst(form);
    form.CemeteryName = form.Cemetery ? Import.Places.Proposal.Cemetery : std::string();
    bool cut = Import.Places.Proposal.PartsCut;
    if (count >= 1 && part[count - 1].size() <= CountyLen) {
        form.City = JoinParts(form, 0, count - 1, cut);
        form.County = part[count - 1];
    } else {
        form.City = JoinParts(form, 0, count, cut);
        form.County.clear();
    }
    form.State = "X";
    form.Cut = cut;
}

// ---- storing ---------------------------------------------------------------

static RecordNumber AddCemetery(const std::string& name, const PlaceValue& place) {
    DeathRecord rec;
    std::memset(&rec, 0, sizeof rec);
    Set32(rec.ChainLink, ChainCemetery);
    std::string text = name;
    Trim(text);
    SetText(rec.Cemetery.CemeteryName, CemeteryLen, text.empty() ? std::string("Unknown") : text);
    std::memcpy(rec.Cemetery.State, place.State, sizeof place.State);
    rec.Cemetery.CountyRef = place.CountyRef;
    rec.Cemetery.CityRef = place.CityRef;
    RecordNumber n = 0;
    AddDataRecord(FileDeaths, n, &rec);
    return n;
}

// The state memory: the stored state code becomes the one remembered for
// the place's last part.  The code the names proposed needs no entry.
static void RememberState(const std::string& state) {
    if (Import.Places.Proposal.StateKey.empty() || state.empty()) return;
    if (Import.Places.Proposal.HasState && state == Import.Places.Proposal.State) return;
    if (Import.Places.Proposal.StoredState) {
        int32_t old = StateRef(Import.Places.Proposal.State);
        std::string key = Import.Places.Proposal.StateKey;
        DeleteKey(Import.ChoiceIndex, old, key);
    }
    std::string key = Import.Places.Proposal.StateKey;
    AddKey(Import.ChoiceIndex, StateRef(state), key);
}

// Stores the answer: the texts, the cemetery record, the settled place
// and its key, the state memory.
static void StorePlace(PlaceForm& form, char kind, const std::string& value, PlaceValue& result) {
    SettledPlace rec;
    std::memset(&rec, 0, sizeof rec);
    SetText(rec.Text, PlaceTextLen, value);
    StoreSharedText(form.City, SharedNotes, rec.Value.CityRef);
    StoreSharedText(form.County, SharedCounties, rec.Value.CountyRef);
    std::string state = Upper(Cut(form.State, StateLen));
    SetText(rec.Value.State, StateLen, state);
    if (form.Cemetery) {
        Le32 n;
        Set32(n, AddCemetery(form.CemeteryName, rec.Value));
        std::memcpy(&rec.Value, n.b, sizeof n.b);
    }
    RecordNumber r = 0;
    AddRecord(Import.ReferenceFile, r, &rec);
    std::string key = SettledPlaceKey(kind == ChoiceCemetery, value);
    AddKey(Import.ChoiceIndex, r, key);
    result = rec.Value;
    RememberRecent(kind, Cut(value, PlaceTextLen), result);
    RememberState(state);
}

void ResolvePlace(PlaceValue& result, PlaceMode mode) {
    std::memset(&result, 0, sizeof result);
    std::string value = Import.Line.Value;
    if (Import.ReplaceUnderscores) std::replace(value.begin(), value.end(), '_', ' ');
    Trim(value);
    if (value.empty()) return;
    char kind = mode == PlaceCemetery ? ChoiceCemetery : ChoicePlace;
    if (FindSettledPlace(kind, value, result)) return;

    SplitPlace(WithoutUnitedStates(value), mode);
    if (PlacePartCount == 0) return;
    PlaceForm form{};
    form.Text = value;
    form.Cemetery = mode == PlaceCemetery;
    Import.Places.Proposal.Cemetery = form.Cemetery ? CemeteryProposal(PlaceParts[0]) : std::string();
    LookUpState(form);
    // A cemetery without a place of its own is no foreign place; the mode
    // of the place before stays for the next one, unless the form changed it.
    bool placeless = OwnCount(form) == 0;
    form.Foreign = Import.Places.ForeignMode && !placeless;
    if (form.Foreign)
        PlaceForeignLayout(form);
    else
        PlaceNormalLayout(form);
    if (!Import.Port->SettlePlace(form)) {
        Import.TransferCancelled = Import.InputEnded = true;
        return;
    }
    if (!placeless || form.Foreign) Import.Places.ForeignMode = form.Foreign;
    StorePlace(form, kind, value, result);
}

bool PlaceIsEmpty(const PlaceValue& p) {
    if (Get32(p.CountyRef) != 0 || Get32(p.CityRef) != 0) return false;
    std::string state = GetText(p.State, StateLen);
    return state.empty() || state == "X";
}

// Places and cemeteries of the import: PLAC values split and proposed,
// settled (as proposed, by a test's own answer, or in the form on the
// headless screen) and stored as text records, cemetery records, settled
// places in GEDRef.$$$ and keys in PLACE.$$$, checked byte by byte.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/fieldedit.h"
#include "console/headless.h"
#include "dataset/dataset.h"
#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "import/import_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/place_files.h"

namespace {

// The key strings are joined into scripts for the headless keyboard, such as Down + F10. Enter,
// Esc and CtrlC are single characters; the function, arrow and Alt keys come from ExtKey and a
// scan code.
const std::string Enter = "\r";
const std::string Esc = "\x1B";
const std::string CtrlC = "\x03";
const std::string F10 = ExtKey(ScanF10);
const std::string Down = ExtKey(ScanDown);
const std::string Up = ExtKey(ScanUp);
const std::string ShiftTab = ExtKey(ScanShiftTab);
const std::string PgUp = ExtKey(ScanPgUp);
const std::string PgDn = ExtKey(ScanPgDn);
const std::string AltF = ExtKey(ScanAltF);
// Relies on the Alt digit scan codes following one another from ScanAlt1: AltDigit(3) is ScanAlt1
// + 2. The digit counts from 1, as the parts do on the form.
std::string AltDigit(int n) { return ExtKey(ScanAlt1 + n - 1); }

const char Open = (char)0xAE;   // «
const char Close = (char)0xAF;  // »

// A state code as a PLACE.$$$ data reference: length byte, characters.
int32_t StateRefOf(const std::string& s) {
    // The length goes into the low byte and character i into byte i + 1, so "TX" gives 0x00585402.
    // The cast to uint8_t keeps a character above 0x7F from spreading its sign into the higher
    // bytes. At most three characters fit in the 32 bits.
    uint32_t v = (uint32_t)s.size();
    for (size_t i = 0; i < s.size(); i++) v |= (uint32_t)(uint8_t)s[i] << (8 * (i + 1));
    return (int32_t)v;
}

// Four bytes, lowest first, as record numbers are stored. The shift works on the unsigned value,
// so Le(-2) gives FE FF FF FF.
std::string Le(int32_t n) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; i++) b[(size_t)i] = (char)((uint32_t)n >> (8 * i));
    return b;
}

// A text field of maxLen characters as stored: length byte, text, zeros.
std::string Field(const std::string& text, size_t maxLen) {
    // The length byte is taken before the resize, so the text must fit maxLen: a longer one would
    // be cut but keep its full length in front. Field("IL", 3) gives 02 49 4C 00.
    std::string b(1, (char)text.size());
    b += text;
    b.resize(maxLen + 1, '\0');
    return b;
}

// Takes a length rather than stopping at a zero, since places and records are full of zero bytes
// that have to be compared too.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// The cemetery record named by the first four bytes of a cemetery place.
RecordNumber CemeteryOf(const PlaceValue& p) {
    // In a cemetery place the number lies over the three State bytes and the low byte of
    // CountyRef. CityRef, the last four bytes, stays intact, so CityText still works on such a
    // value while StateText and CountyText do not.
    Le32 n;
    std::memcpy(n.b, &p, 4);
    return Get32(n);
}

// The files a place is stored in, made new in a scratch directory, and the
// import's state as a transfer starts.
class Places : public PlaceFilesTest {
protected:
    // The place files open with a port that answers as proposed. Tests that look at the question
    // or use the screen change Import.Port afterwards.
    void SetUp() override { OpenPlaceFiles(&ProposedAnswers); }
    void TearDown() override { ClosePlaceFiles(); }

    // Puts one PLAC value through ResolvePlace. The result is filled with 0xEE first, so a byte
    // that ResolvePlace leaves unwritten shows up in the byte comparisons instead of passing as
    // zero.
    PlaceValue Resolve(const std::string& value, PlaceMode mode = PlaceNormal) {
        Import.Line.Value = value;
        PlaceValue p;
        std::memset(&p, 0xEE, sizeof p);
        ResolvePlace(p, mode);
        return p;
    }

    // Gives an empty string for a number that names no record, which callers tell apart from a
    // record of zeros. ReadRecord gets no length, so size must be the record size of the file.
    static std::string Record(RecordFile& f, RecordNumber n, size_t size) {
        std::string b(size, '\0');
        if (!IsValidRecord(n, f)) return std::string();
        ReadRecord(f, n, &b[0]);
        return b;
    }
    static std::string CityText(const PlaceValue& p) {
        std::string r = Record(DataFiles[FileNotes], Get32(p.CityRef), 66);
        return r.empty() ? "<none>" : GetText(reinterpret_cast<const uint8_t*>(r.data()) + 5, 60);
    }
    // The layout is that of a city record with a shorter text: 4 + 1 + 21 = 26 bytes.
    static std::string CountyText(const PlaceValue& p) {
        std::string r = Record(DataFiles[FileCounties], Get32(p.CountyRef), 26);
        return r.empty() ? "<none>" : GetText(reinterpret_cast<const uint8_t*>(r.data()) + 5, 20);
    }
    // State is a length byte and two characters. The length is held to 2, so that a wrong one,
    // such as the 0xEE of the fill, does not read past the field.
    static std::string StateText(const PlaceValue& p) { return Bytes(p.State + 1, p.State[0] > 2 ? 2 : p.State[0]); }
    // A file without data records counts 1, and its first record gets number 1. The count taken
    // before a store is therefore the number of the record stored next, which the cemetery tests
    // use.
    static RecordNumber Count(int file) { return RecordCount(DataFiles[file]); }
    // The name field starts at offset 8 of the 70 bytes, behind two four-byte numbers.
    static std::string CemeteryName(RecordNumber n) {
        std::string r = Record(DataFiles[FileDeaths], n, 70);
        return r.empty() ? "<none>" : GetText(reinterpret_cast<const uint8_t*>(r.data()) + 8, 35);
    }
    // Every entry of PLACE.$$$ in key order.
    static std::vector<std::pair<std::string, int32_t>> ChoiceEntries() {
        std::vector<std::pair<std::string, int32_t>> all;
        // ClearKey puts the index before its first entry, so NextKey starts from the beginning
        // whatever was looked up before. The loop ends when NextKey clears OperationOk; that must
        // be tested before the entry is kept, as the last call delivers none.
        ClearKey(Import.ChoiceIndex);
        for (;;) {
            std::string key;
            int32_t ref = 0;
            NextKey(Import.ChoiceIndex, ref, key);
            if (!OperationOk) break;
            all.emplace_back(key, ref);
        }
        return all;
    }
    // AddKey gets a copy, so the caller's key stays as it was. The same key may be added several
    // times with different references.
    static void AddChoice(const std::string& key, int32_t ref) {
        std::string k = key;
        AddKey(Import.ChoiceIndex, ref, k);
    }
    // Nothing of a place was stored.
    static void ExpectNothingStored() {
        // A count of 1 means a file without data records. The choice index is checked as well,
        // since a key left behind would make a later place of the same text skip its question.
        EXPECT_EQ(Count(FileNotes), 1);
        EXPECT_EQ(Count(FileCounties), 1);
        EXPECT_EQ(Count(FileDeaths), 1);
        EXPECT_EQ(RecordCount(Import.ReferenceFile), 1);
        EXPECT_TRUE(ChoiceEntries().empty());
    }
};

// A PlaceValue has eleven bytes, State 3 + CountyRef 4 + CityRef 4. The string is built by count
// because a literal of zeros would end at the first one.
const std::string Zero11(11, '\0');

// ---- proposals ---------------------------------------------------------------

struct ProposalCase {
    const char* Value;
    const char* City;    // "<none>" for no city record
    const char* County;  // "<none>" for no county record
    const char* State;
};

// The last part is tried as the state, the part before it is the county, and those further left
// are joined with ", " into the city. Empty parts vanish from the city but keep their place as
// county: "Hamlet, , Ohio" has no county, and Hamlet does not move up. A part of one or two
// characters is taken as the state in capitals without being a known name, as "i9" gives "I9".
TEST_F(Places, ProposalsSplitTheValueIntoCityCountyAndState) {
    const ProposalCase cases[] = {
        {"Springfield, Sangamon, Illinois", "Springfield", "Sangamon", "IL"},
        {"  Springfield ,  Sangamon ,Illinois  ", "Springfield", "Sangamon", "IL"},
        {"Boston", "Boston", "<none>", ""},
        // A last part that nothing names is no state: it stays a county.
        {"Sangamon, Lincolnia", "Sangamon", "Lincolnia", ""},
        {"Oak Park, Chicago, Cook, Illinois", "Oak Park, Chicago", "Cook", "IL"},
        {"Oak Park,, Chicago, Cook, Illinois", "Oak Park, Chicago", "Cook", "IL"},
        {",, Chicago, Cook, Illinois", "Chicago", "Cook", "IL"},
        {"Hamlet, , Ohio", "Hamlet", "<none>", "OH"},
        {"Troy, adams, ohio", "Troy", "adams", "OH"},
        {"Troy, Adams, O", "Troy", "Adams", "O"},
        // A value ending in a comma has an empty last part: no state.
        {"Springfield, Sangamon,", "Springfield", "Sangamon", ""},
        {"Springfield,", "<none>", "Springfield", ""},
        {"Springfield, Sangamon, Illinois,", "Springfield, Sangamon", "Illinois", ""},
        // Ten parts: the ninth ends at the ninth comma, the tenth is dropped.
        {"a,b,c,d,e,f,g,h,i9,j10", "a, b, c, d, e, f, g", "h", "I9"},
        {"a,b,c,d,e,f,g,h,i9,j10,k11", "a, b, c, d, e, f, g", "h", "I9"},
        {"a,b,c,d,e,f,g,h,i9", "a, b, c, d, e, f, g", "h", "I9"},
    };
    // The cases share one set of files, so record numbers grow from case to case. The texts are
    // therefore read through the references in p and not from fixed records.
    for (const ProposalCase& c : cases) {
        PlaceValue p = Resolve(c.Value);
        EXPECT_EQ(CityText(p), c.City) << c.Value;
        EXPECT_EQ(CountyText(p), c.County) << c.Value;
        EXPECT_EQ(StateText(p), c.State) << c.Value;
    }
}

// In these cases " Co", " Co." and " Par." come off when the whole county has at least six
// characters: "Lee Co" and "Ab Co." lose them, "X Co." and "Ab Co" with five do not. "Par" without
// its period stays. "Saint John the Baptist" still has 22 characters without its ending, more than
// the 20 of the field, so the part joins the city with the ending on.
TEST_F(Places, CountyEndingsComeOffInAnyCaseUnlessTheCountyIsShort) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sangamon Co", "Sangamon"},   {"Sangamon Co.", "Sangamon"},  {"Orleans Par.", "Orleans"},
        {"sangamon co.", "sangamon"},  {"ORLEANS PAR.", "ORLEANS"},   {"Lee Co", "Lee"},
        {"Ab Co.", "Ab"},              {"X Co.", "X Co."},            {"Ab Co", "Ab Co"},
        {"Orleans Par", "Orleans Par"}, {"Cooper", "Cooper"},         {"Mexico", "Mexico"},
        // A county longer than its field, with its ending off or not,
        // goes to the city as written.
        {"Saint John the Baptist Par.", ""},
        {"Abcdefghijklmnopqrstuvwxyz", ""},
    };
    // Recording keeps the form it was asked in Asked, so the proposal can be checked apart from
    // the records made of it.
    Import.Port = &Recording;
    for (const auto& c : cases) {
        std::string value = std::string("Town, ") + c.first + ", Louisiana";
        PlaceValue p = Resolve(value);
        EXPECT_EQ(Asked.County, c.second) << value;
        EXPECT_EQ(CountyText(p), *c.second ? c.second : "<none>") << value;
        EXPECT_EQ(Asked.City, *c.second ? "Town" : "Town, " + std::string(c.first)) << value;
    }
}

TEST_F(Places, PartsAreCutToSixtyAndTheJoinedCityToSixty) {
    // The 70 characters are cut to 60 when the value is split, so the part shown on the form is as
    // short as the stored city.
    std::string longPart(70, 'a');
    PlaceValue p = Resolve(longPart + ", Adams, Ohio");
    EXPECT_EQ(CityText(p), std::string(60, 'a'));
    EXPECT_EQ(PlaceParts[1], std::string(60, 'a'));

    // Each part fits by itself, but joined they make 40 + 2 + 40 = 82 characters. The cut leaves
    // the 40 b, the comma, the blank and 18 c.
    std::string b(40, 'b'), c(40, 'c');
    p = Resolve(b + "," + c + ", Adams, Ohio");
    EXPECT_EQ(CityText(p), (b + ", " + c).substr(0, 60));
}

// PlacePartCount changes with the value. Up to four parts are moved to the end of four slots, so
// "Boston" stands in the fourth behind three empty ones; from five parts on, they start in the
// first slot. A tenth part is dropped and the count stays 9.
TEST_F(Places, TheFieldPartsHoldThePartsMovedToTheEnd) {
    struct Case {
        const char* Value;
        std::vector<std::string> Parts;
    };
    const Case cases[] = {
        {"Boston", {"", "", "", "Boston"}},
        {"Springfield, Sangamon, Illinois", {"", "Springfield", "Sangamon", "Illinois"}},
        {"Springfield, Sangamon,", {"", "Springfield", "Sangamon", ""}},
        {"a, b, c, d, e", {"a", "b", "c", "d", "e"}},
        {"1,2,3,4,5,6,7,8,9,10", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const Case& c : cases) {
        Resolve(c.Value);
        std::vector<std::string> parts(PlaceParts, PlaceParts + PlacePartCount);
        EXPECT_EQ(parts, c.Parts) << c.Value;
    }
}

// The replacement comes before the trimming, so the underscore at the end of "New_York_" turns
// into a blank and goes with the other outer blanks.
TEST_F(Places, UnderscoresBecomeSpacesOnlyWhenAsked) {
    Import.Port = &Recording;
    Import.ReplaceUnderscores = true;
    PlaceValue p = Resolve("  New_York_City, New_York, New_York_ ");
    EXPECT_EQ(Asked.Text, "New York City, New York, New York");
    EXPECT_EQ(CityText(p), "New York City");
    EXPECT_EQ(CountyText(p), "New York");

    Import.ReplaceUnderscores = false;
    p = Resolve("Troy_Town, Adams, Ohio");
    EXPECT_EQ(CityText(p), "Troy_Town");
}

// With the replacement on, "___" is only blanks. The last value has nine commas, so Boston is the
// tenth part and is dropped, leaving nine empty ones. Resolve fills the result with 0xEE, so the
// zeros must have been written.
TEST_F(Places, ValuesWithoutAnyTextStoreNothingAndGiveTheZeroPlace) {
    Import.ReplaceUnderscores = true;
    for (PlaceMode mode : {PlaceNormal, PlaceCemetery}) {
        for (const char* value : {"", "    ", ",", ",,, ,", " , , ", "___", ",,,,,,,,,Boston"}) {
            PlaceValue p = Resolve(value, mode);
            EXPECT_EQ(Bytes(&p, 11), Zero11) << value;
            EXPECT_TRUE(PlaceIsEmpty(p)) << value;
        }
    }
    ExpectNothingStored();
}

// ---- storing -----------------------------------------------------------------

TEST_F(Places, StoringWritesTheTextRecordsTheSettledPlaceAndItsKeys) {
    const std::string value = "Springfield, Sangamon, Illinois";
    // Both texts are the first records of their files, so the two references in the value are 1.
    // The state goes into the value itself and has no record.
    PlaceValue p = Resolve(value);

    EXPECT_EQ(Record(DataFiles[FileNotes], 1, 66), std::string(4, '\0') + "\x01" + Field("Springfield", 60));
    EXPECT_EQ(Record(DataFiles[FileCounties], 1, 26), std::string(4, '\0') + "\x01" + Field("Sangamon", 20));
    const std::string result = std::string("\x02" "IL") + Le(1) + Le(1);
    EXPECT_EQ(Bytes(&p, 11), result);
    EXPECT_FALSE(PlaceIsEmpty(p));

    // GEDRef.$$$ record 1: the text, zeros, the value at offset 245.
    EXPECT_EQ(Record(Import.ReferenceFile, 1, 256), Field(value, 244) + result);
    // IL is what the state names give Illinois: nothing to remember.
    std::vector<std::pair<std::string, int32_t>> expected = {
        {SettledPlaceKey(false, "Springfield, Sangamon, Illinois"), 1},
    };
    EXPECT_EQ(ChoiceEntries(), expected);
}

// The second value differs only in its outer blanks, which are taken off before the lookup, so it
// finds the settled place of the first.
TEST_F(Places, TheSamePlaceTextIsAskedOnceAndReusesItsValue) {
    Import.Port = &Recording;
    PlaceValue first = Resolve("Springfield, Sangamon, Illinois");
    PlaceValue second = Resolve(" Springfield, Sangamon, Illinois ");
    EXPECT_EQ(AskedCount, 1);
    EXPECT_EQ(Bytes(&second, 11), Bytes(&first, 11));
    // The count of 2 means one settled place.
    EXPECT_EQ(RecordCount(Import.ReferenceFile), 2);
    // The texts were not stored a second time: the city is not shared.
    EXPECT_EQ(Count(FileNotes), 2);
    EXPECT_EQ(Record(DataFiles[FileNotes], 1, 66)[4], '\x01');

    // Another text of the same first sixteen characters is a place of its own.
    PlaceValue other = Resolve("Springfield, Sangamon, Illinois, USA");
    // The longer text shares the start of its key with the first, so the whole text has to decide
    // between them. The trailing USA is passed over for the state, which still comes from
    // Illinois.
    EXPECT_EQ(AskedCount, 2);
    EXPECT_EQ(StateText(other), "IL");
    // Asking for the first text once more shows that the entry of the longer one does not hide it.
    PlaceValue again = Resolve("Springfield, Sangamon, Illinois");
    EXPECT_EQ(AskedCount, 2);
    EXPECT_EQ(Bytes(&again, 11), Bytes(&first, 11));
}

TEST_F(Places, TheAnswerIsWhatIsStoredAndRemembered) {
    Import.Port = &Recording;
    // The answer is tidied less than a proposal: outer blanks go and the state gets capitals, but
    // "Peoria Co." keeps its ending, since endings come off only while proposing.
    Answer = [](PlaceForm& f) {
        f.City = "  Peoria ";
        f.County = "Peoria Co.";
        f.State = "il";
    };
    PlaceValue p = Resolve("Somewhere, Elsewhere, Illinois");
    EXPECT_EQ(Asked.City, "Somewhere");
    EXPECT_EQ(CityText(p), "Peoria");
    EXPECT_EQ(CountyText(p), "Peoria Co.");
    EXPECT_EQ(StateText(p), "IL");
    // Without an Answer the form would be stored as proposed, with Somewhere as the city. The
    // unchanged count and equal bytes show that the settled value was used instead.
    Answer = nullptr;
    PlaceValue q = Resolve("Somewhere, Elsewhere, Illinois");
    EXPECT_EQ(AskedCount, 1);
    EXPECT_EQ(Bytes(&q, 11), Bytes(&p, 11));
}

TEST_F(Places, APlaceTextLongerThanTheStoredTextIsFoundAgain) {
    Import.Port = &Recording;
    // The value has 100 + 1 + 100 + 1 + 48 = 250 characters, six more than the reference record
    // keeps. Comparing the whole value with the stored text would fail each time and ask again.
    std::string value = std::string(100, 'A') + "," + std::string(100, 'B') + "," + std::string(48, 'C');
    ASSERT_EQ(value.size(), 250u);
    PlaceValue first = Resolve(value);
    PlaceValue second = Resolve(value);
    EXPECT_EQ(AskedCount, 1);
    EXPECT_EQ(Bytes(&second, 11), Bytes(&first, 11));
    EXPECT_EQ(Record(Import.ReferenceFile, 1, 256).substr(0, 245), Field(value.substr(0, 244), 244));
}

TEST_F(Places, EntriesNamingNoSettledPlaceArePassedOver) {
    Import.Port = &Recording;
    // Stale entries under the very key, and a record holding another text.
    uint8_t other[256] = {};
    // A live record with another text. An entry that leads to it passes a check of the number, so
    // only comparing the text can reject it.
    SetText(other, 244, "Springfield, Sangamon, Ohio");
    RecordNumber n = 0;
    AddRecord(Import.ReferenceFile, n, other);
    // The four entries cover a negative number, zero, a number past the end of the file and the
    // live record of another place. The search has to go past each of them without reading a
    // record that does not exist.
    AddChoice(SettledPlaceKey(false, "Springfield, Sangamon, Illinois"), -7);
    AddChoice(SettledPlaceKey(false, "Springfield, Sangamon, Illinois"), 0);
    AddChoice(SettledPlaceKey(false, "Springfield, Sangamon, Illinois"), 500);
    AddChoice(SettledPlaceKey(false, "Springfield, Sangamon, Illinois"), n);

    PlaceValue p = Resolve("Springfield, Sangamon, Illinois");
    EXPECT_EQ(AskedCount, 1);
    EXPECT_EQ(StateText(p), "IL");
    // The new entry now stands beside the four useless ones under one key, and the search must
    // still reach it.
    PlaceValue q = Resolve("Springfield, Sangamon, Illinois");
    EXPECT_EQ(AskedCount, 1);
    EXPECT_EQ(Bytes(&q, 11), Bytes(&p, 11));
}

// ---- state memory --------------------------------------------------------------

TEST_F(Places, AStateStoredForANameIsProposedForTheNextPlaceEndingInIt) {
    Import.Port = &Recording;
    // Tejas is not a known state name, so nothing is proposed, and the empty state that is stored
    // leaves no memory behind.
    PlaceValue p = Resolve("Austin, Travis, Tejas");
    EXPECT_EQ(StateText(p), "");
    // The answer gives the name Tejas a state that the state names do not, which is what makes it
    // worth remembering.
    Answer = [](PlaceForm& f) { f.State = "TX"; };
    p = Resolve("Houston, Harris, Tejas");
    EXPECT_EQ(Asked.State, "");
    EXPECT_EQ(StateText(p), "TX");
    Answer = nullptr;
    p = Resolve("Dallas, Dallas, Tejas");
    EXPECT_EQ(Asked.State, "TX");
    EXPECT_EQ(StateText(p), "TX");
    // One remembered state for the name, the last one stored.
    int states = 0;
    for (const auto& e : ChoiceEntries()) {
        // The first character tells the kinds of entries apart: S is a remembered state, followed
        // by the name in capitals. Its reference holds the state code itself and not a record
        // number.
        if (e.first[0] != 'S') continue;
        states++;
        EXPECT_EQ(e.first, "STEJAS");
        EXPECT_EQ(e.second, StateRefOf("TX"));
    }
    EXPECT_EQ(states, 1);
}

TEST_F(Places, NoStateIsRememberedForAnEmptyStateOrAnEmptyLastPart) {
    Import.Port = &Recording;
    // Two ways to leave nothing to remember: first a name whose state is emptied in the form, then
    // a state typed for a value that ends in a comma and so has no name to file it under.
    Answer = [](PlaceForm& f) { f.State = ""; };
    Resolve("Springfield, Sangamon, Illinois");
    Answer = [](PlaceForm& f) { f.State = "IL"; };
    Resolve("Springfield, Sangamon,");
    Answer = nullptr;
    for (const auto& e : ChoiceEntries()) EXPECT_NE(e.first[0], 'S') << e.first;
    // With the last part empty, the IL typed just before must not come back as a proposal.
    Resolve("Peoria, Peoria,");
    EXPECT_EQ(Asked.State, "");
}

TEST_F(Places, EntriesOfOtherKindsAreNoRememberedState) {
    Import.Port = &Recording;
    // A title entry and a settled place (stored without a state) for the
    // very name.
    AddChoice("TIllinois", 2);
    // Storing "Illinois" without a state leaves a settled place whose text is the very name looked
    // up next. If that entry or the title's were taken for a state, its record number would be
    // read as a code; IL shows that the state names decided.
    Answer = [](PlaceForm& f) { f.State = ""; };
    Resolve("Illinois");
    EXPECT_EQ(Asked.State, "IL");
    Answer = nullptr;
    Resolve("Springfield, Sangamon, Illinois");
    EXPECT_EQ(Asked.State, "IL");
    EXPECT_FALSE(Import.Places.ForeignMode);
}

TEST_F(Places, ARememberedXOpensInForeignModeAndAnotherStateLeavesIt) {
    Import.Port = &Recording;
    Resolve("Springfield, Sangamon, Illinois");
    // Foreign mode is set by hand here. In it the last part becomes the country in the county
    // field, the parts before it join the city and the state is X, so Middlesex is part of the
    // city. Storing the place also remembers X for England.
    Import.Places.ForeignMode = true;
    PlaceValue p = Resolve("London, Middlesex, England");
    EXPECT_EQ(CityText(p), "London, Middlesex");
    EXPECT_EQ(CountyText(p), "England");
    EXPECT_EQ(StateText(p), "X");

    // No state remembered: foreign mode stays as it was.
    p = Resolve("Paris, Ile de France, Frankreich");
    EXPECT_TRUE(Import.Places.ForeignMode);
    EXPECT_EQ(CountyText(p), "Frankreich");

    // A remembered state other than X ends foreign mode.
    p = Resolve("Peoria, Peoria, Illinois");
    EXPECT_FALSE(Import.Places.ForeignMode);
    EXPECT_EQ(CountyText(p), "Peoria");
    EXPECT_EQ(StateText(p), "IL");

    // The remembered X turns it on again.
    p = Resolve("Bath, Somerset, England");
    EXPECT_TRUE(Import.Places.ForeignMode);
    EXPECT_EQ(Asked.City, "Bath, Somerset");
    EXPECT_EQ(Asked.County, "England");
    EXPECT_EQ(Asked.State, "X");
}

// ---- cemeteries ------------------------------------------------------------------

TEST_F(Places, ACemeteryPlaceStoresTheCemeteryRecordAndItsNumberInTheValue) {
    // The first part becomes the cemetery and the rest is split like an ordinary place. The
    // cemetery goes into the deaths file, with that place inside its record.
    PlaceValue p = Resolve("Oak Hill Cem, Springfield, Sangamon, Illinois", PlaceCemetery);
    ASSERT_EQ(Count(FileDeaths), 2);
    std::string place = std::string("\x02" "IL") + Le(1) + Le(1);
    // The parts add up to 4 + 4 + 36 + 11 = 55 bytes; the rest of the 70 must be zero. The place
    // at offset 44 is complete, state and county reference included.
    std::string cemetery = std::string(4, '\0') + Le(-2) + Field("Oak Hill", 35) + place;
    cemetery.resize(70, '\0');
    EXPECT_EQ(Record(DataFiles[FileDeaths], 1, 70), cemetery);
    // The first four bytes name the cemetery; the rest is the place's.
    std::string result = Le(1) + place.substr(4);
    EXPECT_EQ(Bytes(&p, 11), result);
    EXPECT_EQ(Record(Import.ReferenceFile, 1, 256), Field("Oak Hill Cem, Springfield, Sangamon, Illinois", 244) + result);
    std::vector<std::pair<std::string, int32_t>> expected = {
        {SettledPlaceKey(true, "Oak Hill Cem, Springfield, Sangamon, Illinois"), 1},
    };
    EXPECT_EQ(ChoiceEntries(), expected);
    std::vector<std::string> parts(PlaceParts, PlaceParts + PlacePartCount);
    // The cemetery takes the first slot without its ending, and the place is moved to the end of
    // the four slots behind it, hence the empty second one.
    EXPECT_EQ(parts, (std::vector<std::string>{"Oak Hill", "", "Springfield", "Sangamon", "Illinois"}));
}

// An empty first part still makes a cemetery, stored as "Unknown", while its slot on the form
// stays empty. Without any place text the count is 1. In the last case the cemetery uses up one of
// the nine parts, so i is dropped and h becomes the state.
TEST_F(Places, TheFirstPartIsAlwaysTheCemeteryAndTheRestAPlaceOfItsOwn) {
    struct Case {
        const char* Value;
        std::string Cemetery;
        const char* City;
        const char* County;
        const char* State;
        std::vector<std::string> Parts;
    };
    const Case cases[] = {
        {"Oak Hill Cem, Boston", "Oak Hill", "Boston", "<none>", "", {"Oak Hill", "", "", "", "Boston"}},
        {"Oak Hill Cem", "Oak Hill", "<none>", "<none>", "", {"Oak Hill"}},
        {"Oak Hill Cem, ,", "Oak Hill", "<none>", "<none>", "", {"Oak Hill"}},
        {"Oak Hill Cem, Springfield, Sangamon,", "Oak Hill", "Springfield", "Sangamon", "",
         {"Oak Hill", "", "Springfield", "Sangamon", ""}},
        {", Springfield, Sangamon, Illinois", "Unknown", "Springfield", "Sangamon", "IL",
         {"", "", "Springfield", "Sangamon", "Illinois"}},
        {"Oak Hill Cem, a, b, c, d, e, f, g, h, i", "Oak Hill", "a, b, c, d, e, f", "g", "H",
         {"Oak Hill", "a", "b", "c", "d", "e", "f", "g", "h"}},
    };
    for (const Case& c : cases) {
        RecordNumber before = Count(FileDeaths);
        PlaceValue p = Resolve(c.Value, PlaceCemetery);
        ASSERT_EQ(Count(FileDeaths), before + 1) << c.Value;
        EXPECT_EQ(CemeteryOf(p), before) << c.Value;
        EXPECT_EQ(CemeteryName(before), c.Cemetery) << c.Value;
        // The cemetery record holds the place as the form settled it.
        DeathRecord d;
        ReadRecord(DataFiles[FileDeaths], before, &d);
        PlaceValue place;
        // The copy starts at State and runs on through the county and city references behind it.
        // The place is taken from the record because the first four bytes of p are the cemetery
        // number.
        std::memcpy(&place, d.Cemetery.State, 11);
        EXPECT_EQ(CityText(place), c.City) << c.Value;
        EXPECT_EQ(CountyText(place), c.County) << c.Value;
        EXPECT_EQ(StateText(place), c.State) << c.Value;
        std::vector<std::string> parts(PlaceParts, PlaceParts + PlacePartCount);
        EXPECT_EQ(parts, c.Parts) << c.Value;
    }
}

// " Cem" or " cem." comes off when the name has at least six characters, as "Ab Cem" has and "X
// Cem" has not. Otherwise the name goes between the marks. A bare name may fill all 35 characters,
// a marked one keeps 33 of its own. A lone opening mark does not count as marked and gets a second
// one.
TEST_F(Places, CemeteryNamesLoseTheirCemEndingOrAreMarkedAsWritten) {
    const std::pair<std::string, std::string> cases[] = {
        {"Oak Hill Cem", "Oak Hill"},
        {"Oak Hill cem.", "Oak Hill"},
        {"OAK HILL CEM", "OAK HILL"},
        {"Ab Cem", "Ab"},
        {"X Cem", std::string(1, Open) + "X Cem" + Close},
        {"Oak Hill", std::string(1, Open) + "Oak Hill" + Close},
        {"Oak Hill Cemetery", std::string(1, Open) + "Oak Hill Cemetery" + Close},
        {"Oak Hill Cem Lot", std::string(1, Open) + "Oak Hill Cem Lot" + Close},
        {std::string(40, 'n') + " Cem", std::string(35, 'n')},
        // Marked, the name is cut so that both marks fit the 35 characters.
        {std::string(40, 'n'), Open + std::string(33, 'n') + Close},
        {std::string(34, 'n'), Open + std::string(33, 'n') + Close},
        {std::string(33, 'n'), Open + std::string(33, 'n') + Close},
        {"Saint Mary of the Immaculate Conception Catholic",
         Open + std::string("Saint Mary of the Immaculate Conc") + Close},
        // A name between the marks already is taken as it stands.
        {Open + std::string("Oak Hill") + Close, Open + std::string("Oak Hill") + Close},
        {Open + std::string("Oak Hill") + Close + " Cem", Open + std::string("Oak Hill") + Close},
        {Open + std::string(40, 'n') + Close, Open + std::string(33, 'n') + Close},
        {Open + std::string(40, 'n') + Close + " Cem", Open + std::string(33, 'n') + Close},
        {std::string(2, Open) + "Oak Hill" + std::string(2, Close), std::string(2, Open) + "Oak Hill" + std::string(2, Close)},
        {Open + std::string("Oak Hill"), std::string(2, Open) + "Oak Hill" + Close},
    };
    for (const auto& c : cases) {
        RecordNumber before = Count(FileDeaths);
        Resolve(c.first + ", Boston", PlaceCemetery);
        EXPECT_EQ(CemeteryName(before), c.second) << c.first;
    }
}

TEST_F(Places, CemeteryAndPlaceMemoriesNeverMeet) {
    Import.Port = &Recording;
    const char* value = "Springfield, Sangamon, Illinois";
    Resolve(value);
    // The text is the same as before, but the first argument of SettledPlaceKey separates the two
    // kinds. Without that the second call would return a state where a cemetery number belongs.
    PlaceValue c1 = Resolve(value, PlaceCemetery);
    EXPECT_EQ(AskedCount, 2);
    EXPECT_TRUE(Asked.Cemetery);
    EXPECT_EQ(Asked.CemeteryName, std::string(1, Open) + "Springfield" + Close);
    PlaceValue c2 = Resolve(value, PlaceCemetery);
    EXPECT_EQ(AskedCount, 2);
    EXPECT_EQ(Bytes(&c2, 11), Bytes(&c1, 11));
    // One cemetery record for the two cemetery calls: the second reuses the number.
    EXPECT_EQ(Count(FileDeaths), 2);
}

// The first cemetery has no last part to file a state under. In the second, Q is a single
// character and so is taken as the state; it is remembered, as no state name gives it.
TEST_F(Places, ACemeteryWithoutAPlaceRemembersNoState) {
    Resolve("Oak Hill Cem", PlaceCemetery);
    Resolve("Oak Hill Cem, Boston, Q", PlaceCemetery);
    std::vector<std::pair<std::string, int32_t>> expected = {
        {SettledPlaceKey(true, "Oak Hill Cem"), 1},
        {SettledPlaceKey(true, "Oak Hill Cem, Boston, Q"), 2},
        {"SQ", StateRefOf("Q")},
    };
    // The index holds its entries in key order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ChoiceEntries(), expected);
}

// The foreign mode of the place before says nothing of a cemetery that has
// no place of its own: its place is all zero, and the mode stays for the
// place after it.
TEST_F(Places, ACemeteryWithoutAPlaceAfterAForeignPlaceHasTheZeroPlace) {
    // The counter gives each following town a new text. A repeated one would return its settled X
    // and prove nothing about the mode.
    int town = 0;
    for (const char* cemetery : {"Oak Hill Cem", "Oak Hill", "Oak Hill Cem, ,"}) {
        Resolve("Paris, France");
        ASSERT_TRUE(Import.Places.ForeignMode) << cemetery;
        RecordNumber before = Count(FileDeaths);
        PlaceValue p = Resolve(cemetery, PlaceCemetery);
        ASSERT_EQ(CemeteryOf(p), before) << cemetery;
        DeathRecord d;
        ReadRecord(DataFiles[FileDeaths], before, &d);
        EXPECT_EQ(Bytes(d.Cemetery.State, 11), Zero11) << cemetery;
        // The first four bytes of p hold the cemetery number, so only the seven behind them can be
        // compared with zeros.
        EXPECT_EQ(Bytes(&p, 11).substr(4), Zero11.substr(4)) << cemetery;
        EXPECT_TRUE(Import.Places.ForeignMode) << cemetery;
        // X can come from the mode that was kept: in the first round nothing is known yet about
        // Frankreich.
        PlaceValue next = Resolve("Town" + std::to_string(++town) + ", Rhone, Frankreich");
        EXPECT_EQ(StateText(next), "X") << cemetery;
    }
    // A cemetery with a place of its own still takes the mode.
    Resolve("Paris, France");
    RecordNumber before = Count(FileDeaths);
    Resolve("Oak Hill Cem, Lyon, Rhone, Frankreich", PlaceCemetery);
    DeathRecord d;
    ReadRecord(DataFiles[FileDeaths], before, &d);
    // The length is given because the literal contains a zero, at which the string would otherwise
    // end.
    EXPECT_EQ(Bytes(d.Cemetery.State, 3), std::string("\x01X\0", 3));
}

// The same rule through a whole import: the birth place switches foreign mode on before the
// burial's cemetery is settled. The person's BurialRef leads to the burial record, whose
// CemeteryRef leads to the cemetery, both in the deaths file.
TEST(ImportCemeteries, ACemeteryWithoutAPlaceAfterAForeignBirthPlaceIsStoredWithTheZeroPlace) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 BIRT", "2 PLAC Paris, France", "1 BURI", "2 PLAC Oak Hill Cem",
                          "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(GetText(run.Person(1).BirthState, 2), "X");
    DeathRecord burial = run.Death(Get32(run.Person(1).BurialRef));
    DeathRecord cemetery = run.Death(Get32(burial.Burial.CemeteryRef));
    EXPECT_EQ(GetText(cemetery.Cemetery.CemeteryName, 35), "Oak Hill");
    EXPECT_EQ(Bytes(cemetery.Cemetery.State, 11), Zero11);
    EXPECT_EQ(run.Log(), "");
}

// With both references zero, a place counts as empty if its state is blank or X, because foreign
// mode alone can put an X there. A reference with only its top byte set is not zero, so the four
// bytes have to be tested together.
TEST_F(Places, AnEmptyPlaceHasNoCountyNoCityAndNoStateButX) {
    struct Case {
        PlaceValue Value;
        bool Empty;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {}, {}}, true},
        {{{1, 'X', 0}, {}, {}}, true},
        {{{2, 'I', 'L'}, {}, {}}, false},
        {{{1, 'Y', 0}, {}, {}}, false},
        {{{0, 0, 0}, {{1, 0, 0, 0}}, {}}, false},
        {{{0, 0, 0}, {}, {{0, 0, 0, 1}}}, false},
        {{{1, 'X', 0}, {}, {{5, 0, 0, 0}}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceIsEmpty(c.Value), c.Empty) << Bytes(&c.Value, 11);
}

// ---- the form on the screen --------------------------------------------------------

class PlaceScreen : public Places {
protected:
    void SetUp() override {
        Places::SetUp();
        HeadlessStart(4);
        // The three colours differ, so a colour check can tell which one drew a cell.
        HighColor = 0x0B;
        NormalColor = 0x0D;
        PromptColor = 0x70;
        TextAttr = NormalColor;
        InsertMode = false;
        FieldInsertEnabled = true;
        // Comes after Places::SetUp, which installs the port that answers without a form.
        Import.Port = &ScreenPort;
        // What the status screen shows around the form.
        PutText("City :", 6, 16, NormalColor);
        PutText("County :", 4, 17, NormalColor);
        PutText("State :", 5, 18, NormalColor);
        PutText("ALT F)oreign toggles Foreign Country entry ON/OFF.", 31, 20, PromptColor);
    }
    void TearDown() override {
        // FieldInsertEnabled is global and would reach tests that run later, so it is taken back
        // before the files close.
        FieldInsertEnabled = false;
        Places::TearDown();
    }
    // Runs the form until the keys run out; false when it ended first.
    bool RunUntilOutOfKeys(const std::string& value, const std::string& keys, PlaceMode mode = PlaceNormal) {
        HeadlessKeys(keys);
        Import.Line.Value = value;
        PlaceValue p;
        // HeadlessOutOfKeys is thrown when the form wants a key and none is left. It leaves the
        // screen as it stood at that moment, which is what the callers examine; nothing has been
        // stored by then.
        try {
            ResolvePlace(p, mode);
        } catch (const HeadlessOutOfKeys&) {
            return true;
        }
        return false;
    }
    PlaceValue RunToEnd(const std::string& value, const std::string& keys, PlaceMode mode = PlaceNormal) {
        HeadlessKeys(keys);
        PlaceValue p = {};
        // Running out of keys is a failure here, and so are keys left over: the script must match
        // what the form reads exactly. After a failure the caller gets a zero place.
        try {
            p = Resolve(value, mode);
        } catch (const HeadlessOutOfKeys&) {
            ADD_FAILURE() << "the form waits for more keys";
        }
        EXPECT_EQ(HeadlessPendingKeys(), 0);
        return p;
    }
    // Checks n cells of one row, starting at column col; columns and rows count from 1.
    static void ExpectAttrs(int col, int row, int n, uint8_t attr) {
        for (int c = col; c < col + n; c++) EXPECT_EQ(CellAttr(c, row), attr) << "column " << c << " row " << row;
    }
};

TEST_F(PlaceScreen, TheFormShowsThePartsTheProposalAndTheFinishHint) {
    // Without keys the form stops at its first wait, in the city field. The parts above keep
    // "Sangamon Co." as written while the county field already shows the proposal.
    ASSERT_TRUE(RunUntilOutOfKeys("Springfield, Sangamon Co., Illinois", ""));
    EXPECT_EQ(ScreenRowText(15), std::string(80, (char)0xC4));
    ExpectAttrs(1, 15, 80, HighColor);
    const char* parts[] = {"", "Springfield", "Sangamon Co.", "Illinois"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ScreenAt(12, 5 + i, 60), std::string(parts[i]) + std::string(60 - strlen(parts[i]), ' '));
        ExpectAttrs(12, 5 + i, (int)strlen(parts[i]), HighColor);
    }
    // The city is being edited, so it shows its underscores.
    EXPECT_EQ(ScreenAt(12, 16, 60), "Springfield" + std::string(49, '_'));
    EXPECT_EQ(ScreenAt(12, 17, 9), "Sangamon ");
    EXPECT_EQ(ScreenAt(12, 18, 3), "IL ");
    ExpectAttrs(12, 16, 60, HighColor);
    ExpectAttrs(12, 17, 8, HighColor);
    ExpectAttrs(12, 18, 2, HighColor);
    EXPECT_EQ(CursorCol(), 12);
    EXPECT_EQ(CursorRow(), 16);
    EXPECT_EQ(CurrentCursorShape(), CursorProgram);
    EXPECT_EQ(ScreenAt(1, 20, 15), " F10 to finish ");
    ExpectAttrs(1, 20, 15, PromptColor);
    // The hint has an area of 24 columns, as the longer E)dit hint needs. The nine it does not use
    // get attribute 0, black on black.
    ExpectAttrs(16, 20, 9, 0);
    ExpectAttrs(31, 20, 50, PromptColor);
}

// The mark appears because 70 characters were cut to 60. The fresh screen before the second form
// makes sure that the blanks there are not just an old mark never drawn again.
TEST_F(PlaceScreen, AProposalThatLostTextIsMarkedBesideTheCity) {
    ASSERT_TRUE(RunUntilOutOfKeys(std::string(70, 'a') + ", Adams, Ohio", ""));
    EXPECT_EQ(ScreenAt(75, 16, 5), "*CUT*");
    ExpectAttrs(75, 16, 5, PromptColor);
    HeadlessStart(4);
    ASSERT_TRUE(RunUntilOutOfKeys("Troy, Adams, Ohio", ""));
    EXPECT_EQ(ScreenAt(75, 16, 5), "     ");
}

TEST_F(PlaceScreen, TheFormTellsWhichQuestionOfHowManyItIs) {
    Import.Questions.Total = 2;
    // The reading phase starts the count of questions anew. One F10 only ends the editing, so the
    // first form stops before storing, yet it has been counted and the next is number 2.
    ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(RunUntilOutOfKeys("Troy, Adams, Ohio", F10));
    EXPECT_EQ(ScreenAt(67, 19, 14), " Place 1 of 2 ");
    ASSERT_TRUE(RunUntilOutOfKeys("Dayton, Montgomery, Ohio", ""));
    EXPECT_EQ(ScreenAt(67, 19, 14), " Place 2 of 2 ");
    ExpectAttrs(67, 19, 14, PromptColor);
    EXPECT_EQ(ScreenAt(1, 19, 66), std::string(66, (char)0xC4));
}

// Row 15 carries the cemetery field instead of the line of the ordinary form, and editing starts
// there. The first part is shown without "Cem", which the hint beside the field also asks for.
TEST_F(PlaceScreen, TheCemeteryFormShowsTheCemeteryRowAndTheShortenedFirstPart) {
    ASSERT_TRUE(RunUntilOutOfKeys("Oak Hill Cem, Boston", "", PlaceCemetery));
    EXPECT_EQ(ScreenRowText(15).substr(0, 11), " Cemetery :");
    EXPECT_EQ(ScreenAt(47, 15, 34), " <- DO NOT ADD \"CEM\" TO THE NAME  ");
    ExpectAttrs(1, 15, 11, NormalColor);
    ExpectAttrs(48, 15, 33, NormalColor);
    EXPECT_EQ(ScreenAt(12, 15, 35), "Oak Hill" + std::string(27, '_'));
    EXPECT_EQ(CursorRow(), 15);
    const char* parts[] = {"Oak Hill", "", "", "", "Boston"};
    for (int i = 0; i < 5; i++) EXPECT_EQ(ScreenAt(12, 5 + i, 8), (std::string(parts[i]) + "        ").substr(0, 8));
    EXPECT_EQ(ScreenAt(12, 16, 6), "Boston");
    EXPECT_EQ(ScreenAt(12, 18, 2), "  ");
}

// Which field the form edits after the keys: its row.
TEST_F(PlaceScreen, MovingKeysGoFromFieldToFieldInARing) {
    struct Case {
        const char* Name;
        PlaceMode Mode;
        bool Foreign;
        std::string Keys;
        int Row;
    };
    const Case cases[] = {
        {"down", PlaceNormal, false, Down, 17},
        {"down from the last field to the first", PlaceNormal, false, Down + Down + Down, 16},
        {"enter twice", PlaceNormal, false, Enter + Enter, 18},
        {"up from the first field to the last", PlaceNormal, false, Up, 18},
        {"shift-tab", PlaceNormal, false, ShiftTab + ShiftTab, 17},
        {"page down", PlaceNormal, false, PgDn, 18},
        {"page up", PlaceNormal, false, PgDn + PgUp, 16},
        {"cemetery: up to the state", PlaceCemetery, false, Up, 18},
        {"cemetery: down to the city", PlaceCemetery, false, Down, 16},
        {"cemetery: page up", PlaceCemetery, false, Down + Down + PgUp, 15},
        {"cemetery: down round to the cemetery", PlaceCemetery, false, Down + Down + Down + Down, 15},
        {"foreign: page down to the country", PlaceNormal, true, PgDn, 17},
        {"foreign: down from the country", PlaceNormal, true, Down + Down, 16},
        {"foreign: up from the city", PlaceNormal, true, Up, 17},
    };
    for (const Case& c : cases) {
        Import.Places.ForeignMode = c.Foreign;
        HeadlessStart(4);
        // Lincolnia names no state, so the proposal leaves foreign mode as the case has set it;
        // Illinois would switch it off.
        std::string value = std::string(c.Name) + ", Sangamon, Lincolnia";
        ASSERT_TRUE(RunUntilOutOfKeys(value, c.Keys, c.Mode)) << c.Name;
        EXPECT_EQ(CursorRow(), c.Row) << c.Name;
        EXPECT_EQ(CursorCol(), 12) << c.Name;
        EXPECT_EQ(ScreenAt(1, 20, 15), " F10 to finish ") << c.Name;
    }
}

TEST_F(PlaceScreen, EnterFromTheLastFieldEndsTheEditingAndAsksToStore) {
    // Enter goes from city to county to state, and the third one leaves the fields. The place is
    // not stored until F10 confirms it, so the reference file still counts 1.
    ASSERT_TRUE(RunUntilOutOfKeys("Springfield, Sangamon, Illinois", Enter + Enter + Enter));
    EXPECT_EQ(ScreenAt(1, 20, 24), " E)dit, or F10 to store ");
    ExpectAttrs(1, 20, 11, PromptColor);
    // The added 128 sets the blink bit of the attribute for the second half of the hint.
    ExpectAttrs(12, 20, 13, (uint8_t)(PromptColor + 128));
    // The Alt F line is hidden by attribute 0 and not erased, so going back to the fields only
    // needs its colour again.
    ExpectAttrs(31, 20, 50, 0);
    EXPECT_EQ(CurrentCursorShape(), CursorHidden);
    EXPECT_EQ(RecordCount(Import.ReferenceFile), 1);

    // In foreign mode the country is the last field.
    Import.Places.ForeignMode = true;
    HeadlessStart(4);
    ASSERT_TRUE(RunUntilOutOfKeys("Paris, Seine, France", Enter + Enter));
    EXPECT_EQ(ScreenAt(1, 20, 24), " E)dit, or F10 to store ");
}

TEST_F(PlaceScreen, TypedFieldsAreStoredAndTheStateInCapitals) {
    // Esc empties a field before the new text, which would otherwise overwrite only the first
    // characters. The last Enter leaves the fields and F10 stores. TX is not what Illinois stands
    // for, so it is remembered.
    PlaceValue p = RunToEnd("Springfield, Sangamon, Illinois",
                            Esc + "Peoria" + Enter + Esc + "Tazewell" + Enter + Esc + "tx" + Enter + F10);
    EXPECT_EQ(CityText(p), "Peoria");
    EXPECT_EQ(CountyText(p), "Tazewell");
    EXPECT_EQ(StateText(p), "TX");
    std::vector<std::pair<std::string, int32_t>> expected = {
        {SettledPlaceKey(false, "Springfield, Sangamon, Illinois"), 1},
        {"SILLINOIS", StateRefOf("TX")},
    };
    EXPECT_EQ(ChoiceEntries(), expected);
}

TEST_F(PlaceScreen, TheStateIsShownInCapitalsAfterItsEditing) {
    // The state gets its capitals when the field is left, here by Up, and not only when the place
    // is stored.
    ASSERT_TRUE(RunUntilOutOfKeys("Springfield, Sangamon, Illinois", PgDn + Esc + "tx" + Up));
    EXPECT_EQ(ScreenAt(12, 18, 2), "TX");
    EXPECT_EQ(CursorRow(), 17);
}

TEST_F(PlaceScreen, StoringClearsTheFormAndTheHint) {
    // The first F10 ends the editing, the second stores. The labels around the form must outlast
    // the clearing, since the next form is drawn between them.
    PlaceValue p = RunToEnd("Oak Hill Cem, Springfield, Sangamon, Illinois", F10 + F10, PlaceCemetery);
    EXPECT_EQ(CemeteryName(CemeteryOf(p)), "Oak Hill");
    for (int row = 5; row <= 13; row++) EXPECT_EQ(ScreenAt(12, row, 60), std::string(60, ' ')) << row;
    for (int row = 15; row <= 18; row++) EXPECT_EQ(ScreenAt(12, row, 69), std::string(69, ' ')) << row;
    EXPECT_EQ(ScreenAt(3, 17, 9), " County :");
    EXPECT_EQ(ScreenAt(3, 18, 23), "  State :              ");
    ExpectAttrs(3, 17, 9, NormalColor);
    ExpectAttrs(3, 18, 23, NormalColor);
    EXPECT_EQ(ScreenAt(1, 20, 24), std::string(24, ' '));
    ExpectAttrs(1, 20, 24, NormalColor);
    ExpectAttrs(31, 20, 50, 0);
    EXPECT_EQ(CurrentCursorShape(), CursorHidden);
    EXPECT_EQ(TextAttr, NormalColor);
}

TEST_F(PlaceScreen, EditGoesBackToTheFieldsAndOtherKeysAreIgnored) {
    // F10 ends the editing in the county field; E goes back to it.
    ASSERT_TRUE(RunUntilOutOfKeys("Springfield, Sangamon, Illinois", Down + F10 + "D" + "x" + Down + "e"));
    EXPECT_EQ(CursorRow(), 17);
    EXPECT_EQ(CurrentCursorShape(), CursorProgram);
    EXPECT_EQ(ScreenAt(1, 20, 15), " F10 to finish ");
    ExpectAttrs(16, 20, 9, 0);
    ExpectAttrs(31, 20, 50, PromptColor);
    EXPECT_EQ(RecordCount(Import.ReferenceFile), 1);

    HeadlessStart(4);
    PlaceValue p = RunToEnd("Springfield, Sangamon, Illinois",
                            Down + F10 + "D" + Down + "E" + Esc + "Menard" + F10 + F10);
    EXPECT_EQ(CountyText(p), "Menard");
    EXPECT_EQ(CityText(p), "Springfield");
}

// Albion names no state, so it is in the county field in both layouts and the city text is the
// same. What changes is the label of row 17 and row 18, where the notice takes the place of the
// state.
TEST_F(PlaceScreen, AltFLaysTheFieldsOutAsAForeignPlaceAndBack) {
    ASSERT_TRUE(RunUntilOutOfKeys("London, Middlesex, Albion", AltF));
    EXPECT_TRUE(Import.Places.ForeignMode);
    EXPECT_EQ(ScreenAt(3, 17, 9), "Country :");
    ExpectAttrs(3, 17, 9, NormalColor);
    EXPECT_EQ(ScreenAt(3, 18, 22), "***FOREIGN LOCATION***");
    ExpectAttrs(3, 18, 22, PromptColor);
    EXPECT_EQ(ScreenAt(25, 18, 56), std::string(56, ' '));
    EXPECT_EQ(ScreenAt(12, 16, 17), "London, Middlesex");
    EXPECT_EQ(ScreenAt(12, 17, 20), "Albion" + std::string(14, ' '));
    EXPECT_EQ(CursorRow(), 16);

    // And back: the county and state of the normal layout, the labels again.
    HeadlessStart(4);
    // The first form was left with foreign mode on, and the mode outlives a form. Without the
    // reset the two Alt F would go from foreign to normal and back to foreign.
    Import.Places.ForeignMode = false;
    ASSERT_TRUE(RunUntilOutOfKeys("London, Middlesex, Albion", AltF + AltF));
    EXPECT_FALSE(Import.Places.ForeignMode);
    EXPECT_EQ(ScreenAt(3, 17, 9), " County :");
    EXPECT_EQ(ScreenAt(3, 18, 9), "  State :");
    EXPECT_EQ(ScreenAt(12, 16, 17), "London, Middlesex");
    EXPECT_EQ(ScreenAt(12, 17, 20), "Albion" + std::string(14, ' '));
    EXPECT_EQ(ScreenAt(12, 18, 13), std::string(13, ' '));
}

TEST_F(PlaceScreen, AForeignPlaceIsStoredWithXAndRemembered) {
    PlaceValue p = RunToEnd("London, Middlesex, Albion", AltF + F10 + F10);
    EXPECT_EQ(CityText(p), "London, Middlesex");
    EXPECT_EQ(CountyText(p), "Albion");
    EXPECT_EQ(StateText(p), "X");
    EXPECT_TRUE(Import.Places.ForeignMode);

    // The next place ending in Albion opens foreign on the screen.
    Import.Places.ForeignMode = false;
    ASSERT_TRUE(RunUntilOutOfKeys("Bath, Somerset, Albion", ""));
    EXPECT_TRUE(Import.Places.ForeignMode);
    EXPECT_EQ(ScreenAt(3, 17, 9), "Country :");
    EXPECT_EQ(ScreenAt(3, 18, 22), "***FOREIGN LOCATION***");
    EXPECT_EQ(ScreenAt(12, 17, 7), "Albion ");
}

TEST_F(PlaceScreen, AltFOffFromForeignModeAndFromTheStateField) {
    Import.Places.ForeignMode = true;
    // Alt F lays the value out again for the normal form. Lincolnia is no state, so it stays in
    // the county field and the state is empty instead of X.
    PlaceValue p = RunToEnd("Springfield, Sangamon, Lincolnia", AltF + F10 + F10);
    EXPECT_FALSE(Import.Places.ForeignMode);
    EXPECT_EQ(CityText(p), "Springfield, Sangamon");
    EXPECT_EQ(CountyText(p), "Lincolnia");
    EXPECT_EQ(StateText(p), "");

    // Foreign on while the state is edited: the city becomes current.
    HeadlessStart(4);
    // The state field does not exist in a foreign form, so the cursor cannot stay there; it goes
    // to the first field, the city or, for a cemetery, row 15.
    ASSERT_TRUE(RunUntilOutOfKeys("Austin, Travis, Texas", PgDn + AltF));
    EXPECT_EQ(CursorRow(), 16);
    HeadlessStart(4);
    Import.Places.ForeignMode = false;
    ASSERT_TRUE(RunUntilOutOfKeys("Oak Hill Cem, Travis, Texas", PgDn + AltF, PlaceCemetery));
    EXPECT_EQ(CursorRow(), 15);
}

TEST_F(PlaceScreen, AltDigitsPasteThePartsIntoAField) {
    // The digits count the slots shown on the form, empty ones included: 1 is Oak Hill, 2 is
    // empty, 3 Springfield, 4 Sangamon. The typed name is stored without marks, since these are
    // added only while proposing.
    PlaceValue p = RunToEnd("Oak Hill Cem, Springfield, Sangamon, Illinois",
                            Esc + AltDigit(3) + " " + AltDigit(1) + Enter + Esc + AltDigit(4) + F10 + F10,
                            PlaceCemetery);
    EXPECT_EQ(CemeteryName(CemeteryOf(p)), "Springfield Oak Hill");
    EXPECT_EQ(CityText(p), "Sangamon");
    // A part number beyond the parts pastes nothing.
    HeadlessStart(4);
    // Without a cemetery the slots are empty, Springfield, Sangamon, Illinois, so 5 has nothing to
    // paste and 2 fills the emptied city.
    p = RunToEnd("Springfield, Sangamon, Illinois", Esc + AltDigit(5) + AltDigit(2) + F10 + F10);
    EXPECT_EQ(CityText(p), "Springfield");
}

TEST_F(PlaceScreen, CtrlCAnsweredYesTwiceCancelsAndStoresNothing) {
    // Cancels once while the city is edited and once in the E)dit step, which three Enters reach.
    // Both flags are set by the first round and must be reset for the second.
    for (const std::string& before : {std::string(), Enter + Enter + Enter}) {
        HeadlessStart(4);
        Import.TransferCancelled = Import.InputEnded = false;
        PlaceValue p = RunToEnd("Springfield, Sangamon, Illinois", before + CtrlC + "Y" + "Y");
        EXPECT_EQ(Bytes(&p, 11), Zero11);
        EXPECT_TRUE(Import.TransferCancelled);
        EXPECT_TRUE(Import.InputEnded);
        ExpectNothingStored();
    }
}

// A No to the first question and a No to the second both return to the form. Each script tries it
// while the county is edited and again in the E)dit step, where F10 must still store.
TEST_F(PlaceScreen, CtrlCAnsweredNoGoesOnWithTheForm) {
    const std::pair<const char*, std::string> rounds[] = {
        {"Springfield, Sangamon, Illinois", "N"},
        {"Peoria, Sangamon, Illinois", "YN"},
    };
    for (const auto& r : rounds) {
        PlaceValue p = RunToEnd(r.first, Down + CtrlC + r.second + Esc + "Menard" + F10 + CtrlC + r.second + F10);
        EXPECT_FALSE(Import.TransferCancelled) << r.second;
        EXPECT_FALSE(Import.InputEnded) << r.second;
        EXPECT_EQ(CountyText(p), "Menard") << r.second;
        EXPECT_EQ(StateText(p), "IL") << r.second;
    }
    // The dialogue's rows come back as they were.
    HeadlessStart(4);
    // Nine parts fill rows 5 to 13, so the dialogue covers the eighth and ninth. Restoring has to
    // bring back their text and their colour, and the empty row 14 below them.
    ASSERT_TRUE(RunUntilOutOfKeys("1,2,3,4,5,6,7,8,9", CtrlC + "N"));
    EXPECT_EQ(ScreenAt(1, 12, 13), std::string(11, ' ') + "8 ");
    EXPECT_EQ(ScreenAt(1, 13, 13), std::string(11, ' ') + "9 ");
    EXPECT_EQ(CellAttr(12, 13), HighColor);
    EXPECT_EQ(ScreenRowText(14), std::string(80, ' '));
    EXPECT_EQ(CursorRow(), 16);
}

// ---- F9: the rest of the questions as proposed --------------------------------

const std::string F9 = ExtKey(ScanF9);
// These texts are compared to the column, so their outer blanks belong to them.
const std::string RestHint = " F9 stores all the rest as proposed ";
const std::string AnswersHint = "f-vorn answers FILE.GED lists them all for a spreadsheet";
const std::string RestQuestion = "Store this and every later place and title as proposed (Y/N)? ";

TEST_F(PlaceScreen, TheFormNamesF9AndTheAnswersFileUnderItsHintAndClearsThemWhenStored) {
    ASSERT_TRUE(RunUntilOutOfKeys("Springfield, Sangamon, Illinois", ""));
    EXPECT_EQ(ScreenAt(1, 21, 80), RestHint + std::string(80 - RestHint.size(), ' '));
    ExpectAttrs(1, 21, (int)RestHint.size(), PromptColor);
    EXPECT_EQ(ScreenAt(1, 22, 80), AnswersHint + std::string(80 - AnswersHint.size(), ' '));
    ExpectAttrs(1, 22, (int)AnswersHint.size(), NormalColor);
    // The row of the confirmation is untouched while the form waits.
    EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));

    HeadlessStart(4);
    RunToEnd("Springfield, Sangamon, Illinois", F10 + F10);
    EXPECT_EQ(ScreenRowText(21), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(22), std::string(80, ' '));
}

// F9 while a field is edited and in the E)dit step: the question on row
// 24, and N gives the form back with the question's row as it was.
TEST_F(PlaceScreen, F9AnsweredNoGoesOnWithTheFormAsItWas) {
    // An empty string asks while a field is edited, F10 in the E)dit step.
    for (const std::string& before : {std::string(), F10}) {
        HeadlessStart(4);
        PutText("row twenty-four", 1, 24, NormalColor);
        ASSERT_TRUE(RunUntilOutOfKeys("Springfield, Sangamon, Illinois", Down + before + F9));
        EXPECT_EQ(ScreenAt(1, 24, (int)RestQuestion.size()), RestQuestion) << before.size();
        ExpectAttrs(1, 24, (int)RestQuestion.size(), PromptColor);
        EXPECT_EQ(CursorRow(), 24);

        // The same form without F9, and with F9 and N.
        std::vector<std::string> rows;
        HeadlessStart(4);
        // Restarts the count of questions, so that both forms compared below carry the same number
        // in row 19.
        ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
        PutText("row twenty-four", 1, 24, NormalColor);
        ASSERT_TRUE(RunUntilOutOfKeys("Peoria, Sangamon, Illinois", Down + before));
        for (int r = 1; r <= 25; r++) rows.push_back(ScreenRowText(r));
        int row = CursorRow(), col = CursorCol();
        HeadlessStart(4);
        ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
        PutText("row twenty-four", 1, 24, NormalColor);
        // The earlier form with this text was stopped before storing, so the text is still
        // unsettled and the form opens again.
        ASSERT_TRUE(RunUntilOutOfKeys("Peoria, Sangamon, Illinois", Down + before + F9 + "n"));
        for (int r = 1; r <= 25; r++) EXPECT_EQ(ScreenRowText(r), rows[(size_t)r - 1]) << "row " << r;
        EXPECT_EQ(CellAttr(1, 24), NormalColor);
        EXPECT_EQ(CursorRow(), row);
        EXPECT_EQ(CursorCol(), col);

        // The next key works: the county typed (or E, then the county) and stored.
        HeadlessStart(4);
        // After an N in the E)dit step the form is still in that step, so E is needed before the
        // county can be typed.
        std::string edit = before.empty() ? std::string() : "e";
        // The first round stores its place. The second needs another city, or its text would be
        // found settled and no form would read the keys.
        std::string city = before.empty() ? "Quincy" : "Alton";
        PlaceValue p =
            RunToEnd(city + ", Sangamon, Illinois", Down + before + F9 + "n" + edit + Esc + "Adams" + F10 + F10);
        EXPECT_EQ(CountyText(p), "Adams") << before.size();
        EXPECT_EQ(CityText(p), city);
    }
}

// Y stores the proposal, not what was typed in the form (nor its foreign
// mode), and every later place is settled without the form.
TEST_F(PlaceScreen, F9AnsweredYesStoresThisAndEveryLaterPlaceAsProposed) {
    ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
    PutText("City :", 6, 16, NormalColor);
    // The city is overtyped and foreign mode switched on before F9, so both have to be undone for
    // the proposal to be stored.
    PlaceValue p = RunToEnd("Springfield, Sangamon, Illinois", Esc + "Peoria" + AltF + F9 + "y");
    EXPECT_EQ(CityText(p), "Springfield");
    EXPECT_EQ(CountyText(p), "Sangamon");
    EXPECT_EQ(StateText(p), "IL");
    EXPECT_FALSE(Import.Places.ForeignMode);
    for (int row = 16; row <= 18; row++) EXPECT_EQ(ScreenAt(12, row, 69), std::string(69, ' ')) << row;
    EXPECT_EQ(ScreenAt(1, 20, 24), std::string(24, ' '));
    ExpectAttrs(31, 20, 50, 0);
    EXPECT_EQ(ScreenRowText(21), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(22), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));

    // No key is read for the places after it, cemeteries included.
    p = RunToEnd("Dayton, Montgomery, Ohio", "");
    EXPECT_EQ(CityText(p), "Dayton");
    EXPECT_EQ(StateText(p), "OH");
    p = RunToEnd("Oak Hill Cem, Troy, Ohio", "", PlaceCemetery);
    EXPECT_EQ(CemeteryName(CemeteryOf(p)), "Oak Hill");
    EXPECT_EQ(ScreenRowText(21), std::string(80, ' '));

    // A new transfer asks again.
    ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(RunUntilOutOfKeys("Lima, Allen, Ohio", ""));
    EXPECT_EQ(ScreenAt(1, 21, (int)RestHint.size()), RestHint);
}

TEST_F(PlaceScreen, KeysTypedBeforeTheFormAreDropped) {
    // If these three keys reached the city field, they would overwrite the start of Springfield.
    // F10 twice then stores the untouched proposal.
    HeadlessTypeAhead("zzz");
    PlaceValue p = RunToEnd("Springfield, Sangamon, Illinois", F10 + F10);
    EXPECT_EQ(CityText(p), "Springfield");
}

}  // namespace

// The state memory's starting names: every US state by code and spelling,
// every country and historic land as a foreign place, matched in any
// letter case, replaced by what the user stores; a last part naming only
// the United States; two parts that are a city and its state; the foreign
// mode that a named place leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/fieldedit.h"
#include "dataset/dataset.h"
#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "import/import_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/place_files.h"

namespace {

// The lists the program carries, read from its own folder.
std::string DataFile(const std::string& name) {
    // Goes up two folders from this source file to the program's root, so the data is found
    // whatever folder the tests run from, provided the source tree is still where it was compiled.
    // A file that cannot be opened gives an empty string, not an error; the row counts that the
    // tests assert first are what catch that.
    std::filesystem::path p = std::filesystem::path(__FILE__).parent_path().parent_path() / "import" / "data" / name;
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits a list into rows of tab-separated fields. Blank lines and lines starting with '#' are
// skipped, and empty fields are left out, so doubled tabs used for alignment do not shift the
// later fields.
std::vector<std::vector<std::string>> Rows(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(DataFile(name));
    std::string line;
    while (std::getline(in, line)) {
        // The file is read as binary, so a carriage return before the line feed is still there and
        // would otherwise become part of the last name on the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream f(line);
        std::string field;
        while (std::getline(f, field, '\t'))
            if (!field.empty()) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

bool Ascii(const std::string& s) {
    // The unsigned type matters: where plain char is signed, a byte such as 0x81 is negative and
    // would never compare as 0x80 or more.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}


class PlaceMemory : public PlaceFilesTest {
protected:
    void SetUp() override { OpenPlaceFiles(&Recording); }
    void TearDown() override { ClosePlaceFiles(); }

    // The form's proposal for a place text, and the place stored.
    PlaceForm Propose(const std::string& value, PlaceMode mode = PlaceNormal) {
        Import.Line.Value = value;
        PlaceValue p;
        Asked = PlaceForm{};
        ResolvePlace(p, mode);
        Stored = p;
        return Asked;
    }
    PlaceValue Stored{};

    static std::vector<std::pair<std::string, int32_t>> StateEntries() {
        std::vector<std::pair<std::string, int32_t>> all;
        ClearKey(Import.ChoiceIndex);
        for (;;) {
            std::string key;
            int32_t ref = 0;
            NextKey(Import.ChoiceIndex, ref, key);
            if (!OperationOk) break;
            if (key[0] == 'S') all.emplace_back(key, ref);
        }
        return all;
    }
    static int32_t StateRefOf(const std::string& s) {
        uint32_t v = (uint32_t)s.size();
        for (size_t i = 0; i < s.size(); i++) v |= (uint32_t)(uint8_t)s[i] << (8 * (i + 1));
        return (int32_t)v;
    }
};

// ---- the names ----------------------------------------------------------------

TEST_F(PlaceMemory, EveryStateSpellingProposesItsCode) {
    std::vector<std::vector<std::string>> states = Rows("us-states.tsv");
    ASSERT_EQ(states.size(), 51u);   // the fifty states and DC
    int names = 0;
    for (const auto& row : states) {
        for (const std::string& name : row) {
            PlaceForm f = Propose("Centerville, Union, " + name);
            EXPECT_EQ(f.State, row[0]) << name;
            EXPECT_EQ(f.County, "Union") << name;
            EXPECT_EQ(f.City, "Centerville") << name;
            EXPECT_FALSE(Import.Places.ForeignMode) << name;
            names++;
        }
    }
    EXPECT_GT(names, 120);
    // Accepting what the names propose leaves nothing to remember.
    EXPECT_TRUE(StateEntries().empty());
}

TEST_F(PlaceMemory, EveryCountryOpensAsAForeignPlaceWithTheCountryAsWritten) {
    std::vector<std::vector<std::string>> countries = Rows("countries.txt");
    ASSERT_GT(countries.size(), 200u);
    for (const auto& row : countries) {
        const std::string& name = row[0];
        if (!Ascii(name)) continue;   // code page 437 spellings: below
        Import.Places.ForeignMode = false;
        PlaceForm f = Propose("Altdorf, Oberland, " + name);
        EXPECT_TRUE(Import.Places.ForeignMode) << name;
        EXPECT_EQ(f.State, "X") << name;
        // A country longer than its field goes to the city, whole.
        bool fits = name.size() <= 20;
        EXPECT_EQ(f.City, fits ? "Altdorf, Oberland" : ("Altdorf, Oberland, " + name).substr(0, 60)) << name;
        EXPECT_EQ(f.Cut, !fits && name.size() > 60 - 19) << name;
        EXPECT_EQ(f.County, fits ? name : "") << name;
    }
    EXPECT_TRUE(StateEntries().empty());
}

TEST_F(PlaceMemory, NamesMatchInAnyLetterCase) {
    struct Case {
        const char* Value;
        const char* State;
    };
    const Case cases[] = {
        {"Austin, Travis, TEXAS", "TX"},
        {"austin, travis, texas", "TX"},
        {"Austin, Travis, tex.", "TX"},
        {"Austin, Travis, tx", "TX"},
        {"Albany, Albany, new york", "NY"},
        {"Albany, Albany, n.y.", "NY"},
        {"Penzance, Cornwall, ENGLAND", "X"},
        {"Penzance, Cornwall, england", "X"},
        {"Stuttgart, Neckarkreis, W\x81rttemberg", "X"},
        {"Stuttgart, Neckarkreis, W\x9Arttemberg", "X"},
        {"Stuttgart, Neckarkreis, W\x9ARTTEMBERG", "X"},
        {"Stuttgart, Neckarkreis, Wurttemberg", "X"},
        // Full stops and spaces do not count.
        {"Austin, Travis, Texas.", "TX"},
        {"Austin, Travis, Tex", "TX"},
        {"Albany, Albany, NewYork", "NY"},
        {"Boston, Suffolk, Mass", "MA"},
        {"Albany, Albany, N. Y.", "NY"},
        {"Wheeling, Ohio, W Va", "WV"},
        {"Erie, Erie, Penna", "PA"},
        // Near misses are no names, and no state either.
        {"Austin, Travis, Texass", ""},
        {"Albany, Albany, Nu York", ""},
    };
    for (const Case& c : cases) {
        Import.Places.ForeignMode = false;
        EXPECT_EQ(Propose(c.Value).State, c.State) << c.Value;
    }
}

// Georgia the country is left to the user's answer.
TEST_F(PlaceMemory, GeorgiaIsTheState) {
    Import.Places.ForeignMode = true;
    PlaceForm f = Propose("Atlanta, Fulton, Georgia");
    EXPECT_EQ(f.State, "GA");
    EXPECT_EQ(f.County, "Fulton");
    EXPECT_FALSE(Import.Places.ForeignMode);
}

// ---- what the user stores -----------------------------------------------------------

TEST_F(PlaceMemory, WhatTheUserStoresReplacesTheNamesForTheNameInAnyCase) {
    // England kept as a place with a state field.
    Answer = [](PlaceForm& f) {
        Import.Places.ForeignMode = false;
        f.City = "Bath";
        f.County = "Somerset";
        f.State = "en";
    };
    PlaceForm f = Propose("Bath, Somerset, England");
    EXPECT_EQ(f.State, "X");
    Answer = nullptr;
    std::vector<std::pair<std::string, int32_t>> expected = {{"SENGLAND", StateRefOf("EN")}};
    EXPECT_EQ(StateEntries(), expected);

    f = Propose("Wells, Somerset, ENGLAND");
    EXPECT_EQ(f.State, "EN");
    EXPECT_EQ(f.County, "Somerset");
    EXPECT_FALSE(Import.Places.ForeignMode);

    // X again: the one entry changes back.
    Answer = [](PlaceForm& f) { f.State = "X"; };
    Propose("Frome, Somerset, england");
    Answer = nullptr;
    expected = {{"SENGLAND", StateRefOf("X")}};
    EXPECT_EQ(StateEntries(), expected);
    Import.Places.ForeignMode = false;
    f = Propose("Yeovil, Somerset, England");
    EXPECT_TRUE(Import.Places.ForeignMode);
    EXPECT_EQ(f.State, "X");
}

// Ontario is not among the built-in names, so its state can only come from the stored entry. The
// accepted proposals for the other two spellings must not add entries of their own.
TEST_F(PlaceMemory, AStoredStateForANameOffTheListsIsFoundInAnyCase) {
    Answer = [](PlaceForm& f) { f.State = "ON"; };
    Propose("Toronto, York, Ontario");
    Answer = nullptr;
    EXPECT_EQ(Propose("Markham, York, ONTARIO").State, "ON");
    EXPECT_EQ(Propose("Oshawa, Durham, ontario").State, "ON");
    std::vector<std::pair<std::string, int32_t>> expected = {{"SONTARIO", StateRefOf("ON")}};
    EXPECT_EQ(StateEntries(), expected);
}

// ---- the United States as the last part ----------------------------------------------

TEST_F(PlaceMemory, ALastPartNamingOnlyTheUnitedStatesIsDropped) {
    struct Case {
        const char* Value;
        const char* City;
        const char* County;
        const char* State;
    };
    const Case cases[] = {
        {"Springfield, Sangamon, Illinois, USA", "Springfield", "Sangamon", "IL"},
        {"Springfield, Sangamon, Illinois, U.S.A.", "Springfield", "Sangamon", "IL"},
        {"Springfield, Sangamon, Illinois, United States", "Springfield", "Sangamon", "IL"},
        {"Springfield, Sangamon, Illinois,  united states of america ", "Springfield", "Sangamon", "IL"},
        {"Springfield, Sangamon Co., Illinois, usa", "Springfield", "Sangamon", "IL"},
        {"Springfield, Sangamon, Illinois, US", "Springfield", "Sangamon", "IL"},
        {"Springfield, Sangamon, Illinois, U.S.", "Springfield", "Sangamon", "IL"},
        {"Oak Park, Chicago, Cook, Illinois, USA", "Oak Park, Chicago", "Cook", "IL"},
        {"Texas, USA", "", "", "TX"},
        // Only the last part, only once, and never the whole place.
        {"USA", "USA", "", ""},
        {", USA", "", "USA", ""},
        {"Springfield, USA, Illinois", "Springfield", "USA", "IL"},
        {"Springfield, Illinois, USA, USA", "Springfield, Illinois", "USA", ""},
        {"Springfield, Sangamon, Illinois, USA,", "Springfield, Sangamon, Illinois", "USA", ""},
        {"Springfield, Sangamon, Illinois, USAF", "Springfield, Sangamon, Illinois", "USAF", ""},
    };
    for (const Case& c : cases) {
        Import.Places.ForeignMode = false;
        PlaceForm f = Propose(c.Value);
        EXPECT_EQ(f.City, c.City) << c.Value;
        EXPECT_EQ(f.County, c.County) << c.Value;
        EXPECT_EQ(f.State, c.State) << c.Value;
    }
}

TEST_F(PlaceMemory, TheDroppedPartStaysInTheSettledPlaceText) {
    Propose("Springfield, Sangamon, Illinois, USA");
    std::vector<std::string> parts(PlaceParts, PlaceParts + PlacePartCount);
    // The first slot belongs to the cemetery and is empty for an ordinary place, so the city
    // begins at the second. The United States is gone from the parts although the text keeps it.
    EXPECT_EQ(parts, (std::vector<std::string>{"", "Springfield", "Sangamon", "Illinois"}));
    EXPECT_EQ(Asked.Text, "Springfield, Sangamon, Illinois, USA");
    // The text as read is what settles again; the place without the
    // United States is a text of its own.
    Propose("Springfield, Sangamon, Illinois, USA");
    // Still one question after two calls: the second finds the settled text and opens no form.
    EXPECT_EQ(AskedCount, 1);
    Propose("Springfield, Sangamon, Illinois");
    EXPECT_EQ(AskedCount, 2);
}

TEST_F(PlaceMemory, ACemeteryPlaceLosesTheUnitedStatesButNotItsCemetery) {
    PlaceForm f = Propose("Oak Hill Cem, Springfield, Sangamon, Illinois, USA", PlaceCemetery);
    EXPECT_EQ(f.CemeteryName, "Oak Hill");
    EXPECT_EQ(f.City, "Springfield");
    EXPECT_EQ(f.State, "IL");
    // The cemetery and the country are both taken off before the parts are counted, so "Austin,
    // Texas" remains and is read as a city and its state, with no county.
    f = Propose("Oak Hill Cem, Austin, Texas, USA", PlaceCemetery);
    EXPECT_EQ(f.City, "Austin");
    EXPECT_EQ(f.County, "");
    EXPECT_EQ(f.State, "TX");
    // Dropping the country leaves nothing but the cemetery, so a single slot remains and no empty
    // city, county or state follows it.
    f = Propose("Oak Hill Cem, USA", PlaceCemetery);
    EXPECT_EQ(f.CemeteryName, "Oak Hill");
    std::vector<std::string> parts(PlaceParts, PlaceParts + PlacePartCount);
    EXPECT_EQ(parts, (std::vector<std::string>{"Oak Hill"}));
}

// ---- two parts -----------------------------------------------------------------------

TEST_F(PlaceMemory, TwoPartsEndingInAStateAreACityUnlessWrittenAsACounty) {
    struct Case {
        const char* Value;
        const char* City;
        const char* County;
        const char* State;
    };
    const Case cases[] = {
        {"Austin, Texas", "Austin", "", "TX"},
        {"Austin, TX", "Austin", "", "TX"},
        {"New Orleans, La.", "New Orleans", "", "LA"},
        {"Travis County, Texas", "", "Travis County", "TX"},
        {"Travis Co., Texas", "", "Travis", "TX"},
        {"Travis co, Texas", "", "Travis", "TX"},
        {"Orleans Parish, Louisiana", "", "Orleans Parish", "LA"},
        {"Orleans Par., Louisiana", "", "Orleans", "LA"},
        // Written with the city field empty: a county.
        {", Travis, Texas", "", "Travis", "TX"},
        // A last part the names do not know is no state: both parts stay.
        {"Austin, Tejas", "Austin", "Tejas", ""},
        // A country: the city and the country.
        {"Paris, France", "Paris", "France", "X"},
    };
    for (const Case& c : cases) {
        Import.Places.ForeignMode = false;
        PlaceForm f = Propose(c.Value);
        EXPECT_EQ(f.City, c.City) << c.Value;
        EXPECT_EQ(f.County, c.County) << c.Value;
        EXPECT_EQ(f.State, c.State) << c.Value;
    }
}

// Reading two parts as a city and its state depends on the built-in names alone. A stored answer
// supplies the state, TX for Tejas, but Austin still goes to the county.
TEST_F(PlaceMemory, TwoPartsEndingInAStoredStateOffTheListsKeepTheCounty) {
    Answer = [](PlaceForm& f) { f.State = "TX"; };
    Propose("Austin, Travis, Tejas");
    Answer = nullptr;
    PlaceForm f = Propose("Austin, Tejas");
    EXPECT_EQ(f.State, "TX");
    EXPECT_EQ(f.County, "Austin");
    EXPECT_EQ(f.City, "");
}

// ---- what the proposal keeps ----------------------------------------------------------

// The proposal keeps the place whole wherever the fields can hold it: a
// last part that nothing names is never cut to a state code, a part too
// long for the county or the country goes to the city, and only a place
// that fits no layout is cut, at the city's 60, with the cut marked.
TEST_F(PlaceMemory, TheProposalKeepsThePlaceAndMarksWhatItCannotHold) {
    struct Case {
        const char* Value;
        bool Foreign;   // the mode the place is met in
        const char* City;
        const char* County;
        const char* State;
        bool Cut;
    };
    const std::string sixty(60, 'c'), longPart = sixty + "x, Adams, Ohio";
    const Case cases[] = {
        {"Pembroke Castle", false, "Pembroke Castle", "", "", false},
        {"Richmond Palace", false, "Richmond Palace", "", "", false},
        {"London", false, "London", "", "", false},
        {"Hadham, Hertfordshire", false, "Hadham", "Hertfordshire", "", false},
        {"Normandy at the Ch\x83teau Guernon", false, "Normandy at the Ch\x83teau Guernon", "", "", false},
        {"Normandy at the Ch\x83teau de Guernon", true, "Normandy at the Ch\x83teau de Guernon", "", "X", false},
        {"Boston, Mass", true, "Boston", "", "MA", false},
        {"Philadelphia, Philadelphia, Penna.", true, "Philadelphia", "Philadelphia", "PA", false},
        {"Hobart, Tasmania", false, "Hobart", "Tasmania", "X", false},
        {"Regina, Saskatchewan", false, "Regina", "Saskatchewan", "X", false},
        {"Aachen, Rhine Province, Prussia", false, "Aachen, Rhine Province", "Prussia", "X", false},
        {"Prague, Bohemia, Holy Roman Empire", false, "Prague, Bohemia", "Holy Roman Empire", "X", false},
        {"Town, Saint John the Baptist Parish, Louisiana", false, "Town, Saint John the Baptist Parish", "", "LA",
         false},
        {"Hamlet, Saint Vincent and the Grenadines", false, "Hamlet, Saint Vincent and the Grenadines", "", "X",
         false},
        {"Fair Hill, Adams, sw", false, "Fair Hill", "Adams", "SW", false},
        // Cut: a city longer than 60, a part longer than 60, a tenth part.
        {"Abbey Church of St Peter, Old Town, Westminster Liberty, Adams, Ohio", false,
         "Abbey Church of St Peter, Old Town, Westminster Liberty", "Adams", "OH", false},
        {"Abbey Church of St Peter and St Paul, Old Town Ward, Westminster Liberty, Adams, Ohio", false,
         "Abbey Church of St Peter and St Paul, Old Town Ward, Westmin", "Adams", "OH", true},
        {longPart.c_str(), false, sixty.c_str(), "Adams", "OH", true},
        {"a,b,c,d,e,f,g,h,i9,j10", false, "a, b, c, d, e, f, g", "h", "I9", true},
        {"a,b,c,d,e,f,g,h,i9, ,", false, "a, b, c, d, e, f, g", "h", "I9", false},
    };
    for (const Case& c : cases) {
        Import.Places.ForeignMode = c.Foreign;
        PlaceForm f = Propose(c.Value);
        EXPECT_EQ(f.City, c.City) << c.Value;
        EXPECT_EQ(f.County, c.County) << c.Value;
        EXPECT_EQ(f.State, c.State) << c.Value;
        EXPECT_EQ(f.Cut, c.Cut) << c.Value;
    }
}

// ---- the foreign mode ------------------------------------------------------------------

TEST_F(PlaceMemory, TheModeOfANamedPlaceHoldsForTheNextUnknownNameButNotForAStateField) {
    struct Step {
        const char* Value;
        bool Foreign;
        const char* County;
    };
    const Step steps[] = {
        {"Penzance, Cornwall, England", true, "England"},
        {"St Ives, Cornwall", true, "Cornwall"},              // nothing remembered yet: still foreign
        {"Springfield, Sangamon,", false, "Sangamon"},        // an empty state field
        {"Truro, Kernow", false, "Kernow"},                   // and normal stays
        {"Bergen, Hordaland, Norway", true, "Norway"},
        {"Fair Hill, Adams, SW", false, "Adams"},             // a state code as written
        {"Oslo, Akershus, Norway", true, "Norway"},
        {"Troy, Adams, O", false, "Adams"},
        {"Springfield, Sangamon, Illinois", false, "Sangamon"},
        {"Bath, Somerset", false, "Somerset"},
    };
    for (const Step& s : steps) {
        PlaceForm f = Propose(s.Value);
        EXPECT_EQ(Import.Places.ForeignMode, s.Foreign) << s.Value;
        EXPECT_EQ(f.County, s.County) << s.Value;
    }
}

}  // namespace

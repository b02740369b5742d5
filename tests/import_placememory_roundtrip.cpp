// Places through the import, every proposal accepted, and out again through
// the export: the common shapes of today's files come back as the same
// place, and the export's own text comes back as itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "import/import_internal.h"
#include "tests/support/import_gedcom.h"
#include "tests/support/import_run.h"

namespace {

// The PLAC texts of the export of a data set into which the places were
// imported, one person's birth each, in order.
std::vector<std::string> ThroughExport(const std::vector<std::string>& places) {
    // Each place gets a person of its own with a single birth, so the texts collected at the end
    // line up with `places` by position.
    std::vector<std::string> lines = {"0 HEAD", "1 CHAR ASCII"};
    for (size_t i = 0; i < places.size(); i++) {
        lines.push_back("0 @I" + std::to_string(i + 1) + "@ INDI");
        lines.push_back("1 NAME Person /Number" + std::to_string(i + 1) + "/");
        lines.push_back("1 BIRT");
        lines.push_back("2 PLAC " + places[i]);
    }
    lines.push_back("0 TRLR");
    // The mode is global and outlives a call, and a foreign place leaves it on. Cleared here, it
    // keeps the last place of an earlier call from deciding how an unknown name at the head of
    // this list is read.
    Import.Places.ForeignMode = false;
    ImportRun run;
    // An expectation and not an assertion, because gtest's ASSERT macros return without a value
    // and cannot stand in a function that returns one. After a failure the code runs on, so
    // callers check the size of the result before they index it.
    EXPECT_EQ(run.Import(lines), ImportCompleted);
    // The import may have ended on a foreign place; the export and whatever runs afterwards start
    // from the normal mode again.
    Import.Places.ForeignMode = false;
    ScratchDir out;
    // The export reads the data set that `run` holds, so `run` has to live until this call is
    // done.
    GedcomFileResult r = GedcomFileOf(run.Data.Dos, out.Host, "OUT.GED");
    EXPECT_TRUE(r.Ok);
    std::vector<std::string> found;
    std::istringstream in(GedcomReadHostFile(r.Path));
    std::string line;
    bool inIndi = false;
    std::string place;
    auto flush = [&]() {
        if (inIndi) found.push_back(place);
        place = "<none>";
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // rfind with position 0 looks at the start of the line only, so this is a prefix test.
        // Every level 0 line ends the record before it.
        if (line.rfind("0 ", 0) == 0) {
            flush();
            // Set only after the flush, which still needs to know whether the record just ended
            // was a person. The header ends this way without adding an entry.
            inIndi = line.find(" INDI") != std::string::npos;
        } else if (line.rfind("2 PLAC ", 0) == 0) {
            // Cuts off the seven characters of "2 PLAC ". The event above the line is not looked
            // at, and a second place in the same record would replace the first; one birth per
            // person keeps that from mattering.
            place = line.substr(7);
        }
    }
    // Adds the last person if the file stops without another level 0 line. After a trailer
    // `inIndi` is already false and nothing is added twice.
    flush();
    return found;
}

// ---- the shapes ---------------------------------------------------------------------

TEST(PlaceRoundTrip, TheCommonShapesComeBackAsTheDatabaseHoldsThem) {
    // On the right a bare comma parts two fields, while a comma with a space belongs to the city's
    // own text. "Oak Park, Chicago,Cook,IL" is therefore city "Oak Park, Chicago", county "Cook",
    // state "IL". A foreign place has two fields, city and country. An empty field keeps its
    // comma, as in "Austin,,TX" and ",England".
    const std::pair<const char*, const char*> shapes[] = {
        {"Springfield, Sangamon, Illinois", "Springfield,Sangamon,IL"},
        {"Springfield, Sangamon, Illinois, USA", "Springfield,Sangamon,IL"},
        {"Springfield, Sangamon, Ill., United States", "Springfield,Sangamon,IL"},
        {"Springfield, Sangamon Co., Illinois", "Springfield,Sangamon,IL"},
        {"Springfield, Sangamon County, Illinois, USA", "Springfield,Sangamon County,IL"},
        {"Oak Park, Chicago, Cook, Illinois, USA", "Oak Park, Chicago,Cook,IL"},
        {"Penzance, Cornwall, England", "Penzance, Cornwall,England"},
        {"Berlin, Brandenburg, Prussia, Germany", "Berlin, Brandenburg, Prussia,Germany"},
        {"Paris, France", "Paris,France"},
        {"Austin, Texas", "Austin,,TX"},
        {"Austin, Texas, USA", "Austin,,TX"},
        {"Travis County, Texas", ",Travis County,TX"},
        {"Texas", ",,TX"},
        {"England", ",England"},
    };
    std::vector<std::string> in;
    for (const auto& s : shapes) in.push_back(s.first);
    // All shapes go through one import, so each is also met in the mode its predecessor left:
    // "Austin, Texas" follows "Paris, France" and must still come out as a Texas place.
    std::vector<std::string> out = ThroughExport(in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); i++) EXPECT_EQ(out[i], shapes[i].second) << in[i];

    // What the export wrote comes back as itself.
    EXPECT_EQ(ThroughExport(out), out);
}

// ---- a varied list --------------------------------------------------------------------

// Places as today's programs write them.
const char* const Realistic[] = {
    // The United States, with and without the country, counties with and
    // without their ending, states by name and by abbreviation.
    "Springfield, Sangamon, Illinois, USA",
    "Chicago, Cook, Illinois, USA",
    "Peoria, Peoria County, Illinois, United States",
    "Boston, Suffolk, Massachusetts, USA",
    "Boston, Suffolk Co., Massachusetts",
    "Salem, Essex, Mass.",
    "New York City, New York, New York, USA",
    "Brooklyn, Kings, New York",
    "Albany, Albany Co., N.Y.",
    "Philadelphia, Philadelphia, Pennsylvania, USA",
    "Lancaster, Lancaster County, Pennsylvania, United States",
    "Pittsburgh, Allegheny, Penna.",
    "Baltimore, Baltimore, Maryland, USA",
    "Richmond, Henrico, Virginia, USA",
    "Norfolk, Norfolk, Va.",
    "Charleston, Charleston, South Carolina, USA",
    "Raleigh, Wake, North Carolina",
    "Atlanta, Fulton, Georgia, USA",
    "Savannah, Chatham Co., Ga.",
    "New Orleans, Orleans Parish, Louisiana, USA",
    "Baton Rouge, East Baton Rouge Par., Louisiana",
    "Houston, Harris, Texas, USA",
    "Austin, Travis, Tex.",
    "San Antonio, Bexar, TX",
    "Denver, Denver, Colorado, USA",
    "Los Angeles, Los Angeles, California, USA",
    "San Francisco, San Francisco, Calif.",
    "Portland, Multnomah, Oregon, USA",
    "Seattle, King, Washington, USA",
    "Detroit, Wayne, Michigan, USA",
    "Columbus, Franklin, Ohio, USA",
    "Cincinnati, Hamilton, Ohio",
    "Indianapolis, Marion, Indiana, USA",
    "Louisville, Jefferson, Kentucky, USA",
    "Nashville, Davidson, Tennessee",
    "St. Louis, St. Louis, Missouri, USA",
    "Des Moines, Polk, Iowa, USA",
    "Milwaukee, Milwaukee, Wisconsin, USA",
    "Minneapolis, Hennepin, Minnesota, USA",
    "Omaha, Douglas, Nebraska, USA",
    "Wichita, Sedgwick, Kansas, USA",
    "Salt Lake City, Salt Lake, Utah, USA",
    "Washington, District of Columbia, USA",
    "Hartford, Hartford, Conn.",
    "Providence, Providence, Rhode Island, USA",
    "Springfield Township, Hamilton, Ohio, USA",
    "Cook County, Illinois, USA",
    "Sangamon Co., Illinois",
    "Chicago, Illinois",
    "Dallas, Texas, USA",
    "Illinois, USA",
    "Ohio",
    "Kentucky, United States of America",
    // Britain and Ireland.
    "Penzance, Cornwall, England",
    "St Ives, Cornwall, England, United Kingdom",
    "London, Middlesex, England",
    "Westminster, London, Middlesex, England",
    "Bath, Somerset, England",
    "Hamlet, Parish, Hundred, Yorkshire, England",
    "Manchester, Lancashire, England",
    "Liverpool, England",
    "Edinburgh, Midlothian, Scotland",
    "Glasgow, Lanarkshire, Scotland, United Kingdom",
    "Aberdeen, Scotland",
    "Cardiff, Glamorgan, Wales",
    "Swansea, Wales",
    "Dublin, Dublin, Ireland",
    "Cork, County Cork, Ireland",
    "Belfast, Antrim, Northern Ireland",
    "Douglas, Isle of Man",
    // German lands.
    "Berlin, Brandenburg, Prussia",
    "Berlin, Brandenburg, Preussen, Germany",
    "Koenigsberg, Ostpreussen, Prussia",
    "Muenchen, Oberbayern, Bayern, Germany",
    "Nuernberg, Mittelfranken, Bavaria",
    "Hamburg, Germany",
    "Stuttgart, Wurttemberg",
    "Ulm, Donaukreis, Wuerttemberg, Germany",
    "Hannover, Hanover",
    "Dresden, Saxony",
    "Leipzig, Sachsen, Germany",
    "Breslau, Silesia",
    "Stettin, Pommern, Pomerania",
    "Schwerin, Mecklenburg",
    "Kassel, Hessen-Nassau, Prussia, Germany",
    "Darmstadt, Hesse",
    "Mannheim, Baden",
    // France, the Low Countries, the Alps.
    "Paris, Seine, France",
    "Lyon, Rhone, France",
    "Strasbourg, Bas-Rhin, Alsace, France",
    "Metz, Moselle, Lorraine",
    "Marseille, France",
    "Amsterdam, Noord-Holland, Netherlands",
    "Rotterdam, Zuid-Holland, Holland",
    "Antwerpen, Antwerpen, Belgium",
    "Brugge, West-Vlaanderen, Flanders",
    "Zurich, Zurich, Switzerland",
    "Bern, Switzerland",
    "Luxembourg, Luxembourg",
    // Scandinavia.
    "Bergen, Hordaland, Norway",
    "Voss, Hordaland, Norway",
    "Oslo, Norway",
    "Stockholm, Stockholm, Sweden",
    "Goteborg, Goteborg och Bohus, Sweden",
    "Kalmar, Sweden",
    "Aarhus, Aarhus, Denmark",
    "Kobenhavn, Denmark",
    "Odense, Fyn, Denmark",
    "Helsinki, Uusimaa, Finland",
    "Reykjavik, Iceland",
    // Further east and south, and beyond.
    "Prague, Bohemia",
    "Brno, Moravia, Austria-Hungary",
    "Krakow, Galicia, Austria",
    "Vienna, Austria",
    "Budapest, Hungary",
    "Warsaw, Poland",
    "Vilnius, Lithuania",
    "Riga, Latvia",
    "Kiev, Russian Empire",
    "Rome, Italy",
    "Palermo, Sicily",
    "Madrid, Spain",
    "Lisbon, Portugal",
    "Ponta Delgada, Sao Miguel, Azores",
    "Toronto, York, Ontario, Canada",
    "Montreal, Quebec, Canada",
    "Halifax, Nova Scotia, Canada",
    "Sydney, New South Wales, Australia",
    "Auckland, New Zealand",
    "Mexico City, Mexico",
    "Buenos Aires, Argentina",
    "Cape Town, South Africa",
    // A city alone.
    "Boston",
    "London",
    "Chicago",
    // What nothing names, short state spellings, long parts.
    "Pembroke Castle",
    "Richmond Palace",
    "Hadham, Hertfordshire",
    "Normandy at the Chateau Guernon",
    "Boston, Mass",
    "Philadelphia, Penna.",
    "Pittsburgh, Allegheny, Penn",
    "Richmond, Va.",
    "Albany, N.Y.",
    "Los Angeles, Calif.",
    "Chicago, Cook, Ill.",
    "Lexington, Fayette, Ky.",
    "Winnipeg, Manitoba, Canada",
    "Regina, Saskatchewan",
    "Kingston, Upper Canada",
    "Hobart, Tasmania",
    "Melbourne, Victoria, Australia",
    "Perth, Western Australia",
    "Edinburgh, Midlothian, Scotland",
    "Cardiff, Glamorgan, Wales",
    "Belfast, Antrim, Northern Ireland",
    "Aachen, Rhine Province, Prussia",
    "Koenigsberg, East Prussia",
    "Prague, Bohemia, Holy Roman Empire",
    "Kinsale, Cork",
    "St Helier, Jersey, Channel Islands",
    "Westminster Abbey, London, Middlesex, England",
    "Church of St Mary the Virgin, Great Snoring, Norfolk, England",
    "Town, Saint John the Baptist Parish, Louisiana",
    "Kingstown, Saint Vincent and the Grenadines",
    "Hampton Court Palace, Hampton, Middlesex",
    "Fort Ross, Sonoma, Alta California",
    "Dodge City, Ford, Kansas Territory",
    "Ellis Island, New York Harbor",
};

std::vector<std::string> Parts(const std::string& text) {
    // Empty parts are dropped, so "Austin,,TX" gives the same two parts as "Austin, TX". A
    // comparison of the results sees order and wording, but not which field a part was held in.
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ',')) {
        // A part that is empty or all spaces gives npos and is skipped. For " Cook " a is 1 and b
        // is 4, so four characters are taken.
        size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
        if (a != std::string::npos) parts.push_back(part.substr(a, b - a + 1));
    }
    return parts;
}

std::string Capitals(std::string s) {
    // Changes ASCII letters only; any other byte stays as it is.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

// The state code of each spelling of a state, as the import carries them.
std::map<std::string, std::string> StateCodes() {
    // Keyed by the spelling in capitals, so lookups must pass their text through Capitals first.
    std::map<std::string, std::string> codes;
    // Found relative to this source file, so the working directory does not matter. If the file
    // cannot be opened the map simply stays empty.
    std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "import" / "data" /
                     "us-states.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string code, name;
        // The first field is the code and is taken off before the loop, which then enters just the
        // spellings after it.
        std::getline(f, code, '\t');
        while (std::getline(f, name, '\t')) codes[Capitals(name)] = code;
    }
    return codes;
}

std::string WithoutCountyEnding(const std::string& s) {
    for (const char* e : {" Co.", " Co", " Par."}) {
        // More than two characters must remain before the ending. "Sangamon Co." has 12 characters
        // and n is 4, so "Sangamon" is returned; "Ab Co." has 6, not more than 4 + 2, and stays
        // whole. The match is by exact case, and "Peoria County" matches no ending.
        size_t n = std::string(e).size();
        if (s.size() > n + 2 && s.compare(s.size() - n, n, e) == 0) return s.substr(0, s.size() - n);
    }
    return s;
}

// The same place, as far as the database holds one: the parts that are
// not empty, in order and exactly as written, except that a state may come
// back as its code, a county without the " Co." or " Par." that the
// database keeps off it, and a place in the United States without saying
// so.
bool Intact(const std::string& original, const std::string& exported,
            const std::map<std::string, std::string>& codes) {
    std::vector<std::string> a = Parts(original), b = Parts(exported);
    if (!a.empty()) {
        std::string last = Capitals(a.back());
        // Taken off the original alone, and once. An export that still named the country would
        // have a part too many and fail the size check below.
        if (last == "USA" || last == "U.S.A." || last == "UNITED STATES" || last == "UNITED STATES OF AMERICA")
            a.pop_back();
    }
    // Catches a part that was lost or added before anything is compared by index.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        // Exact, letter case included: "England" returned as "ENGLAND" is not intact.
        if (a[i] == b[i]) continue;
        // Only the last part may turn into a code. In "Washington, District of Columbia, USA" the
        // city must come back as "Washington", while the district, last once the country is gone,
        // may come back as its code.
        if (i + 1 == a.size()) {
            auto code = codes.find(Capitals(a[i]));
            if (code != codes.end() && code->second == b[i]) continue;
        }
        // Tried for a part in any position, and in one direction: the export may lack the ending,
        // but may not add one.
        if (WithoutCountyEnding(a[i]) == b[i]) continue;
        return false;
    }
    return true;
}

TEST(PlaceRoundTrip, NinetyNineInAHundredOfAVariedListComeBackIntact) {
    // The list is imported as a whole, so its order counts: a place that nothing names is read in
    // the mode left by the places before it.
    std::vector<std::string> in(std::begin(Realistic), std::end(Realistic));
    ASSERT_GE(in.size(), 100u);
    std::vector<std::string> out = ThroughExport(in);
    ASSERT_EQ(out.size(), in.size());
    std::map<std::string, std::string> codes = StateCodes();
    // Shows that the state list was really read. For a missing key operator[] gives an empty
    // string, so an empty map stops the test here instead of passing for lost places.
    ASSERT_EQ(codes["TEX."], "TX");
    size_t intact = 0;
    std::string lost;
    for (size_t i = 0; i < in.size(); i++) {
        if (Intact(in[i], out[i], codes))
            intact++;
        else
            lost += "  " + in[i] + "  ->  " + out[i] + "\n";
    }
    // Printed on success too, so the places lost within the allowance can still be seen.
    std::printf("places intact: %zu of %zu\n%s", intact, in.size(), lost.c_str());
    // Multiplied out to avoid the rounding of an integer division. With 100 to 199 places one may
    // be lost: of 150, 149 gives 14900 against 14850 and passes, 148 gives 14800 and fails.
    EXPECT_GE(intact * 100, in.size() * 99) << lost;
}

// The measure itself: what it takes for the same place and what not.
TEST(PlaceRoundTrip, IntactMeansTheSamePartsAsTheDatabaseHoldsThem) {
    std::map<std::string, std::string> codes = StateCodes();
    // The false cases fail at different steps. ",Cornwall,EN" and ",Illinois,US" have two parts
    // against three. ",,BO" has the right number, but "BOSTON" is no state spelling. "TE" is in
    // the state's position, yet "TEXAS" maps to "TX".
    const struct {
        const char* Original;
        const char* Exported;
        bool Intact;
    } cases[] = {
        {"Springfield, Sangamon, Illinois, USA", "Springfield,Sangamon,IL", true},
        {"Springfield, Sangamon Co., Illinois", "Springfield,Sangamon,IL", true},
        {"Austin, Texas", "Austin,,TX", true},
        {"Penzance, Cornwall, England", "Penzance, Cornwall,England", true},
        {"Penzance, Cornwall, England", "Penzance, Cornwall,ENGLAND", false},
        {"Penzance, Cornwall, England", ",Cornwall,EN", false},
        {"Springfield, Sangamon, Illinois, USA", ",Illinois,US", false},
        {"Boston", ",,BO", false},
        {"Austin, Travis, Texas", "Austin,Travis,TE", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Intact(c.Original, c.Exported, codes), c.Intact) << c.Original;
}

}  // namespace

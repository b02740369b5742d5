// Round trip: a generated data set exported to GEDCOM, imported into an
// empty directory and exported again gives the same GEDCOM file, apart
// from what cannot come back by design.  Each of those differences is
// told below and normalised in both files, nothing else:
//
// - Header: "1 DATE" is the day of the export and "1 DEST" the name of
//   the output file.
// - Family numbers: the export numbers families in the order it derives
//   them (parents of children, then marriage records, then spouse
//   links).  A marriage record with no date, place or note gives no MARR
//   block, so after the import that couple is known only by its spouse
//   links and its family is derived (and numbered) later.  Families are
//   compared by their members (HUSB, WIFE, CHIL lines), and FAMC/FAMS
//   lines by the members of the family they name.
// - One marriage and one divorce per family: the export writes every
//   marriage record of a couple into its one FAM record; the import takes
//   the first MARR block and the first DIV block into the records and the
//   others into the history of both spouses ("Married to Jane Cole: 16
//   OCT 1894, Greenport,Lake,MO", then the lines of its notes).  The
//   first blocks are kept here, the others become those lines at the end
//   of the spouses' notes, and the log must hold exactly the lines they
//   have no place for.  In such a line the other spouse's name is shown
//   with its title (cut out here), and its place is the text as written
//   (with the county suffixes of a suffixed file, also cut out here).
// - Foreign places: a foreign place is written as city and country
//   ("Cedarburg,Holland"), without a mark.  A country the import knows
//   by name opens the place in the foreign layout, so it comes back as
//   written; a last part it does not know ("Cork", a county) is no state:
//   the place comes back as city Kinsale, county Cork and no state.  Only
//   such places are turned into the proposal's form.
// - Deleted person records: the export keeps their numbers with a bare
//   INDI line; the import makes a blank person of it, written as
//   "1 NAME //".
// - Person notes: the person's note text and the HISTORY note lines both
//   come as level-1 NOTE records and all go into the history file; only
//   NOTE records that follow each other directly are kept apart, and a
//   history of a single short line becomes the person's note again (a
//   family's lines that are all of a spouse's notes likewise, and those
//   that follow a note text make a history with it).  The
//   note paragraphs are compared as the import stores them, apart from
//   the other lines of the record.
// import_tests links the import only: the export's writers that the round
// trip needs are compiled in above.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/import_internal.h"
#include "tests/support/export_generator.h"
#include "tests/support/import_gedcom.h"
#include "tests/support/import_run.h"

namespace {

struct GedRecord {
    std::string Head;                 // the level-0 line
    std::vector<std::string> Lines;   // the lines after it
    int FirstLine;                    // line number of Head, from 1
};

std::vector<GedRecord> ParseGed(const std::string& bytes) {
    std::vector<GedRecord> records;
    size_t pos = 0;
    int number = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 2;
        number++;
        if (line.compare(0, 2, "0 ") == 0 || records.empty())
            records.push_back(GedRecord{line, {}, number});
        else
            records.back().Lines.push_back(line);
    }
    return records;
}

bool Starts(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
int Level(const std::string& line) { return line.empty() ? -1 : line[0] - '0'; }

std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t comma = s.find(',', from);
        if (comma == std::string::npos) break;
        parts.push_back(s.substr(from, comma - from));
        from = comma + 1;
    }
    parts.push_back(s.substr(from));
    return parts;
}

bool IsCountry(const std::string& s) {
    for (const char* c : gen::Countries)
        if (s == c) return true;
    return false;
}

// A foreign place "city,country" whose country the import does not know
// by name (cemetery first when there is one) as
// the proposal stores it: the country as the county, no state.
// With county suffixes the export adds " Co." (" Par." in LA) to that
// county, which it did not for the foreign place.
std::string ForeignAsProposed(const std::string& place, bool countySuffix) {
    std::vector<std::string> parts = SplitCommas(place);
    if (parts.size() < 2 || !IsCountry(parts.back()) || parts.back() != "Cork") return place;
    std::string county = parts.back();
    parts.pop_back();
    if (countySuffix) county += " Co.";
    parts.insert(parts.end(), {county, std::string()});
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) out += (i ? "," : "") + parts[i];
    return out;
}

std::string FamilyMembers(const GedRecord& fam) {
    std::string key;
    for (const std::string& l : fam.Lines)
        if (Starts(l, "1 HUSB") || Starts(l, "1 WIFE") || Starts(l, "1 CHIL")) key += l.substr(2) + ";";
    return key;
}

// A refused line goes into the log unless its value is empty.
bool Logged(const std::string& line) {
    size_t tagEnd = line.find(' ', 2);
    if (tagEnd == std::string::npos) return false;
    return line.find_first_not_of(' ', tagEnd) != std::string::npos;
}

struct Normalised {
    std::vector<std::string> Lines;
    std::set<int> DroppedLines;   // line numbers of the MARR and DIV blocks dropped
};

// The notes of an INDI record as the import stores them: paragraphs, a
// NOTE record that does not follow another one directly continuing the
// paragraph before it; a note line of one to four characters starting
// with a full stop is not stored.
// A history line of a family without the title in the name and the
// county suffixes in the place.
std::string FamilyLineShown(std::string text) {
    if (!Starts(text, "Married") && !Starts(text, "Divorced")) return text;
    size_t open;
    while ((open = text.find("\xC2\xAB")) != std::string::npos) {
        size_t close = text.find("\xC2\xBB", open);
        if (close == std::string::npos) break;
        size_t end = close + 2, begin = open;
        if (end < text.size() && text[end] == ' ') end++;
        else if (begin > 0 && text[begin - 1] == ' ') begin--;
        text.erase(begin, end - begin);
    }
    // The export writes "@" in a note as "|".
    for (char& c : text)
        if (c == '@') c = '|';
    for (const char* suffix : {" Co.,", " Par.,"}) {
        size_t at;
        while ((at = text.find(suffix)) != std::string::npos) text.erase(at, std::strlen(suffix) - 1);
    }
    return text;
}

std::vector<std::string> NoteParagraphs(const std::vector<std::string>& lines) {
    std::vector<std::string> paragraphs;
    bool previousNote = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& l = lines[i];
        if (Level(l) != 1) continue;
        if (!Starts(l, "1 NOTE")) {
            previousNote = false;
            continue;
        }
        if (paragraphs.empty() || previousNote) paragraphs.push_back("NOTE");
        auto add = [&](const std::string& text) {
            if (text.size() >= 1 && text.size() <= 4 && text[0] == '.') return;
            paragraphs.back() += "|" + FamilyLineShown(text);
        };
        add(l.size() > 7 ? l.substr(7) : std::string());
        while (i + 1 < lines.size() && Starts(lines[i + 1], "2 CONT")) add(lines[++i].substr(7));
        previousNote = true;
    }
    return paragraphs;
}

Normalised Normalise(const std::string& bytes, bool countySuffix = false) {
    Normalised n;
    std::vector<GedRecord> records = ParseGed(bytes);
    std::map<std::string, std::string> families;   // "@F7@" -> members
    for (const GedRecord& r : records)
        if (Starts(r.Head, "0 @F")) families[r.Head.substr(2, r.Head.find(' ', 2) - 2)] = FamilyMembers(r);

    // The names of the persons as a history line shows them, and the
    // lines the further MARR and DIV blocks give each spouse.
    std::map<std::string, std::string> names;   // "@I7@" -> "Jane Cole"
    for (const GedRecord& r : records) {
        if (!Starts(r.Head, "0 @I")) continue;
        std::string id = r.Head.substr(2, r.Head.find(' ', 2) - 2), shown;
        for (const std::string& l : r.Lines) {
            if (!Starts(l, "1 NAME ")) continue;
            std::string v = l.substr(7);
            size_t slash = v.find('/');
            std::string given = v.substr(0, slash), surname;
            if (slash != std::string::npos) surname = v.substr(slash + 1, v.find('/', slash + 1) - slash - 1);
            while (!given.empty() && given.back() == ' ') given.pop_back();
            shown = given.empty() ? surname : surname.empty() ? given : given + " " + surname;
            break;
        }
        names[id] = shown;
    }
    std::map<std::string, std::vector<std::string>> familyHistory;
    for (const GedRecord& r : records) {
        if (!Starts(r.Head, "0 @F")) continue;
        std::string husband, wife;
        for (const std::string& l : r.Lines) {
            if (Starts(l, "1 HUSB ")) husband = l.substr(7);
            if (Starts(l, "1 WIFE ")) wife = l.substr(7);
        }
        std::vector<std::vector<std::string>> lines;   // label, rest, notes
        bool married = false, divorced = false, further = false;
        std::string dates, places;
        auto finish = [&]() {
            if (!further) return;
            std::string details = dates;
            if (!places.empty()) details += (details.empty() ? "" : ", ") + places;
            lines.back()[1] = details;
        };
        for (const std::string& l : r.Lines) {
            if (Level(l) == 1) {
                finish();
                bool marr = Starts(l, "1 MARR"), div = Starts(l, "1 DIV");
                further = (marr && married) || (div && divorced);
                married |= marr;
                divorced |= div;
                dates.clear();
                places.clear();
                if (further) lines.push_back({marr ? "Married" : "Divorced", "", marr ? " to " : " from "});
                continue;
            }
            if (!further) continue;
            auto add = [](std::string& list, const std::string& v) {
                if (!v.empty()) list += (list.empty() ? "" : ", ") + v;
            };
            if (Starts(l, "2 DATE ")) add(dates, l.substr(7));
            else if (Starts(l, "2 PLAC ")) add(places, l.substr(7));
            else if ((Starts(l, "2 NOTE ") || Starts(l, "3 CONT ")) && l.size() > 7) lines.back().push_back(l.substr(7));
        }
        finish();
        for (const auto& [self, other] : {std::pair(husband, wife), std::pair(wife, husband)}) {
            if (self.empty()) continue;
            std::string name = other.empty() ? "" : names[other];
            for (const auto& f : lines) {
                std::string label = name.empty() ? f[0] : f[0] + f[2] + name;
                familyHistory[self].push_back(f[1].empty() ? label : label + ": " + f[1]);
                for (size_t i = 3; i < f.size(); i++) familyHistory[self].push_back(f[i]);
            }
        }
    }

    std::vector<std::string> famLines;
    std::vector<std::pair<std::string, std::vector<std::string>>> fams;
    for (const GedRecord& r : records) {
        std::vector<std::string> out;
        if (r.Head == "0 HEAD") {
            n.Lines.push_back(r.Head);
            for (const std::string& l : r.Lines)
                if (!Starts(l, "1 DATE ") && !Starts(l, "1 DEST ")) n.Lines.push_back(l);
            continue;
        }
        if (Starts(r.Head, "0 @F")) {
            // Events: the first MARR and the first DIV block.
            std::vector<std::vector<std::string>> blocks;
            bool married = false, divorced = false, keep = true;
            for (size_t i = 0; i < r.Lines.size(); i++) {
                const std::string& l = r.Lines[i];
                int lineNo = r.FirstLine + 1 + (int)i;
                if (Level(l) == 1) {
                    bool marr = Starts(l, "1 MARR"), div = Starts(l, "1 DIV");
                    keep = !((marr && married) || (div && divorced));
                    married |= marr;
                    divorced |= div;
                    if (keep && (marr || div)) blocks.push_back({l});
                    continue;
                }
                if (!keep) {
                    // What a history line has no place for.
                    bool taken = Starts(l, "2 DATE") || Starts(l, "2 PLAC") || Starts(l, "2 NOTE") ||
                                 (Starts(l, "3 CONT") && i > 0 && (Starts(r.Lines[i - 1], "2 NOTE") ||
                                                                    Starts(r.Lines[i - 1], "3 CONT")));
                    if (!taken && Logged(l)) n.DroppedLines.insert(lineNo);
                    continue;
                }
                std::string line = Starts(l, "2 PLAC ") ? "2 PLAC " + ForeignAsProposed(l.substr(7), countySuffix) : l;
                if (!blocks.empty()) blocks.back().push_back(line);
            }
            std::sort(blocks.begin(), blocks.end());
            std::vector<std::string> body;
            for (auto& b : blocks) body.insert(body.end(), b.begin(), b.end());
            fams.push_back({FamilyMembers(r), body});
            continue;
        }
        if (Starts(r.Head, "0 @I")) {
            n.Lines.push_back(r.Head);
            bool named = false;
            for (const std::string& l : r.Lines) named |= Starts(l, "1 NAME");
            if (!named) n.Lines.push_back("1 NAME //");
            for (size_t i = 0; i < r.Lines.size(); i++) {
                std::string l = r.Lines[i];
                if (Starts(l, "1 NOTE") || Starts(l, "2 CONT")) continue;
                if (Starts(l, "1 FAMC ") || Starts(l, "1 FAMS ")) l = l.substr(0, 7) + families[l.substr(7)];
                if (Starts(l, "2 PLAC ")) l = "2 PLAC " + ForeignAsProposed(l.substr(7), countySuffix);
                n.Lines.push_back(l);
            }
            std::vector<std::string> paragraphs = NoteParagraphs(r.Lines);
            std::string id = r.Head.substr(2, r.Head.find(' ', 2) - 2);
            // The family's lines continue the person's last paragraph; a
            // single short note, which is the person's note text, is the
            // first line of the history they make.
            for (const std::string& line : familyHistory[id]) {
                if (paragraphs.empty()) paragraphs.push_back("NOTE");
                paragraphs.back() += "|" + FamilyLineShown(line);
            }
            for (const std::string& p : paragraphs) n.Lines.push_back(p);
            continue;
        }
        n.Lines.push_back(r.Head);
        n.Lines.insert(n.Lines.end(), r.Lines.begin(), r.Lines.end());
    }
    std::sort(fams.begin(), fams.end());
    for (auto& f : fams) {
        n.Lines.push_back("0 FAM " + f.first);
        n.Lines.insert(n.Lines.end(), f.second.begin(), f.second.end());
    }
    return n;
}

// The first difference of two line lists, with a few lines of context.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    if (i == a.size() && i == b.size()) return "";
    std::string s = "first difference at normalised line " + std::to_string(i + 1) + "\n";
    size_t from = i >= 4 ? i - 4 : 0;
    for (size_t k = from; k < i + 4; k++) {
        s += "  first : " + (k < a.size() ? a[k] : std::string("<end>")) + "\n";
        s += "  second: " + (k < b.size() ? b[k] : std::string("<end>")) + "\n";
    }
    return s;
}

// Line numbers of the log's "Unable to store" entries.
std::set<int> RefusedLineNumbers(const std::string& log) {
    std::set<int> lines;
    size_t at = 0;
    while ((at = log.find("Line #", at)) != std::string::npos) {
        bool refused = at >= 2 && log.compare(at - 2, 2, "\r\n") == 0;   // not a "Date on Line #" entry
        at += 6;
        if (refused) lines.insert(std::atoi(log.c_str() + at));
    }
    return lines;
}

struct RoundTrip {
    ScratchDir Set, FirstOut, SecondOut;
    ImportRun Run;
    std::string First, Second;   // the two GEDCOM files

    RoundTrip(int32_t persons, uint32_t seed, bool countySuffix = false) {
        setenv("SOURCE_DATE_EPOCH", "1699963200", 1);
        GenerateDataSet(Set.Host, persons, seed);
        GedcomFileResult one = GedcomFileOf(Set.Dos, FirstOut.Host, "ONE.GED", false, countySuffix);
        EXPECT_TRUE(one.Ok);
        First = GedcomReadHostFile(one.Path);
        EXPECT_EQ(Run.ImportBytes(First), ImportCompleted);
        GedcomFileResult two = GedcomFileOf(Run.Data.Dos, SecondOut.Host, "TWO.GED", false, countySuffix);
        EXPECT_TRUE(two.Ok);
        Second = GedcomReadHostFile(two.Path);
    }
};

struct Sample {
    int32_t Persons;
    uint32_t Seed;
};
const Sample Samples[] = {{300, 1}, {300, 2}, {400, 77}, {250, 2024}};

TEST(ImportRoundTrip, ExportImportExportGivesTheSameFile) {
    for (const Sample& s : Samples) {
        SCOPED_TRACE("seed " + std::to_string(s.Seed));
        RoundTrip rt(s.Persons, s.Seed);
        Normalised a = Normalise(rt.First), b = Normalise(rt.Second);
        EXPECT_EQ(FirstDifference(a.Lines, b.Lines), "");
        EXPECT_GT(a.Lines.size(), (size_t)s.Persons * 4);
        // The import refused exactly the lines of the further MARR and DIV
        // blocks that their history lines have no place for.
        EXPECT_EQ(RefusedLineNumbers(rt.Run.Log()), a.DroppedLines);
        // The second export is a fixed point of the round trip.
        EXPECT_TRUE(Normalise(rt.Second).DroppedLines.empty());
    }
}

TEST(ImportRoundTrip, CountySuffixesComeOffAndGoBackOn) {
    // With "Co." and "Par." added to the counties, the import takes them
    // off again: exported with suffixes once more, the file is the same.
    for (const Sample& s : Samples) {
        SCOPED_TRACE("seed " + std::to_string(s.Seed));
        RoundTrip rt(s.Persons, s.Seed, true);
        EXPECT_NE(rt.First.find(" Co.,"), std::string::npos);
        EXPECT_NE(rt.First.find(" Par.,LA"), std::string::npos);
        EXPECT_EQ(FirstDifference(Normalise(rt.First, true).Lines, Normalise(rt.Second, true).Lines), "");
        EXPECT_EQ(rt.Second.find(" Co. Co."), std::string::npos);
    }
}

TEST(ImportRoundTrip, SuffixedFileImportsAsThePlainOne) {
    // The same data set imported from a file with county suffixes and from
    // one without gives the same counties: exported plain, the same file.
    ScratchDir set, out;
    GenerateDataSet(set.Host, 300, 5);
    setenv("SOURCE_DATE_EPOCH", "1699963200", 1);
    std::string plain = GedcomReadHostFile(GedcomFileOf(set.Dos, out.Host, "PLAIN.GED").Path);
    std::string suffixed = GedcomReadHostFile(GedcomFileOf(set.Dos, out.Host, "SUFFIX.GED", false, true).Path);
    ImportRun fromPlain, fromSuffixed;
    ASSERT_EQ(fromPlain.ImportBytes(plain), ImportCompleted);
    ASSERT_EQ(fromSuffixed.ImportBytes(suffixed), ImportCompleted);
    ScratchDir o1, o2;
    std::string a = GedcomReadHostFile(GedcomFileOf(fromPlain.Data.Dos, o1.Host, "X.GED").Path);
    std::string b = GedcomReadHostFile(GedcomFileOf(fromSuffixed.Data.Dos, o2.Host, "X.GED").Path);
    EXPECT_EQ(FirstDifference(Normalise(a).Lines, Normalise(b).Lines), "");
}

// A cemetery name marked by the import comes back out of the export as it
// was written: its marks come off, and no " Cem" is added.
TEST(ImportRoundTrip, MarkedCemeteryNamesComeBackAsWritten) {
    const std::pair<std::string, std::string> cases[] = {
        {"Oak Hill Cem", "Oak Hill Cem"},
        {"Oak Hill", "Oak Hill"},
        {"\xC2\xAB" "Oak Hill" "\xC2\xBB", "Oak Hill"},   // in UTF-8
        {"Saint Mary of the Immaculate Conception Catholic", "Saint Mary of the Immaculate Conc"},
    };
    for (const auto& c : cases) {
        ImportRun run;
        ASSERT_EQ(run.Import({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME A /B/", "1 BURI",
                              "2 PLAC " + c.first + ", Boston", "0 TRLR"}),
                  ImportCompleted);
        ScratchDir out;
        std::string ged = GedcomReadHostFile(GedcomFileOf(run.Data.Dos, out.Host, "X.GED").Path);
        EXPECT_NE(ged.find("\r\n1 BURI\r\n2 PLAC " + c.second + ",Boston,,\r\n"), std::string::npos) << c.first << "\n" << ged;
    }
}

// The data files, indexes, HISTORY files and log of a data directory, by name.
std::map<std::string, std::string> DirectoryBytes(const ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Host)) {
        if (!e.is_regular_file()) continue;
        files[std::filesystem::relative(e.path(), dir.Host).string()] = GedcomReadHostFile(e.path().string());
    }
    return files;
}

TEST(ImportRoundTrip, LfEndedCopyImportsAsTheCrLfOriginal) {
    for (const Sample& s : Samples) {
        SCOPED_TRACE("seed " + std::to_string(s.Seed));
        ScratchDir set, out;
        GenerateDataSet(set.Host, s.Persons, s.Seed);
        std::string crlf = GedcomReadHostFile(GedcomFileOf(set.Dos, out.Host, "CRLF.GED").Path);
        std::string lf;
        for (size_t i = 0; i < crlf.size(); i++)
            if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) lf += crlf[i];
        ASSERT_LT(lf.size(), crlf.size());
        ImportRun a, b;
        ASSERT_EQ(a.ImportBytes(crlf), ImportCompleted);
        ASSERT_EQ(b.ImportBytes(lf), ImportCompleted);
        std::map<std::string, std::string> fa = DirectoryBytes(a.Data), fb = DirectoryBytes(b.Data);
        EXPECT_GT(fa.size(), (size_t)12);
        for (const auto& [name, bytes] : fa) {
            ASSERT_TRUE(fb.count(name)) << name;
            EXPECT_TRUE(bytes == fb[name]) << name << " differs";
        }
        EXPECT_EQ(fa.size(), fb.size());
    }
}

}  // namespace

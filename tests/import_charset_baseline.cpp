// A file written by this program's own export (code page 437 under the name
// ASCII, CR LF, sources in place, no CONC) is imported into exactly the
// data set it gave before the import learnt character sets, CONC and
// source and note records.  The checksums below were taken from that
// import, and taken again when the place memory began with the names of
// the US states and of countries (a place ending in "Alsace" or "Holland"
// is now foreign, with the country as written), and again when a cemetery
// without a place of its own no longer took the foreign mode of the place
// before (the cemetery "St. Mary" after "Alsace": the zero place in
// DEATHS.DTA instead of state "X"), and again when facts without a field
// became history lines (the hand fixture's residence after a death: a note
// text in place of two log entries), and again when a family's further
// MARR blocks became lines of the spouses' histories (400 persons: nine
// log entries fewer, ten more history files, their persons' history
// flags), and again when a last part that names no state stopped giving a
// two-letter state code (400 persons: "Cork" is a county, no longer state
// "CO"), and again when the classic file's marriage records were read in
// its order and a family's lines stopped making a history where a
// spouse's record gives a note text (400 persons: the divorces' two dates
// back in their own fields of RECORDS.DTA and so in the sort dates of
// Marry.IXN; seven history files fewer: family lines of one short line
// are note texts now, and a note text that a family's lines follow is
// the first line of the history they make); any other change to the bytes
// of a data file, a history file or VORN.LOG, or to the entries of an
// index, shows up here.  An index is pinned by its entries in order (the
// listing of WriteEntryLines), not by its bytes: the pages of a new index
// are laid out by the index rebuild's own fill, which is free to change;
// the entry pins were taken from the indexes as AddKey built them one key
// at a time.
//
// The GEDCOM file comes from a generated data set.  Its header is replaced
// by a fixed one (the export writes the day's date, and a submitter record
// when SUBMIT.VRN happens to lie in the current directory), and the
// checksum of the file itself is checked first, so that a change of the
// generator or the export is told apart from a change of the import.
//
// The same file written in UTF-8 (its CHAR line saying so) gives the very
// same data set: every code page 437 character comes back as itself.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "engine/indexfile.h"
#include "tests/support/engine_check.h"
#include "tests/support/export_generator.h"
#include "tests/support/import_gedcom.h"
#include "tests/support/import_run.h"

namespace {

uint64_t Fnv(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)v);
    return buf;
}

// The classic export of a generated data set with the fixed header in front
// of its first INDI record.
std::string FixtureGedcom(int persons, uint64_t seed) {
    ScratchDir set, out;
    GenerateDataSet(set.Host, persons, seed);
    std::string ged = GedcomReadHostFile(GedcomFileOf(set.Dos, out.Host, "BASE.GED", false, false, true).Path);
    size_t first = ged.find("\r\n0 @I");
    if (first == std::string::npos) return "";
    return "0 HEAD\r\n1 SOUR ROD ADUZEZ VORN PLUS\r\n1 DEST BASE.GED\r\n1 CHAR ASCII\r\n" +
           ged.substr(first + 2);
}

// The checksum of an index file's entry listing, or "" when the name is no
// index file of the data set.
std::string IndexListingSum(const ScratchDir& dir, const std::string& name) {
    for (int which = 0; which < IndexFileCount; which++) {
        if (name != IndexFileNames[which]) continue;
        IndexFile ix;
        OpenIndex(ix, dir.Dos + name, IndexKeyLengths[which], true);
        if (!OperationOk) return "unreadable";
        std::ostringstream lines;
        bool whole = WriteEntryLines(ix, which, lines, 10000000);
        CloseIndex(ix);
        return std::string(whole ? "entries " : "looping ") + Hex(Fnv(lines.str()));
    }
    return "";
}

// Every file the import left in the data directory, with the checksum of
// its bytes (of its entry listing for an index), in name order
// ("HISTORY/E12.VRN" for the history files).
std::vector<std::string> DataSetSums(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Host)) {
        if (!e.is_regular_file()) continue;
        names.push_back(std::filesystem::relative(e.path(), dir.Host).generic_string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> sums;
    for (const std::string& n : names) {
        std::string listing = IndexListingSum(dir, n);
        sums.push_back(n + " " + (listing.empty() ? Hex(Fnv(FixtureReadFile(dir.File(n)))) : listing));
    }
    return sums;
}

// One checksum over the history files (there are many), the others one by one.
std::vector<std::string> Summary(const std::vector<std::string>& sums) {
    std::vector<std::string> out;
    std::string history;
    int historyFiles = 0;
    for (const std::string& s : sums) {
        if (s.compare(0, 8, "HISTORY/") == 0) {
            history += s + "\n";
            historyFiles++;
        } else {
            out.push_back(s);
        }
    }
    out.push_back("HISTORY " + std::to_string(historyFiles) + " " + Hex(Fnv(history)));
    return out;
}

// A file in the shapes the import took from the start: code page 437
// letters, sources before the persons that cite them, refused and malformed
// lines, blank lines, an over-long line, notes with CONT lines.
std::string HandFixture() {
    std::string raw300 = "1 OCCU " + std::string(293, 'x');
    std::vector<std::string> lines = {
        "0 HEAD", "1 SOUR ROD ADUZEZ VORN PLUS", "1 CHAR ASCII",
        "0 @S1@ SOUR Kirchenbuch M\x81nster \x82glise",
        "1 TITL not a text of this record", "1 AUTH Pfarrer",
        "0 @I1@ INDI", "1 NAME Jos\x82 Mar\xA1" "a /Pe\xA4" "a/", "1 SEX M", "1 TITL Dr.",
        "1 BIRT", "2 DATE 12 MAR 1850", "2 PLAC Stra\xE1" "burg, Alsace", "2 SOUR @S1@",
        "1 NOTE First line of a note", "2 CONT second \x84 line",
        "1 NOTE .", "1 NOTE !!Bang", "1 SOUR @S9@", "1 SOUR inline text",
        "", "   ", raw300, "1 EMAIL a@b", "2 NOTE under a refused line",
        "0 @I2@ INDI", "1 NAME Ann /Smith/", "1 CHR", "2 DATE ABT 1851", "2 NOTE baptised \x94",
        "1 DEAT", "2 DATE 1 JAN 1900", "2 NOTE In the \x9A night", "1 BURI", "2 PLAC St. Mary",
        "1 RESI", "2 PLAC Boston, MA",
        "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 1875", "2 NOTE \x8E",
        "0 @I3@ INDI", "1 NAME Bad /Level/", "x NAME bad", "12 NAME deep", "1 FAMC @I10000000@",
        "0 TRLR", "0 @I4@ INDI", "1 NAME After the end"};
    std::string s = ImportRun::Lines(lines);
    s += "\x1A";
    return s;
}

struct Baseline {
    int Persons;
    uint64_t Seed;
    const char* Gedcom;                  // checksum of the fixture file (0 persons: HandFixture)
    std::vector<std::string> DataSet;    // Summary of the imported data set
};

const Baseline Baselines[] = {
    {0, 0, "cdbba06d3fb45c1c",
     {
         "COUNTY.DTA 2582896c6edf32ff",
         "DEATHS.DTA 18a336d06178da78",
         "Location.IX# entries 44a49d8e3a72dc23",
         "Marry.IXN entries 721a07bb2462b7b3",
         "PERSONS.DTA 01912930ec9dea12",
         "PNOTES.DTA 622571a293bff4a1",
         "PNotes.IXN entries 5e037a8ccfb1fc95",
         "Person.IXC entries 14650fb0739d0383",
         "Person.IXN entries 40cdb497c47890fe",
         "RECORDS.DTA 983b6f69bccf3339",
         "Soundx.IX# entries 4d0dc1718d42d2d3",
         "Spouse.IX# entries 3216e1286d85c577",
         "VORN.LOG c11084d386d4b02d",
         "HISTORY 1 e29eb3c978f85053",
     }},
    {400, 11, "362efc6a2f5ad376",
     {
         "COUNTY.DTA a23b0a47018dfb40",
         "DEATHS.DTA 2063a303eea4ebeb",
         "Location.IX# entries 2177f8e82d347772",
         "Marry.IXN entries a6e5699b339c8d59",
         "PERSONS.DTA 78f4b67a83c44c5a",
         "PNOTES.DTA 4974f2de74a04faa",
         "PNotes.IXN entries 089703e7662ee0c0",
         "Person.IXC entries a60f119666f17d88",
         "Person.IXN entries 0e62a21ab459e525",
         "RECORDS.DTA bc8a6092ca92485a",
         "Soundx.IX# entries 8fba0b18af86e2bf",
         "Spouse.IX# entries 5da3ceb9e9efb726",
         "VORN.LOG 81d002540d06facc",
         "HISTORY 15 baf8a4a95d832f84",
     }},
};

}  // namespace

TEST(ImportCharsetBaseline, OwnExportImportsIntoTheSameBytesAsBefore) {
    for (const Baseline& b : Baselines) {
        SCOPED_TRACE("persons " + std::to_string(b.Persons) + ", seed " + std::to_string(b.Seed));
        std::string ged = b.Persons == 0 ? HandFixture() : FixtureGedcom(b.Persons, b.Seed);
        ASSERT_FALSE(ged.empty());
        ASSERT_EQ(Hex(Fnv(ged)), b.Gedcom) << "the generator or the export writes another file now; "
                                              "the data set below was recorded from the old one";
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(ged), ImportCompleted);
        std::vector<std::string> got = Summary(DataSetSums(run.Data));
        EXPECT_EQ(got, b.DataSet);

        std::string utf8(ged.size() * 3, '\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_convert("UTF-8", "ibm-437", &utf8[0], (int32_t)utf8.size(), ged.data(), (int32_t)ged.size(),
                                 &status);
        ASSERT_TRUE(U_SUCCESS(status));
        utf8.resize((size_t)n);
        size_t charLine = utf8.find("1 CHAR ASCII\r\n");
        ASSERT_NE(charLine, std::string::npos);
        utf8.replace(charLine, 12, "1 CHAR UTF-8");
        ImportRun again;
        ASSERT_EQ(again.ImportBytes(utf8), ImportCompleted);
        EXPECT_EQ(Summary(DataSetSums(again.Data)), got) << "in UTF-8";
    }
}

// Integrity check of a data set: sound data sets written by the generator
// and the fixture pass without a finding; each kind of damage, done to a
// copy of a generated data set, is found and named; the check changes no
// byte and survives garbage.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dataset/check.h"
#include "dataset/dataset.h"
#include "dataset/keys.h"
#include "dataset/spill.h"
#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;

// Holds one run's report in two forms: Lines without their newlines for searching and counting,
// Text as the raw whole for failure messages and for comparing two reports exactly. Count is what
// CheckDataSet returned and not derived from Lines, so tests can hold the two against each other.
struct CheckResult {
    int Count;
    std::vector<std::string> Lines;
    std::string Text;
};

// Lets CheckDataSet write its report into an unnamed temporary file and reads it back from the
// start. If that file can't be made, the test is marked as failed and an empty result with count 0
// is returned, so a caller expecting no finding still fails.
CheckResult RunCheck(const std::string& dir) {
    CheckResult r{0, {}, ""};
    std::FILE* out = std::tmpfile();
    if (out == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return r;
    }
    r.Count = CheckDataSet(dir, out);
    // The stream was last written to. C requires a reposition before it is read, and the report
    // has to be read from its first byte.
    std::rewind(out);
    // A report line fits whole if it has at most 1022 characters and its newline. A longer one
    // would arrive in pieces, add extra entries to Lines and break the tests that compare
    // Lines.size() with Count.
    char line[1024];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        r.Text += line;
        std::string l = line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        r.Lines.push_back(l);
    }
    // Closing a tmpfile stream also deletes the file, so nothing has to be cleaned up by name.
    std::fclose(out);
    return r;
}

// Searches for a part of a line, not for equality, so an expected text may stop before details
// that are hard to predict. An empty part matches whatever line comes first; a report without
// lines gives false.
bool HasLine(const CheckResult& r, const std::string& part) {
    for (const std::string& l : r.Lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A scratch directory removed at the end of the test.
struct TempDir {
    // Stays empty if the directory could not be made; the destructor then removes nothing.
    std::string Path;
    TempDir() {
        char tmpl[] = "/tmp/vck-XXXXXX";   // short: the engine keeps 66 characters of a name
        // mkdtemp writes the chosen name over the six X characters, which is why tmpl is a
        // writable array and not a pointer to a literal.
        char* d = mkdtemp(tmpl);
        if (d != nullptr) Path = d;
    }
    ~TempDir() {
        // The error_code overload reports a failed removal instead of throwing, which matters in a
        // destructor.
        std::error_code ec;
        if (!Path.empty()) fs::remove_all(Path, ec);
    }
    // Not copyable, because each copy's destructor would remove the same directory, the first one
    // while the other is still in use.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// ---- sound data sets --------------------------------------------------------

TEST(CheckSound, GeneratedDataSetsOfSeveralSeedsHaveNoFinding) {
    struct Case { int32_t Persons; uint32_t Seed; };
    // Zero persons and one person are the edge cases. The pairs are fixed, so a failure can be
    // repeated from the person count and seed in its message.
    const Case cases[] = {{0, 1}, {1, 2}, {150, 3}, {700, 7}, {2500, 11}};
    for (const Case& c : cases) {
        TempDir dir;
        GeneratedCounts counts = GenerateDataSet(dir.Path, c.Persons, c.Seed);
        CheckResult r = RunCheck(dir.Path);
        EXPECT_EQ(r.Count, 0) << c.Persons << " persons, seed " << c.Seed << ":\n" << r.Text;
        EXPECT_EQ(r.Lines.size(), (size_t)r.Count);
        // Guards the test itself: without deleted persons and history files in the larger data
        // sets, a clean report would say nothing about free chains or history checks. The small
        // cases are not held to this.
        if (c.Persons >= 700) {
            EXPECT_GT(counts.DeletedPersons, 0);
            EXPECT_GT(counts.HistoryFiles, 0);
        }
    }
}

TEST(CheckSound, TheGeneratorDropsTheEntryOfEachTextItDeletes) {
    TempDir dir;
    GenerateDataSet(dir.Path, 300, 5);
    IndexFile ix;
    // The key length 2 has to agree with the length the index was made with, because it fixes the
    // page size: 32 * 2 + 293 = 357 bytes.
    OpenIndex(ix, FixtureDosPath(dir.Path) + "PNotes.IXN", 2, true);
    ASSERT_TRUE(OperationOk);
    // The text must be the one the generator deletes. With some other absent text the lookup would
    // fail as well, and the test would pass without proving anything. The key is a hash, so a live
    // text sharing it would make the test fail.
    std::string key = TextHash("deleted text", false);
    int32_t ref = 0;
    FindKey(ix, ref, key);
    // Success of an engine call is left in the shared OperationOk, so it has to be read before the
    // next call, here CloseIndex, can change it.
    EXPECT_FALSE(OperationOk) << "entry " << ref;
    CloseIndex(ix);
}

// Empty means that all data and index files exist but hold no records or entries. They have to be
// made one by one, since a missing file is itself a finding.
TEST(CheckSound, AnEmptyDataSetHasNoFinding) {
    FixtureEngine();
    TempDir dir;
    std::string dos = FixtureDosPath(dir.Path);
    for (int i = 0; i < DataFileCount; i++) {
        MakeFile(DataFiles[i], dos + DataFileNames[i], DataRecordSizes[i]);
        // Each file is closed before the check opens the data set by its path, so the check reads
        // finished files.
        CloseFile(DataFiles[i]);
    }
    for (int i = 0; i < IndexFileCount; i++) {
        MakeIndex(DataIndexes[i], dos + IndexFileNames[i], IndexKeyLengths[i], true);
        CloseIndex(DataIndexes[i]);
    }
    CheckResult r = RunCheck(dir.Path);
    EXPECT_EQ(r.Count, 0) << r.Text;
}

// A fixture data set with every kind of record and index entry.
void FillFixture(FixtureDataSet& ds) {
    FixturePlace troy = ds.MakePlace("OH", "Adams", "Troy");
    FixturePlace cork = ds.MakePlace("X", "Cork", "Kinsale");
    FixturePlace none;
    RecordNumber f = ds.AddPerson("Smith", "John", SexMale);
    RecordNumber m = ds.AddPerson("Jones", "Mary", SexFemale);
    // The literal is split because D is a hexadecimal digit: written in one piece, the escape
    // would run on and swallow it. After \xAF the space ends the escape by itself.
    RecordNumber c = ds.AddPerson("Smith", "\xAE" "Dr.\xAF Ann", SexFemale);
    RecordNumber d = ds.AddPerson("Smith", "Paul", SexMale);
    // An empty surname, used below as a spouse and as a linked parent, so that such a name passes
    // the name index checks too.
    RecordNumber g = ds.AddPerson("", "Nobody");
    ds.SetParents(c, f, m, 1);
    // One child has both parents, the next only a father, so a reference of 0 is covered as the
    // sound way to say there is none.
    ds.SetParents(d, f, 0, 2);
    ds.SetBirth(c, FixtureDate(1851, 3, 12), troy);
    ds.SetDeath(f, ds.AddDateText("about 1890"), cork);
    ds.SetSpouse(f, m);
    ds.SetSpouse(m, f);
    ds.SetOccupation(f, "Farmer");
    ds.SetPersonNote(m, "Kept the inn");
    ds.AddMarriage(f, m, FixtureDate(1850, 6, 5), 0, troy);
    // The second marriage of the same man has no first date and a default-constructed place, so
    // empty references in a marriage record are covered as well.
    ds.AddMarriage(f, g, 0, FixtureDate(1870), none, true);
    ds.AddParentLink(d, g, m, 3);
    ds.AddChristening(c, FixtureDate(1851, 4), troy);
    ds.AddImmigration(f, FixtureDate(1848), cork.CountyRef, ds.AddNote("Port of Cork"), troy);
    ds.AddProbate(f, FixtureDate(1891), 0, troy);
    // Dates and temples are matched by position. The zero dates stand beside empty temple names,
    // so the record is half filled on purpose.
    const int32_t dates[4] = {FixtureDate(1900), 0, FixtureDate(1901), 0};
    const char* const temples[4] = {"SLC", "", "LOG", ""};
    ds.AddOrdinances(m, dates, temples);
    ds.AddSource(c, "Parish register", 2);
    // Two sources for one person make a source chain longer than one record.
    ds.AddSource(c, "Family Bible", 8);
    RecordNumber cem = ds.AddCemetery("Oak Hill", troy);
    ds.AddBurial(f, cem, FixtureName("Smith", "John"));
    ds.WriteHistory(c, {"First note", "", "Second note"});
    // The deletions come last so that the free chains of the person and note files are not empty
    // when the check runs. A record added afterwards could take up the freed place.
    RecordNumber gone = ds.AddPerson("Gone", "Away");
    ds.Delete(FilePersons, gone);
    ds.Delete(FileNotes, ds.AddNote("dropped"));
}

TEST(CheckSound, FixtureDataSetHasNoFinding) {
    FixtureDataSet ds;
    FillFixture(ds);
    // The data set is closed before the check, which reads the files on its own by their path.
    ds.Close();
    CheckResult r = RunCheck(ds.HostDir);
    EXPECT_EQ(r.Count, 0) << r.Text;
}

// ---- damage ---------------------------------------------------------------------

// The bytes of a file of the data set, changed in place.
struct FileBytes {
    std::string Path;
    std::string Bytes;
    // Path has to stay declared before Bytes: members are initialised in the order of declaration,
    // and reading Bytes needs Path.
    FileBytes(const std::string& dir, const std::string& name) : Path(dir + "/" + name), Bytes(FixtureReadFile(Path)) {}
    ~FileBytes() { FixtureWriteFile(Path, Bytes); }
    // Puts the number together lowest byte first, whatever the byte order of the host. There is no
    // bounds check: at + 4 must not exceed the size of the file.
    int32_t Get(size_t at) const {
        uint8_t b[4];
        std::memcpy(b, Bytes.data() + at, 4);
        return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
    }
    // Stores lowest byte first, the counterpart of Get; -1 becomes four bytes of 0xFF. It does not
    // enlarge the file, so a caller that adds a page must append its bytes first.
    void Put(size_t at, int32_t v) {
        for (int i = 0; i < 4; i++) Bytes[at + (size_t)i] = (char)((uint32_t)v >> (8 * i));
    }
};

// Index file geometry: record size of an index and the offset of an item.
int PageSize(int keyLength) { return 32 * keyLength + 293; }
// Items count from 1 and start after the five bytes of count and LeftRef. Within an item the data
// reference is at 0, the PageRef at 4, the key length at 8 and the key at 9. With key length 15,
// item 2 of page 3 starts at 3 * 773 + 5 + 24 = 2348.
size_t ItemAt(int keyLength, int32_t page, int item) {
    return (size_t)page * (size_t)PageSize(keyLength) + 5 + (size_t)(item - 1) * (size_t)(keyLength + 9);
}

// A copy of one generated data set, made afresh for each damage.
class CheckDamage : public ::testing::Test {
protected:
    // Shared by the tests of the suite and only read after it is built. Tests work on Copy, so one
    // damage can't leak into the next.
    static TempDir* Original;
    TempDir Copy;

    static void SetUpTestSuite() {
        Original = new TempDir();
        // The size matters: the damages need indexes of more than one level, at least two deleted
        // persons, and persons with history files, sources, christenings and ordinances. A smaller
        // data set or another seed may lack one of them, and Find or Leaf would then report a
        // failure.
        GenerateDataSet(Original->Path, 900, 13);
    }
    static void TearDownTestSuite() {
        delete Original;
        Original = nullptr;
    }
    void SetUp() override { Reset(); }

public:
    // Public because the damage functions and the tables stand outside the class. The old copy is
    // removed first: an extra history file, or a folder standing where a file belongs, would
    // otherwise stay behind, and fs::copy without an overwrite option fails on existing files.
    // Unlike the removal, a failed copy throws and ends the test.
    void Reset() {
        std::error_code ec;
        fs::remove_all(Copy.Path, ec);
        fs::copy(Original->Path, Copy.Path, fs::copy_options::recursive);
    }
    std::string Dir() const { return Copy.Path; }
    // Reads the disk afresh at each call, so it doesn't show changes still held in a live
    // FileBytes.
    std::string Bytes(const std::string& name) const { return FixtureReadFile(Dir() + "/" + name); }
    static int32_t Get(const std::string& b, size_t at) {
        uint8_t x[4];
        std::memcpy(x, b.data() + at, 4);
        return (int32_t)((uint32_t)x[0] | (uint32_t)x[1] << 8 | (uint32_t)x[2] << 16 | (uint32_t)x[3] << 24);
    }
    // Counts the header as record 0. A PERSONS.DTA of 1460 bytes gives 10, with 1 to 9 as its
    // usable numbers, so the count itself is the first number beyond the file.
    int32_t Count(int file) const {
        return (int32_t)(Bytes(DataFileNames[file]).size() / (size_t)DataRecordSizes[file]);
    }
    // The offset comes from sizeof R, so R must be exactly as large as the records of that file,
    // and n must be below Count(file).
    template <class R> R Record(int file, int32_t n) const {
        R r;
        std::string b = Bytes(DataFileNames[file]);
        std::memcpy(&r, b.data() + (size_t)n * sizeof r, sizeof r);
        return r;
    }
    // The FileBytes object ends with this function, so the record is on disk when the call
    // returns. No other FileBytes for the same file may be alive, as it would later write its
    // older bytes over this change.
    template <class R> void PutRecord(int file, int32_t n, const R& r) {
        FileBytes f(Dir(), DataFileNames[file]);
        std::memcpy(&f.Bytes[(size_t)n * sizeof r], &r, sizeof r);
    }
    // The first live record of a file for which the test holds.
    template <class R> int32_t Find(int file, const std::function<bool(const R&)>& test) const {
        std::string b = Bytes(DataFileNames[file]);
        // Starts at 1 to pass over the header. The limit asks for room for record n as a whole, so
        // a partial record at the end is never read.
        for (size_t n = 1; (n + 1) * sizeof(R) <= b.size(); n++) {
            R r;
            std::memcpy(&r, b.data() + n * sizeof r, sizeof r);
            if (Get32(r.Status) == 0 && test(r)) return (int32_t)n;
        }
        ADD_FAILURE() << "no such record in " << DataFileNames[file];
        // Record 1 is only a stand-by that lets the caller go on without reading out of range; the
        // test has already been marked as failed.
        return 1;
    }
    int32_t FindPerson(const std::function<bool(const PersonRecord&)>& test) const {
        return Find<PersonRecord>(FilePersons, test);
    }
    // The records of a data file's free chain, first to last.
    std::vector<int32_t> FreeChain(int file) const {
        std::string b = Bytes(DataFileNames[file]);
        std::vector<int32_t> chain;
        // The header's first four bytes name the first free record, and each free record's first
        // four bytes name the next. That link lies where a live record holds Status 0. A value of
        // 0 or less ends the walk, and the cap ends it on a looping chain.
        for (int32_t n = Get(b, 0); n > 0 && chain.size() < 100000; n = Get(b, (size_t)n * (size_t)DataRecordSizes[file]))
            chain.push_back(n);
        return chain;
    }
    // A leaf page of an index below its root, and the root.
    int32_t Root(int index) const { return Get(Bytes(IndexFileNames[index]), 8); }
    // Follows LeftRef, the four bytes after the count, down from the root until it is 0, which
    // gives the leftmost leaf. Several damages need a page that is not the root, because the root
    // has no lower limit on its fill, so an index of a single level is reported as a failure.
    int32_t Leaf(int index) const {
        std::string b = Bytes(IndexFileNames[index]);
        int size = PageSize(IndexKeyLengths[index]);
        int32_t page = Get(b, 8);
        for (int32_t next = page; next != 0; next = Get(b, (size_t)page * (size_t)size + 1)) page = next;
        EXPECT_NE(page, Root(index)) << IndexFileNames[index] << " has one level only";
        return page;
    }
    // Key (hex) and data reference of an item of an index page.
    std::string ItemKey(int index, int32_t page, int item) const {
        std::string b = Bytes(IndexFileNames[index]);
        size_t at = ItemAt(IndexKeyLengths[index], page, item);
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (int i = 0; i < (uint8_t)b[at + 8]; i++) {
            uint8_t ch = (uint8_t)b[at + 9 + (size_t)i];
            hex += digits[ch >> 4];
            hex += digits[ch & 15];
        }
        return hex;
    }
    // For most of the indexes used here this is a record number; in Location.IX# it is a set of
    // role bits.
    int32_t ItemRef(int index, int32_t page, int item) const {
        return Get(Bytes(IndexFileNames[index]), ItemAt(IndexKeyLengths[index], page, item));
    }
    // Removes one entry with the engine, as a faulty program would.
    void DropEntry(int index, const std::string& key, int32_t ref) {
        FixtureEngine();
        IndexFile ix;
        OpenIndex(ix, FixtureDosPath(Dir()) + IndexFileNames[index], IndexKeyLengths[index], true);
        ASSERT_TRUE(OperationOk);
        // Local copies, so whatever the engine does to its arguments doesn't reach the caller, who
        // still needs the key for the expected line.
        std::string k = key;
        int32_t r = ref;
        DeleteKey(ix, r, k);
        EXPECT_TRUE(OperationOk) << "no entry to drop";
        CloseIndex(ix);
    }
    static std::string Hex(const std::string& key) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned char ch : key) {
            hex += digits[ch >> 4];
            hex += digits[ch & 15];
        }
        return hex;
    }
    static std::string Name(const PersonRecord& p) { return GetText(p.Name, 60); }
};
TempDir* CheckDamage::Original = nullptr;

std::string Num(int32_t n) { return std::to_string(n); }

// The baseline for the damage tests: a finding already present in the undamaged copy would show up
// in their reports as well.
TEST_F(CheckDamage, TheUndamagedCopyHasNoFinding) {
    CheckResult r = RunCheck(Dir());
    EXPECT_EQ(r.Count, 0) << r.Text;
}

// Each damage returns the line the check must write for it.
struct Damage {
    const char* What;
    std::function<std::string(CheckDamage&)> Do;
};

// Each entry damages a fresh copy and returns its expected text. The return value is built before
// the local FileBytes is destroyed and the file written, so helpers called in it still read the
// undamaged state. Several tests run the whole table, so a new entry must also lead to at least
// one finding, in lines that begin with a known file name.
const Damage Damages[] = {
    {"free chain loop", [](CheckDamage& t) {
         std::vector<int32_t> chain = t.FreeChain(FilePersons);
         // The loop should span more than one record. EXPECT is used because ASSERT does not
         // compile in a function that returns a value.
         EXPECT_GE(chain.size(), 2u);
         FileBytes f(t.Dir(), "PERSONS.DTA");
         // Records of PERSONS.DTA are 146 bytes long. For a chain 12, 40, 7 the link of record 7
         // is set to 12, and the expected line names 12 as the target and 7 as the source.
         f.Put((size_t)chain.back() * 146, chain.front());
         return "PERSONS.DTA: free chain: loops back to record " + Num(chain.front()) + " from record " + Num(chain.back());
     }},
    {"free chain ends beyond the file", [](CheckDamage& t) {
         std::vector<int32_t> chain = t.FreeChain(FilePersons);
         int32_t count = t.Count(FilePersons);
         FileBytes f(t.Dir(), "PERSONS.DTA");
         f.Put((size_t)chain.back() * 146, count + 5);
         return "PERSONS.DTA: free chain: record " + Num(chain.back()) + " links to " + Num(count + 5) +
                ", beyond the file (" + Num(count) + " records)";
     }},
    {"free chain starts beyond the file", [](CheckDamage& t) {
         int32_t count = t.Count(FileNotes);
         FileBytes f(t.Dir(), "PNOTES.DTA");
         // The count is the smallest number that is out of range, which tests the exact edge of
         // the check.
         f.Put(0, count);
         return "PNOTES.DTA: free chain: FirstFree " + Num(count) + " is beyond the file (" + Num(count) + " records)";
     }},
    {"free chain reaches a record in use", [](CheckDamage& t) {
         std::vector<int32_t> chain = t.FreeChain(FilePersons);
         int32_t live = t.FindPerson([](const PersonRecord&) { return true; });
         FileBytes f(t.Dir(), "PERSONS.DTA");
         f.Put((size_t)chain.back() * 146, live);
         return "PERSONS.DTA: free chain: record " + Num(chain.back()) + " links to record " + Num(live) + ", which is in use";
     }},
    {"wrong free count", [](CheckDamage& t) {
         size_t held = t.FreeChain(FilePersons).size();
         FileBytes f(t.Dir(), "PERSONS.DTA");
         // Bytes 4 to 7 of the header hold FreeCount. The chain is left alone, so only the two
         // counts disagree.
         f.Put(4, (int32_t)held + 1);
         return "PERSONS.DTA: free chain holds " + Num((int32_t)held) + " records, header FreeCount says " + Num((int32_t)held + 1);
     }},
    {"header FirstFree 0", [](CheckDamage& t) {
         FileBytes f(t.Dir(), "PERSONS.DTA");
         // Record 0 is the header, so 0 can't name a free record.
         f.Put(0, 0);
         return std::string("PERSONS.DTA: header FirstFree is 0");
     }},
    {"deleted record off the free chain", [](CheckDamage& t) {
         int32_t n = t.Find<CountyRecord>(FileCounties, [](const CountyRecord&) { return true; });
         FileBytes f(t.Dir(), "COUNTY.DTA");
         // A Status other than 0 marks the record as deleted. No link was changed to lead to it,
         // so the chain walk never meets it.
         f.Put((size_t)n * 26, 7);
         return "COUNTY.DTA: record " + Num(n) + " is deleted but not on the free chain";
     }},
    {"header record size wrong", [](CheckDamage& t) {
         FileBytes f(t.Dir(), "DEATHS.DTA");
         // The record size is a two-byte number at offset 12, lowest byte first. The right value
         // 70 fits in the lower byte, so changing that byte alone is enough to make 60.
         f.Bytes[12] = 60;
         return std::string("DEATHS.DTA: header record size 60, expected 70");
     }},
    {"header of an index with a wrong record size", [](CheckDamage& t) {
         FileBytes f(t.Dir(), "Marry.IXN");
         // 613 is stored as 101 and 2, since 2 * 256 + 101 = 613. It is the page size for key
         // length 10, while this index with its 12-byte keys needs 677.
         f.Bytes[12] = (char)(613 & 255);
         f.Bytes[13] = (char)(613 >> 8);
         return std::string("Marry.IXN: header record size 613, expected 677");
     }},
    {"truncated file", [](CheckDamage& t) {
         FileBytes f(t.Dir(), "RECORDS.DTA");
         // Cutting 20 bytes off the last 37-byte record leaves 17 of it, the remainder in the
         // expected line.
         f.Bytes.resize(f.Bytes.size() - 20);
         return "RECORDS.DTA: size " + std::to_string(f.Bytes.size()) + " is not a whole number of 37-byte records (17 bytes over)";
     }},
    {"file shorter than its header", [](CheckDamage& t) {
         FileBytes f(t.Dir(), "Location.IX#");
         f.Bytes.resize(100);
         return std::string("Location.IX#: 100 bytes, shorter than its 613-byte header");
     }},
    {"missing file", [](CheckDamage& t) {
         fs::remove(t.Dir() + "/Soundx.IX#");
         return std::string("Soundx.IX#: missing");
     }},
    {"folder in place of a file", [](CheckDamage& t) {
         fs::remove(t.Dir() + "/Soundx.IX#");
         // The name exists but can't be read as a file, which must be told apart from a missing
         // file.
         fs::create_directory(t.Dir() + "/Soundx.IX#");
         return std::string("Soundx.IX#: not a readable file");
     }},
    {"index items out of order", [](CheckDamage& t) {
         int32_t leaf = t.Leaf(IndexPerson);
         // Key and reference are read before the swap. Afterwards this item stands second, and the
         // check names the item that comes too late.
         std::string key1 = t.ItemKey(IndexPerson, leaf, 1);
         int32_t ref1 = t.ItemRef(IndexPerson, leaf, 1);
         FileBytes f(t.Dir(), "Person.IXN");
         size_t a = ItemAt(15, leaf, 1), b = ItemAt(15, leaf, 2);
         // An item of this index takes 15 + 9 = 24 bytes. Whole items are swapped, references
         // included, so each entry still matches its record and only the order is wrong.
         std::string first = f.Bytes.substr(a, 24);
         f.Bytes.replace(a, 24, f.Bytes.substr(b, 24));
         f.Bytes.replace(b, 24, first);
         return "Person.IXN: page " + Num(leaf) + ": item 2 (key " + key1 + ", " + Num(ref1) + ") is out of order";
     }},
    {"page count above 32", [](CheckDamage& t) {
         int32_t leaf = t.Leaf(IndexParent);
         FileBytes f(t.Dir(), "Person.IXC");
         // The count is the first byte of a page, and pages of this index are 32 * 9 + 293 = 581
         // bytes long. With 40, the items would run past the 32 a page has room for.
         f.Bytes[(size_t)leaf * 581] = 40;
         return "Person.IXC: page " + Num(leaf) + ": ItemCount 40, above 32";
     }},
    {"page fill below 16", [](CheckDamage& t) {
         int32_t leaf = t.Leaf(IndexSoundex);
         FileBytes f(t.Dir(), "Soundx.IX#");
         f.Bytes[(size_t)leaf * 517] = 5;
         return "Soundx.IX#: page " + Num(leaf) + ": 5 items, below 16 in a page under the root";
     }},
    {"key length above the index's", [](CheckDamage& t) {
         int32_t leaf = t.Leaf(IndexMarry);
         FileBytes f(t.Dir(), "Marry.IXN");
         // Offset 8 of an item is its key length; 13 is the first value too long for this index.
         f.Bytes[ItemAt(12, leaf, 3) + 8] = 13;
         return "Marry.IXN: page " + Num(leaf) + ": item 3: key length 13, above 12";
     }},
    {"page reached twice", [](CheckDamage& t) {
         int32_t root = t.Root(IndexPerson);
         std::string b = t.Bytes("Person.IXN");
         int32_t left = CheckDamage::Get(b, (size_t)root * 773 + 1);
         FileBytes f(t.Dir(), "Person.IXN");
         // Item 1's PageRef is made equal to the root's LeftRef, so the same subtree hangs from
         // the root twice and its page is met again on the way through the items.
         f.Put(ItemAt(15, root, 1) + 4, left);
         return "Person.IXN: page " + Num(left) + ": reached twice in the tree (again from page " + Num(root) + ")";
     }},
    {"child page beyond the file", [](CheckDamage& t) {
         int32_t root = t.Root(IndexLocation);
         int32_t pages = (int32_t)(t.Bytes("Location.IX#").size() / 613);
         FileBytes f(t.Dir(), "Location.IX#");
         f.Put(ItemAt(10, root, 1) + 4, pages + 2);
         return "Location.IX#: page " + Num(root) + ": item 1: PageRef " + Num(pages + 2) + " is beyond the file (" + Num(pages) + " pages)";
     }},
    {"root beyond the file", [](CheckDamage& t) {
         int32_t pages = (int32_t)(t.Bytes("Spouse.IX#").size() / 453);
         FileBytes f(t.Dir(), "Spouse.IX#");
         // RootRef is at offset 8 of the header. The page count includes the header page, so it is
         // the first page number beyond the file.
         f.Put(8, pages);
         return "Spouse.IX#: header RootRef " + Num(pages) + " is beyond the file (" + Num(pages) + " pages)";
     }},
    {"index entry names a deleted record", [](CheckDamage& t) {
         int32_t ghost = t.FreeChain(FilePersons).front();
         int32_t leaf = t.Leaf(IndexSoundex);
         std::string key = t.ItemKey(IndexSoundex, leaf, 1);
         FileBytes f(t.Dir(), "Soundx.IX#");
         // Only the data reference at the start of the item changes. The key stays, so the entry
         // remains in its place but leads to a deleted person.
         f.Put(ItemAt(7, leaf, 1), ghost);
         return "Soundx.IX#: entry " + key + " names deleted record " + Num(ghost) + " of PERSONS.DTA";
     }},
    {"index entry names a missing record", [](CheckDamage& t) {
         int32_t count = t.Count(FileRecords);
         int32_t leaf = t.Leaf(IndexMarry);
         // Item 16 is sure to exist, because a page below the root holds at least 16 items.
         std::string key = t.ItemKey(IndexMarry, leaf, 16);
         FileBytes f(t.Dir(), "Marry.IXN");
         f.Put(ItemAt(12, leaf, 16), count + 7);
         return "Marry.IXN: entry " + key + " names record " + Num(count + 7) + " beyond RECORDS.DTA (" + Num(count) + " records)";
     }},
    {"index entry that does not match its record", [](CheckDamage& t) {
         int32_t n = t.Find<PersonNoteRecord>(FileNotes, [](const PersonNoteRecord& r) { return r.UseState == 1; });
         PersonNoteRecord r = t.Record<PersonNoteRecord>(FileNotes, n);
         std::string old = TextHash(GetText(r.Text, 60), false);
         // The text in the record changes while the index keeps the entry made from the old text,
         // so the expected line shows the old hash.
         SetText(r.Text, 60, GetText(r.Text, 60) + "!");
         t.PutRecord(FileNotes, n, r);
         return "PNotes.IXN: entry " + CheckDamage::Hex(old) + " -> " + Num(n) + " does not match record " + Num(n) + " of PNOTES.DTA";
     }},
    {"live person without its Person.IXN key", [](CheckDamage& t) {
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.FatherRef) != 0; });
         std::string key = NameKey(CheckDamage::Name(t.Record<PersonRecord>(FilePersons, n)));
         t.DropEntry(IndexPerson, key, n);
         return "Person.IXN: record " + Num(n) + " of PERSONS.DTA has no entry " + CheckDamage::Hex(key) + " -> " + Num(n);
     }},
    {"live person without its Soundx key", [](CheckDamage& t) {
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.SpouseRef) != 0; });
         std::string key = SoundexKey(CheckDamage::Name(t.Record<PersonRecord>(FilePersons, n)));
         t.DropEntry(IndexSoundex, key, n);
         return "Soundx.IX#: record " + Num(n) + " of PERSONS.DTA has no entry " + CheckDamage::Hex(key) + " -> " + Num(n);
     }},
    {"cemetery without its burial's Spouse.IX# key", [](CheckDamage& t) {
         int32_t n = t.Find<DeathRecord>(FileDeaths, [](const DeathRecord& d) { return Get32(d.ChainLink) == ChainBurial; });
         DeathRecord d = t.Record<DeathRecord>(FileDeaths, n);
         // The key of a burial is the cemetery's number followed by a byte 2, and the entry leads
         // to the DEATHS.DTA record of the burial.
         std::string key = NumberKey(Get32(d.Burial.CemeteryRef)) + '\x02';
         t.DropEntry(IndexSpouse, key, n);
         return "Spouse.IX#: record " + Num(n) + " of DEATHS.DTA has no entry " + CheckDamage::Hex(key) + " -> " + Num(n);
     }},
    {"location entry with a role no record gives", [](CheckDamage& t) {
         int32_t leaf = t.Leaf(IndexLocation);
         std::string key = t.ItemKey(IndexLocation, leaf, 1);
         int32_t roles = t.ItemRef(IndexLocation, leaf, 1);
         // Adds a role bit that the entry doesn't have: roles 0x01 become 0x41, while 0x41, which
         // already has 0x40, becomes 0x61.
         int32_t extra = (roles & 0x40) ? 0x20 : 0x40;
         FileBytes f(t.Dir(), "Location.IX#");
         f.Put(ItemAt(10, leaf, 1), roles | extra);
         char line[200];
         std::snprintf(line, sizeof line, "Location.IX#: entry %s has roles 0x%X, its records give 0x%X", key.c_str(),
                       roles | extra, roles);
         return std::string(line);
     }},
    {"FatherRef beyond its file", [](CheckDamage& t) {
         int32_t count = t.Count(FilePersons);
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.FatherRef) != 0; });
         PersonRecord p = t.Record<PersonRecord>(FilePersons, n);
         Set32(p.FatherRef, count + 3);
         t.PutRecord(FilePersons, n, p);
         return "PERSONS.DTA: record " + Num(n) + ": FatherRef " + Num(count + 3) + " is beyond PERSONS.DTA (" + Num(count) + " records)";
     }},
    {"BirthCityRef beyond its file", [](CheckDamage& t) {
         int32_t count = t.Count(FileNotes);
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.BirthCityRef) != 0; });
         PersonRecord p = t.Record<PersonRecord>(FilePersons, n);
         // BirthCityRef leads into PNOTES.DTA, so the limit is the count of that file and not of
         // the person file that holds the reference.
         Set32(p.BirthCityRef, count);
         t.PutRecord(FilePersons, n, p);
         return "PERSONS.DTA: record " + Num(n) + ": BirthCityRef " + Num(count) + " is beyond PNOTES.DTA (" + Num(count) + " records)";
     }},
    {"OrdinanceRef beyond its file", [](CheckDamage& t) {
         int32_t count = t.Count(FileRecords);
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.OrdinanceRef) != 0; });
         PersonRecord p = t.Record<PersonRecord>(FilePersons, n);
         Set32(p.OrdinanceRef, count + 100);
         t.PutRecord(FilePersons, n, p);
         return "PERSONS.DTA: record " + Num(n) + ": OrdinanceRef " + Num(count + 100) + " is beyond RECORDS.DTA (" + Num(count) + " records)";
     }},
    {"MotherRef names a deleted person", [](CheckDamage& t) {
         int32_t ghost = t.FreeChain(FilePersons).front();
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.MotherRef) != 0; });
         PersonRecord p = t.Record<PersonRecord>(FilePersons, n);
         Set32(p.MotherRef, ghost);
         t.PutRecord(FilePersons, n, p);
         return "PERSONS.DTA: record " + Num(n) + ": MotherRef " + Num(ghost) + " names a deleted record of PERSONS.DTA";
     }},
    {"ChristeningRef names a marriage", [](CheckDamage& t) {
         int32_t m = t.Find<EventRecord>(FileRecords, [](const EventRecord& e) { return e.Kind == KindMarriage; });
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.ChristeningRef) != 0; });
         PersonRecord p = t.Record<PersonRecord>(FilePersons, n);
         // The marriage is a live record in the right file, so range and deletion are in order and
         // only its kind, 5 in place of 2, gives it away.
         Set32(p.ChristeningRef, m);
         t.PutRecord(FilePersons, n, p);
         return "PERSONS.DTA: record " + Num(n) + ": ChristeningRef " + Num(m) + " names a record of kind 5, not 2";
     }},
    {"date text beyond its file", [](CheckDamage& t) {
         int32_t count = t.Count(FileRecords);
         int32_t n = t.Find<EventRecord>(FileRecords, [](const EventRecord& e) { return e.Kind == KindMarriage; });
         EventRecord e = t.Record<EventRecord>(FileRecords, n);
         // A date field can refer to a text record instead of holding a date. TextDateRef builds
         // that form, and the check reports the plain record number count + 1.
         Set32(e.Marriage.SecondDate, TextDateRef(count + 1));
         t.PutRecord(FileRecords, n, e);
         return "RECORDS.DTA: record " + Num(n) + ": SecondDate " + Num(count + 1) + " is beyond RECORDS.DTA (" + Num(count) + " records)";
     }},
    {"ChainLink beyond its file", [](CheckDamage& t) {
         int32_t count = t.Count(FileDeaths);
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.FirstSourceRef) != 0; });
         int32_t c = Get32(t.Record<PersonRecord>(FilePersons, n).FirstSourceRef);
         DeathRecord d = t.Record<DeathRecord>(FileDeaths, c);
         Set32(d.ChainLink, count + 1);
         t.PutRecord(FileDeaths, c, d);
         return "DEATHS.DTA: record " + Num(c) + ": ChainLink " + Num(count + 1) + " is beyond DEATHS.DTA (" + Num(count) + " records)";
     }},
    {"source chain loop", [](CheckDamage& t) {
         int32_t n = t.FindPerson([](const PersonRecord& p) { return Get32(p.FirstSourceRef) != 0; });
         int32_t c = Get32(t.Record<PersonRecord>(FilePersons, n).FirstSourceRef);
         DeathRecord d = t.Record<DeathRecord>(FileDeaths, c);
         // The record links to itself, the shortest possible loop. The finding names the person
         // whose chain it is, as well as the record where the loop closes.
         Set32(d.ChainLink, c);
         t.PutRecord(FileDeaths, c, d);
         return "PERSONS.DTA: record " + Num(n) + ": source chain loops at DEATHS.DTA record " + Num(c);
     }},
    {"history file without the flag bit", [](CheckDamage& t) {
         int32_t n = t.FindPerson([](const PersonRecord& p) { return (Get16(p.PersonFlags) & 8) != 0; });
         PersonRecord p = t.Record<PersonRecord>(FilePersons, n);
         // Bit 8 of PersonFlags says that the person has a history file. It is cleared while the
         // file stays; the next damage does the reverse.
         Set16(p.PersonFlags, (int16_t)(Get16(p.PersonFlags) & ~8));
         t.PutRecord(FilePersons, n, p);
         return "HISTORY/E" + Num(n) + ".VRN: person " + Num(n) + " lacks the history bit";
     }},
    {"flag bit without the history file", [](CheckDamage& t) {
         int32_t n = t.FindPerson([](const PersonRecord& p) { return (Get16(p.PersonFlags) & 8) != 0; });
         fs::remove(t.Dir() + "/HISTORY/E" + Num(n) + ".VRN");
         return "PERSONS.DTA: record " + Num(n) + ": history bit set, but HISTORY/E" + Num(n) + ".VRN is missing";
     }},
    {"history file of a deleted person", [](CheckDamage& t) {
         int32_t ghost = t.FreeChain(FilePersons).front();
         // The free chain's first record is a deleted person, for whom the file is made anew.
         FixtureWriteFile(t.Dir() + "/HISTORY/E" + Num(ghost) + ".VRN", "A note\r\n");
         return "HISTORY/E" + Num(ghost) + ".VRN: person " + Num(ghost) + " is deleted";
     }},
    {"marriage count wrong", [](CheckDamage& t) {
         int32_t n = t.FindPerson([](const PersonRecord& p) { return (Get16(p.PersonFlags) & 0xF00) == 0x100; });
         PersonRecord p = t.Record<PersonRecord>(FilePersons, n);
         // The marriage count sits in bits 8 to 11 of PersonFlags, so adding 0x100 raises it by
         // one: from 0x100 to 0x200, a count of 2 against one marriage record.
         Set16(p.PersonFlags, (int16_t)(Get16(p.PersonFlags) + 0x100));
         t.PutRecord(FilePersons, n, p);
         return "PERSONS.DTA: record " + Num(n) + ": marriage count 2, but 1 marriage records name it";
     }},
    {"parent-link bit without a parent link", [](CheckDamage& t) {
         int32_t n = t.FindPerson([](const PersonRecord& p) { return (Get16(p.PersonFlags) & 0x10) == 0; });
         PersonRecord p = t.Record<PersonRecord>(FilePersons, n);
         Set16(p.PersonFlags, (int16_t)(Get16(p.PersonFlags) | 0x10));
         t.PutRecord(FilePersons, n, p);
         return "PERSONS.DTA: record " + Num(n) + ": parent-link bit set, but no parent link names it as child";
     }},
    {"index free chain longer than its count", [](CheckDamage& t) {
         FileBytes f(t.Dir(), "Spouse.IX#");
         // The old file size divided by the page size is the number of the page about to be
         // appended, so it must be worked out before the file grows.
         int32_t page = (int32_t)(f.Bytes.size() / 453);
         f.Bytes += std::string(453, '\0');
         // A link of -1 ends the chain. The chain itself is sound, and only the untouched
         // FreeCount of 0 contradicts it.
         f.Put((size_t)page * 453, -1);
         f.Put(0, page);
         return std::string("Spouse.IX#: free chain holds 1 page, header FreeCount says 0");
     }},
    {"index free chain loop", [](CheckDamage& t) {
         FileBytes f(t.Dir(), "Spouse.IX#");
         int32_t page = (int32_t)(f.Bytes.size() / 453);
         f.Bytes += std::string(2 * 453, '\0');
         // The two new pages link to each other. FreeCount is set to 2 to agree with the number of
         // pages, so the loop is what gets reported.
         f.Put((size_t)page * 453, page + 1);
         f.Put((size_t)(page + 1) * 453, page);
         f.Put(0, page);
         f.Put(4, 2);
         return "Spouse.IX#: free chain: loops back to page " + Num(page) + " from page " + Num(page + 1);
     }},
    {"index free chain holding a page of the tree", [](CheckDamage& t) {
         int32_t leaf = t.Leaf(IndexLocation);
         FileBytes f(t.Dir(), "Location.IX#");
         int32_t page = (int32_t)(f.Bytes.size() / 613);
         f.Bytes += std::string(613, '\0');
         // The appended page is free in its own right and links to a leaf that the tree still
         // uses.
         f.Put((size_t)page * 613, leaf);
         f.Put(0, page);
         f.Put(4, 2);
         // The leaf's own first bytes are its item count and LeftRef: the
         // walk goes on from there, and the tree meets the leaf on the chain.
         return "Location.IX#: page " + Num(leaf) + ": in the tree (from page ";
     }},
    {"index page neither in the tree nor free", [](CheckDamage& t) {
         FileBytes f(t.Dir(), "PNotes.IXN");
         int32_t page = (int32_t)(f.Bytes.size() / 357);
         // No link and no PageRef leads to the new page, and the header is unchanged, so the page
         // belongs to nothing.
         f.Bytes += std::string(357, '\0');
         return "PNotes.IXN: page " + Num(page) + " is neither in the tree nor on the free chain";
     }},
};

TEST_F(CheckDamage, EachDamageIsFoundAndNamedAndNoByteChanges) {
    for (const Damage& d : Damages) {
        SCOPED_TRACE(d.What);
        Reset();
        std::string expected = d.Do(*this);
        // Taken after the damage, so a difference found later can only come from the check.
        std::map<std::string, std::string> before = FixtureTreeFiles(Dir());
        CheckResult r = RunCheck(Dir());
        EXPECT_TRUE(HasLine(r, expected)) << "expected: " << expected << "\nfound:\n" << r.Text;
        EXPECT_EQ(r.Lines.size(), (size_t)r.Count);
        // EXPECT_TRUE on the comparison, because EXPECT_EQ would print the contents of whole files
        // on a failure.
        EXPECT_TRUE(FixtureTreeFiles(Dir()) == before) << "the check changed the data set";
    }
}

TEST_F(CheckDamage, EveryLineNamesAFile) {
    // The data and index names carry the colon and space that follow them in a report line.
    // HISTORY/E stops before the person's number, which varies.
    const char* const names[] = {"PERSONS.DTA: ", "PNOTES.DTA: ", "COUNTY.DTA: ", "RECORDS.DTA: ", "DEATHS.DTA: ",
                                 "Marry.IXN: ", "Spouse.IX#: ", "Soundx.IX#: ", "PNotes.IXN: ", "Person.IXN: ",
                                 "Person.IXC: ", "Location.IX#: ", "HISTORY/E"};
    for (const Damage& d : Damages) {
        SCOPED_TRACE(d.What);
        Reset();
        d.Do(*this);
        CheckResult r = RunCheck(Dir());
        EXPECT_GT(r.Count, 0);
        for (const std::string& l : r.Lines) {
            bool named = false;
            // rfind with position 0 can match only at the start of the line, so a file merely
            // mentioned later in it doesn't count.
            for (const char* n : names) named = named || l.rfind(n, 0) == 0;
            EXPECT_TRUE(named) << l;
        }
    }
}

TEST_F(CheckDamage, ASoundDataSetIsLeftByteForByte) {
    std::map<std::string, std::string> before = FixtureTreeFiles(Dir());
    // The time of the last write would also betray a file that was rewritten with the same bytes,
    // which comparing contents can't show.
    fs::file_time_type stamp = fs::last_write_time(Dir() + "/PERSONS.DTA");
    EXPECT_EQ(RunCheck(Dir()).Count, 0);
    EXPECT_TRUE(FixtureTreeFiles(Dir()) == before);
    EXPECT_TRUE(fs::last_write_time(Dir() + "/PERSONS.DTA") == stamp);
}

// Garbage of every kind ends in findings, never in a crash or a hang.
TEST_F(CheckDamage, RandomGarbageInEveryFileIsSurvived) {
    // A fixed start value gives the same garbage in every run, so a failing round can be repeated.
    gen::Random rng{0x1234567ull};
    std::vector<std::string> names;
    for (int i = 0; i < DataFileCount; i++) names.push_back(DataFileNames[i]);
    for (int i = 0; i < IndexFileCount; i++) names.push_back(IndexFileNames[i]);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        Reset();
        for (const std::string& name : names) {
            FileBytes f(Dir(), name);
            int pick = rng.Below(10);
            // About one file in ten is cut to a random length, from nothing up to its full size.
            if (pick == 0) f.Bytes.resize((size_t)rng.Below((int)f.Bytes.size() + 1));
            // Another tenth of the files gets a quarter as many random bytes as it is long; the
            // rest get a few, at most 40.
            int flips = pick == 1 ? (int)f.Bytes.size() / 4 : 1 + rng.Below(40);
            // A file cut down to nothing is skipped, as there is no position to choose in it.
            for (int i = 0; i < flips && !f.Bytes.empty(); i++) {
                // Headers and the first pages most of the time, anywhere else now and then.
                size_t limit = rng.Percent(60) ? std::min<size_t>(f.Bytes.size(), 4000) : f.Bytes.size();
                f.Bytes[(size_t)rng.Below((int)limit)] = (char)rng.Below(256);
            }
        }
        std::map<std::string, std::string> before = FixtureTreeFiles(Dir());
        CheckResult r = RunCheck(Dir());
        EXPECT_GT(r.Count, 0);
        EXPECT_TRUE(FixtureTreeFiles(Dir()) == before);
    }
}

// ---- bounded memory -----------------------------------------------------------------

// A check run with a spill budget of a few KiB at most, so that every
// sorter spills runs and merges them in several passes and every bit
// array lives in a work file; TMPDIR names where the work files go.
struct SpilledCheck {
    std::string Tmp;
    // Budget and TMPDIR belong to the whole process, so the object is kept in a narrow scope
    // around one check. Objects must not be nested: the inner one's destructor would reset the
    // budget under the outer one.
    SpilledCheck(size_t budget, const std::string& tmp) : Tmp(tmp) {
        SetSpillBudget(budget);
        const char* old = std::getenv("TMPDIR");
        // Copied before setenv runs, since the pointer from getenv may no longer hold the old
        // value afterwards.
        Saved = old != nullptr ? old : "";
        // Keeps a variable that was not set apart from one set to an empty string, so the
        // destructor can restore either state.
        HadTmp = old != nullptr;
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~SpilledCheck() {
        // A budget of 0 stands for the ordinary one, with which the test data set fits in memory.
        SetSpillBudget(0);
        if (HadTmp)
            setenv("TMPDIR", Saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    std::string Saved;
    bool HadTmp;
};

// The directory must exist: is_empty throws for a path that is not there.
bool DirectoryEmpty(const std::string& dir) { return fs::is_empty(dir); }

TEST_F(CheckDamage, EachDamageGivesTheSameReportWhenEverythingSpills) {
    TempDir tmp;
    for (const Damage& d : Damages) {
        SCOPED_TRACE(d.What);
        Reset();
        d.Do(*this);
        // The run in memory is the reference. Equal Text means the same findings in the same
        // order, so sorting in spilled runs must not change how equal or neighbouring entries are
        // reported.
        CheckResult inMemory = RunCheck(Dir());
        CheckResult spilled;
        {
            // The inner scope restores budget and TMPDIR before the results are compared, while
            // tmp outlives it so that leftover work files can be seen.
            SpilledCheck small(2000, tmp.Path);
            spilled = RunCheck(Dir());
        }
        EXPECT_EQ(spilled.Count, inMemory.Count);
        EXPECT_EQ(spilled.Text, inMemory.Text);
        EXPECT_TRUE(DirectoryEmpty(tmp.Path)) << "work files left behind";
    }
}

TEST_F(CheckDamage, GarbageGivesTheSameReportWhenEverythingSpills) {
    TempDir tmp;
    gen::Random rng{0x5eedull};
    std::vector<std::string> names;
    for (int i = 0; i < DataFileCount; i++) names.push_back(DataFileNames[i]);
    for (int i = 0; i < IndexFileCount; i++) names.push_back(IndexFileNames[i]);
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        Reset();
        for (const std::string& name : names) {
            FileBytes f(Dir(), name);
            // The first six rounds change at most 40 bytes in a file, the later six up to 4000, so
            // both few and very many findings pass through the sorters. Files keep their size
            // here.
            int flips = 1 + rng.Below(round < 6 ? 40 : 4000);
            for (int i = 0; i < flips && !f.Bytes.empty(); i++)
                f.Bytes[(size_t)rng.Below((int)f.Bytes.size())] = (char)rng.Below(256);
        }
        CheckResult inMemory = RunCheck(Dir());
        CheckResult spilled;
        {
            // Even rounds run with 300 bytes and odd ones with 5000, so light and heavy damage
            // each meet both budgets.
            SpilledCheck small(round % 2 == 0 ? 300 : 5000, tmp.Path);
            spilled = RunCheck(Dir());
        }
        EXPECT_GT(inMemory.Count, 0);
        EXPECT_EQ(spilled.Count, inMemory.Count);
        EXPECT_EQ(spilled.Text, inMemory.Text);
        EXPECT_TRUE(DirectoryEmpty(tmp.Path)) << "work files left behind";
    }
}

// The small data set fits in memory and needs no work file; with a small
// budget it does, and a work file that cannot be made ends the check with
// -1 and no report rather than a wrong one.
TEST_F(CheckDamage, WorkFilesAreNeededOnlyBeyondTheBudget) {
    {
        // The directory must not exist. A normal result then proves that no work file was asked
        // for.
        SpilledCheck fits(0, "/nonexistent-vorn-tmp");
        CheckResult r = RunCheck(Dir());
        EXPECT_EQ(r.Count, 0) << r.Text;
    }
    {
        SpilledCheck small(300, "/nonexistent-vorn-tmp");
        CheckResult r = RunCheck(Dir());
        EXPECT_EQ(r.Count, -1);
        // Nothing may have been written before the failure, so that a broken-off check can't be
        // taken for a short report.
        EXPECT_EQ(r.Text, "");
    }
}

} // namespace

// Data set: text fields, opening and closing the data files, the readers,
// the HISTORY note names and location roles.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "dataset/dataset.h"
#include "dataset/keys.h"
#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "tests/support/dataset_fixture.h"
#include "text/text.h"

namespace {

// Vector equality compares position by position, so an expected list must be written in index key
// order, with each key given at its full binary length.
typedef std::vector<std::pair<std::string, int32_t>> Entries;

// All entries of an index file of the data set, in key order.
Entries IndexEntries(const std::string& path, int which) {
    IndexFile ix;
    OpenIndex(ix, path + IndexFileNames[which], IndexKeyLengths[which], true);
    Entries out;
    // An index that can't be opened yields an empty list, so a test that expects entries fails on
    // the comparison.
    if (!OperationOk) return out;
    ClearKey(ix);
    for (;;) {
        int32_t ref = 0;
        std::string key;
        NextKey(ix, ref, key);
        // The end of the index is reported through the global OperationOk. It has to be tested
        // before the pair is stored, or the list would gain a bogus last entry.
        if (!OperationOk) break;
        out.push_back({key, ref});
    }
    CloseIndex(ix);
    return out;
}

// Works on the global DataFiles, where a negative Fd marks a closed file. It can therefore run
// whatever a test has already closed, and unlike CloseDataFiles it is not there to print a line.
void CloseOpenDataFiles() {
    for (RecordFile& f : DataFiles)
        if (f.Fd >= 0) CloseFile(f);
}

// A text field is one length byte followed by a fixed number of characters, so a capacity of 5
// takes 6 bytes. GetText limits the stored length to the capacity it is given: a length byte of
// 250 still returns five characters, the zero padding among them.
TEST(DataSetText, LengthByteIsUntrusted) {
    uint8_t field[6];
    std::memset(field, 0xEE, sizeof field);
    SetText(field, 5, "abcdefgh");
    EXPECT_EQ(field[0], 5);
    EXPECT_EQ(GetText(field, 5), "abcde");
    // The shorter text must also wipe the "cde" left by the previous one, so that no old
    // characters stay in the stored record.
    SetText(field, 5, "ab");
    // The literal is split after \x02 because a and b are hex digits and would be read as part of
    // the escape. The explicit 6 keeps the embedded zeros in the string.
    EXPECT_EQ(std::string((char*)field, 6), std::string("\x02" "ab\0\0\0", 6));
    field[0] = 250;  // more than the field holds
    EXPECT_EQ(GetText(field, 5), std::string("ab\0\0\0", 5));
    field[0] = 0;
    EXPECT_EQ(GetText(field, 5), "");
}

TEST(DataSetTables, NamesSizesAndKeyLengths) {
    const char* files[] = {"PERSONS.DTA", "PNOTES.DTA", "COUNTY.DTA", "RECORDS.DTA", "DEATHS.DTA"};
    const int sizes[] = {146, 66, 26, 37, 70};
    // The bound comes from the tables under test, so a new data file needs an entry in both arrays
    // above; the index arrays below follow IndexFileCount in the same way.
    for (int i = 0; i < DataFileCount; i++) {
        EXPECT_STREQ(DataFileNames[i], files[i]);
        EXPECT_EQ(DataRecordSizes[i], sizes[i]);
    }
    // The same sizes are checked against the structs, since padding or a changed field would make
    // the structs disagree with the record layout on disk.
    EXPECT_EQ(DataRecordSizes[FilePersons], (int)sizeof(PersonRecord));
    EXPECT_EQ(DataRecordSizes[FileNotes], (int)sizeof(PersonNoteRecord));
    EXPECT_EQ(DataRecordSizes[FileCounties], (int)sizeof(CountyRecord));
    EXPECT_EQ(DataRecordSizes[FileRecords], (int)sizeof(EventRecord));
    EXPECT_EQ(DataRecordSizes[FileDeaths], (int)sizeof(DeathRecord));
    const char* indexes[] = {"Marry.IXN", "Spouse.IX#", "Soundx.IX#", "PNotes.IXN",
                             "Person.IXN", "Person.IXC", "Location.IX#"};
    // The lengths follow from the key parts, with a number key taking 4 bytes: 12 is three
    // numbers, 5 is a number and a byte, 9 is two numbers and a byte, 10 is two state characters
    // and two numbers.
    const int keys[] = {12, 5, 7, 2, 15, 9, 10};
    for (int i = 0; i < IndexFileCount; i++) {
        EXPECT_STREQ(IndexFileNames[i], indexes[i]);
        EXPECT_EQ(IndexKeyLengths[i], keys[i]);
    }
}

TEST(DataSetOpen, AllFivePresent) {
    FixtureDataSet ds;
    ds.AddPerson("Smith", "John", SexMale);
    ds.AddPerson("Smith", "Jane", SexFemale);
    ds.Close();
    OpenDataFiles(ds.Path);
    EXPECT_TRUE(OperationOk);
    EXPECT_TRUE(PersonsOpened);
    EXPECT_EQ(DataPath, ds.Path);
    // The count includes record 0, which holds no person: records 0, 1 and 2 make 3.
    EXPECT_EQ(RecordCount(DataFiles[FilePersons]), 3);
    for (int i = 0; i < DataFileCount; i++) EXPECT_GE(DataFiles[i].Fd, 0) << DataFileNames[i];
    OpenParentIndex(DataPath);
    OpenMarriageIndex(DataPath);
    OpenSpouseIndex(DataPath);
    EXPECT_TRUE(OperationOk);
    for (int which : {IndexParent, IndexMarry, IndexSpouse}) {
        EXPECT_EQ(DataIndexes[which].KeyLength, IndexKeyLengths[which]);
        EXPECT_TRUE(DataIndexes[which].AllowDuplicates);
        CloseIndex(DataIndexes[which]);
    }
    CloseDataFiles();
}

// Files are opened in table order and the first failure ends the group. With COUNTY.DTA missing
// (index 2), files 0 and 1 are open and OperationOk is false. PersonsOpened tells only about the
// first file, so it stays true in that case.
TEST(DataSetOpen, MissingFileStopsTheGroup) {
    for (int missing = 0; missing < DataFileCount; missing++) {
        FixtureDataSet ds;
        ds.Close();
        std::filesystem::remove(ds.Host(DataFileNames[missing]));
        OpenDataFiles(ds.Path);
        EXPECT_FALSE(OperationOk) << DataFileNames[missing];
        EXPECT_EQ(PersonsOpened, missing != FilePersons) << DataFileNames[missing];
        for (int i = 0; i < missing; i++) EXPECT_GE(DataFiles[i].Fd, 0) << i;
        // The indexes are not tried once a file failed.
        DataIndexes[IndexMarry].Root = 12345;  // left alone when nothing is tried
        OpenMarriageIndex(ds.Path);
        EXPECT_FALSE(OperationOk);
        EXPECT_EQ(DataIndexes[IndexMarry].Root, 12345);
        // The failed open leaves the earlier files open, so each round closes them before the next
        // one reuses the same global slots.
        for (int i = 0; i < missing; i++) CloseFile(DataFiles[i]);
    }
}

// The index opens are linked through OperationOk alone: the failed marriage open leaves it false,
// and the spouse open then returns without touching its IndexFile, as the marker in Root shows.
TEST(DataSetOpen, MissingIndexStopsTheRest) {
    FixtureDataSet ds;
    ds.Close();
    std::filesystem::remove(ds.Host("Marry.IXN"));
    OpenDataFiles(ds.Path);
    ASSERT_TRUE(OperationOk);
    OpenParentIndex(ds.Path);
    ASSERT_TRUE(OperationOk);
    OpenMarriageIndex(ds.Path);
    EXPECT_FALSE(OperationOk);
    DataIndexes[IndexSpouse].Root = 12345;
    OpenSpouseIndex(ds.Path);
    EXPECT_FALSE(OperationOk);
    EXPECT_EQ(DataIndexes[IndexSpouse].Root, 12345);
    // The parent index was opened before the failure and remains open, so the test has to close it
    // itself.
    CloseIndex(DataIndexes[IndexParent]);
    CloseDataFiles();
}

TEST(DataSetClose, WritesItsLineAndClosesOnlyOpenFiles) {
    HeadlessStart(4);
    FixtureDataSet ds;
    ds.AddPerson("Smith", "John");
    ds.Close();
    OpenDataFiles(ds.Path);
    ASSERT_TRUE(OperationOk);
    GotoXY(29, 13);
    CloseDataFiles();
    // GotoXY counts columns from 1 and the row string from 0, so text written at column 29 starts
    // at offset 28. The message is 23 characters long.
    EXPECT_EQ(ScreenRowText(13).substr(28, 23), "Closing all data files.");
    // The message ends its line, which is why the second close below writes at the start of row
    // 14.
    EXPECT_EQ(CursorRow(), 14);
    for (int i = 0; i < DataFileCount; i++) EXPECT_LT(DataFiles[i].Fd, 0) << DataFileNames[i];
    // Nothing is open now: a second close only writes its line, and a
    // reader finds no record.
    CloseDataFiles();
    EXPECT_EQ(ScreenRowText(14).substr(0, 23), "Closing all data files.");
    PersonRecord p;
    // The fill makes the zero Status below meaningful: it can only come from ReadPerson clearing
    // it.
    std::memset(&p, 0xAA, sizeof p);
    EXPECT_FALSE(ReadPerson(1, p));
    EXPECT_EQ(Get32(p.Status), 0);
}

// Numbers from 1 to 9999999 are used as they are; anything outside that range becomes 0. Seven
// digits after the E fill the eight characters of a DOS base name.
TEST(DataSetHistory, FileNames) {
    DataPath = "C:\\DATA\\";
    struct Case { RecordNumber n; const char* name; } cases[] = {
        {12345, "C:\\DATA\\HISTORY\\E12345.VRN"},
        {27, "C:\\DATA\\HISTORY\\E27.VRN"},
        {9999999, "C:\\DATA\\HISTORY\\E9999999.VRN"},
        {10000000, "C:\\DATA\\HISTORY\\E0.VRN"},
        {0, "C:\\DATA\\HISTORY\\E0.VRN"},
        {-3, "C:\\DATA\\HISTORY\\E0.VRN"},
    };
    for (const Case& c : cases) EXPECT_EQ(HistoryFileName(c.n), c.name);
}

// TearDown also runs when an ASSERT ends the test early, and before Ds is destroyed, so the global
// files are closed while the data set still exists.
struct DataSetReaders : testing::Test {
    FixtureDataSet Ds;
    void TearDown() override { CloseOpenDataFiles(); }
};

TEST_F(DataSetReaders, SkipDeletedRecordsAndBadReferences) {
    // Per file: record 1 live, 2 deleted through the free chain, 3 with a
    // status of 0x100 (only the second byte set), 4 live.
    for (int file = 0; file < DataFileCount; file++) {
        uint8_t rec[256];
        for (int n = 1; n <= 4; n++) {
            std::memset(rec, 0, sizeof rec);
            rec[5] = (uint8_t)(0x40 + n);  // a marker in the first text byte
            // This makes the little-endian status 0x100. A reader that looked only at the low byte
            // would take the record for a live one.
            if (n == 3) rec[1] = 1;
            Ds.AddRaw(file, rec);
        }
        // The delete comes after all four adds, so that no add can take up the freed number 2 and
        // shift the numbering.
        Ds.Delete(file, 2);
    }
    Ds.Close();
    OpenDataFiles(Ds.Path);
    ASSERT_TRUE(OperationOk);

    // Lambdas without captures convert to plain function pointers, which gives the five typed
    // readers one signature and lets a single loop check them all.
    struct Reader {
        const char* name;
        bool (*read)(RecordNumber, uint8_t*);
        size_t size;
    } readers[] = {
        {"person", [](RecordNumber n, uint8_t* b) { return ReadPerson(n, *(PersonRecord*)b); }, sizeof(PersonRecord)},
        {"note", [](RecordNumber n, uint8_t* b) { return ReadNote(n, *(PersonNoteRecord*)b); }, sizeof(PersonNoteRecord)},
        {"county", [](RecordNumber n, uint8_t* b) { return ReadCounty(n, *(CountyRecord*)b); }, sizeof(CountyRecord)},
        {"event", [](RecordNumber n, uint8_t* b) { return ReadEvent(n, *(EventRecord*)b); }, sizeof(EventRecord)},
        {"death", [](RecordNumber n, uint8_t* b) { return ReadDeath(n, *(DeathRecord*)b); }, sizeof(DeathRecord)},
    };
    // Records 2 and 3 exist but are not live, and only the false result is checked for them.
    // Numbers outside 1 to 4 must also leave the whole record zeroed; 5 is the first number past
    // the end.
    struct Case { RecordNumber n; bool live; bool zeroed; } cases[] = {
        {1, true, false}, {2, false, false}, {3, false, false}, {4, true, false},
        {0, false, true}, {-1, false, true}, {5, false, true}, {0x7FFFFFFF, false, true},
    };
    for (const Reader& r : readers)
        for (const Case& c : cases) {
            uint8_t buf[256];
            std::memset(buf, 0xAA, sizeof buf);
            EXPECT_EQ(r.read(c.n, buf), c.live) << r.name << " " << c.n;
            if (c.live) {
                EXPECT_EQ(buf[5], 0x40 + c.n) << r.name << " " << c.n;
            }
            if (c.zeroed) {
                uint8_t zero[256] = {};
                EXPECT_EQ(std::memcmp(buf, zero, r.size), 0) << r.name << " " << c.n;
                // The buffer is larger than the biggest record (146 bytes), so the byte just
                // behind the record still holds the fill unless the reader cleared too much.
                EXPECT_EQ(buf[r.size], 0xAA) << r.name << ": wrote past the record";
            }
        }
}

// The key is the state in two zero-padded bytes, the county and the person. The value stored with
// it is not a record number but a set of role bits, so adding a role to an existing key ORs it in.
TEST(DataSetLocation, RolesMergeIntoOneEntryPerPlaceAndPerson) {
    FixtureDataSet ds;
    ds.Close();
    MakeIndex(DataIndexes[IndexLocation], ds.Path + "Location.IX#", 10, true);
    AddLocationRole("OH", 5, 7, 1);        // birth
    AddLocationRole("OH", 5, 7, 0x10);     // christening at the same place
    AddLocationRole("OH", 5, 7, 0x10);     // again: nothing new
    AddLocationRole("OH", 5, 8, 2);        // another person
    AddLocationRole("OHIO", 6, 7, 4);      // another county; the state is cut to two
    AddLocationRole("X", 0, 7, 0x20);      // no county and no state: no entry
    AddLocationRole("", 0, 7, 0x40);
    AddLocationRole("X", 9, 7, 0x20);      // a county with state X
    AddLocationRole("", 9, 7, 0x80);       // an empty state is not X
    CloseIndex(DataIndexes[IndexLocation]);

    // Nine calls leave five entries. Place 5 with person 7 ends as 1 | 0x10 = 0x11, and the
    // repeated 0x10 changes nothing. The empty state is two zero bytes and sorts first.
    Entries expected = {
        {std::string(2, '\0') + NumberKey(9) + NumberKey(7), 0x80},
        {"OH" + NumberKey(5) + NumberKey(7), 0x11},
        {"OH" + NumberKey(5) + NumberKey(8), 2},
        {"OH" + NumberKey(6) + NumberKey(7), 4},
        {"X" + std::string(1, '\0') + NumberKey(9) + NumberKey(7), 0x20},
    };
    EXPECT_EQ(IndexEntries(ds.Path, IndexLocation), expected);
}

// The fixture's data sets carry what the database keeps: back references,
// flags and index entries.
TEST(DataSetFixture, RecordsAndIndexesAsTheDatabaseKeepsThem) {
    FixtureDataSet ds;
    RecordNumber father = ds.AddPerson("Smith", "John", SexMale);       // 1
    RecordNumber mother = ds.AddPerson("Jones", "Mary", SexFemale);     // 2
    RecordNumber child = ds.AddPerson("Smith", "Ann", SexFemale);       // 3
    RecordNumber other = ds.AddPerson("Brown", "Tom", SexMale);         // 4
    ds.SetParents(child, father, mother, 2);
    ds.SetSpouse(father, mother);
    FixturePlace oh = ds.MakePlace("OH", "Adams", "Troy");             // county 1, note 1
    ds.SetBirth(child, FixtureDate(1851, 3, 12), oh);
    RecordNumber chr = ds.AddChristening(child, FixtureDate(1851, 4, 1), oh);
    // The first date is 0 here, so the marriage is indexed under the second one, 1850.
    RecordNumber m1 = ds.AddMarriage(father, mother, 0, FixtureDate(1850), FixturePlace{"PA", 0, 0});
    RecordNumber m2 = ds.AddMarriage(father, other, FixtureDate(1849));
    RecordNumber link = ds.AddParentLink(child, other, 0, 5);
    RecordNumber cem = ds.AddCemetery("Oak Hill", oh);
    RecordNumber burial = ds.AddBurial(father, cem, FixtureName("Smith", "John"));
    RecordNumber s1 = ds.AddSource(child, "Parish register", 2);
    RecordNumber s2 = ds.AddSource(child, "Census", 8);
    ds.WriteHistory(child, {"One", "", "Two"});
    ds.Close();

    OpenDataFiles(ds.Path);
    ASSERT_TRUE(OperationOk);
    PersonRecord p;
    ASSERT_TRUE(ReadPerson(father, p));
    EXPECT_EQ(Get16(p.PersonFlags), 0x200);          // two marriages
    EXPECT_EQ(Get32(p.BurialRef), burial);
    // The low two bits hold the sex, the bits above them the group. The father was given no
    // parents and has 63, the largest six-bit value; the child has the 2 passed to SetParents.
    EXPECT_EQ(p.SexAndGroup, 63 << 2 | 1);
    ASSERT_TRUE(ReadPerson(child, p));
    EXPECT_EQ(Get16(p.PersonFlags), 0x18);           // parent link and history
    EXPECT_EQ(Get32(p.ChristeningRef), chr);
    EXPECT_EQ(Get32(p.FirstSourceRef), s1);
    EXPECT_EQ(p.SexAndGroup, 2 << 2 | 3);
    EXPECT_EQ(GetText(p.Name, 60), FixtureName("Smith", "Ann"));
    // Sources are kept as death records in a chain: the person refers to the first, ChainLink
    // leads to the next, and 0 ends it.
    DeathRecord d;
    ASSERT_TRUE(ReadDeath(s1, d));
    EXPECT_EQ(Get32(d.ChainLink), s2);
    ASSERT_TRUE(ReadDeath(s2, d));
    EXPECT_EQ(Get32(d.ChainLink), 0);
    // The child is record 3, hence E3. Empty lines are kept, and the last line also ends in CR LF.
    EXPECT_EQ(FixtureReadFile(ds.HostDir + "/HISTORY/E3.VRN"), "One\r\n\r\nTwo\r\n");
    CloseDataFiles();

    const std::string Z(1, '\0');
    // Each marriage is entered twice, as person, date and partner and then with the persons
    // swapped, so it can be found from either side. The date in the middle puts m2 before m1 for
    // person 1, although it was added later.
    EXPECT_EQ(IndexEntries(ds.Path, IndexMarry),
              (Entries{{NumberKey(1) + NumberKey(FixtureDate(1849)) + NumberKey(4), m2},
                       {NumberKey(1) + NumberKey(FixtureDate(1850)) + NumberKey(2), m1},
                       {NumberKey(2) + NumberKey(FixtureDate(1850)) + NumberKey(1), m1},
                       {NumberKey(4) + NumberKey(FixtureDate(1849)) + NumberKey(1), m2}}));
    // Several relations share this index and the last byte tells them apart: 2 leads from a
    // cemetery to a burial, 4 from the mother to the father, 8 from a child to its parent link.
    // Without it, equal cemetery and person numbers would mix.
    EXPECT_EQ(IndexEntries(ds.Path, IndexSpouse),
              (Entries{{NumberKey(cem) + '\x02', burial},
                       {NumberKey(2) + '\x04', father},
                       {NumberKey(child) + '\x08', link}}));
    // A pair of parents is entered in both orders, with the group as the last byte. The parent
    // link has only one known parent, so it gives a single entry with 0 for the other.
    EXPECT_EQ(IndexEntries(ds.Path, IndexParent),
              (Entries{{NumberKey(1) + NumberKey(2) + '\x02', child},
                       {NumberKey(2) + NumberKey(1) + '\x02', child},
                       {NumberKey(4) + NumberKey(0) + '\x05', child}}));
    Entries names = IndexEntries(ds.Path, IndexPerson);
    // Four persons and the cemetery share this index, while the Soundex index below has only the
    // four persons.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], std::make_pair(NameKey(FixtureName("Brown", "Tom")), other));
    EXPECT_EQ(names[4], std::make_pair(CemeteryKey("Oak Hill"), cem));
    EXPECT_EQ(IndexEntries(ds.Path, IndexSoundex).size(), 4u);
    // Keys are two-byte hashes, so different names can share one and the order follows the hash,
    // not the name. The flag is true for a county and false for a city.
    EXPECT_EQ(IndexEntries(ds.Path, IndexNotes),
              (Entries{{TextHash("Adams", true), oh.CountyRef}, {TextHash("Troy", false), oh.CityRef}}));
    // Birth and christening at one place merge to 0x11 for the child. The marriage in PA counts
    // for both partners even with county 0, and the one without a place leaves no entry.
    EXPECT_EQ(IndexEntries(ds.Path, IndexLocation),
              (Entries{{"OH" + NumberKey(1) + NumberKey(1), 8},
                       {"OH" + NumberKey(1) + NumberKey(3), 0x11},
                       {"PA" + NumberKey(0) + NumberKey(1), 0x80},
                       {"PA" + NumberKey(0) + NumberKey(2), 0x80}}));
}

}  // namespace

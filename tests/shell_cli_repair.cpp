// The check and reindex commands, and the command line's help, version and
// usage errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "tests/support/cli_run.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"

namespace {

// A data set made by the program: a generated one exported and imported
// into dataDir, with its GEDCOM file in work.
void ImportedDataSet(const ScratchDir& work, const std::string& dataDir) {
    // Each step needs the one before it: the generated set is exported to work's IN.GED, and that
    // file is imported into dataDir. A failed ASSERT_EQ returns from this function only, which is
    // why it returns void; the calling test goes on after it.
    ScratchDir gen;
    GenerateDataSet(gen.Host, 300, 21);
    ASSERT_EQ(RunCli({"export", gen.Host, work.File("IN.GED")}, work.Host).Code, 0);
    CliResult r = RunCli({"import", work.File("IN.GED"), dataDir}, work.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
}

// Pairs each name with the file's whole content in DataFileNames order, so comparing two results
// with == compares the data files byte for byte and names the one that differs. Index files are
// not among them.
std::vector<std::pair<std::string, std::string>> DataFilesOf(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < DataFileCount; i++)
        files.push_back({DataFileNames[i], FixtureReadFile(dir + "/" + DataFileNames[i])});
    return files;
}

// The sound copy is the yardstick throughout: damaged starts as its copy, loses three index files
// in three ways, and must equal it again after reindex.
TEST(CliReindex, RestoresDamagedIndexesToTheImportsOwnAndChangesNoDataFile) {
    ScratchDir work, sound, damaged;
    ImportedDataSet(work, sound.Host);
    std::filesystem::copy(sound.Host, damaged.Host, std::filesystem::copy_options::recursive |
                                                        std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(damaged.File("Person.IXC"));
    std::string garbled = FixtureReadFile(damaged.File("Marry.IXN"));
    // XOR with a value other than zero changes every byte it touches, so the damage is certain
    // whatever the index holds. The first 40 bytes stay as they are; after them bytes 40, 47, 54
    // and so on are hit.
    for (size_t i = 40; i < garbled.size(); i += 7) garbled[i] = (char)(garbled[i] ^ 0x5A);
    FixtureWriteFile(damaged.File("Marry.IXN"), garbled);
    FixtureWriteFile(damaged.File("Spouse.IX#"), "");
    // Taken after the index damage and before any command runs, so the later comparison shows that
    // neither check nor reindex touched a data file.
    auto dataBefore = DataFilesOf(damaged.Host);

    CliResult r = RunCli({"check", damaged.Host}, work.Host);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("finding"), std::string::npos) << r.Out;

    r = RunCli({"reindex", damaged.Host}, work.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Seven files are written though three were damaged, so reindex writes sound indexes anew as
    // well. The count is looked for in Err; the tests below look for mends in Out.
    EXPECT_NE(r.Err.find("7 index files written"), std::string::npos) << r.Err;
    // Has to come before the exports below, which put an A.GED into each of the two directories.
    EXPECT_EQ(TreeDifferences(sound.Host, damaged.Host), std::vector<std::string>());
    EXPECT_EQ(DataFilesOf(damaged.Host), dataBefore);

    r = RunCli({"check", damaged.Host}, work.Host);
    EXPECT_EQ(r.Code, 0) << r.Out;
    ASSERT_EQ(RunCli({"export", sound.Host, sound.File("A.GED")}, work.Host).Code, 0);
    ASSERT_EQ(RunCli({"export", damaged.Host, damaged.File("A.GED")}, work.Host).Code, 0);
    // Compared inside EXPECT_TRUE so that a failure doesn't print two whole GEDCOM files.
    EXPECT_TRUE(FixtureReadFile(sound.File("A.GED")) == FixtureReadFile(damaged.File("A.GED")));
}

// Here the indexes come from the generator and not from an import. The test therefore compares
// data files, directory entries and the export, but makes no demand that the index bytes equal the
// generator's.
TEST(CliReindex, KeepsAGeneratedDataSetsRecordsAndItsExport) {
    ScratchDir gen, copy, work;
    GenerateDataSet(gen.Host, 300, 4);
    std::filesystem::copy(gen.Host, copy.Host, std::filesystem::copy_options::recursive |
                                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(copy.File("Person.IXN"));
    CliResult r = RunCli({"reindex", copy.Host}, work.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(DataFilesOf(copy.Host), DataFilesOf(gen.Host));
    EXPECT_EQ(copy.Entries(), gen.Entries()) << "work directory left in the data directory";
    EXPECT_EQ(RunCli({"check", copy.Host}, work.Host).Code, 0);
    // Two directories let both exports carry the same file name, so the name can't be the cause of
    // a difference between them.
    std::filesystem::create_directory(work.File("G1"));
    std::filesystem::create_directory(work.File("G2"));
    ASSERT_EQ(RunCli({"export", gen.Host, work.File("G1/A.GED")}, work.Host).Code, 0);
    ASSERT_EQ(RunCli({"export", copy.Host, work.File("G2/A.GED")}, work.Host).Code, 0);
    EXPECT_TRUE(FixtureReadFile(work.File("G1/A.GED")) == FixtureReadFile(work.File("G2/A.GED")));
}

// The bytes of a data file, to be damaged and written back.
struct DataBytes {
    // Path must stay declared before Bytes: members are initialised in this order, and Bytes is
    // read from the file that Path names.
    std::string Path, Bytes;
    DataBytes(const ScratchDir& dir, int file) : Path(dir.File(DataFileNames[file])), Bytes(FixtureReadFile(Path)) {}
    // Changes reach the disk only here. A named object writes at the end of its block, a temporary
    // such as DataBytes(d, FilePersons).Put(0, 1) at the end of its statement, so the damage is in
    // place before the next command runs.
    ~DataBytes() { FixtureWriteFile(Path, Bytes); }
    // The caller must keep at + 4 within Bytes, since nothing is checked here. The copy through b
    // lets a field lie at any offset, aligned or not.
    int32_t Get(size_t at) const {
        uint8_t b[4];
        std::memcpy(b, Bytes.data() + at, 4);
        return GetLe32(b);
    }
    // Overwrites four bytes in place and never lengthens Bytes; a new record has to be appended
    // before its fields are put.
    void Put(size_t at, int32_t v) {
        uint8_t b[4];
        PutLe32(b, v);
        std::memcpy(&Bytes[at], b, 4);
    }
};

// The first live person for which the test holds, in a data file's bytes.
int32_t FindPerson(const DataBytes& d, const std::function<bool(const PersonRecord&)>& test) {
    // Counting starts at 1 because slot 0 holds no person; its first four bytes are FirstFree. The
    // bound admits only whole records: in a file three records long n takes 1 and 2, and a torn
    // tail is passed over.
    for (size_t n = 1; (n + 1) * sizeof(PersonRecord) <= d.Bytes.size(); n++) {
        PersonRecord p;
        std::memcpy(&p, d.Bytes.data() + n * sizeof p, sizeof p);
        if (Get32(p.Status) == 0 && test(p)) return (int32_t)n;
    }
    // ASSERT macros can't be used in a function that returns a value, so the failure is noted and
    // record 1 is returned to let the caller carry on.
    ADD_FAILURE() << "no such person";
    return 1;
}

// Record n begins at n times the record size, with slot 0 counted, so person 1 starts one full
// record into the file.
size_t PersonAt(int32_t n, size_t field) { return (size_t)n * sizeof(PersonRecord) + field; }

TEST(CliReindex, MendsWhatTheRecordsDeriveAndCheckSaysSo) {
    ScratchDir gen, work;
    GenerateDataSet(gen.Host, 300, 8);
    // Shows that the undamaged set passes, so what check finds in a case below comes from that
    // case's damage.
    ASSERT_EQ(RunCli({"check", gen.Host}, work.Host).Code, 0);
    struct Case {
        const char* What;
        std::function<void(const ScratchDir&)> Damage;
        const char* Found;        // in check's output
        const char* Mended;       // in reindex's standard output
        // False only skips the comparison with the generated set; it doesn't demand a difference.
        // In the county case the appended record makes the file longer than the generated one.
        bool SameAsSound;         // the data files come back byte for byte
    };
    const Case cases[] = {
        {"FirstFree names a record in use",
         [](const ScratchDir& d) { DataBytes(d, FilePersons).Put(0, 1); },
         "PERSONS.DTA: free chain: FirstFree 1 names a record in use", "PERSONS.DTA: free chain rebuilt", false},
        {"a freed record off the chain",
         [](const ScratchDir& d) {
             // A record of zeros is appended, then -1 is put into its first four bytes, which
             // marks it deleted. No chain link is changed, so nothing leads to it. The record's
             // start is the new size less one record.
             DataBytes c(d, FileCounties);
             std::string rec((size_t)DataRecordSizes[FileCounties], '\0');
             c.Bytes += rec;
             c.Put(c.Bytes.size() - rec.size(), -1);
         },
         "is deleted but not on the free chain", "COUNTY.DTA: free chain rebuilt", false},
        {"a wrong marriage count",
         [](const ScratchDir& d) {
             DataBytes p(d, FilePersons);
             int32_t n = FindPerson(p, [](const PersonRecord& r) { return (Get16(r.PersonFlags) & 0xF00) != 0; });
             // The count sits in bits 8 to 11 of PersonFlags, the low half of its second byte.
             // Flags 0x0210 become 0x0010: the count goes from 2 to 0 and bits 12 to 15 are kept.
             p.Bytes[PersonAt(n, offsetof(PersonRecord, PersonFlags) + 1)] &= (char)0xF0;
         },
         "marriage count 0, but", "PERSONS.DTA: back references, parent-link bits and marriage counts of 1 person mended",
         true},
        {"a missing back reference",
         [](const ScratchDir& d) {
             DataBytes p(d, FilePersons);
             int32_t n = FindPerson(p, [](const PersonRecord& r) { return Get32(r.ChristeningRef) != 0; });
             // Only the person's side of the link is cleared. The christening record still names
             // the person, and from that the reference can be derived again.
             p.Put(PersonAt(n, offsetof(PersonRecord, ChristeningRef)), 0);
         },
         "ChristeningRef 0, but the christening record naming it is", "marriage counts of 1 person mended", true},
        {"a burial named by no record",
         [](const ScratchDir& d) {
             DataBytes p(d, FilePersons);
             int32_t n = FindPerson(p, [](const PersonRecord& r) { return Get32(r.BurialRef) != 0; });
             int32_t m = FindPerson(p, [](const PersonRecord& r) { return Get32(r.BurialRef) == 0; });
             // Person m gets the burial number of n, whose record goes on naming n. The reference
             // of n stays right, so one person is mended, not two.
             p.Put(PersonAt(m, offsetof(PersonRecord, BurialRef)), p.Get(PersonAt(n, offsetof(PersonRecord, BurialRef))));
         },
         "but no burial record names it", "marriage counts of 1 person mended", true},
        {"a wrong parent-link bit",
         [](const ScratchDir& d) {
             DataBytes p(d, FilePersons);
             int32_t n = FindPerson(p, [](const PersonRecord& r) { return (Get16(r.PersonFlags) & 0x10) != 0; });
             p.Bytes[PersonAt(n, offsetof(PersonRecord, PersonFlags))] &= (char)~0x10;
             // By now n has lost its bit and would pass this test too. The expected 2 persons thus
             // need a live person without the bit at a lower number than n, which the search meets
             // first.
             int32_t m = FindPerson(p, [](const PersonRecord& r) { return (Get16(r.PersonFlags) & 0x10) == 0; });
             p.Bytes[PersonAt(m, offsetof(PersonRecord, PersonFlags))] |= 0x10;
         },
         "its parent-link bit is clear", "marriage counts of 2 persons mended", true},
        {"a torn last record",
         [](const ScratchDir& d) { DataBytes(d, FilePersons).Bytes += std::string(40, 'x'); },
         "PERSONS.DTA: size", "PERSONS.DTA: torn last record cut off (40 bytes)", true},
        {"work files of an ended import",
         [](const ScratchDir& d) {
             // Two files are left so that check's text can be tested on one and reindex's on the
             // other; the comparison of entries in the loop shows that both are gone.
             FixtureWriteFile(d.File("PERSON.$$$"), "left");
             FixtureWriteFile(d.File("Index3.$$$"), "left");
         },
         "Index3.$$$: work file of a job that ended on its way", "PERSON.$$$: work file of an ended job removed", true},
        {"the sorted runs of an ended index rebuild",
         [](const ScratchDir& d) { FixtureWriteFile(d.File("KeySort.$$$"), "runs"); },
         "KeySort.$$$: work file of a job that ended on its way", "KeySort.$$$: work file of an ended job removed",
         true},
        {"a file set aside by an ended commit",
         [](const ScratchDir& d) { FixtureWriteFile(d.File("VORNJ00004.KEP"), "old"); },
         "VORNJ00004.KEP: work file", "1 file set aside by an ended job removed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case damages a fresh copy, so no damage carries over to the next one and gen stays
        // sound for the comparisons.
        ScratchDir data;
        std::filesystem::copy(gen.Host, data.Host, std::filesystem::copy_options::recursive |
                                                       std::filesystem::copy_options::overwrite_existing);
        c.Damage(data);
        CliResult r = RunCli({"check", data.Host}, work.Host);
        EXPECT_EQ(r.Code, 1);
        EXPECT_NE(r.Out.find(c.Found), std::string::npos) << r.Out;
        // The advice repeats the data directory as it was given to check, so the command can be
        // run as printed.
        EXPECT_NE(r.Out.find("f-vorn reindex " + data.Host + " mends all "), std::string::npos) << r.Out;
        r = RunCli({"reindex", data.Host}, work.Host);
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_NE(r.Out.find(c.Mended), std::string::npos) << r.Out;
        r = RunCli({"check", data.Host}, work.Host);
        EXPECT_EQ(r.Code, 0) << r.Out;
        if (c.SameAsSound) {
            EXPECT_EQ(DataFilesOf(data.Host), DataFilesOf(gen.Host));
        }
        // Holds for every case, also where SameAsSound is false: reindex leaves no work file
        // behind and removes those the damage put there.
        EXPECT_EQ(data.Entries(), gen.Entries());
        // Mended once: a second reindex finds nothing to mend.
        r = RunCli({"reindex", data.Host}, work.Host);
        EXPECT_EQ(r.Out, "") << r.Out;
    }
}

// A finding that reindex reports but doesn't mend: it still ends with 0, the file stays, and check
// goes on returning 1.
TEST(CliReindex, LeavesANoteFileOfNoPersonReported) {
    ScratchDir data, work;
    GenerateDataSet(data.Host, 50, 3);
    FixtureWriteFile(data.File("HISTORY/E99999.VRN"), "a note\r\n");
    CliResult r = RunCli({"check", data.Host}, work.Host);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("HISTORY/E99999.VRN: no person 99999"), std::string::npos) << r.Out;
    // The stray note is the only finding, so check must not offer reindex as its cure.
    EXPECT_EQ(r.Out.find("mends"), std::string::npos) << r.Out;
    auto before = DataFilesOf(data.Host);
    r = RunCli({"reindex", data.Host}, work.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("HISTORY/E99999.VRN: names no person; left as it is"), std::string::npos) << r.Out;
    EXPECT_TRUE(std::filesystem::exists(data.File("HISTORY/E99999.VRN")));
    EXPECT_EQ(DataFilesOf(data.Host), before);
    EXPECT_EQ(RunCli({"check", data.Host}, work.Host).Code, 1);
}

TEST(CliCheck, PassesTheDataSetsTheProgramWrites) {
    ScratchDir work, data;
    ImportedDataSet(work, data.Host);
    CliResult r = RunCli({"check", data.Host}, work.Host);
    EXPECT_EQ(r.Code, 0) << r.Out;
    // Compared whole, so a sound set gives this one line and nothing else.
    EXPECT_EQ(r.Out, data.Host + ": the data set is sound\n");
    // Added to, and reindexed.
    r = RunCli({"import", work.File("IN.GED"), data.Host, "--append"}, work.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(RunCli({"check", data.Host}, work.Host).Code, 0);
    ASSERT_EQ(RunCli({"reindex", data.Host}, work.Host).Code, 0);
    EXPECT_EQ(RunCli({"check", data.Host}, work.Host).Code, 0);
}

TEST(CliCommands, HelpVersionAndUsageErrors) {
    ScratchDir work, empty;
    struct Case {
        std::vector<std::string> Args;
        int Code;
        // Looked for as parts of the output, so a text may be the start of a longer message, and
        // an empty one is found in whatever was printed.
        std::string Out, Err;   // texts that must appear
    };
    // Code 2 stands for a command line that can't be carried out as written, such as an unknown
    // command or missing arguments. Code 1 is for a well-formed command whose directory is absent
    // or holds no data set.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: f-vorn", ""},
        {{"--version"}, 0, "f-vorn ", ""},
        {{"export", "--help"}, 0, "Usage: f-vorn export DATADIR FILE.GED", ""},
        {{"import", "--help"}, 0, "Usage: f-vorn import FILE.GED DATADIR", ""},
        {{"answers", "--help"}, 0, "Usage: f-vorn answers FILE.GED", ""},
        {{"check", "--help"}, 0, "Usage: f-vorn check DATADIR", ""},
        {{"reindex", "--help"}, 0, "Usage: f-vorn reindex DATADIR", ""},
        {{"convert"}, 2, "", "f-vorn: unknown command convert"},
        {{"--verbose"}, 2, "", "f-vorn: unknown option --verbose"},
        {{"check"}, 2, "", "missing arguments"},
        {{"check", work.File("none")}, 1, "", "none: no such directory"},
        {{"reindex", work.File("none")}, 1, "", "none: no such directory"},
        {{"reindex", empty.Host}, 1, "", "PERSONS.DTA is missing; there is no data set to index"},
    };
    for (const Case& c : cases) {
        CliResult r = RunCli(c.Args, work.Host);
        EXPECT_EQ(r.Code, c.Code) << c.Args[0] << ": " << r.Err;
        EXPECT_NE(r.Out.find(c.Out), std::string::npos) << c.Args[0] << ": " << r.Out;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << c.Args[0] << ": " << r.Err;
    }
    // The refused reindex must not have created anything in the empty directory.
    EXPECT_TRUE(empty.Entries().empty());
}

}  // namespace

// Index rebuilding after an import: which records each index receives, the
// back references and marriage counts written into persons, the deletion of
// unused texts, the index files made new, and the progress on the console.
//
// The strongest check compares a rebuilt data set with a twin that the
// fixture builds in one go with its own index builder: the same records,
// added in the same order, so that record numbers agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "dataset/dataset.h"
#include "dataset/keys.h"
#include "dataset/rebuild.h"
#include "dataset/records.h"
#include "engine/indexbuild.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/engine_check.h"
#include "tests/support/engine_report.h"
#include "tests/support/forwarding_backend.h"
#include "text/text.h"

namespace {

typedef std::vector<IndexEntry> Entries;
typedef std::pair<int, RecordNumber> FileRecord;

const int AllFiles[] = {FilePersons, FileNotes, FileCounties, FileRecords, FileDeaths};

// All entries of an index file of the data set in key order, after a check
// of the tree's shape.
Entries ReadIndex(const std::string& path, int which) {
    IndexFile ix;
    OpenIndex(ix, path + IndexFileNames[which], IndexKeyLengths[which], true);
    if (!OperationOk) {
        ADD_FAILURE() << IndexFileNames[which] << " cannot be opened";
        return Entries();
    }
    CheckIndexTree(ix);
    Entries out = IndexEntries(ix);
    CloseIndex(ix);
    return out;
}

// Opens the fixture's data files again after Close(), to add the records
// of an import.
void Reopen(FixtureDataSet& ds) {
    for (int i : AllFiles) {
        OpenFile(ds.Files[i], ds.Path + DataFileNames[i], DataRecordSizes[i]);
        ASSERT_TRUE(OperationOk) << DataFileNames[i];
    }
    ds.IsOpen = true;
    ds.BuildIndexes = false;
}

// The rebuild's progress as the import's screens draw it.
void DrawRecordNumber(const JobProgress& p) { ShowRebuildProgress(p); }
bool AcceptPlace(PlaceForm&) { return true; }
int FirstPlacement(const std::string&) { return 1; }
bool NoCancel() { return false; }
void NoResult(const JobResult&) {}
const JobPort RebuildPort = {DrawRecordNumber, AcceptPlace, FirstPlacement, NoCancel, NoResult};

// The import's side: opens the data files, sets the first added record of
// each file and the reused free records, rebuilds, closes the data files.
void Rebuild(const std::string& path, const RecordNumber start[DataFileCount], bool hadPersons,
             const std::vector<FileRecord>& reused = {}) {
    OpenDataFiles(path);
    ASSERT_TRUE(OperationOk);
    for (int i : AllFiles) StartRecord[i] = start[i];
    ClearAddedRecords();
    for (const FileRecord& r : reused) NoteAddedRecord(r.first, r.second);
    RebuildIndexes(path, hadPersons, RebuildPort);
    for (RecordFile& f : DataFiles) CloseFile(f);
}

const RecordNumber FromOne[DataFileCount] = {1, 1, 1, 1, 1};

void EraseIndexFile(const FixtureDataSet& ds, int which) {
    std::filesystem::remove(ds.Host(IndexFileNames[which]));
}

PersonRecord PersonOnDisk(const FixtureDataSet& ds, RecordNumber n) {
    PersonRecord p;
    std::string bytes = FixtureReadFile(ds.Host("PERSONS.DTA"));
    std::memcpy(&p, bytes.data() + (size_t)n * sizeof p, sizeof p);
    return p;
}

std::string RecordBytes(const FixtureDataSet& ds, int file, RecordNumber n) {
    std::string bytes = FixtureReadFile(ds.Host(DataFileNames[file]));
    return bytes.substr((size_t)n * (size_t)DataRecordSizes[file], (size_t)DataRecordSizes[file]);
}

// Whether record n of a data file is in use (Status 0).
bool RecordLive(const FixtureDataSet& ds, int file, RecordNumber n) {
    return RecordBytes(ds, file, n).substr(0, 4) == std::string(4, '\0');
}

// Takes away from a person what the rebuild gives back: the references to
// christening, immigration, probate and burial, the parent-link bit and the
// marriage count.
void StripBackRefs(FixtureDataSet& ds, RecordNumber n) {
    PersonRecord p = ds.GetPerson(n);
    Set32(p.ChristeningRef, 0);
    Set32(p.ImmigrationRef, 0);
    Set32(p.ProbateRef, 0);
    Set32(p.BurialRef, 0);
    Set16(p.PersonFlags, (int16_t)((uint16_t)Get16(p.PersonFlags) & ~0x0F10));
    ds.PutPerson(n, p);
}

bool Contains(const Entries& entries, const IndexEntry& e) {
    return std::find(entries.begin(), entries.end(), e) != entries.end();
}

Entries Without(Entries entries, const Entries& gone) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const IndexEntry& e) { return Contains(gone, e); }),
                  entries.end());
    return entries;
}

// A cemetery key begins with code 31, above every person name.
bool IsCemeteryKey(const IndexEntry& e) { return !e.Key.empty() && (uint8_t)e.Key[0] >= 0xF8; }

// ---- the twin data sets ------------------------------------------------------

// Records of the data set before the import.  The spare records are the
// ones a scenario may delete to leave free records for the import.
struct OldRecords {
    std::vector<RecordNumber> Linked;   // persons with back references
    RecordNumber Cemetery = 0;
    FileRecord Spare[DataFileCount];
};

OldRecords AddOldRecords(FixtureDataSet& ds, bool withUnusedTexts) {
    OldRecords old;
    FixturePlace adams = ds.MakePlace("OH", "Adams", "Troy");
    FixturePlace kent = ds.MakePlace("X", "Kent", "Dover");
    RecordNumber f = ds.AddPerson("Smith", "John", SexMale);
    RecordNumber m = ds.AddPerson("Jones", "Mary", SexFemale);
    RecordNumber c = ds.AddPerson("Smith", "\xAE" "Dr.\xAF Ann", SexFemale);
    RecordNumber other = ds.AddPerson("Brown", "Tom", SexMale);
    old.Linked = {f, c};
    ds.SetParents(c, f, m, 1);
    ds.SetSpouse(f, m);
    ds.SetSpouse(m, f);
    ds.SetBirth(c, FixtureDate(1851, 3, 12), adams);
    ds.SetDeath(f, FixtureDate(1890), kent);
    ds.AddMarriage(f, m, FixtureDate(1850, 6, 5), 0, adams);
    ds.AddChristening(c, FixtureDate(1851, 4), adams);
    ds.AddImmigration(f, FixtureDate(1849), kent.CountyRef, kent.CityRef, adams);
    ds.AddProbate(f, FixtureDate(1891), 0, adams);
    old.Cemetery = ds.AddCemetery("Oak Hill", adams);
    ds.AddBurial(f, old.Cemetery, FixtureName("Smith", "John"));
    ds.AddSource(c, "Parish register", 2);
    ds.AddParentLink(c, other, 0, 2);
    ds.SetOccupation(f, "Farmer");
    if (withUnusedTexts) {
        ds.AddNote("left over", 2);
        ds.AddCounty("Leftover", 5);
    }
    old.Spare[FilePersons] = {FilePersons, ds.AddPerson("Spare", "One")};
    old.Spare[FileNotes] = {FileNotes, ds.AddNote("spare note")};
    old.Spare[FileCounties] = {FileCounties, ds.AddCounty("Sparecounty")};
    EventRecord dateText = FixtureDataSet::NewEvent(KindDateText);
    SetText(dateText.DateText.DateText, 23, "about then");
    old.Spare[FileRecords] = {FileRecords, ds.AddRaw(FileRecords, &dateText)};
    old.Spare[FileDeaths] = {FileDeaths, ds.AddCemetery("Spare Ground")};
    return old;
}

// The records the import adds; they name only each other (and the old
// cemetery).  The first record added to each file comes first so that it
// takes a free record when there is one.
struct NewRecords {
    std::vector<RecordNumber> Persons;
    std::vector<RecordNumber> Cemeteries;
};

NewRecords AddNewRecords(FixtureDataSet& ds, RecordNumber oldCemetery) {
    NewRecords added;
    RecordNumber cemetery = ds.AddCemetery("Pine Rest", ds.MakePlace("MI", "Lake", "Baldwin"));
    added.Cemeteries.push_back(cemetery);
    FixturePlace lake = ds.MakePlace("MI", "Lake", "Baldwin");
    FixturePlace cork = ds.MakePlace("X", "Cork");
    RecordNumber a = ds.AddPerson("Young", "Peter", SexMale);
    RecordNumber b = ds.AddPerson("Young", "Ruth", SexFemale);
    RecordNumber k = ds.AddPerson("Young", "Paul", SexMale);
    RecordNumber q = ds.AddPerson("Quill", "Ada", SexFemale);
    added.Persons = {a, b, k, q};
    ds.SetParents(k, a, b, 2);
    ds.SetSpouse(a, b);
    ds.SetSpouse(b, a);
    ds.SetBirth(k, FixtureDate(1901, 1, 2), lake);
    ds.SetDeath(a, FixtureDate(1950), cork);
    for (int i = 0; i < 16; i++) ds.AddMarriage(a, b, i == 0 ? 0 : FixtureDate(1900 + i), FixtureDate(1899), lake);
    ds.AddChristening(k, FixtureDate(1901, 2), lake);
    ds.AddImmigration(a, FixtureDate(1898), cork.CountyRef, 0, lake);
    ds.AddImmigration(b, FixtureDate(1898), 0, ds.AddNote("at sea"), lake);
    ds.AddProbate(a, FixtureDate(1951), FixtureDate(1952), lake);
    ds.AddBurial(a, cemetery, FixtureName("Young", "Peter"));
    ds.AddBurial(b, oldCemetery, FixtureName("Young", "Ruth"));
    ds.AddParentLink(k, q, 0, 5);
    ds.AddSource(k, "Family bible", 8);
    const int32_t dates[4] = {FixtureDate(1920), 0, 0, 0};
    const char* const temples[4] = {"SLA", nullptr, nullptr, nullptr};
    ds.AddOrdinances(k, dates, temples);
    ds.SetPersonNote(k, "Born in the winter");
    ds.AddNote("shared text", 0);
    ds.AddCounty("Shared", 0);
    // Enough persons to spread the indexes over several pages.
    for (int i = 0; i < 40; i++) {
        RecordNumber p = ds.AddPerson("Many" + std::to_string(i % 7), "Given" + std::to_string(i));
        ds.SetBirth(p, FixtureDate(1900 + i), i % 2 ? lake : cork);
        added.Persons.push_back(p);
    }
    return added;
}

// An entry of each index that no record gives.
std::string ExtraKeyFor(int which) { return std::string((size_t)IndexKeyLengths[which], '\x7F'); }
const int32_t ExtraRef = 99999;

void AddExtraKeys(FixtureDataSet& ds) {
    for (int i = 0; i < IndexFileCount; i++) ds.ExtraKey(i, ExtraKeyFor(i), ExtraRef);
}

struct Scenario {
    const char* Name;
    bool HadPersons;            // false: a new data set, everything added
    bool ReuseFreeRecords;      // the import fills the free records of the old part
    std::vector<int> Missing;   // index files gone before the rebuild
};

// budget: of the builds of the indexes made new (0: the normal one).
void RunTwins(const Scenario& sc, size_t budget) {
    SCOPED_TRACE(sc.Name);
    SCOPED_TRACE(budget == 0 ? "normal budget" : "keys sorted in runs");
    bool twoPhase = sc.HadPersons;
    // The twin: every record at once, indexed by the fixture.
    FixtureDataSet twin;
    AddExtraKeys(twin);
    OldRecords oldTwin = AddOldRecords(twin, twoPhase);
    if (sc.ReuseFreeRecords)
        for (const FileRecord& r : oldTwin.Spare) twin.Delete(r.first, r.second);
    AddNewRecords(twin, oldTwin.Cemetery);
    // Old persons whose back references differ from what their records
    // give: the rebuild must leave them so.
    if (twoPhase)
        for (RecordNumber n : oldTwin.Linked) StripBackRefs(twin, n);
    twin.Close();

    FixtureDataSet ds;
    AddExtraKeys(ds);
    OldRecords old = AddOldRecords(ds, twoPhase);
    if (sc.ReuseFreeRecords)
        for (const FileRecord& r : old.Spare) ds.Delete(r.first, r.second);
    RecordNumber start[DataFileCount];
    Entries removed[IndexFileCount];
    if (twoPhase) {
        for (int i : AllFiles) start[i] = ds.Count(i);
        ds.Close();
        // Take one entry of an old record out of each index: an index that
        // is kept must not get it back.
        for (int i = 0; i < IndexFileCount; i++) {
            IndexFile ix;
            OpenIndex(ix, ds.Path + IndexFileNames[i], IndexKeyLengths[i], true);
            ASSERT_TRUE(OperationOk);
            Entries all = IndexEntries(ix);
            for (IndexEntry e : all) {
                if (e.Ref == ExtraRef) continue;
                int32_t ref = e.Ref;
                DeleteKey(ix, ref, e.Key);
                removed[i].push_back(e);
                break;
            }
            CloseIndex(ix);
        }
        Reopen(ds);
    } else {
        // The fixture's index files stay behind as stale ones, which the
        // rebuild of a new data set empties.
        std::copy(std::begin(FromOne), std::end(FromOne), start);
    }
    NewRecords added = AddNewRecords(ds, old.Cemetery);
    std::vector<FileRecord> reused;
    if (sc.ReuseFreeRecords) {
        for (const FileRecord& r : old.Spare) {
            ASSERT_LT(r.second, start[r.first]);
            uint8_t rec[146];
            ds.ReadRaw(r.first, r.second, rec);
            if ((rec[0] | rec[1] | rec[2] | rec[3]) == 0) reused.push_back(r);
        }
        ASSERT_EQ(reused.size(), 5u) << "the import takes every free record";
    }
    // Persons as the import leaves them, and the old persons changed as
    // in the twin.
    if (twoPhase) {
        for (RecordNumber n : added.Persons) StripBackRefs(ds, n);
        for (RecordNumber n : old.Linked) StripBackRefs(ds, n);
    } else {
        for (RecordNumber n = 1; n < ds.Count(FilePersons); n++) StripBackRefs(ds, n);
    }
    ds.Close();
    for (int which : sc.Missing) EraseIndexFile(ds, which);

    size_t normal = IndexBuildBudget();
    int64_t runs = IndexBuildRuns();
    if (budget != 0) SetIndexBuildBudget(budget);
    Rebuild(ds.Path, start, sc.HadPersons, reused);
    SetIndexBuildBudget(normal);
    if (budget != 0 && (!sc.HadPersons || sc.Missing.size() == IndexFileCount)) {
        EXPECT_GT(IndexBuildRuns(), runs) << "the keys went through the work file";
    }
    EXPECT_FALSE(std::filesystem::exists(ds.Host(KeySortName))) << "the sort's work file is removed";

    // The records: every data file as the twin's, byte for byte (the back
    // references of the added persons restored, the old records untouched).
    for (int i : AllFiles) {
        EXPECT_TRUE(FixtureReadFile(ds.Host(DataFileNames[i])) == FixtureReadFile(twin.Host(DataFileNames[i])))
            << DataFileNames[i];
    }
    // The indexes.
    Entries extras;
    for (int i = 0; i < IndexFileCount; i++) extras.push_back({ExtraKeyFor(i), ExtraRef});
    for (int i = 0; i < IndexFileCount; i++) {
        SCOPED_TRACE(IndexFileNames[i]);
        bool madeNew = !sc.HadPersons || std::count(sc.Missing.begin(), sc.Missing.end(), i) > 0;
        Entries want = ReadIndex(twin.Path, i);
        if (madeNew) {
            want = Without(want, extras);
        } else {
            want = Without(want, removed[i]);
            if (i == IndexPerson) {
                // Cemeteries the import added get no name entry.
                want.erase(std::remove_if(want.begin(), want.end(),
                                          [&](const IndexEntry& e) {
                                              return IsCemeteryKey(e) &&
                                                     std::count(added.Cemeteries.begin(), added.Cemeteries.end(),
                                                                e.Ref) > 0;
                                          }),
                           want.end());
            }
        }
        EXPECT_EQ(ReadIndex(ds.Path, i), want);
    }
}

TEST(Rebuild, MatchesTheDataSetIndexedWhole) {
    const Scenario scenarios[] = {
        {"new data set over stale index files", false, false, {}},
        {"extended data set", true, false, {}},
        {"extended, Location.IX# and Person.IXN missing", true, false, {IndexLocation, IndexPerson}},
        {"extended, every index missing", true, false,
         {IndexMarry, IndexSpouse, IndexSoundex, IndexNotes, IndexPerson, IndexParent, IndexLocation}},
        {"extended into free records", true, true, {}},
        {"extended into free records, Spouse.IX# and PNotes.IXN missing", true, true, {IndexSpouse, IndexNotes}},
    };
    for (const Scenario& sc : scenarios) {
        RunTwins(sc, 0);
        RunTwins(sc, 1);
    }
}

// ---- progress ----------------------------------------------------------------

std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A console backend that keeps, each time the screen is shown, the text of
// the cursor's row; everything else goes to the headless backend.
class ProgressRecorder : public ForwardingBackend {
public:
    std::vector<std::pair<int, std::string>> Shown;
    explicit ProgressRecorder(ConsoleBackend* inner) { Inner = inner; }
    void Present(bool force) override {
        Shown.push_back({CursorRow(), Trimmed(ScreenRowText(CursorRow()))});
        Inner->Present(force);
    }

    // The texts shown on a row, in order, without the empty ones.
    std::vector<std::string> OnRow(int row) const {
        std::vector<std::string> out;
        for (const auto& s : Shown)
            if (s.first == row && !s.second.empty()) out.push_back(s.second);
        return out;
    }
};

typedef std::vector<std::string> Texts;

TEST(RebuildProgress, EveryRecordReadShowsItsNumber) {
    struct Case {
        const char* Name;
        bool HadPersons;
        RecordNumber Start[DataFileCount];
        std::vector<FileRecord> Reused;
        std::vector<int> Missing;
        Texts Persons, Deaths, Records, Notes, Counties;
    } cases[] = {
        // Person 2 is deleted: read, shown, not indexed.
        {"new data set", false, {1, 1, 1, 1, 1}, {}, {},
         {"1", "2", "3"}, {"1", "2"}, {"1", "2"}, {"1", "2"}, {"1"}},
        {"extended", true, {3, 2, 2, 2, 2}, {}, {}, {"3"}, {"2"}, {"2"}, {"2"}, {}},
        {"extended, nothing added", true, {4, 3, 2, 3, 3}, {}, {}, {}, {}, {}, {}, {}},
        // Soundx.IX# is fed by the persons only, PNotes.IXN by notes and
        // counties.
        {"extended, Soundx.IX# and PNotes.IXN missing", true, {3, 2, 2, 2, 2}, {}, {IndexSoundex, IndexNotes},
         {"1", "2", "3"}, {"2"}, {"2"}, {"1", "2"}, {"1"}},
        {"extended, Marry.IXN missing", true, {3, 2, 2, 2, 2}, {}, {IndexMarry}, {"3"}, {"2"}, {"1", "2"},
         {"2"}, {}},
        // The pass starts at the lowest reused record.
        {"extended into a free record", true, {4, 3, 3, 3, 2}, {{FilePersons, 2}, {FileDeaths, 1}}, {},
         {"2", "3"}, {"1", "2"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixtureDataSet ds;
        RecordNumber a = ds.AddPerson("Able", "Ann");
        RecordNumber gone = ds.AddPerson("Gone", "Gus");
        RecordNumber b = ds.AddPerson("Baker", "Bob");
        ds.AddCemetery("Elm Field");
        ds.AddCemetery("Ash Field");
        ds.AddMarriage(a, b, FixtureDate(1900));
        ds.AddMarriage(a, b, FixtureDate(1910));
        ds.AddNote("first");
        ds.AddNote("second");
        ds.AddCounty("Adams");
        ds.Delete(FilePersons, gone);
        ds.Close();
        for (int which : c.Missing) EraseIndexFile(ds, which);

        HeadlessStart();
        ProgressRecorder recorder(GetConsoleBackend());
        SetConsoleBackend(&recorder);
        GotoXY(1, 4);
        Rebuild(ds.Path, c.Start, c.HadPersons, c.Reused);
        SetConsoleBackend(recorder.Inner);

        EXPECT_EQ(recorder.OnRow(8), c.Persons);
        EXPECT_EQ(recorder.OnRow(10), c.Deaths);
        EXPECT_EQ(recorder.OnRow(12), c.Records);
        EXPECT_EQ(recorder.OnRow(14), c.Notes);
        EXPECT_EQ(recorder.OnRow(16), c.Counties);
        // Each number overwrites the one before: the row ends with the last.
        auto last = [](const Texts& t) { return t.empty() ? std::string() : t.back(); };
        Texts screen;
        for (int row = 4; row <= 17; row++) screen.push_back(Trimmed(ScreenRowText(row)));
        Texts want = {"Rebuilding the Index Files ...",
                      "If your files are long, this will take several minutes.",
                      "",
                      "Rebuilding PERSONAL INDEX FILES ...",
                      last(c.Persons),
                      "Rebuilding DEATH INDEX FILES ...",
                      last(c.Deaths),
                      "Rebuilding RECORD INDEX FILES ...",
                      last(c.Records),
                      "Rebuilding NOTE INDEX FILES ...",
                      last(c.Notes),
                      "Rebuilding COUNTY INDEX FILES ...",
                      last(c.Counties),
                      ""};
        EXPECT_EQ(screen, want);
        EXPECT_EQ(CursorCol(), 1);
        EXPECT_EQ(CursorRow(), 17);
    }
}

// ---- texts -------------------------------------------------------------------

TEST(RebuildTexts, AddedTextsOutOfUseAreDeletedOldOnesKept) {
    struct Case {
        const char* Name;
        bool MissingNotesIndex;
    } cases[] = {
        {"PNotes.IXN kept", false},
        {"PNotes.IXN made new", true},
    };
    const int useStates[] = {0, 1, 2, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixtureDataSet ds;
        ds.BuildIndexes = false;
        std::vector<RecordNumber> oldNotes, oldCounties, newNotes, newCounties;
        for (int u : useStates) oldNotes.push_back(ds.AddNote("old note " + std::to_string(u), u));
        for (int u : useStates) oldCounties.push_back(ds.AddCounty("Oldcounty" + std::string(1, (char)('A' + u)), u));
        RecordNumber start[DataFileCount] = {1, ds.Count(FileNotes), ds.Count(FileCounties), 1, 1};
        for (int u : useStates) newNotes.push_back(ds.AddNote("new note " + std::to_string(u), u));
        for (int u : useStates) newCounties.push_back(ds.AddCounty("Newcounty" + std::string(1, (char)('A' + u)), u));
        ds.Close();
        // The existing PNotes.IXN holds the old texts in use, as the
        // database keeps it.
        if (!c.MissingNotesIndex) {
            IndexFile ix;
            MakeIndex(ix, ds.Path + "PNotes.IXN", 2, true);
            for (size_t i = 0; i < 2; i++) {
                std::string k = TextHash("old note " + std::to_string(useStates[i]), false);
                AddKey(ix, oldNotes[i], k);
                k = TextHash("Oldcounty" + std::string(1, (char)('A' + useStates[i])), true);
                AddKey(ix, oldCounties[i], k);
            }
            CloseIndex(ix);
        }
        std::vector<std::string> before;
        for (RecordNumber n : oldNotes) before.push_back(RecordBytes(ds, FileNotes, n));
        for (RecordNumber n : oldCounties) before.push_back(RecordBytes(ds, FileCounties, n));

        Rebuild(ds.Path, start, true);

        Entries want;
        for (size_t i = 0; i < 4; i++) {
            std::string u(1, (char)('A' + useStates[i]));
            bool inUse = useStates[i] <= 1;
            if (inUse) {
                want.push_back({TextHash("old note " + std::to_string(useStates[i]), false), oldNotes[i]});
                want.push_back({TextHash("Oldcounty" + u, true), oldCounties[i]});
                want.push_back({TextHash("new note " + std::to_string(useStates[i]), false), newNotes[i]});
                want.push_back({TextHash("Newcounty" + u, true), newCounties[i]});
            }
            // Added texts out of use are deleted; nothing before the import
            // is.
            EXPECT_EQ(RecordLive(ds, FileNotes, newNotes[i]), inUse);
            EXPECT_EQ(RecordLive(ds, FileCounties, newCounties[i]), inUse);
        }
        std::sort(want.begin(), want.end(), [](const IndexEntry& x, const IndexEntry& y) {
            return EntryBefore(x, y, true);
        });
        EXPECT_EQ(ReadIndex(ds.Path, IndexNotes), want);
        std::vector<std::string> after;
        for (RecordNumber n : oldNotes) after.push_back(RecordBytes(ds, FileNotes, n));
        for (RecordNumber n : oldCounties) after.push_back(RecordBytes(ds, FileCounties, n));
        EXPECT_TRUE(after == before);
        // The deleted records are on the free chain, last deleted first.
        std::string header = FixtureReadFile(ds.Host("COUNTY.DTA")).substr(0, 8);
        EXPECT_EQ(EngineGet32(header.data()), newCounties[3]);
        EXPECT_EQ(EngineGet32(header.data() + 4), 2);
    }
}

// ---- back references, marriage counts, locations -----------------------------

std::string LocKey(const std::string& state2, RecordNumber county, RecordNumber person) {
    return state2 + NumberKeyBytes((uint32_t)county) + NumberKeyBytes((uint32_t)person);
}

TEST(RebuildPersons, BackReferencesComeFromTheRecordsNamingThePerson) {
    FixtureDataSet ds;
    ds.BuildIndexes = false;
    RecordNumber p = ds.AddPerson("Smith", "Ann", SexFemale);
    RecordNumber father = ds.AddPerson("Smith", "John", SexMale);
    RecordNumber mother = ds.AddPerson("Jones", "Mary", SexFemale);
    PersonRecord person = ds.GetPerson(p);
    Set16(person.PersonFlags, 0x0008);   // a history note file
    Set32(person.OrdinanceRef, 77);      // set by the import, not here
    ds.PutPerson(p, person);
    // Records as the import writes them: nothing points back yet.
    EventRecord e = FixtureDataSet::NewEvent(KindChristening);
    Set32(e.Christening.PersonRef, p);
    RecordNumber christening = ds.AddRaw(FileRecords, &e);
    e = FixtureDataSet::NewEvent(KindImmigration);
    Set32(e.Immigration.PersonRef, p);
    RecordNumber immigration = ds.AddRaw(FileRecords, &e);
    e = FixtureDataSet::NewEvent(KindParentLink);
    Set32(e.ParentLink.Parent1Ref, father);
    Set32(e.ParentLink.Parent2Ref, mother);
    Set32(e.ParentLink.ChildRef, p);
    e.ParentLink.LinkChildOrder = 4;
    RecordNumber link = ds.AddRaw(FileRecords, &e);
    // Children past the end of PERSONS.DTA and 0 get their keys but no
    // person is read.
    Set32(e.ParentLink.ChildRef, 999);
    RecordNumber farLink = ds.AddRaw(FileRecords, &e);
    Set32(e.ParentLink.ChildRef, 0);
    RecordNumber noChild = ds.AddRaw(FileRecords, &e);
    e = FixtureDataSet::NewEvent(KindProbate);
    Set32(e.Probate.PersonRef, p);
    RecordNumber probate = ds.AddRaw(FileRecords, &e);
    DeathRecord d = FixtureDataSet::NewDeath(ChainCemetery);
    SetText(d.Cemetery.CemeteryName, 35, "Oak Hill");
    RecordNumber cemetery = ds.AddRaw(FileDeaths, &d);
    d = FixtureDataSet::NewDeath(ChainBurial);
    Set32(d.Burial.CemeteryRef, cemetery);
    Set32(d.Burial.BurialPersonRef, p);
    RecordNumber burial = ds.AddRaw(FileDeaths, &d);
    ds.Close();
    std::string fatherBefore = RecordBytes(ds, FilePersons, father);

    Rebuild(ds.Path, FromOne, false);

    Set32(person.ChristeningRef, christening);
    Set32(person.ImmigrationRef, immigration);
    Set32(person.ProbateRef, probate);
    Set32(person.BurialRef, burial);
    Set16(person.PersonFlags, 0x0018);
    EXPECT_TRUE(RecordBytes(ds, FilePersons, p) == std::string((const char*)&person, sizeof person));
    EXPECT_TRUE(RecordBytes(ds, FilePersons, father) == fatherBefore);
    EXPECT_EQ(FixtureReadFile(ds.Host("PERSONS.DTA")).size(), 4 * sizeof(PersonRecord));

    Entries spouse = ReadIndex(ds.Path, IndexSpouse);
    Entries wantSpouse = {{NumberKeyBytes(0) + '\x08', noChild},
                          {NumberKeyBytes((uint32_t)cemetery) + '\x02', burial},
                          {NumberKeyBytes((uint32_t)p) + '\x08', link},
                          {NumberKeyBytes(999) + '\x08', farLink}};
    EXPECT_EQ(spouse, wantSpouse);
    std::string fm = NumberKeyBytes((uint32_t)father) + NumberKeyBytes((uint32_t)mother) + '\x04';
    std::string mf = NumberKeyBytes((uint32_t)mother) + NumberKeyBytes((uint32_t)father) + '\x04';
    Entries parents = ReadIndex(ds.Path, IndexParent);
    Entries wantParents = {{fm, 0}, {fm, p}, {fm, 999}, {mf, 0}, {mf, p}, {mf, 999}};
    EXPECT_EQ(parents, wantParents);
}

TEST(RebuildPersons, MarriagesAreCountedUpToFifteen) {
    struct Case {
        const char* Name;
        int WithPartner, WithNobody, WithStranger;
        int WantA, WantB;
    } cases[] = {
        {"one", 1, 0, 0, 1, 1},
        {"fifteen", 15, 0, 0, 15, 15},
        {"sixteen", 16, 0, 0, 15, 15},
        {"twenty", 20, 0, 0, 15, 15},
        // A partner 0 or past the end of PERSONS.DTA is not counted.
        {"partners that are no persons", 2, 3, 4, 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixtureDataSet ds;
        ds.BuildIndexes = false;
        RecordNumber a = ds.AddPerson("Young", "Peter", SexMale);
        RecordNumber b = ds.AddPerson("Young", "Ruth", SexFemale);
        PersonRecord pa = ds.GetPerson(a);
        Set16(pa.PersonFlags, 0x0008);
        ds.PutPerson(a, pa);
        auto marry = [&](RecordNumber p1, RecordNumber p2, int year) {
            EventRecord e = FixtureDataSet::NewEvent(KindMarriage);
            Set32(e.Marriage.Person1Ref, p1);
            Set32(e.Marriage.Person2Ref, p2);
            Set32(e.Marriage.MarriageDate, FixtureDate(year));
            ds.AddRaw(FileRecords, &e);
        };
        for (int i = 0; i < c.WithPartner; i++) marry(i % 2 ? b : a, i % 2 ? a : b, 1900 + i);
        for (int i = 0; i < c.WithNobody; i++) marry(0, a, 1950 + i);
        for (int i = 0; i < c.WithStranger; i++) marry(a, 500 + i, 1960 + i);
        ds.Close();

        Rebuild(ds.Path, FromOne, false);

        EXPECT_EQ((uint16_t)Get16(PersonOnDisk(ds, a).PersonFlags), 0x0008 | c.WantA << 8);
        EXPECT_EQ((uint16_t)Get16(PersonOnDisk(ds, b).PersonFlags), c.WantB << 8);
        size_t marriages = (size_t)(c.WithPartner + c.WithNobody + c.WithStranger);
        EXPECT_EQ(ReadIndex(ds.Path, IndexMarry).size(), 2 * marriages);
    }
}

TEST(RebuildPersons, OneLocationEntryGathersThePersonsRolesThere) {
    FixtureDataSet ds;
    ds.BuildIndexes = false;
    FixturePlace adams = ds.MakePlace("OH", "Adams");
    FixturePlace brown = ds.MakePlace("OH", "Brown");
    FixturePlace lake = ds.MakePlace("MI", "Lake");
    FixturePlace cork = ds.MakePlace("X", "Cork");
    RecordNumber c1 = adams.CountyRef, c2 = brown.CountyRef, c3 = lake.CountyRef, c4 = cork.CountyRef;
    RecordNumber p1 = ds.AddPerson("Able", "Ann");
    RecordNumber p2 = ds.AddPerson("Baker", "Bob");
    RecordNumber p3 = ds.AddPerson("Cole", "Cy");
    ds.SetBirth(p1, FixtureDate(1850), adams);
    ds.AddChristening(p1, FixtureDate(1850), adams);          // same place: 0x11
    ds.SetBirth(p2, FixtureDate(1851), adams);
    ds.AddChristening(p2, FixtureDate(1851), brown);          // another county
    ds.SetDeath(p2, FixtureDate(1900), FixturePlace{"X", 0, 0});   // no place at all
    ds.AddMarriage(p1, p2, FixtureDate(1870), 0, adams);
    ds.AddImmigration(p3, FixtureDate(1860), c4, 0, lake);
    ds.AddProbate(p3, FixtureDate(1901), 0, brown);
    RecordNumber cemetery = ds.AddCemetery("Pine Rest", lake);
    ds.AddBurial(p3, cemetery);
    ds.Close();

    Rebuild(ds.Path, FromOne, false);

    std::string X0 = std::string("X") + '\0';
    Entries want = {{LocKey("MI", c3, p3), 0x48},   // arrival and burial
                    {LocKey("OH", c1, p1), 0x91},   // birth, christening, marriage
                    {LocKey("OH", c1, p2), 0x81},   // birth, marriage
                    {LocKey("OH", c2, p2), 0x10},
                    {LocKey("OH", c2, p3), 0x04},
                    {LocKey(X0, c4, p3), 0x20}};
    EXPECT_EQ(ReadIndex(ds.Path, IndexLocation), want);
}

// ---- cemetery names in Person.IXN ----------------------------------------------

TEST(RebuildCemeteries, NamedInPersonIxnOnlyWhenItIsBuiltWhole) {
    struct Case {
        const char* Name;
        bool HadPersons;
        std::vector<int> Missing;
        bool NewCemeteryKeyed;
    } cases[] = {
        {"new data set", false, {}, true},
        {"extended", true, {}, false},
        {"extended, Spouse.IX# and Location.IX# missing", true, {IndexSpouse, IndexLocation}, false},
        {"extended, Person.IXN missing", true, {IndexPerson}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixtureDataSet ds;
        RecordNumber oldCemetery = ds.AddCemetery("Oak Hill");
        ds.AddPerson("Smith", "John");
        RecordNumber start[DataFileCount] = {ds.Count(FilePersons), 1, 1, 1, ds.Count(FileDeaths)};
        ds.Close();
        Reopen(ds);
        RecordNumber newCemetery = ds.AddCemetery("Pine Rest");
        ds.AddCemetery("Gone Yard");
        ds.Delete(FileDeaths, newCemetery + 1);
        ds.AddPerson("Young", "Peter");
        ds.Close();
        for (int which : c.Missing) EraseIndexFile(ds, which);

        Rebuild(ds.Path, c.HadPersons ? start : FromOne, c.HadPersons);

        Entries cemeteries;
        for (const IndexEntry& e : ReadIndex(ds.Path, IndexPerson))
            if (IsCemeteryKey(e)) cemeteries.push_back(e);
        Entries want = {{CemeteryKey("Oak Hill"), oldCemetery}};
        if (c.NewCemeteryKeyed) want.push_back({CemeteryKey("Pine Rest"), newCemetery});
        EXPECT_EQ(cemeteries, want);
    }
}

// ---- records the import took from the free chain ------------------------------

TEST(RebuildReused, OnlyNotedFreeRecordsCountAsAdded) {
    struct Case {
        const char* Name;
        std::vector<FileRecord> Noted;
        bool ClearAfterwards;
        bool ReusedIndexed;
    } cases[] = {
        {"noted", {{FilePersons, 2}}, false, true},
        {"noted twice", {{FilePersons, 2}, {FilePersons, 2}}, false, true},
        {"not noted", {}, false, false},
        {"noted for another file", {{FileNotes, 2}}, false, false},
        {"forgotten again", {{FilePersons, 2}}, true, false},
        // At or above StartRecord a record is added anyway.
        {"noted above the start", {{FilePersons, 4}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixtureDataSet ds;
        ds.AddPerson("Able", "Ann");
        RecordNumber spare = ds.AddPerson("Spare", "Sam");
        ds.AddPerson("Cole", "Cy");
        ds.AddNote("a note");
        ds.AddNote("another note");
        ds.Delete(FilePersons, spare);
        ds.Close();
        Reopen(ds);
        RecordNumber start[DataFileCount] = {ds.Count(FilePersons), ds.Count(FileNotes), 1, 1, 1};
        RecordNumber reused = ds.AddPerson("Young", "Peter");
        RecordNumber appended = ds.AddPerson("Young", "Ruth");
        ASSERT_EQ(reused, spare);
        ds.Close();

        OpenDataFiles(ds.Path);
        for (int i : AllFiles) StartRecord[i] = start[i];
        ClearAddedRecords();
        for (const FileRecord& r : c.Noted) NoteAddedRecord(r.first, r.second);
        if (c.ClearAfterwards) ClearAddedRecords();
        RebuildIndexes(ds.Path, true, RebuildPort);
        for (RecordFile& f : DataFiles) CloseFile(f);

        Entries names = ReadIndex(ds.Path, IndexPerson);
        EXPECT_EQ(Contains(names, {NameKey(FixtureName("Young", "Peter")), reused}), c.ReusedIndexed);
        EXPECT_TRUE(Contains(names, {NameKey(FixtureName("Young", "Ruth")), appended}));
        EXPECT_EQ(names.size(), c.ReusedIndexed ? 4u : 3u);
    }
}

// ---- files around the rebuild ----------------------------------------------------

TEST(RebuildFiles, SearchFilesOneToFourAreErased) {
    FixtureDataSet ds;
    ds.AddPerson("Able", "Ann");
    ds.Close();
    const char* present[] = {"SEARCH1.DTA", "SEARCH3.DTA", "SEARCH4.DTA", "SEARCH5.DTA", "SEARCH.DTA"};
    for (const char* name : present) FixtureWriteFile(ds.Host(name), "old search");

    Rebuild(ds.Path, FromOne, true);

    EXPECT_FALSE(std::filesystem::exists(ds.Host("SEARCH1.DTA")));
    EXPECT_FALSE(std::filesystem::exists(ds.Host("SEARCH3.DTA")));
    EXPECT_FALSE(std::filesystem::exists(ds.Host("SEARCH4.DTA")));
    EXPECT_EQ(FixtureReadFile(ds.Host("SEARCH5.DTA")), "old search");
    EXPECT_EQ(FixtureReadFile(ds.Host("SEARCH.DTA")), "old search");
}

// ---- failures ------------------------------------------------------------------

// The error handler of the death tests: what the report left on the screen,
// after the number of entries of Person.IXN on disk when NamesAtReport is
// set; then the child's data set directory goes (the program ends without
// unwinding, so the fixture cannot remove it).
std::string ChildDataSet;
std::string ChildDataPath;
bool NamesAtReport = false;

void ReportAndTidy(const EngineFault& fault) {
    DrawEngineReport(fault);
    if (NamesAtReport) {
        int16_t status = IoStatus;   // the exit code of the report
        IndexFile ix;
        OpenIndex(ix, ChildDataPath + "Person.IXN", 15, true);
        size_t names = OperationOk ? IndexEntries(ix).size() : 0;
        if (OperationOk) CloseIndex(ix);
        fprintf(stderr, "[names %zu]", names);
        IoStatus = status;
    }
    ReportProbeHandler();
    std::error_code ec;
    std::filesystem::remove_all(ChildDataSet, ec);
}

void ReportInChild(const FixtureDataSet& ds, bool namesAtReport = false) {
    ChildDataSet = ds.HostDir;
    ChildDataPath = ds.Path;
    NamesAtReport = namesAtReport;
    ErrorHandler = ReportAndTidy;
}

TEST(RebuildFailures, APersonPastTheEndEndsTheProgram) {
    FixtureDataSet ds;
    ds.BuildIndexes = false;
    ds.AddPerson("Able", "Ann");
    EventRecord e = FixtureDataSet::NewEvent(KindProbate);
    Set32(e.Probate.PersonRef, 9);
    ds.AddRaw(FileRecords, &e);
    ds.Close();
    EXPECT_EXIT(
        {
            ReportInChild(ds);
            Rebuild(ds.Path, FromOne, false);
        },
        testing::ExitedWithCode(100), ReportPattern("\\PERSONS.DTA", 9, 100));
}

TEST(RebuildFailures, AnIndexThatCannotBeMadeEndsTheProgram) {
    const bool hadPersons[] = {false, true};
    for (bool had : hadPersons) {
        SCOPED_TRACE(had);
        FixtureDataSet ds;
        ds.AddPerson("Able", "Ann");
        ds.Close();
        std::filesystem::remove(ds.Host("Person.IXN"));
        std::filesystem::create_directory(ds.Host("Person.IXN"));
        EXPECT_EXIT(
            {
                ReportInChild(ds);
                Rebuild(ds.Path, FromOne, had);
            },
            testing::ExitedWithCode(5), ReportPattern("\\Person.IXN", 0, 5));
    }
}

// PNotes.IXN is prepared only after the other six indexes are written and
// closed, so they stay complete when it cannot be made.
TEST(RebuildFailures, TheNoteIndexComesLast) {
    FixtureDataSet ds;
    ds.AddPerson("Able", "Ann");
    RecordNumber start[DataFileCount] = {ds.Count(FilePersons), 1, 1, 1, 1};
    ds.Close();
    Reopen(ds);
    ds.AddPerson("Baker", "Bob");
    ds.Close();
    std::filesystem::remove(ds.Host("PNotes.IXN"));
    std::filesystem::create_directory(ds.Host("PNotes.IXN"));
    EXPECT_EXIT(
        {
            ReportInChild(ds, true);
            Rebuild(ds.Path, start, true);
        },
        testing::ExitedWithCode(5), RegexQuote("[names 2]") + ReportPattern("\\PNotes.IXN", 0, 5));
}

}  // namespace

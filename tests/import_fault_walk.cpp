// Fault walks of the import: a small GEDCOM file is added to an existing
// small data set (with deleted records and HISTORY notes) while one file
// operation fails, for every read, write, create and close the import does
// (spread over them where there are many), with each of ENOSPC, EIO, EACCES
// and EROFS.  Whatever fails:
//   - the run ends with the report due: the engine's report and its exit
//     code, the run-time error, or the import's own outcome for a file it
//     could not create (VORN.LOG, a work file); a run that says it is
//     complete has the data set of a clean import, byte for byte;
//   - the exit steps ran before the program ended;
//   - any other end puts the data set back byte for byte as it was before
//     the import, HISTORY folder included, and leaves no journal or work
//     file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "import/import.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/engine_check.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"
#include "tests/support/fault_run.h"

namespace fs = std::filesystem;

namespace {

// A little of everything the import writes: a source record, places and
// a cemetery, a title, an occupation, a history note of three lines, a
// short note, a date kept as text, a refused line, a family; and then
// persons with many new texts (below).  The texts
// occur nowhere in the generated data set, so a clean import changes none
// of its records.
const std::vector<std::string> NewLines = {
    "0 HEAD", "1 CHAR ANSI", "0 @S1@ SOUR Quillby parish register",
    "0 @I1@ INDI", "1 NAME Peter /Quarle/", "1 TITL Dr.", "1 SEX M", "1 BIRT", "2 DATE 12 JAN 1850",
    "2 PLAC Quillby, Zornham, Ohio", "2 SOUR @S1@", "1 OCCU Quarryman", "1 BURI",
    "2 PLAC Oak Quill Cemetery, Quillby, Zornham, Ohio", "1 NOTE Peter kept the quarry books",
    "2 CONT for forty years", "2 CONT and wrote them up at night", "1 FAMS @F1@",
    "0 @I2@ INDI", "1 NAME Lucy /Vantreck/", "1 SEX F", "1 BIRT", "2 DATE Spring thaw 1851", "1 DEAT",
    "2 DATE ABT 1910", "2 PLAC Xelton, Zornham, Ohio", "1 FOOD nothing at all", "1 FAMS @F1@",
    "0 @I3@ INDI", "1 NAME Tom /Quarle/", "1 SEX M", "1 CHR", "2 DATE 1875", "2 PLAC Xelton, Zornham, Ohio",
    "1 NOTE Short note of Tom", "1 FAMC @F1@",
    "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "1 MARR", "2 DATE 5 JUN 1872",
    "2 PLAC Xelton, Zornham, Ohio",
    "0 TRLR"};

const char* const WorkFiles[] = {"PERSON.$$$", "PLACE.$$$", "GEDRef.$$$", "PNOTES.$$$"};

// Persons added after those above, each with an occupation of its own:
// enough new texts that PNotes.IXN grows by several pages.
enum { TradePersons = 40 };

std::string GedcomText() {
    std::string s;
    for (const std::string& l : NewLines)
        if (l != "0 TRLR") s += l + "\r\n";
    for (int i = 1; i <= TradePersons; i++) {
        std::string n = std::to_string(i);
        s += "0 @T" + n + "@ INDI\r\n1 NAME Hob" + n + " /Zquill/\r\n1 OCCU Quill trade number " + n + "\r\n";
    }
    return s + "0 TRLR\r\n";
}

// Records after the header that begin with a zero Status.
int LiveRecords(const std::string& bytes, size_t size) {
    int live = 0;
    for (size_t at = size; at + size <= bytes.size(); at += size)
        if (bytes.compare(at, 4, std::string(4, '\0')) == 0) live++;
    return live;
}

// The child's start: a fresh screen and engine.
void ChildSetup() {
    HeadlessStart(4);
    HighColor = 0x0B;
    NormalColor = 0x0D;
    PromptColor = 0x70;
    TextAttr = HighColor;
    InitEngine();
    ProposedTitlePlacement = 1;
}

// The entries of the seven indexes as "index|key|ref" lines, written to
// listFile by a job run in a child (a damaged index ends the child, not the
// test); 0 when every file and index opened and every walk ended.
int ListIndexEntries(const std::string& dataDos, const std::string& listFile) {
    OperationOk = true;
    OpenDataFiles(dataDos);
    if (!OperationOk) return 2;
    std::ofstream out(listFile, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < IndexFileCount; i++) {
        IndexFile ix;
        OpenIndex(ix, dataDos + IndexFileNames[i], IndexKeyLengths[i], true);
        if (!OperationOk) return 3;
        if (!WriteEntryLines(ix, i, out, 1000000)) return 4;
    }
    // Nothing is closed: the files stay as the run left them.
    return 0;
}

struct ImportWalk {
    ScratchDir Work;
    std::string Base, Trial, Gedcom, List;
    std::map<std::string, std::string> Before;  // the data set before the import
    std::map<std::string, std::string> Clean;   // and after a clean one
    std::multiset<std::string> EntriesBefore;
    long Counts[FileOpKinds] = {0, 0, 0, 0};

    void Make() {
        Base = Work.File("base");
        Trial = Work.File("trial");
        List = Work.File("entries.txt");
        GenerateDataSet(Base, 12, 7);
        FixtureWriteFile(Work.File("NEW.GED"), GedcomText());
        Gedcom = Work.Dos + "NEW.GED";
        Before = FixtureTreeFiles(Base);
        ASSERT_TRUE(Entries(Base, EntriesBefore).empty());
        ASSERT_GT(EntriesBefore.size(), 20u);

        Prepare();
        FaultRun clean = RunFaultJob(ChildSetup, [this] { return Job(); }, FileOpRead, 0, 0);
        ASSERT_TRUE(clean.Problem.empty()) << clean.Problem;
        ASSERT_TRUE(clean.Returned) << clean;
        ASSERT_EQ(clean.Outcome, ImportCompleted);
        EXPECT_EQ(clean.FdsLeft, 0);
        for (int k = 0; k < FileOpKinds; k++) Counts[k] = clean.Counts[k];
        Clean = FixtureTreeFiles(Trial);
        ASSERT_EQ(LiveRecords(Clean["PERSONS.DTA"], DataRecordSizes[FilePersons]),
                  LiveRecords(Before["PERSONS.DTA"], DataRecordSizes[FilePersons]) + 3 + TradePersons);
        // The clean import keeps what the checks expect kept.
        ASSERT_EQ(OldDataKept(), "");
        ASSERT_EQ(DataSetOpens(), "");
    }

    void Prepare() {
        FixtureCopyTree(Base, Trial);
        std::error_code ec;
        fs::remove(List, ec);
    }

    int Job() {
        return (int)ImportGedcom(FixtureDosPath(Trial), Gedcom, ImportSettings{false, false}, ProposedAnswers);
    }

    // Lists the index entries of a data set; the failure text, or empty.
    std::string Entries(const std::string& dir, std::multiset<std::string>& entries) {
        std::string dos = FixtureDosPath(dir);
        FaultRun r = RunFaultJob(ChildSetup, [&] { return ListIndexEntries(dos, List); }, FileOpRead, 0, 0);
        if (!r.Problem.empty()) return "walking the indexes: " + r.Problem;
        if (!r.Returned) return "walking the indexes ended the program with " + std::to_string(r.EndCode);
        if (r.Outcome != 0) return "the data set does not open (" + std::to_string(r.Outcome) + ")";
        std::ifstream in(List);
        std::string line;
        while (std::getline(in, line)) entries.insert(line);
        return std::string();
    }

    // Every live record of the data files that was there before is
    // unchanged, and every HISTORY note is still there.
    std::string OldDataKept() {
        for (int f = 0; f < DataFileCount; f++) {
            const std::string& old = Before[DataFileNames[f]];
            std::string now = FixtureReadFile(Trial + "/" + DataFileNames[f]);
            size_t size = (size_t)DataRecordSizes[f];
            if (now.size() < old.size()) return std::string(DataFileNames[f]) + " lost records";
            for (size_t at = size; at + size <= old.size(); at += size) {
                if (old.compare(at, 4, std::string(4, '\0')) != 0) continue;  // deleted: may be reused
                if (now.compare(at, size, old, at, size) != 0)
                    return std::string(DataFileNames[f]) + " record " + std::to_string(at / size) + " changed";
            }
        }
        for (const auto& [name, bytes] : Before) {
            if (name.rfind("HISTORY/", 0) != 0) continue;
            std::string kept = name.substr(0, name.size() - 4) + ".OLD";
            bool there = FixtureReadFile(Trial + "/" + name) == bytes && fs::exists(Trial + "/" + name);
            bool moved = fs::exists(Trial + "/" + kept) && FixtureReadFile(Trial + "/" + kept) == bytes;
            if (!there && !moved) return name + " changed or lost";
        }
        return std::string();
    }

    std::string DataSetOpens() {
        std::multiset<std::string> now;
        std::string why = Entries(Trial, now);
        if (!why.empty()) return why;
        for (const std::string& e : EntriesBefore)
            if (now.count(e) < EntriesBefore.count(e)) return "the index entry " + e + " is gone";
        return std::string();
    }

    // The first file whose bytes differ from the data set's before the
    // import, or that the import left behind (the journal among them).
    std::string DiffersFromBefore() {
        std::map<std::string, std::string> now = FixtureTreeFiles(Trial);
        for (const auto& [name, bytes] : Before)
            if (now.count(name) == 0 || now[name] != bytes) return name + " is not as it was before the import";
        for (const auto& [name, bytes] : now)
            if (Before.count(name) == 0) return name + " was left behind";
        return std::string();
    }

    // The first file whose bytes differ from the clean import's.
    std::string DiffersFromClean() {
        std::map<std::string, std::string> now = FixtureTreeFiles(Trial);
        for (const auto& [name, bytes] : Clean)
            if (now.count(name) == 0 || now[name] != bytes) return name;
        for (const auto& [name, bytes] : now)
            if (Clean.count(name) == 0) return name + " (not made by a clean import)";
        return std::string();
    }

    std::string Check(const FaultRun& r, FileOp op, int err) {
        if (r.Returned) {
            if (r.Outcome == ImportCompleted) {
                // A failure the import may pass over (a file made only to
                // be made again): then nothing may differ.
                std::string differs = DiffersFromClean();
                if (!differs.empty()) return "reported as complete, but " + differs + " differs from a clean import's";
                if (r.FdsLeft != 0) return std::to_string(r.FdsLeft) + " descriptors left open";
                return std::string();
            }
            // A file the import could not create is its own outcome.
            if (op != FileOpCreate || (r.Outcome != ImportNoLog && r.Outcome != ImportNoDataFiles))
                return "returned outcome " + std::to_string(r.Outcome);
            if (r.FdsLeft != 0) return std::to_string(r.FdsLeft) + " descriptors left open";
            for (const char* name : WorkFiles)
                if (fs::exists(Trial + "/" + name)) return std::string(name) + " left behind";
        } else {
            std::string why = CheckFailureEnd(r, op, err);
            if (!why.empty()) return why;
        }
        // Any end but a completion puts the data set back as it was.
        return DiffersFromBefore();
    }

    void Walk(FileOp op, long limit) {
        ASSERT_GT(Counts[op], 0) << "the import did no " << FileOpName(op);
        FaultWalk walk = WalkFaults(
            op, Counts[op], limit, [this] { Prepare(); }, ChildSetup, [this] { return Job(); },
            [this](const FaultRun& r, FileOp o, int err) { return Check(r, o, err); });
        std::printf("import: %ld of %ld %ss made to fail, %ld runs\n", walk.Points, Counts[op], FileOpName(op),
                    walk.Runs);
        EXPECT_TRUE(walk.Failures.empty()) << WalkReport(walk);
    }
};

// Each kind of operation, every one of it made to fail in turn.
class ImportFaultWalk : public testing::TestWithParam<FileOp> {};

TEST_P(ImportFaultWalk, EveryFailureIsReportedAndKeepsTheOldDataSet) {
    ImportWalk w;
    ASSERT_NO_FATAL_FAILURE(w.Make());
    w.Walk(GetParam(), 200);
}

INSTANTIATE_TEST_SUITE_P(Operations, ImportFaultWalk,
                         testing::Values(FileOpRead, FileOpWrite, FileOpCreate, FileOpClose),
                         [](const testing::TestParamInfo<FileOp>& i) { return std::string(FileOpName(i.param)); });

}  // namespace

// The import's rollback journal: an import into an existing data set (with
// deleted records and HISTORY notes) that is cancelled through its port,
// cut by a power cut (the file platform's seam drops every write not yet
// flushed) or left with a journal damaged in one of its fields.  A rollback
// gives back the data set byte for byte, HISTORY folder included, and
// leaves nothing behind; a journal that cannot be trusted is refused and
// the data set left as it is.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "engine/dosfile.h"
#include "engine/journal.h"
#include "engine/recordfile.h"
#include "import/import.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"
#include "tests/support/fault_run.h"

namespace fs = std::filesystem;

namespace {

// Persons with a note and a history note each, in families of two.
std::string Gedcom(int persons) {
    std::string g = "0 HEAD\r\n1 CHAR ANSI\r\n";
    for (int i = 1; i <= persons; i++) {
        std::string n = std::to_string(i);
        g += "0 @I" + n + "@ INDI\r\n1 NAME Given" + n + " /Qrollback" + std::to_string(i / 2) +
             "/\r\n1 BIRT\r\n2 DATE 3 MAR 18" + std::to_string(10 + i % 80) + "\r\n2 PLAC Qtown" +
             std::to_string(i % 5) + ", Qcounty, Ohio\r\n1 OCCU Trade " + n + "\r\n1 NOTE Note of " + n +
             "\r\n2 CONT second line\r\n1 FAMS @F" + std::to_string(i / 2) + "@\r\n";
    }
    for (int f = 0; f <= persons / 2; f++) g += "0 @F" + std::to_string(f) + "@ FAM\r\n1 MARR\r\n2 DATE 1850\r\n";
    return g + "0 TRLR\r\n";
}

void ChildSetup() {
    HeadlessStart(4);
    InitEngine();
    ProposedTitlePlacement = 1;
}

struct RollbackSet {
    ScratchDir Work;
    std::string Base, Trial, GedcomDos;
    std::map<std::string, std::string> Before;

    void Make(int persons) {
        Base = Work.File("base");
        Trial = Work.File("trial");
        GenerateDataSet(Base, 12, 7);
        FixtureWriteFile(Work.File("NEW.GED"), Gedcom(persons));
        GedcomDos = Work.Dos + "NEW.GED";
        Before = FixtureTreeFiles(Base);
        ASSERT_GT(Before.size(), 12u);
        Prepare();
    }
    void Prepare() {
        std::error_code ec;
        fs::remove_all(Trial, ec);
        FixtureCopyTree(Base, Trial);
    }
    ImportOutcome Import(const JobPort& port) {
        return ImportGedcom(FixtureDosPath(Trial), GedcomDos, ImportSettings{false, false}, port);
    }
};

// ---- a cancel through the port --------------------------------------------------

long PollsBeforeCancel = 0;
long Polls = 0;
bool CancelAfterPolls() { return ++Polls > PollsBeforeCancel; }
void NoProgress(const JobProgress&) {}
bool Accept(PlaceForm&) { return true; }
int First(const std::string&) { return 1; }
void NoResult(const JobResult&) {}
const JobPort CancellingPort = {NoProgress, Accept, First, CancelAfterPolls, NoResult};

TEST(ImportRollback, ACancelAtAnyRecordPutsTheDataSetBackByteForByte) {
    RollbackSet s;
    ASSERT_NO_FATAL_FAILURE(s.Make(30));
    // How often a whole import polls for a cancel.
    PollsBeforeCancel = 1L << 40;
    Polls = 0;
    ChildSetup();
    ASSERT_EQ(s.Import(CancellingPort), ImportCompleted);
    long total = Polls;
    ASSERT_GT(total, 30);
    ASSERT_FALSE(fs::exists(s.Trial + "/VORN.JNL"));
    ASSERT_NE(FixtureTreeDifference(s.Before, s.Trial), "") << "the import changed nothing";
    for (long n : {0L, 1L, total / 2, total - 1}) {
        SCOPED_TRACE("cancelled at poll " + std::to_string(n + 1) + " of " + std::to_string(total));
        s.Prepare();
        ChildSetup();
        PollsBeforeCancel = n;
        Polls = 0;
        EXPECT_EQ(s.Import(CancellingPort), ImportCancelled);
        EXPECT_EQ(FixtureTreeDifference(s.Before, s.Trial), "");
    }
}

// ---- a power cut ---------------------------------------------------------------------

// Runs the import in a child with a power cut at write n (0: none); the
// child's exit code (PowerCutExit when the cut came).
int RunWithPowerCut(RollbackSet& s, long n, long* writes) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(30);
        ChildSetup();
        SetEndHook([](int code) { _exit(code); });
        if (n > 0) SetPowerCut(n);
        else SetFileFault(FileOpWrite, 0, 0);
        int outcome = (int)s.Import(ProposedAnswers);
        long count = FileOpCount(FileOpWrite);
        ClearFileFault();
        if (write(fds[1], &count, sizeof count) != (ssize_t)sizeof count) _exit(90);
        _exit(outcome == ImportCompleted ? 0 : 1);
    }
    close(fds[1]);
    long count = 0;
    if (read(fds[0], &count, sizeof count) == (ssize_t)sizeof count && writes) *writes = count;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ImportRollback, APowerCutAtAnyWriteIsRolledBackAtTheNextOpen) {
    RollbackSet s;
    ASSERT_NO_FATAL_FAILURE(s.Make(6));
    long writes = 0;
    ASSERT_EQ(RunWithPowerCut(s, 0, &writes), 0);
    std::map<std::string, std::string> done = FixtureTreeFiles(s.Trial);
    ASSERT_GT(writes, 20);
    int cuts = 0;
    for (long n : WalkPoints(writes, 60)) {
        SCOPED_TRACE("power cut at write " + std::to_string(n) + " of " + std::to_string(writes));
        s.Prepare();
        int code = RunWithPowerCut(s, n, nullptr);
        ASSERT_EQ(code, (int)PowerCutExit);
        cuts++;
        // The next open: any journal left is rolled back.
        InitEngine();
        RecoverResult r = RecoverDataSet(FixtureDosPath(s.Trial));
        EXPECT_NE(r, RecoverRefused) << LastJournalMessage();
        EXPECT_NE(r, RecoverFailed) << LastJournalMessage();
        // Either the journal was gone (the commit had been made: the
        // import's files are all there) or the data set is the old one.
        std::string old = FixtureTreeDifference(s.Before, s.Trial);
        std::string complete = FixtureTreeDifference(done, s.Trial);
        EXPECT_TRUE(old.empty() || (r == RecoverNothing && complete.empty()))
            << "neither as before (" << old << ") nor complete (" << complete << ")";
        if (!HasFailure()) continue;
        break;
    }
    EXPECT_GT(cuts, 20);
}

// ---- a damaged journal ---------------------------------------------------------------

// The port of a job that is killed: at its 40th poll the process ends at
// once, without its exit steps, leaving the journal and the files as they
// are.
bool DieAtPoll40() {
    if (++Polls == 40) _exit(0);
    return false;
}
const JobPort DyingPort = {NoProgress, Accept, First, DieAtPoll40, NoResult};

uint32_t TestCrc(const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : bytes) {
        c ^= ch;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}
uint32_t Le32(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}
void SetLe32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + (size_t)i] = (char)((v >> (8 * i)) & 0xFF);
}

// The journal's header: magic (8), version (4), identity length (4),
// identity, checksum (4); the entries follow.
size_t HeaderEnd(const std::string& j) { return 16 + Le32(j, 12) + 4; }

// Another directory of the same length as identity, its checksum made right.
void ForeignIdentity(std::string& j) {
    size_t len = Le32(j, 12);
    j[16 + len - 1] = j[16 + len - 1] == 'x' ? 'y' : 'x';
    SetLe32(j, 16 + len, TestCrc(j.substr(0, 16 + len)));
}

struct Damage {
    const char* Name;
    void (*Apply)(std::string& journal);
    bool Refused;  // else the damage is a torn last entry, ignored
};

const Damage Damages[] = {
    {"magic", [](std::string& j) { j[1] = 'X'; }, true},
    {"version", [](std::string& j) { SetLe32(j, 8, 99); }, true},
    {"identity", ForeignIdentity, true},
    {"identity byte", [](std::string& j) { j[17] ^= 0x20; }, true},
    {"first entry's checksum", [](std::string& j) { j[HeaderEnd(j) + 9] ^= 0x55; }, true},
    {"entry count too large", [](std::string& j) { SetLe32(j, HeaderEnd(j), 0x7FFFFFFF); }, true},
    // A power cut while the last entry was written: its change never
    // reached a file.
    {"torn last entry (cut short)",
     [](std::string& j) { j += std::string("\x64\x00\x00\x00\x02\x00\x00\x00\x01\x02\x03", 11); }, false},
    {"torn last entry (wrong checksum)",
     [](std::string& j) { j += std::string("\x02\x00\x00\x00\x04\x00\x00\x00XY\x00\x00\x00\x00", 14); }, false},
};

TEST(ImportRollback, ADamagedJournalIsRefusedAndATornLastEntryIgnored) {
    RollbackSet s;
    ASSERT_NO_FATAL_FAILURE(s.Make(30));
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        ChildSetup();
        Polls = 0;
        s.Import(DyingPort);
        _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the job was not killed at its 40th poll";
    std::string journal = FixtureReadFile(s.Trial + "/VORN.JNL");
    ASSERT_GT(journal.size(), 40u);
    std::map<std::string, std::string> killed = FixtureTreeFiles(s.Trial);
    ASSERT_NE(FixtureTreeDifference(s.Before, s.Trial), "") << "the killed job had changed nothing";
    std::string killedCopy = s.Work.File("killed");
    FixtureCopyTree(s.Trial, killedCopy);

    for (const Damage& d : Damages) {
        SCOPED_TRACE(d.Name);
        std::error_code ec;
        fs::remove_all(s.Trial, ec);
        FixtureCopyTree(killedCopy, s.Trial);
        std::string bad = journal;
        d.Apply(bad);
        FixtureWriteFile(s.Trial + "/VORN.JNL", bad);
        std::map<std::string, std::string> damaged = FixtureTreeFiles(s.Trial);
        InitEngine();
        RecoverResult r = RecoverDataSet(FixtureDosPath(s.Trial));
        if (d.Refused) {
            EXPECT_EQ(r, RecoverRefused);
            EXPECT_NE(LastJournalMessage().find("was not used"), std::string::npos) << LastJournalMessage();
            EXPECT_EQ(FixtureTreeDifference(damaged, s.Trial), "") << "a refused journal changed the data set";
            // The import refuses to start over it: nothing changes either.
            ChildSetup();
            FaultRun run = RunFaultJob(ChildSetup, [&] { return (int)s.Import(ProposedAnswers); }, FileOpRead, 0, 0);
            EXPECT_TRUE(run.Ended) << run;
            EXPECT_EQ(FixtureTreeDifference(damaged, s.Trial), "") << "an import over a refused journal changed the data set";
        } else {
            EXPECT_EQ(r, RecoverRolledBack) << LastJournalMessage();
            EXPECT_EQ(FixtureTreeDifference(s.Before, s.Trial), "");
        }
    }
    // Undamaged, the journal puts the data set back.
    std::error_code ec;
    fs::remove_all(s.Trial, ec);
    FixtureCopyTree(killedCopy, s.Trial);
    EXPECT_EQ(RecoverDataSet(FixtureDosPath(s.Trial)), RecoverRolledBack) << LastJournalMessage();
    EXPECT_EQ(FixtureTreeDifference(s.Before, s.Trial), "");
    // A rollback cut short and run again gives the same.
    fs::remove_all(s.Trial, ec);
    FixtureCopyTree(killedCopy, s.Trial);
    EXPECT_EQ(RecoverDataSet(FixtureDosPath(s.Trial)), RecoverRolledBack);
    EXPECT_EQ(RecoverDataSet(FixtureDosPath(s.Trial)), RecoverNothing);
    EXPECT_EQ(FixtureTreeDifference(s.Before, s.Trial), "");
}

}  // namespace

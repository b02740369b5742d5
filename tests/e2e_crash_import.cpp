// Crash safety of the import: `f-vorn import --append` into a data set that
// already holds persons is killed (SIGKILL) at many points between its start
// and its end.  Whatever the point, the next command (check) rolls back the
// journal the import left and finds the data set byte for byte as it was
// before, HISTORY folder included; every index entry that was there before
// is still found, and the data set opens again: the export runs over it and
// a second import completes.  SIGTERM and SIGHUP, which the program catches,
// roll the job back before it ends: nothing is left for the next command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/process.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "tests/support/cli_run.h"
#include "tests/support/engine_check.h"

namespace fs = std::filesystem;

namespace {

// The data set's files as the database names them.
const char* const DataNames[] = {"PERSONS.DTA", "PNOTES.DTA", "COUNTY.DTA", "RECORDS.DTA", "DEATHS.DTA"};
const int DataSizes[] = {146, 66, 26, 37, 70};
const char* const IndexNames[] = {"Marry.IXN",  "Spouse.IX#", "Soundx.IX#", "PNotes.IXN",
                                  "Person.IXN", "Person.IXC", "Location.IX#"};
const int KeyLengths[] = {12, 5, 7, 2, 15, 9, 10};

// A GEDCOM file of `persons` persons in families of four, with dates,
// places, notes, sources and history notes; ids start at `first`.
std::string Families(int first, int persons, const std::string& surname) {
    std::string g = "0 HEAD\r\n1 CHAR ANSI\r\n";
    for (int i = first; i < first + persons; i++) {
        g += "0 @I" + std::to_string(i) + "@ INDI\r\n1 NAME Given" + std::to_string(i) + " /" + surname +
             std::to_string(i / 4) + "/\r\n1 SEX " + (i % 2 ? "M" : "F") + "\r\n1 BIRT\r\n2 DATE " +
             std::to_string(1 + i % 28) + " MAR " + std::to_string(1800 + i % 150) + "\r\n2 PLAC Town" +
             std::to_string(i % 17) + ", County" + std::to_string(i % 5) + ", Ohio\r\n";
        if (i % 3 == 0) g += "1 DEAT\r\n2 DATE ABT " + std::to_string(1850 + i % 100) + "\r\n";
        if (i % 4 == 0) g += "1 NOTE Note of person " + std::to_string(i) + "\r\n2 CONT and a second line\r\n";
        if (i % 5 == 0) g += "1 SOUR Register " + std::to_string(i % 7) + "\r\n";
        g += "1 FAMS @F" + std::to_string(i / 4) + "@\r\n";
    }
    for (int f = first / 4; f <= (first + persons - 1) / 4; f++) {
        g += "0 @F" + std::to_string(f) + "@ FAM\r\n";
        int h = f * 4 + 1, w = f * 4 + 2;
        if (h >= first && h < first + persons) g += "1 HUSB @I" + std::to_string(h) + "@\r\n";
        if (w >= first && w < first + persons) g += "1 WIFE @I" + std::to_string(w) + "@\r\n";
        for (int c = f * 4 + 3; c <= f * 4 + 4; c++)
            if (c >= first && c < first + persons) g += "1 CHIL @I" + std::to_string(c) + "@\r\n";
        g += "1 MARR\r\n2 DATE " + std::to_string(1820 + f % 100) + "\r\n";
    }
    return g + "0 TRLR\r\n";
}

// The entries of the seven indexes of a data set as "index|key|ref"
// lines, read by the engine in a child process (a damaged index ends the
// child through the engine's error report, not the test).  Sets *ok to
// false when the walk did not finish.
std::multiset<std::string> IndexEntries(const std::string& dir, bool* ok) {
    std::string list = dir + ".entries";
    pid_t pid = fork();
    if (pid == 0) {
        InitEngine();
        std::ofstream out(list, std::ios::binary | std::ios::trunc);
        std::string dos = FixtureDosPath(dir);
        for (int i = 0; i < 7; i++) {
            IndexFile ix;
            OperationOk = true;
            OpenIndex(ix, dos + IndexNames[i], KeyLengths[i], true);
            if (!OperationOk) _exit(2);
            if (!WriteEntryLines(ix, i, out, 10000000)) _exit(3);
            CloseIndex(ix);
        }
        out.close();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::multiset<std::string> entries;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) entries.insert(line);
    fs::remove(list);
    return entries;
}

// The number of files in the data set's HISTORY folder.
size_t NoteFiles(const std::string& dir) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir + "/HISTORY", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        n++;
    return n;
}

// The data set before the append, the append's GEDCOM file, and the times
// (from the start of the program) at which a whole append began its
// transfer (its work files made), its index rebuild (the work files gone)
// and ended.
struct CrashSetUp {
    ScratchDir Work;
    std::string Base, Trial;
    std::map<std::string, std::string> Before;
    std::multiset<std::string> EntriesBefore;
    long TransferUs = 0, RebuildUs = 0, EndUs = 0;

    void Make() {
        ASSERT_TRUE(fs::exists(VornBinary())) << VornBinary();
        Base = Work.File("base");
        Trial = Work.File("trial");
        FixtureWriteFile(Work.File("OLD.GED"), Families(1, 60, "Old"));
        FixtureWriteFile(Work.File("NEW.GED"), Families(1001, 1200, "New"));
        fs::create_directory(Base);
        CliResult made = RunCli({"import", Work.File("OLD.GED"), Base}, Work.Host);
        ASSERT_EQ(made.Code, 0) << made.Err;
        Before = FixtureTreeFiles(Base);
        bool walked = false;
        EntriesBefore = IndexEntries(Base, &walked);
        ASSERT_TRUE(walked);
        ASSERT_GT(EntriesBefore.size(), 100u);

        FixtureCopyTree(Base, Trial);
        auto t0 = std::chrono::steady_clock::now();
        CliRun run;
        run.Start({"import", Work.File("NEW.GED"), Trial, "--append"}, Work.Host);
        bool seen = false;
        for (;;) {
            bool there = fs::exists(Trial + "/PERSON.$$$");
            long us = (long)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                          .count();
            if (there && !seen) TransferUs = us;
            if (there) seen = true;
            if (seen && !there && RebuildUs == 0) RebuildUs = us;
            int status = 0;
            if (waitpid(run.Pid, &status, WNOHANG) == run.Pid) {
                EndUs = us;
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                break;
            }
            usleep(50);
        }
        if (RebuildUs == 0) RebuildUs = EndUs;
    }

    // Copies the old data set, starts the append and kills it after us
    // microseconds; checks what the kill left.  Returns 0 when the append
    // had ended, 1 when the kill came during the transfer, 2 during the
    // index rebuild (the work files gone); a signal other than SIGKILL that
    // came during the commit gives 3.
    // from counts the microseconds from the start of the program (0), of
    // the transfer (1: the work files made) or of the rebuild (2: the work
    // files gone), so that a slow machine hits the phase too.  A kill that
    // came in another phase than onlyPhase (when given) is not checked.
    int KillAndCheck(long us, int from, int onlyPhase, int signal = SIGKILL) {
        FixtureCopyTree(Base, Trial);
        CliRun run;
        run.Start({"import", Work.File("NEW.GED"), Trial, "--append"}, Work.Host);
        if (from != 0) {
            bool seen = false;
            for (int spins = 0; spins < 2000000; spins++) {
                bool there = fs::exists(Trial + "/PERSON.$$$");
                if (there) seen = true;
                if (from == 1 ? there : seen && !there) break;
                siginfo_t info = {};
                if (waitid(P_PID, (id_t)run.Pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == run.Pid)
                    break;
            }
        }
        struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
        nanosleep(&ts, nullptr);
        kill(run.Pid, signal);
        CliResult ended = run.Finish();
        bool killed = ended.Code == 128 + signal;
        // Before the transfer wrote anything, or during it: phase 1.
        // The data files' new records may still have been held in memory;
        // the note files of the new persons are written as they come, so
        // a kill after the work files went and with new note files there
        // came during the rebuild.
        bool untouched = fs::file_size(Trial + "/PERSONS.DTA") == Before[DataNames[0]].size();
        bool notesWritten = NoteFiles(Trial) > NoteFiles(Base);
        int phase = !killed ? 0 : fs::exists(Trial + "/PERSON.$$$") || !notesWritten ? 1 : 2;
        if (onlyPhase != 0 && phase != onlyPhase) return phase;

        // A journal left by the killed import is rolled back by the next
        // command: then the data set is the one before, byte for byte.  (A
        // kill after the commit leaves no journal: the import is complete.)
        bool journalLeft = fs::exists(Trial + "/VORN.JNL");
        if (signal != SIGKILL && killed) {
            // The job put the data set back itself and said so, or the
            // signal came while the job was being made lasting: then it is
            // complete, and that is said.
            EXPECT_FALSE(journalLeft);
            bool complete = ended.Err.find("the job was complete when the program was stopped") != std::string::npos;
            if (complete) {
                CliResult clean = RunCli({"check", Trial}, Work.Host);
                EXPECT_EQ(clean.Code, 0) << clean.Out;
                return 3;
            }
            EXPECT_NE(ended.Err.find("was put back as it was before"), std::string::npos) << ended.Err;
            std::map<std::string, std::string> after = FixtureTreeFiles(Trial);
            EXPECT_EQ(after.size(), Before.size()) << "files were made or removed";
            for (const auto& [name, bytes] : Before) EXPECT_TRUE(after[name] == bytes) << name << " differs";
        }
        CliResult checked = RunCli({"check", Trial}, Work.Host);
        EXPECT_FALSE(fs::exists(Trial + "/VORN.JNL")) << "check left the journal: " << checked.Out;
        if (journalLeft) {
            EXPECT_NE(checked.Out.find("was put back as it was before"), std::string::npos) << checked.Out;
            EXPECT_EQ(checked.Code, 0) << checked.Out;
        }
        if (journalLeft || untouched) {
            std::map<std::string, std::string> after = FixtureTreeFiles(Trial);
            EXPECT_EQ(after.size(), Before.size()) << "files were made or removed";
            for (const auto& [name, bytes] : Before) EXPECT_TRUE(after[name] == bytes) << name << " differs";
        }

        bool walked = false;
        std::multiset<std::string> entries = IndexEntries(Trial, &walked);
        EXPECT_TRUE(walked) << "an index of the killed import cannot be walked";
        std::vector<std::string> missing;
        std::set_difference(EntriesBefore.begin(), EntriesBefore.end(), entries.begin(), entries.end(),
                            std::back_inserter(missing));
        EXPECT_TRUE(missing.empty()) << missing.size() << " old index entries gone (index|key|record), first "
                                     << missing[0];

        // The next start opens the data set.
        CliResult exported = RunCli({"export", Trial, Work.File("OUT.GED"), "--force"}, Work.Host);
        EXPECT_EQ(exported.Code, 0) << exported.Err;
        CliResult again = RunCli({"import", Work.File("NEW.GED"), Trial, "--append"}, Work.Host);
        EXPECT_EQ(again.Code, 0) << again.Err;
        return phase;
    }
};

// Kill points at the start of the program and spread over the transfer of
// the records.
TEST(ImportCrash, KilledDuringTheTransferKeepsTheOldDataSet) {
    CrashSetUp c;
    ASSERT_NO_FATAL_FAILURE(c.Make());
    int killed = 0, tried = 0;
    for (long us : {0L, 200L, 1000L, 3000L}) {
        SCOPED_TRACE("killed " + std::to_string(us) + " us after the start");
        tried++;
        if (c.KillAndCheck(us, 0, 1) == 1) killed++;
    }
    long span = c.RebuildUs - c.TransferUs;
    for (int k = 0; k < 24 && !HasFailure(); k++) {
        long us = span * k / 24;
        SCOPED_TRACE("killed " + std::to_string(us) + " us into the transfer, which took " + std::to_string(span) +
                     " us");
        tried++;
        if (c.KillAndCheck(us, 1, 1) == 1) killed++;
    }
    // The transfer of a busy machine may take another time than it took
    // when it was measured: more points in its first half until enough
    // kills came during it.
    int wanted = tried / 3;
    for (int k = 1; k < 48 && killed < wanted && !HasFailure(); k++) {
        long us = span * k / 96;
        SCOPED_TRACE("killed " + std::to_string(us) + " us into the transfer (an extra point)");
        if (c.KillAndCheck(us, 1, 1) == 1) killed++;
    }
    EXPECT_GE(killed, wanted) << "too few kills came during the transfer";
}

// Kill points spread over the index rebuild at the end of the append: the
// old entries of the seven indexes stay, whichever pages the rebuild had
// written when it was killed.
TEST(ImportCrash, KilledDuringTheIndexRebuildKeepsTheOldIndexEntries) {
    CrashSetUp c;
    ASSERT_NO_FATAL_FAILURE(c.Make());
    // Points from the start of the rebuild to its end, until a dozen kills
    // came during the rebuild itself.
    long span = c.EndUs - c.RebuildUs;
    int inRebuild = 0;
    for (int k = 0; k < 48 && inRebuild < 12 && !HasFailure(); k++) {
        long us = span * ((k * 7) % 12) / 12;
        SCOPED_TRACE("killed " + std::to_string(us) + " us into the rebuild, which took " + std::to_string(span) +
                     " us");
        if (c.KillAndCheck(us, 2, 2) == 2) inRebuild++;
    }
    if (!HasFailure()) {
        EXPECT_GE(inRebuild, 3) << "too few kills came during the rebuild";
    }
}

// SIGTERM and SIGHUP during the transfer and during the index rebuild: the
// job rolls back and ends with 128 + the signal's number.
TEST(ImportCrash, SigtermAndSighupPutTheDataSetBackBeforeTheProgramEnds) {
    CrashSetUp c;
    ASSERT_NO_FATAL_FAILURE(c.Make());
    long transfer = c.RebuildUs - c.TransferUs, rebuild = c.EndUs - c.RebuildUs;
    for (int signal : {SIGTERM, SIGHUP}) {
        int inTransfer = 0, inRebuild = 0;
        for (int k = 0; k < 24 && (inTransfer < 3 || inRebuild < 2) && !HasFailure(); k++) {
            bool early = k % 2 == 0;
            long us = (early ? transfer : rebuild) * ((k / 2 * 5) % 12) / 12;
            SCOPED_TRACE(std::string(strsignal(signal)) + " " + std::to_string(us) + " us into the " +
                         (early ? "transfer" : "rebuild"));
            int phase = c.KillAndCheck(us, early ? 1 : 2, 0, signal);
            if (phase == 1) inTransfer++;
            if (phase == 2) inRebuild++;
        }
        EXPECT_GE(inTransfer, 1) << strsignal(signal) << ": no signal came during the transfer";
        EXPECT_GE(inTransfer + inRebuild, 3) << strsignal(signal) << ": too few signals came before the end";
    }
}

}  // namespace

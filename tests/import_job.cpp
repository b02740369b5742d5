// One import after another in the same process: each writes exactly the
// bytes it writes alone, whether the one before it completed or was
// cancelled.  The state that would carry over: the foreign mode of the
// place form, the cancel of the import before, the place and title memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "import/import.h"
#include "tests/support/import_run.h"

namespace {

// A ends in foreign mode (its last place is in France) and holds titles,
// notes and a family; its INDI records are many, so that a cancel comes in
// the middle.
std::vector<std::string> ImportA() {
    std::vector<std::string> lines = {"0 HEAD"};
    for (int i = 1; i <= 30; i++) {
        std::string n = std::to_string(i);
        lines.insert(lines.end(), {"0 @I" + n + "@ INDI", "1 NAME Anne" + n + " /Able/", "1 TITL Dr.",
                                   "1 BIRT", "2 PLAC Troy, Miami, Ohio", "1 NOTE A note of " + n,
                                   "2 CONT and its second line"});
    }
    lines.insert(lines.end(), {"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "1 MARR",
                               "2 PLAC Paris, France", "0 TRLR"});
    return lines;
}

// B's first place ends in a name that tells no state: its layout follows
// the foreign mode in force, which a new import starts without.
const std::vector<std::string> ImportB = {
    "0 HEAD", "0 @I1@ INDI", "1 NAME Bob /Baker/", "1 TITL Dr.", "1 BIRT", "2 PLAC Hill Town, Far County, Nowhereland",
    "1 DEAT", "2 DATE about the war", "2 PLAC Troy, Miami, Ohio", "0 @I2@ INDI", "1 NAME Bea /Baker/",
    "1 NOTE One line", "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "0 TRLR"};

// Every file of the data directory by its path in it.
std::map<std::string, std::string> Files(const ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Host))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir.Host).string()] = FixtureReadFile(e.path().string());
    return files;
}

// A cancel asked for at the port's n-th poll.
int PollsLeft = 0;
bool CancelAtPoll() { return --PollsLeft == 0; }
const JobPort CancellingPort = PortWith(nullptr, nullptr, nullptr, CancelAtPoll);

std::map<std::string, std::string> ImportAlone(const std::vector<std::string>& lines, ImportOutcome want) {
    ImportRun run;
    EXPECT_EQ(run.Import(lines), want);
    return Files(run.Data);
}

TEST(ImportJob, EachImportWritesWhatItWritesAlone) {
    // B and A as the first imports of their directories, then each again
    // after the other, completed or cancelled.
    std::map<std::string, std::string> b = ImportAlone(ImportB, ImportCompleted);
    std::map<std::string, std::string> a = ImportAlone(ImportA(), ImportCompleted);
    ASSERT_TRUE(b.count("PERSONS.DTA"));
    ASSERT_TRUE(a.count("HISTORY/E1.VRN"));

    EXPECT_EQ(ImportAlone(ImportB, ImportCompleted), b) << "B after A";

    ImportRun cancelled;
    cancelled.Answers = &CancellingPort;
    PollsLeft = 60;
    ASSERT_EQ(cancelled.Import(ImportA()), ImportCancelled);
    EXPECT_EQ(ImportAlone(ImportB, ImportCompleted), b) << "B after A cancelled";
    EXPECT_EQ(ImportAlone(ImportA(), ImportCompleted), a) << "A after A cancelled";
    EXPECT_EQ(ImportAlone(ImportA(), ImportCompleted), a) << "A after A";
}

// The place B's first place gets depends on the mode it starts in: the
// comparison above sees a mode carried over.
TEST(ImportJob, TheFirstPlaceOfBFollowsTheForeignMode) {
    ImportRun run;
    ASSERT_EQ(run.Import(ImportB), ImportCompleted);
    PersonRecord p = run.Person(1);
    EXPECT_EQ(GetText(p.BirthState, 2), "");
    EXPECT_EQ(run.CountyText(Get32(p.BirthCountyRef)), "Nowhereland");
}

// ---- the reading progress ---------------------------------------------------------

std::vector<std::pair<int64_t, int64_t>> Reports;   // line, bytes read
JobResult Finished;
void RecordProgress(const JobProgress& p) {
    if (p.Phase == PhaseReading) Reports.push_back({p.Line, p.Done});
}
void RecordResult(const JobResult& r) { Finished = r; }

// The report of a line taken tells the bytes up to the end of that line,
// line end included, over buffer boundaries, long lines and blank lines
// alike.
TEST(ImportJob, TheProgressCountsTheBytesReadUpToEachLine) {
    std::string file;
    std::vector<int64_t> endOf = {0};   // bytes up to the end of line n
    auto add = [&](const std::string& line, const std::string& end) {
        file += line + end;
        endOf.push_back((int64_t)file.size());
    };
    add("0 HEAD", "\r\n");
    for (int i = 1; i <= 3000; i++) {
        std::string n = std::to_string(i);
        add("0 @I" + n + "@ INDI", i % 3 == 0 ? "\n" : "\r\n");
        add("1 NAME Name" + n + " /Long" + std::string((size_t)(i * 37 % 300), 'x') + "/", "\r");
        if (i % 500 == 0) add("1 NOTE " + std::string(70000, 'n'), "\r\n");
        if (i % 7 == 0) add("", "\r\n");   // a blank line: read, never reported
    }
    add("0 TRLR", "\r\n");
    ImportRun run;
    JobPort port = ProposedAnswers;
    port.Progress = RecordProgress;
    port.Finished = RecordResult;
    run.Answers = &port;
    Reports.clear();
    ASSERT_EQ(run.ImportBytes(file), ImportCompleted);
    ASSERT_GT(Reports.size(), 6000u);
    EXPECT_EQ(Reports.front(), std::make_pair((int64_t)0, (int64_t)0));
    // The first report of a line comes as it is taken; a later one (a
    // counter changed) may come after the next line was read ahead.
    size_t checked = 0;
    int64_t line = 0, done = 0;
    for (const auto& r : Reports) {
        ASSERT_GE(r.second, done);
        done = r.second;
        if (r.first == line) continue;
        line = r.first;
        ASSERT_EQ(r.second, endOf[(size_t)r.first]) << "line " << r.first;
        checked++;
    }
    EXPECT_GT(checked, 6000u);
    EXPECT_EQ(Finished.BytesRead, (int64_t)file.size());
    EXPECT_EQ(Finished.PersonsStored, 3000);
}

}  // namespace

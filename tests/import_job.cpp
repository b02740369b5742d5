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
    EXPECT_EQ(GetText(p.BirthState, 2), "NO");
    EXPECT_EQ(run.CountyText(Get32(p.BirthCountyRef)), "Far County");
}

}  // namespace

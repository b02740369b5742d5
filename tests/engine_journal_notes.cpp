// The journal and the note files of the HISTORY folder.  The note files a
// transaction makes ("HISTORY/E<n>.VRN", one for most persons of a large
// import) are known to the journal by their numbers alone, not by an entry
// each; a note file that was there before the transaction is kept like any
// other file.  Each script of file operations is run three times from the
// same tree: without a transaction, in one that is committed (the same
// tree as without), and in one that is rolled back (the tree as before).
// Counting the files moved aside while the transaction is open shows that
// a note file it made is never taken for one that was there.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/dosfile.h"
#include "engine/journal.h"
#include "tests/support/engine_check.h"

namespace fs = std::filesystem;

namespace {

// One operation: 'w' writes a file anew (create, truncate), 'n' makes it
// by an exclusive open (as the import makes a new person's note file), 'a'
// appends to it, 'e' erases it, 'm' moves it to To.
struct Step {
    char Op;
    std::string Name, To, Bytes;
};

std::map<std::string, std::string> TreeFiles(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[fs::relative(e.path(), dir).string()] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return files;
}

void WriteFile(const std::string& host, int flags, const std::string& bytes) {
    int err = 0;
    int fd = DosOpenHost(host, O_WRONLY | O_CREAT | flags, 0666, err);
    ASSERT_GE(fd, 0) << host << " error " << err;
    ASSERT_EQ(DosWrite(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()) << host;
    ASSERT_EQ(DosClose(fd), 0);
}

std::string DosDir(const std::string& host) {
    std::string p = "C:";
    for (char ch : host) p += ch == '/' ? '\\' : ch;
    return p + "\\";
}

void RunSteps(const std::string& dir, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        std::string host = dir + "/" + s.Name;
        switch (s.Op) {
        case 'w': WriteFile(host, O_TRUNC, s.Bytes); break;
        case 'n': WriteFile(host, O_EXCL, s.Bytes); break;
        case 'a': WriteFile(host, O_APPEND, s.Bytes); break;
        case 'e': ASSERT_EQ(DosErase(DosDir(dir) + s.Name), 0) << s.Name; break;
        case 'm': ASSERT_EQ(DosRename(host, dir + "/" + s.To), 0) << s.Name; break;
        }
    }
}

int KeptFiles(const std::string& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".KEP") n++;
    return n;
}

// A data directory with PERSONS.DTA and two note files.
void MakeTree(const std::string& dir) {
    fs::create_directories(dir + "/HISTORY");
    std::ofstream(dir + "/PERSONS.DTA", std::ios::binary) << std::string(5000, 'p');
    std::ofstream(dir + "/HISTORY/E5.VRN", std::ios::binary) << "note of five\r\n";
    std::ofstream(dir + "/HISTORY/E6.VRN", std::ios::binary) << "note of six\r\n";
}

std::vector<Step> ManyNotes() {
    std::vector<Step> steps;
    for (int n = 100; n < 200; n++) {
        std::string name = "HISTORY/E" + std::to_string(n) + ".VRN";
        steps.push_back({'w', name, "", ""});
        steps.push_back({'w', name, "", "line " + std::to_string(n) + "\r\n"});
        steps.push_back({'a', name, "", "more\r\n"});
    }
    steps.push_back({'w', "HISTORY/E5.VRN", "", "five anew\r\n"});
    return steps;
}

TEST(JournalNotes, NoteFilesMadeAreUndoneAndThoseThereBeforeComeBack) {
    const struct {
        const char* What;
        std::vector<Step> Steps;
        int Kept;   // files moved aside while the transaction is open
    } cases[] = {
        {"a note file made, opened again with truncation and appended to",
         {{'w', "HISTORY/E20.VRN", "", ""}, {'w', "HISTORY/E20.VRN", "", "twenty\r\n"},
          {'a', "HISTORY/E20.VRN", "", "more\r\n"}},
         0},
        {"a note file made by an exclusive open and appended to",
         {{'n', "HISTORY/E20.VRN", "", "twenty\r\n"}, {'a', "HISTORY/E20.VRN", "", "more\r\n"}}, 0},
        {"a note file there before moved away, its name made again by an exclusive open and appended to",
         {{'m', "HISTORY/E5.VRN", "HISTORY/E5.OLD", ""}, {'n', "HISTORY/E5.VRN", "", "x"},
          {'a', "HISTORY/E5.VRN", "", "y"}},
         0},
        {"a note file made by an exclusive open, one there before moved over it and appended to",
         {{'n', "HISTORY/E20.VRN", "", "x"}, {'m', "HISTORY/E6.VRN", "HISTORY/E20.VRN", ""},
          {'a', "HISTORY/E20.VRN", "", "y"}},
         0},
        {"many note files made, one there before written anew", ManyNotes(), 1},
        {"a note file there before written anew", {{'w', "HISTORY/E5.VRN", "", "new five\r\n"}}, 1},
        {"a note file there before appended to", {{'a', "HISTORY/E5.VRN", "", "more\r\n"}}, 0},
        {"a note file there before erased, then made again twice",
         {{'e', "HISTORY/E5.VRN", "", ""}, {'w', "HISTORY/E5.VRN", "", "a"}, {'w', "HISTORY/E5.VRN", "", "b"}},
         1},
        {"a note file made and erased, one there before moved to its name and written anew",
         {{'w', "HISTORY/E20.VRN", "", "x"}, {'e', "HISTORY/E20.VRN", "", ""},
          {'m', "HISTORY/E6.VRN", "HISTORY/E20.VRN", ""}, {'w', "HISTORY/E20.VRN", "", "y"}},
         1},
        {"a note file made and moved away, one there before moved to its name and written anew",
         {{'w', "HISTORY/E20.VRN", "", "x"}, {'m', "HISTORY/E20.VRN", "HISTORY/E21.VRN", ""},
          {'m', "HISTORY/E6.VRN", "HISTORY/E20.VRN", ""}, {'w', "HISTORY/E20.VRN", "", "y"},
          {'w', "HISTORY/E21.VRN", "", "z"}},
         1},
        {"a note file made and moved over one there before, then written anew",
         {{'w', "HISTORY/E20.VRN", "", "x"}, {'m', "HISTORY/E20.VRN", "HISTORY/E5.VRN", ""},
          {'w', "HISTORY/E5.VRN", "", "y"}},
         1},
        {"note files under other names: lower case, a leading zero",
         {{'w', "HISTORY/e30.vrn", "", "x"}, {'w', "HISTORY/e30.vrn", "", "y"}, {'w', "HISTORY/E030.VRN", "", "x"},
          {'w', "HISTORY/E030.VRN", "", "y"}},
         0},
        {"a data file written anew next to note files made",
         {{'w', "HISTORY/E20.VRN", "", "x"}, {'w', "PERSONS.DTA", "", "q"}, {'w', "HISTORY/E20.VRN", "", "y"}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EngineScratch scratch;
        std::string plain = scratch.File("plain"), done = scratch.File("done"), undone = scratch.File("undone");
        for (const std::string& d : {plain, done, undone}) MakeTree(d);
        std::map<std::string, std::string> before = TreeFiles(plain);
        RunSteps(plain, c.Steps);
        std::map<std::string, std::string> after = TreeFiles(plain);
        ASSERT_NE(after, before);

        ASSERT_EQ(BeginTransaction(DosDir(done)), 0);
        RunSteps(done, c.Steps);
        EXPECT_EQ(KeptFiles(done), c.Kept);
        ASSERT_EQ(CommitTransaction(), 0);
        EXPECT_EQ(TreeFiles(done), after);

        ASSERT_EQ(BeginTransaction(DosDir(undone)), 0);
        RunSteps(undone, c.Steps);
        EXPECT_EQ(KeptFiles(undone), c.Kept);
        ASSERT_TRUE(RollbackTransaction());
        EXPECT_EQ(TreeFiles(undone), before);
    }
}

// A descriptor still open on a note file the transaction made writes
// nothing once the transaction is rolled back.
TEST(JournalNotes, AnOpenNoteFileWritesNothingAfterTheRollback) {
    EngineScratch scratch;
    std::string dir = scratch.File("set");
    MakeTree(dir);
    std::map<std::string, std::string> before = TreeFiles(dir);
    ASSERT_EQ(BeginTransaction(DosDir(dir)), 0);
    int err = 0;
    int fd = DosOpenHost(dir + "/HISTORY/E40.VRN", O_WRONLY | O_CREAT | O_TRUNC, 0666, err);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(DosWrite(fd, "a", 1), 1);
    ASSERT_TRUE(RollbackTransaction());
    EXPECT_EQ(DosWrite(fd, "b", 1), 1);   // dropped, as if written
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 1);
    EXPECT_EQ(DosClose(fd), 0);
    EXPECT_EQ(TreeFiles(dir), before);
}

// Note files the transaction makes, however they are made and written,
// add nothing to the journal; a note there before is kept as ever.
TEST(JournalNotes, NoteFilesMadeAddNothingToTheJournal) {
    EngineScratch scratch;
    std::string dir = scratch.File("set");
    MakeTree(dir);
    ASSERT_EQ(BeginTransaction(DosDir(dir)), 0);
    std::string journal = dir + "/" + JournalName;
    uintmax_t start = fs::file_size(journal);
    RunSteps(dir, {{'n', "HISTORY/E20.VRN", "", "x"}, {'a', "HISTORY/E20.VRN", "", "y"},
                   {'w', "HISTORY/E21.VRN", "", "z"}, {'a', "HISTORY/E21.VRN", "", "y"},
                   {'w', "HISTORY/E21.VRN", "", "again"}, {'e', "HISTORY/E21.VRN", "", ""}});
    EXPECT_EQ(fs::file_size(journal), start);
    RunSteps(dir, {{'a', "HISTORY/E5.VRN", "", "more"}});
    EXPECT_GT(fs::file_size(journal), start);
    ASSERT_TRUE(RollbackTransaction());
}

// A HISTORY folder the transaction makes goes at a rollback with every
// note file made in it.
TEST(JournalNotes, AFolderMadeGoesWithItsNotes) {
    EngineScratch scratch;
    std::string dir = scratch.File("set");
    fs::create_directories(dir);
    std::ofstream(dir + "/PERSONS.DTA", std::ios::binary) << "persons";
    std::map<std::string, std::string> before = TreeFiles(dir);
    ASSERT_EQ(BeginTransaction(DosDir(dir)), 0);
    ASSERT_EQ(DosMakeDir(DosDir(dir) + "HISTORY"), 0);
    RunSteps(dir, {{'n', "HISTORY/E1.VRN", "", "one"}, {'a', "HISTORY/E1.VRN", "", "more"},
                   {'w', "HISTORY/E2.VRN", "", "two"}});
    ASSERT_TRUE(RollbackTransaction());
    EXPECT_EQ(TreeFiles(dir), before);
    EXPECT_FALSE(fs::exists(dir + "/HISTORY"));
}

// A folder of many notes (their names fill many blocks of the journal's
// list of the folder): a rollback removes the notes made and keeps every
// one that was there; a journal cut anywhere within that list, as by a
// crash while it was written, is a torn last entry: the next open removes
// it and finds the data set as it was.
TEST(JournalNotes, TheListOfALargeFolderIsKeptAndACutOneIsTorn) {
    EngineScratch scratch;
    std::string dir = scratch.File("set");
    MakeTree(dir);
    for (int n = 1000; n < 9000; n++) std::ofstream(dir + "/HISTORY/E" + std::to_string(n) + ".VRN") << "old";
    std::map<std::string, std::string> before = TreeFiles(dir);
    ASSERT_EQ(BeginTransaction(DosDir(dir)), 0);
    std::string journal = dir + "/" + JournalName;
    uintmax_t listed = fs::file_size(journal);
    ASSERT_GT(listed, 8000u * 10);
    RunSteps(dir, {{'n', "HISTORY/E9000.VRN", "", "new"}, {'a', "HISTORY/E5.VRN", "", "more"}});
    ASSERT_TRUE(RollbackTransaction());
    EXPECT_TRUE(TreeFiles(dir) == before) << "the folder is not as it was";

    ASSERT_EQ(BeginTransaction(DosDir(dir)), 0);
    std::ifstream in(journal, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(RollbackTransaction());
    for (uintmax_t cut : {listed / 3, listed / 2, listed - 5}) {
        SCOPED_TRACE("journal cut at " + std::to_string(cut) + " of " + std::to_string(listed));
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        EXPECT_EQ(RecoverDataSet(DosDir(dir)), RecoverRolledBack) << LastJournalMessage();
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_TRUE(TreeFiles(dir) == before);
    }
}

}  // namespace

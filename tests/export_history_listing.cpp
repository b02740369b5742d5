// HISTORY notes over a whole pass: between BeginHistoryNotes and
// EndHistoryNotes the directory is read once, and every person gets exactly
// the notes a lookup of the file's own name gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "export/export_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_run.h"

namespace {

enum { Persons = 12 };

// What the persons 1 .. Persons get, each looked up by name.
std::string NotesOneByOne() {
    return CaptureGedcom([] {
        for (int32_t n = 1; n <= Persons; n++) WriteHistoryNotes(n);
    });
}

std::string NotesInOnePass() {
    return CaptureGedcom([] {
        BeginHistoryNotes();
        for (int32_t n = 1; n <= Persons; n++) WriteHistoryNotes(n);
        EndHistoryNotes();
    });
}

struct ListingCase {
    const char* Name;
    const char* Folder;   // the HISTORY folder's name on disk
    std::vector<std::string> Files;   // each holding "note <its name>"
    std::vector<std::string> Lines;   // what the pass writes
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.Name; }

class ExportHistoryListing : public testing::TestWithParam<ListingCase> {};

TEST_P(ExportHistoryListing, OnePassWritesWhatLookupsByNameWrite) {
    const ListingCase& c = GetParam();
    FixtureDataSet ds;
    for (int i = 0; i < Persons; i++) ds.AddPerson("Smith", "P" + std::to_string(i + 1));
    ds.BuildIndexes = false;
    ds.Close();
    std::string folder = ds.HostDir + "/" + c.Folder;
    if (std::string(c.Folder) != "HISTORY") std::filesystem::rename(ds.HostDir + "/HISTORY", folder);
    for (const std::string& f : c.Files) FixtureWriteFile(folder + "/" + f, "note " + f + "\r\n");
    std::filesystem::create_directory(folder + "/E4.VRN");               // a folder, no file
    ASSERT_EQ(symlink("nowhere", (folder + "/E5.VRN").c_str()), 0);     // leads nowhere
    // A named pipe no one writes would hold the open for ever, and a link
    // to /dev/zero would feed the line reader for ever: neither is a note.
    ASSERT_EQ(mkfifo((folder + "/E9.VRN").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "/E10.VRN").c_str()), 0);
    WithDataSet(ds.Path, [&] {
        std::string byName = NotesOneByOne();
        EXPECT_EQ(byName, GedLines(c.Lines));
        EXPECT_EQ(NotesInOnePass(), byName);
    });
}

const ListingCase ListingCases[] = {
    {"NamesAsWritten", "HISTORY", {"E1.VRN", "E12.VRN"}, {"1 NOTE note E1.VRN", "1 NOTE note E12.VRN"}},
    {"NamesInOtherCase", "HISTORY", {"e2.vrn", "E3.Vrn"}, {"1 NOTE note e2.vrn", "1 NOTE note E3.Vrn"}},
    {"ExactNameBeforeOtherCase", "HISTORY", {"e6.vrn", "E6.VRN"}, {"1 NOTE note E6.VRN"}},
    {"NamesOfNoPerson", "HISTORY", {"E07.VRN", "E8", "E9.VRN.BAK", "X10.VRN", "E.VRN", "E0.VRN", "E-1.VRN"}, {}},
    {"FolderInOtherCase", "History", {"E1.VRN", "e11.VRN"}, {"1 NOTE note E1.VRN", "1 NOTE note e11.VRN"}},
};

INSTANTIATE_TEST_SUITE_P(History, ExportHistoryListing, testing::ValuesIn(ListingCases),
                         [](const testing::TestParamInfo<ListingCase>& i) { return std::string(i.param.Name); });

TEST(ExportHistoryListingPass, NoFolderWritesNothing) {
    FixtureDataSet ds;
    for (int i = 0; i < Persons; i++) ds.AddPerson("Smith", "P");
    ds.BuildIndexes = false;
    ds.Close();
    std::filesystem::remove_all(ds.HostDir + "/HISTORY");
    WithDataSet(ds.Path, [&] { EXPECT_EQ(NotesInOnePass(), ""); });
}

// A note file made after the pass began is not seen by the pass; after the
// pass the lookups by name are back.
TEST(ExportHistoryListingPass, PassEndsWithEndHistoryNotes) {
    FixtureDataSet ds;
    for (int i = 0; i < Persons; i++) ds.AddPerson("Smith", "P");
    ds.BuildIndexes = false;
    ds.Close();
    WithDataSet(ds.Path, [&] {
        std::string out = CaptureGedcom([&] {
            BeginHistoryNotes();
            FixtureWriteFile(ds.HostDir + "/HISTORY/E2.VRN", "late\r\n");
            WriteHistoryNotes(2);
            EndHistoryNotes();
            WriteHistoryNotes(2);
        });
        EXPECT_EQ(out, GedLines({"1 NOTE late"}));
    });
}

}  // namespace

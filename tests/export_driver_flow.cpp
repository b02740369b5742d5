// The export driver on the headless console: the data set choice, the
// output file dialogue, the options, the block copy and whole exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/process.h"
#include "dataset/dataset.h"
#include "engine/dosfile.h"
#include "engine/recordfile.h"
#include "export/export.h"
#include "export/export_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "text/text.h"

namespace {

// The texts below are spelled out here instead of being taken from the export code, so a changed
// wording fails the tests. They are compared over their full length, so the blank at the end of a
// question or at the start of the completion message counts too.
const std::string NoDataFiles = "Oops! No complete data files for ROD ADUZEZ VORN PLUS are in";
const std::string AnotherDir = "Do you wish to select another Drive/Directory (Y/N)? ";
const std::string Problems1 = "--- THERE ARE PROBLEMS OPENING ALL ROD ADUZEZ VORN PLUS DATA FILES IN ---";
const std::string Problems2 = "--- YOU MUST FIX THESE PROBLEMS BEFORE CONTINUING ---";
const std::string NameQuestion = "What would you like to name the GEDCOM file?";
const std::string Overwrite = "OOPS! THAT FILE ALREADY EXISTS - OVERWRITE IT (Y/N)? ";
const std::string AnotherName = "USE ANOTHER FILE NAME? ";
const std::string Complete =
    " The transfer from ROD ADUZEZ VORN PLUS to GEDCOM is complete. Press a key ... ";
const std::string Closing = "Closing all data files.";
// Put in place as an existing output file. No export writes a note like this one, so finding
// exactly these bytes afterwards shows that the file was neither emptied nor replaced.
const std::string OldGedcom = "0 HEAD\r\n1 NOTE the old file\r\n0 TRLR\r\n";

// Keys of the drive dialogue that choose a directory on drive C:
// Enter alone for the current directory, otherwise its Linux path.
// A small family: parents 1 and 2 married with children 3 and 4, a couple
// 5 and 6 known only through a spouse field, and a deleted record 7.
void BuildFamily(FixtureDataSet& ds) {
    // Record numbers follow the order of the calls: John is 1, Mary 2, Ann 3, Tom 4, Ed 5, Sue 6
    // and Gus 7. The whole-export test expects lines from @I1@ to @I7@, so a person added in the
    // middle shifts the numbers after it.
    RecordNumber f = ds.AddPerson("Miller", "John", SexMale);
    RecordNumber m = ds.AddPerson("Baker", "Mary", SexFemale);
    RecordNumber c1 = ds.AddPerson("Miller", "Ann", SexFemale);
    RecordNumber c2 = ds.AddPerson("Miller", "Tom", SexMale);
    RecordNumber s1 = ds.AddPerson("Cook", "Ed", SexMale);
    RecordNumber s2 = ds.AddPerson("Hill", "Sue", SexFemale);
    RecordNumber gone = ds.AddPerson("Gone", "Gus", SexMale);
    ds.SetParents(c1, f, m, 1);
    ds.SetParents(c2, f, m, 2);
    ds.SetBirth(c1, FixtureDate(1851, 3, 12), ds.MakePlace("OH", "Adams", "Troy"));
    ds.AddMarriage(f, m, FixtureDate(1850, 6, 5));
    // Only Ed's field names Sue, and the two have neither a marriage record nor children. The
    // export can therefore reach this couple through the spouse field alone, which gives the
    // second of the two families expected later.
    ds.SetSpouse(s1, s2);
    // The deletion comes after the other additions, so number 7 stays a hole at the end of the
    // persons file and still has to get its INDI line.
    ds.Delete(FilePersons, gone);
    ds.Close();
}

// Every file of a directory with its bytes.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& hostDir) {
    // Works on path and content pairs, so one comparison of two snapshots notices an added,
    // removed, renamed or altered file. Subdirectories are walked as well, which takes in the
    // HISTORY folder. An empty directory leaves no entry.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(hostDir))
        if (e.is_regular_file()) files.push_back({e.path().string(), FixtureReadFile(e.path().string())});
    // Directory iteration has no fixed order. Without sorting, two snapshots of an unchanged
    // directory could differ.
    std::sort(files.begin(), files.end());
    return files;
}

// ---- whole exports -------------------------------------------------------

TEST(ExportRun, WholeExportWritesTheRecordsInOrderAndLeavesNoWorkFiles) {
    ScratchCwd cwd;
    ScratchDir out;
    FixtureDataSet ds;
    BuildFamily(ds);
    // Taken after BuildFamily has closed the data set, so that later differences can only come
    // from the export.
    auto before = Snapshot(ds.HostDir);
    ExportScreenStart();
    // The keys in order: c on the export menu, the data directory, the output directory, Enter to
    // accept the offered name VORN.GED, then n, n and y for the three option questions, and a
    // blank for the completion message. The result is true when the run came to its end, and false
    // when it still wanted a key.
    ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(ds.HostDir) + DirKeys(out.Host) + "\r" + "nny" + " "));
    EXPECT_EQ(HeadlessPendingKeys(), 0);

    // The output has a directory of its own here, so a family work file or index left behind would
    // show up as a second entry. SUBMIT.VRN goes to the current directory instead, as the next
    // check shows.
    EXPECT_EQ(out.Entries(), std::vector<std::string>({"VORN.GED"}));
    EXPECT_EQ(cwd.Entries(), std::vector<std::string>({"SUBMIT.VRN"}));
    EXPECT_EQ(Snapshot(ds.HostDir), before);

    std::string bytes = FixtureReadFile(out.File("VORN.GED"));
    // A file of fewer than 8 bytes would make the subtraction below wrap around, and substr would
    // throw instead of reporting a failed check.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "0 TRLR\r\n");
    std::vector<std::string> lines = CrLfLines(bytes);
    // The head is compared line by line in a fixed order. DEST repeats the chosen file name, and
    // the DATE line holds only while the headless run reports 14 NOV 2023 as its day.
    const std::vector<std::string> head = {"0 HEAD",       "1 SOUR ROD ADUZEZ VORN PLUS", "1 DEST VORN.GED",
                                           "1 DATE 14 NOV 2023", "1 SUBM @U1@", "1 GEDC",
                                           "2 VERS 5.5.1", "2 FORM LINEAGE-LINKED", "1 CHAR ASCII",
                                           "0 @U1@ SUBM"};
    // Guards the range below, which would run past the end of a shorter file.
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + (long)head.size()), head);

    // The level-0 lines: HEAD, SUBM, one INDI per record number (the
    // deleted one too), the families numbered from 1, and the trailer.
    std::vector<std::string> records;
    for (const std::string& l : lines)
        if (l.compare(0, 2, "0 ") == 0) records.push_back(l);
    std::vector<std::string> expected = {"0 HEAD", "0 @U1@ SUBM"};
    // The blank after INDI belongs to the record line. Number 7 is the deleted person.
    for (int n = 1; n <= 7; n++) expected.push_back("0 @I" + std::to_string(n) + "@ INDI ");
    // The families are counted first and then expected as @F1@, @F2@ and so on. The comparison of
    // the whole list therefore also catches a gap, a repeated number or a FAM record standing
    // before the last INDI.
    int families = 0;
    for (const std::string& r : records)
        if (r.size() > 4 && r.compare(r.size() - 4, 4, " FAM") == 0) families++;
    EXPECT_EQ(families, 2);   // the parents with their children, the spouse-field couple
    for (int f = 1; f <= families; f++) expected.push_back("0 @F" + std::to_string(f) + "@ FAM");
    expected.push_back("0 TRLR");
    EXPECT_EQ(records, expected);

    // Every family link of an INDI record names a family of the file.
    for (const std::string& l : lines)
        if (l.compare(0, 9, "1 FAMC @F") == 0 || l.compare(0, 9, "1 FAMS @F") == 0) {
            // The prefix is 9 characters long and stoi stops at the closing @, so "1 FAMS @F2@"
            // leaves "2@" and gives 2.
            int f = std::stoi(l.substr(9));
            EXPECT_TRUE(f >= 1 && f <= families) << l;
        }

    // The completion message waits on row 13; the data set is closed.
    EXPECT_EQ(ScreenAt(CentredCol(Complete), 13, (int)Complete.size()), Complete);
    EXPECT_EQ(CellAttr(CentredCol(Complete), 13), PromptColor);
    EXPECT_EQ(TextAttr, HighColor);
    // A negative descriptor marks a closed file. One data file and one index stand for the rest of
    // the data set.
    EXPECT_LT(DataFiles[FilePersons].Fd, 0);
    EXPECT_LT(DataIndexes[IndexSpouse].Data.Fd, 0);
}

TEST(ExportRun, QOnTheExportMenuAsksForNothingElse) {
    ScratchCwd cwd;
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunExport, "q"));
    // SUBMIT.VRN is there even though the user left at the menu, so its creation doesn't depend on
    // an export being run.
    EXPECT_EQ(cwd.Entries(), std::vector<std::string>({"SUBMIT.VRN"}));
    for (int r = 3; r <= 23; r++) EXPECT_EQ(ScreenRowText(r), std::string(80, ' ')) << r;
}

// ---- the data set ----------------------------------------------------------

struct NoPersonsCase {
    const char* What;
    bool OtherFiles;   // every file of a data set but PERSONS.DTA
};

TEST(ExportDataSet, WithoutPersonsDtaTheUserMayChooseAgainOrGiveUp) {
    const NoPersonsCase cases[] = {{"empty directory", false}, {"all files but PERSONS.DTA", true}};
    for (const NoPersonsCase& c : cases) {
        ScratchCwd cwd;
        ScratchDir bare;
        // A complete, closed data set from which only PERSONS.DTA is taken away. Both cases must
        // lead to the same question, because the other files don't matter once the persons file is
        // absent.
        FixtureDataSet partial;
        partial.Close();
        std::filesystem::remove(partial.Host("PERSONS.DTA"));
        const std::string emptyHost = c.OtherFiles ? partial.HostDir : bare.Host;
        FixtureDataSet good;
        BuildFamily(good);

        // The question, with the directory named.
        ExportScreenStart();
        // The keys end at the Y/N question, so the run returns false and the screen stays as the
        // user would see it at that moment.
        EXPECT_FALSE(RunWithKeys(RunExport, "c" + DirKeys(emptyHost)));
        // The program holds the chosen directory in upper case, so the expected path is converted
        // before it is compared with DataPath and with row 13.
        std::string dosPath = FixtureDosPath(emptyHost);
        UpcaseInPlace(dosPath);
        EXPECT_EQ(DataPath, dosPath) << c.What;
        EXPECT_EQ(ScreenAt(CentredCol(NoDataFiles), 12, (int)NoDataFiles.size()), NoDataFiles) << c.What;
        EXPECT_EQ(CellAttr(CentredCol(NoDataFiles), 12), NormalColor) << c.What;
        EXPECT_EQ(ScreenAt(CentredCol(dosPath), 13, (int)dosPath.size()), dosPath) << c.What;
        EXPECT_EQ(CellAttr(CentredCol(dosPath), 13), HighColor) << c.What;
        EXPECT_EQ(ScreenAt(14, 14, (int)AnotherDir.size()), AnotherDir) << c.What;
        EXPECT_GE(HeadlessBellCount(), 1) << c.What;
        // That message belongs to a data set that has PERSONS.DTA but lacks another file, and it
        // ends the program. Here the user must keep the choice.
        for (int r = 1; r <= 25; r++)
            EXPECT_EQ(ScreenRowText(r).find("THERE ARE PROBLEMS"), std::string::npos) << c.What;

        // N ends the export with rows 12 to 16 cleared.
        ExportScreenStart();
        ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(emptyHost) + "n")) << c.What;
        for (int r = 12; r <= 16; r++) EXPECT_EQ(ScreenRowText(r), std::string(80, ' ')) << c.What << r;
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.What;

        // Y asks for the directory again; the second one opens, and the
        // export (stopped at its last question) closes it.
        ExportScreenStart();
        // After y come the good data directory, the current directory for the output, Enter for
        // the offered name, and three times n. The last n declines to go on, so the run closes the
        // data set without an export.
        ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(emptyHost) + "y" + DirKeys(good.HostDir) + DirKeys() + "\r" +
                                "nnn"))
            << c.What;
        EXPECT_EQ(ScreenAt(29, 13, (int)Closing.size()), Closing) << c.What;
        EXPECT_LT(DataFiles[FilePersons].Fd, 0) << c.What;
    }
}

// The end of the program after the three-line message: the screen must
// show the message in its colours before the process ends.
void CheckIncompleteScreen(int code) {
    // Runs in the child process of the death test, where a failed EXPECT would not reach the
    // parent. The checks are therefore folded into one flag that becomes the exit status. Rows 1
    // and 25 must be blank, which shows that the title written before the run was cleared too.
    std::string path = DataPath;
    bool ok = code == 0 && ScreenAt(CentredCol(Problems1), 12, (int)Problems1.size()) == Problems1 &&
              CellAttr(CentredCol(Problems1), 12) == NormalColor &&
              ScreenAt(CentredCol(path), 13, (int)path.size()) == path &&
              CellAttr(CentredCol(path), 13) == HighColor &&
              ScreenAt(CentredCol(Problems2), 14, (int)Problems2.size()) == Problems2 &&
              CellAttr(CentredCol(Problems2), 14) == NormalColor && ScreenRowText(1) == std::string(80, ' ') &&
              ScreenRowText(25) == std::string(80, ' ') && HeadlessBellCount() == 3 &&
              HeadlessPendingKeys() == 0;
    // The child process ends here, past the destructors of the test's
    // scratch directories: it removes them itself.
    std::error_code ec;
    // The flag is worked out before this point, as it needs the screen and DataPath. The
    // error_code forms don't throw, so a failed removal can't change the exit status.
    std::filesystem::remove_all(HostPath(DataPath), ec);
    std::filesystem::remove_all(std::filesystem::current_path(ec), ec);
    // The three statuses tell the outcomes apart: 0 for the right screen, 3 for a wrong one, and
    // 4, set in the test body, when the export returned without ending the program.
    _exit(ok ? 0 : 3);
}

TEST(ExportDataSetDeathTest, PersonsDtaWithoutAnotherFileEndsTheProgramWithTheMessage) {
    // Data files and indexes are mixed on purpose, since each kind must lead to the same message.
    // A new data set is built for every name, so exactly one file is absent at a time.
    const char* const missing[] = {"PNOTES.DTA", "DEATHS.DTA", "Person.IXC", "Marry.IXN", "Spouse.IX#"};
    for (const char* name : missing) {
        ScratchCwd cwd;
        FixtureDataSet ds;
        BuildFamily(ds);
        std::filesystem::remove(ds.Host(name));
        // EXPECT_EXIT runs the block in a child process and matches the pattern against its
        // standard error. The message must therefore appear there as well as on the screen, which
        // the end hook checks. The hook has to be set before the keys are played.
        EXPECT_EXIT(
            {
                ExportScreenStart();
                PutText(" TITLE ", 30, 1, HighColor);
                SetEndHook(CheckIncompleteScreen);
                RunWithKeys(RunExport, "c" + DirKeys(ds.HostDir));
                _exit(4);
            },
            testing::ExitedWithCode(0),
            "--- THERE ARE PROBLEMS OPENING ALL ROD ADUZEZ VORN PLUS DATA FILES IN ---\n *C:.*VDS-.*\\\\\n *--- "
            "YOU MUST FIX THESE PROBLEMS BEFORE CONTINUING ---")
            << name;
    }
}

// ---- the output file -----------------------------------------------------

struct ExistingCase {
    const char* What;
    std::string NameKeys;    // from the name field on
    bool Exported;
    std::string NewFile;     // the file the export wrote ("" none)
};

TEST(ExportOutputFile, AnExistingFileIsOverwrittenOnlyWhenTheExportRuns) {
    // The first Enter accepts VORN.GED, which exists, so each script goes on with the answer to
    // the overwrite question. In the third case n refuses, y asks for another name, and NEW.GED
    // goes into a field that is already empty, so no Escape is needed.
    const ExistingCase cases[] = {
        {"overwrite, then go on", "\r" "y" "nny" " ", true, "VORN.GED"},
        {"overwrite, then stop at the last question", "\r" "y" "nnn", false, ""},
        {"another name into an empty field", "\r" "n" "y" "NEW.GED\r" "nny" " ", true, "NEW.GED"},
        {"another name, then stop", "\r" "n" "y" "NEW.GED\r" "nnn", false, ""},
        {"no overwrite and no other name", "\r" "n" "n", false, ""},
    };
    for (const ExistingCase& c : cases) {
        ScratchCwd cwd;
        FixtureDataSet ds;
        BuildFamily(ds);
        FixtureWriteFile(cwd.File("VORN.GED"), OldGedcom);
        ExportScreenStart();
        ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(ds.HostDir) + DirKeys() + c.NameKeys)) << c.What;
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.What;

        // The expected names are in alphabetical order, which is why NEW.GED moves to the front
        // below.
        std::vector<std::string> expected = {"SUBMIT.VRN", "VORN.GED"};
        if (c.NewFile == "NEW.GED") expected = {"NEW.GED", "SUBMIT.VRN", "VORN.GED"};
        EXPECT_EQ(cwd.Entries(), expected) << c.What;
        // This covers the case where overwriting was agreed to but the last question was answered
        // n: the answer alone must not touch the old file.
        if (c.NewFile != "VORN.GED") {
            EXPECT_EQ(FixtureReadFile(cwd.File("VORN.GED")), OldGedcom) << c.What;
        }
        if (!c.NewFile.empty()) {
            std::string bytes = FixtureReadFile(cwd.File(c.NewFile));
            EXPECT_EQ(bytes.compare(0, 8, "0 HEAD\r\n"), 0) << c.What;
            EXPECT_NE(bytes.find("1 DEST " + c.NewFile + "\r\n"), std::string::npos) << c.What;
            EXPECT_EQ(bytes.substr(bytes.size() - 8), "0 TRLR\r\n") << c.What;
        }
        // After a stop the closing message is the last thing on row 13. A finished export has its
        // completion message on that row instead.
        if (!c.Exported) {
            EXPECT_EQ(ScreenAt(29, 13, (int)Closing.size()), Closing) << c.What;
        }
        EXPECT_LT(DataFiles[FilePersons].Fd, 0) << c.What;
    }
}

struct DialogueScreenCase {
    std::string Keys;   // after the drive dialogue
    int Col, Row;
    std::string Text;
};

TEST(ExportOutputFile, QuestionsStandAtTheirPlacesAndAnotherNameStartsEmpty) {
    // Each entry plays a little more of the dialogue and names a text that must then stand at the
    // given column and row. The name field has 12 cells filled up with underscores, so VORN.GED
    // shows as 8 letters and 4 underscores.
    const DialogueScreenCase cases[] = {
        {"", 12, 14, NameQuestion},
        {"", 57, 14, "VORN.GED____"},
        {"\r", 14, 16, Overwrite},
        {"\rn", 30, 16, AnotherName},
        {"\rny", 57, 14, "____________"},
    };
    for (const DialogueScreenCase& c : cases) {
        ScratchCwd cwd;
        FixtureWriteFile(cwd.File("VORN.GED"), OldGedcom);
        ExportScreenStart();
        // The dialogue is called on its own, without the menu or a data set. When the keys are
        // used up the console throws HeadlessOutOfKeys, which leaves the screen standing at the
        // open question. A normal return is a failure here.
        HeadlessKeys(DirKeys() + c.Keys);
        try {
            ChooseOutputFile();
            ADD_FAILURE() << "the dialogue ended";
        } catch (HeadlessOutOfKeys&) {
        }
        EXPECT_EQ(ScreenAt(c.Col, c.Row, (int)c.Text.size()), c.Text) << c.Keys;
        if (c.Text == NameQuestion) {
            EXPECT_EQ(CellAttr(12, 14), PromptColor);
        }
        if (c.Keys == "\rn" || c.Keys == "\rny") {
            EXPECT_EQ(ScreenRowText(15), std::string(80, ' ')) << c.Keys;
        }
        if (c.Keys == "\rny") {
            EXPECT_EQ(ScreenRowText(16), std::string(80, ' '));
        }
        // While the dialogue is still open nothing may have been created and the existing file
        // must keep its bytes, even after another name was asked for.
        EXPECT_EQ(cwd.Entries(), std::vector<std::string>({"VORN.GED"})) << c.Keys;
        EXPECT_EQ(FixtureReadFile(cwd.File("VORN.GED")), OldGedcom) << c.Keys;
    }
}

enum OutputDir { InCwd, InData, InHistory };

struct UnusableCase {
    const char* What;
    std::string Name;
    OutputDir Dir;    // the current directory, the data set's, its HISTORY folder
    bool Exists;      // the overwrite question comes first
};

TEST(ExportOutputFile, ANameThatCannotBeWrittenGivesUnableToCreate) {
    // Some names are given in lower case, such as fami.$$$ and person.ixc, so the refusal has to
    // ignore case. The history folder is closed to new names as well as to existing ones. Exists
    // tells whether the script must answer the overwrite question before the refusal comes.
    const UnusableCase cases[] = {
        {"a directory that does not exist", "NOSUCH\\X.GED", InCwd, false},
        {"an existing directory", "HISTORY", InData, false},
        {"the family work file", "VORN.$$$", InCwd, false},
        {"the family index", "fami.$$$", InCwd, false},
        {"the submitter file", "SUBMIT.VRN", InCwd, true},
        {"a data file of the data set", "PERSONS.DTA", InData, true},
        {"an index of the data set", "person.ixc", InData, true},
        {"a history note of the data set", "E1.VRN", InHistory, true},
        {"a new file among the history notes", "E2.VRN", InHistory, false},
    };
    for (const UnusableCase& c : cases) {
        ScratchCwd cwd;
        FixtureDataSet ds;
        BuildFamily(ds);
        FixtureWriteFile(cwd.File("SUBMIT.VRN"), std::string(366, '\0'));
        // Set by hand because the dialogue runs without the menu that would choose the data
        // directory. The cases in the data set and its HISTORY folder depend on this path.
        DataPath = ds.Path;
        FixtureWriteFile(ds.Host("HISTORY/E1.VRN"), "a note\r\n");
        // Taken after the history note was added, so the note is part of the state that must
        // survive.
        auto dataBefore = Snapshot(ds.HostDir);
        ExportScreenStart();
        // A title on row 1 and a frame line on row 24 give the refusal something it could wrongly
        // clear. Both are checked after the dialogue.
        PutText(" TITLE ", 30, 1, HighColor);
        PutText(std::string(80, (char)0xCD), 1, 24, HighColor);
        std::string dir = c.Dir == InCwd ? std::string() : c.Dir == InData ? ds.HostDir : ds.HostDir + "/HISTORY";
        // Escape comes before the typed name so that the offered VORN.GED doesn't become part of
        // it. The final blank answers PRESS A KEY, which has to be in the script or the dialogue
        // would run out of keys.
        HeadlessKeys(DirKeys(dir) + "\x1B" + c.Name + "\r" + (c.Exists ? "y" : "") + " ");
        try {
            ChooseOutputFile();
        } catch (HeadlessOutOfKeys&) {
            ADD_FAILURE() << c.What << ": the dialogue waited for another key";
            continue;
        }
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.What;
        // An empty output path is how the dialogue tells its caller that no file was chosen.
        EXPECT_EQ(Export.OutputPath, "") << c.What;
        std::string shown = (c.Dir == InCwd ? cwd.Dos : c.Dir == InData ? ds.Path : ds.Path + "HISTORY\\") + c.Name;
        UpcaseInPlace(shown);
        // The message shows the directory in upper case but the name as typed. The whole text was
        // converted above, so the last part is put back: for person.ixc the path is in capitals
        // and the name is not.
        shown = shown.substr(0, shown.size() - c.Name.size()) + c.Name;
        EXPECT_EQ(ScreenAt(CentredCol("UNABLE TO CREATE"), 12, 16), "UNABLE TO CREATE") << c.What;
        EXPECT_EQ(CellAttr(CentredCol("UNABLE TO CREATE"), 12), HighColor) << c.What;
        EXPECT_EQ(ScreenAt(CentredCol(shown), 13, (int)shown.size()), shown) << c.What;
        EXPECT_EQ(CellAttr(CentredCol(shown), 13), HighColor) << c.What;
        EXPECT_EQ(ScreenAt(33, 14, 16), "PRESS A KEY ... ") << c.What;
        // Two bells before the text, one error beep for an existing name.
        EXPECT_EQ(HeadlessBellCount(), 2 + (c.Exists ? 1 : 0)) << c.What;
        // The title and the frame lines stay.
        EXPECT_EQ(ScreenAt(30, 1, 7), " TITLE ") << c.What;
        EXPECT_EQ(ScreenRowText(24), std::string(80, (char)0xCD)) << c.What;
        EXPECT_EQ(ScreenRowText(25), std::string(80, ' ')) << c.What;
        // Nothing was made, nothing was emptied.
        EXPECT_EQ(cwd.Entries(), std::vector<std::string>({"SUBMIT.VRN"})) << c.What;
        EXPECT_EQ(FixtureReadFile(cwd.File("SUBMIT.VRN")), std::string(366, '\0')) << c.What;
        EXPECT_EQ(Snapshot(ds.HostDir), dataBefore) << c.What;
    }
}

// The name field keeps its 12 cells and holds a longer Linux name, written
// as typed; the whole name may have the 66 characters the engine keeps,
// and a longer one is refused with the limit named, the name left in the
// field to be shortened.
TEST(ExportOutputFile, TheNameFieldTakesALongNameWithinTheEngineLimit) {
    const std::string TooLong = "OOPS! THAT NAME IS TOO LONG (66 CHARACTERS WITH ITS PATH) - TRY AGAIN (Y/N)? ";
    ScratchCwd cwd;
    ScratchDir out;
    FixtureDataSet ds;
    BuildFamily(ds);
    size_t dir = FixtureDosPath(out.Host).size();
    // Keeps the unsigned subtractions below from wrapping. With the longest path allowed, 39
    // characters, the name still gets 66 - 39 - 4 = 23 letters before its extension, well beyond
    // the 12 visible cells.
    ASSERT_LT(dir, 40u);
    // With a path of 20 characters this makes 42 letters and the 4 of ".ged", 66 in all. The next
    // name has one letter more and must be refused.
    std::string fits = std::string(66 - dir - 4, 'k') + ".ged";        // 66 with the path
    std::string over = std::string(67 - dir - 4, 'L') + ".ged";        // 67
    struct Case {
        const char* What;
        std::string Keys;   // after the name question
        std::string Written;
    };
    // In the shortening case End moves to the end of the name kept in the field and Backspace
    // takes off the last letter. The 67 characters become 66, and the file is written with the
    // ending ".ge".
    const Case cases[] = {
        {"a long Linux name", "\x1B" "Kennedy_Family_Tree_2024.ged\r" "nny" " ", "Kennedy_Family_Tree_2024.ged"},
        {"66 characters with the path", "\x1B" + fits + "\r" "nny" " ", fits},
        {"67, then another name", "\x1B" + over + "\r" "y" "\x1B" "OK.GED\r" "nny" " ", "OK.GED"},
        {"67, then shortened", "\x1B" + over + "\r" "y" + ExtKey(ScanEnd) + std::string(1, (char)KeyBackspace) +
                                   "\r" "nny" " ",
         over.substr(0, over.size() - 1)},
        {"67, then given up", "\x1B" + over + "\r" "n", ""},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // The cases share one output directory. A file left from the case before would spoil the
        // list of entries, and one of the same name would bring up the overwrite question, for
        // which the scripts have no answer.
        for (const std::string& name : out.Entries()) std::filesystem::remove(out.File(name), ec);
        ExportScreenStart();
        ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(ds.HostDir) + DirKeys(out.Host) + c.Keys)) << c.What;
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.What;
        if (c.Written.empty()) {
            EXPECT_TRUE(out.Entries().empty()) << c.What;
            continue;
        }
        EXPECT_EQ(out.Entries(), std::vector<std::string>({c.Written})) << c.What;
        std::string bytes = FixtureReadFile(out.File(c.Written));
        EXPECT_NE(bytes.find("\r\n1 DEST " + c.Written + "\r\n"), std::string::npos) << c.What;
        EXPECT_EQ(bytes.substr(bytes.size() - 8), "0 TRLR\r\n") << c.What;
    }

    // The question stands on row 16 and the name in the field's 12 cells.
    ExportScreenStart();
    EXPECT_FALSE(RunWithKeys(RunExport, "c" + DirKeys(ds.HostDir) + DirKeys(out.Host) + "\x1B" + over + "\r"));
    EXPECT_EQ(ScreenAt(3, 16, (int)TooLong.size()), TooLong);
    // Thirteen cells are read for a field of twelve: the first 12 letters of the name, then a
    // blank that shows the long name doesn't run over the edge of the field.
    EXPECT_EQ(ScreenAt(57, 14, 13), over.substr(0, 12) + " ");
    // The run above broke off at a question after the data set had been opened, so nothing has
    // closed it yet.
    CloseExportFiles();
}

TEST(ExportOutputFile, ADirectoryTooLongForTheFamilyIndexNameGivesUnableToCreate) {
    ScratchCwd cwd;
    // A directory whose DOS path leaves room for "FAMI.$" only within the
    // 66 characters the engine keeps of a name; the output's name "A.GED"
    // fits.
    std::string deep = cwd.Host + "/";
    while (FixtureDosPath(deep).size() < 60) deep += "d";
    deep += std::string(60 - FixtureDosPath(deep).size(), 'e');
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    std::string dos = FixtureDosPath(deep);
    // The test depends on exactly 60. "A.GED" makes 65 characters and fits, but "FAMI.$$$" makes
    // 68. Cut to 66 it would become "FAMI.$", the name of the file created next.
    ASSERT_EQ(dos.size(), 60u);
    FixtureWriteFile(deep + "/FAMI.$", "a file of the user");
    // With the deep directory current, DirKeys() without an argument chooses it, and its long path
    // needn't be typed.
    ASSERT_EQ(chdir(deep.c_str()), 0);
    ExportScreenStart();
    // The literal is split after the escape because A is a hexadecimal digit and would otherwise
    // be read as part of \x1B.
    HeadlessKeys(DirKeys() + "\x1B" "A.GED\r" + " ");
    ChooseOutputFile();
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(Export.OutputPath, "");
    std::string shown = dos + "FAMI.$$$";
    UpcaseInPlace(shown);
    EXPECT_EQ(ScreenAt(CentredCol("UNABLE TO CREATE"), 12, 16), "UNABLE TO CREATE");
    EXPECT_EQ(ScreenAt(CentredCol(shown), 13, (int)shown.size()), shown);
    EXPECT_EQ(FixtureReadFile(deep + "/FAMI.$"), "a file of the user");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(deep)) names.push_back(e.path().filename().string());
    // Neither A.GED nor a work file may remain. The refusal has to come before anything is
    // created.
    EXPECT_EQ(names, std::vector<std::string>({"FAMI.$"}));
}

TEST(ExportOutputFile, UnableToCreateEndsTheExportWithTheDataSetClosed) {
    ScratchCwd cwd;
    FixtureDataSet ds;
    BuildFamily(ds);
    ExportScreenStart();
    // The same refusal as above, but through the whole export: the blank dismisses the message,
    // and the export must then close the data set instead of going on to the options.
    ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(ds.HostDir) + DirKeys() + "\x1B" "NOSUCH\\X.GED\r" " "));
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(ScreenAt(29, 13, (int)Closing.size()), Closing);
    EXPECT_LT(DataFiles[FilePersons].Fd, 0);
    EXPECT_EQ(cwd.Entries(), std::vector<std::string>({"SUBMIT.VRN"}));
}

// ---- options -------------------------------------------------------------

struct OptionsCase {
    std::string Keys;
    bool Suppress, County, Go;
    int RefusedKeys;
};

TEST(ExportOptions, ThreeQuestionsSetTheOptionsAndDecideWhetherToGoOn) {
    // Capital letters count as answers too. In the last script x and 1 are refused at the first
    // question and Escape at the third, which gives the 3 refused keys, while n, y and y are the
    // answers.
    const OptionsCase cases[] = {
        {"nny", false, false, true, 0}, {"yyy", true, true, true, 0}, {"YnN", true, false, false, 0},
        {"nyn", false, true, false, 0}, {"x1ny" "\x1B" "y", false, true, true, 3},
    };
    for (const OptionsCase& c : cases) {
        ExportScreenStart();
        // Both options start out as the opposite of the expected result, so a question that fails
        // to store its answer is noticed.
        Export.SuppressLivingDeaths = !c.Suppress;
        Export.AddCountySuffix = !c.County;
        // Filled with letters so that the blank rows expected afterwards prove that the questions
        // cleared them.
        for (int r = 12; r <= 18; r++) PutText(std::string(80, 'x'), 1, r, NormalColor);
        PutText(std::string(80, 'x'), 1, 25, NormalColor);
        HeadlessKeys(c.Keys);
        EXPECT_EQ(AskExportOptions(), c.Go) << c.Keys;
        EXPECT_EQ(Export.SuppressLivingDeaths, c.Suppress) << c.Keys;
        EXPECT_EQ(Export.AddCountySuffix, c.County) << c.Keys;
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.Keys;
        // A short beep before each question, an error beep for each
        // refused key.
        EXPECT_EQ(HeadlessBellCount(), 3 + c.RefusedKeys) << c.Keys;
        for (int r = 12; r <= 17; r++) EXPECT_EQ(ScreenRowText(r), std::string(80, ' ')) << c.Keys << r;
        EXPECT_EQ(ScreenRowText(18), std::string(80, ' ')) << c.Keys;
        EXPECT_EQ(ScreenRowText(25), std::string(80, ' ')) << c.Keys;
        EXPECT_EQ(CellAttr(1, 25), HighColor) << c.Keys;
        EXPECT_EQ(CurrentCursorShape(), CursorHidden) << c.Keys;
    }
}

TEST(ExportOptions, QuestionsStandOnRows13To17) {
    struct Step {
        std::string Keys;
        int Row;
        std::string Text;
    };
    // Each script answers the questions before the one being looked at and then runs dry, so that
    // question is the last thing written.
    const Step steps[] = {
        {"", 13, "Do you wish to suppress Death info when its date contains \"Living\" (Y/N)? "},
        {"y", 15, "Do you wish to add \"Co.\" to the County names (Y/N)? "},
        {"yn", 17, "OK, we're ready to roll. Continue (Y/N)? "},
    };
    for (const Step& s : steps) {
        ExportScreenStart();
        HeadlessKeys(s.Keys);
        try {
            AskExportOptions();
            ADD_FAILURE() << "the questions ended";
        } catch (HeadlessOutOfKeys&) {
        }
        EXPECT_EQ(ScreenAt(1, s.Row, (int)s.Text.size()), s.Text);
        // The first question begins with D. It must stay on row 13 while the later ones are asked
        // below it.
        if (s.Row > 13) {
            EXPECT_EQ(ScreenAt(1, 13, 1), "D");
        }
    }
}

// ---- the block copy ------------------------------------------------------

TEST(ExportAppend, FamilyRecordsAreCopiedByteForByteToTheEndOfTheOutput) {
    // The sizes lie around multiples of 1024: one byte less, the exact size, one byte more, two
    // full blocks, and 5000, which is four blocks and 904 bytes. Size 0 checks that an empty
    // family file adds nothing and is still removed.
    const int sizes[] = {0, 1, 1023, 1024, 1025, 2048, 5000};
    for (int size : sizes) {
        ScratchDir out;
        ExportScreenStart();
        ResetExportJob();
        std::string family;
        // The term i / 251 keeps the pattern from repeating every 1024 bytes. There i * 7 grows by
        // 7168, a multiple of 256, and would give the same byte again, so a block copied twice or
        // in the wrong order would go unnoticed.
        for (int i = 0; i < size; i++) family += (char)(i * 7 + i / 251);
        const std::string head = "0 HEAD\r\n0 @I1@ INDI \r\n";
        FixtureWriteFile(out.File("VORN.$$$"), family);
        FixtureWriteFile(out.File("OUT.GED"), head);
        // The append finds both files through these fields, so they are filled in after
        // ResetExportJob. The family work file lies in the same directory as the output.
        Export.OutputPath = out.Dos;
        Export.OutputName = "OUT.GED";
        // The cursor is put on row 20 so that the message has a known place, row 21 below it.
        GotoXY(1, 20);
        AppendFamilyRecords();
        EXPECT_EQ(FixtureReadFile(out.File("OUT.GED")), head + family) << size;
        EXPECT_EQ(out.Entries(), std::vector<std::string>({"OUT.GED"})) << size;
        const std::string text = "Appending the Family records to the Individual records ...";
        EXPECT_EQ(ScreenAt(1, 21, (int)text.size()), text) << size;
    }
}

}  // namespace

// The import driver on the headless console: the import menu, the data set
// choice with its backup question, the GEDCOM file dialogue and options, the
// status screen, the cancel dialogue and the end of the transfer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/process.h"
#include "dataset/dataset.h"
#include "engine/dosfile.h"
#include "engine/recordfile.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/import_run.h"

namespace {

const std::string Menu = "Select :   C)onvert a GEDCOM format file to ROD ADUZEZ VORN PLUS,    Q)uit? ";
const std::string Backup = "Do you have a backup copy of these FAMILY VORN PLUS files (Y/N)? ";
const std::string NameQuestion = "What is the full name of the GEDCOM file?";
const std::string NotFound = "OOPS! CANNOT FIND A FILE WITH THAT NAME - TRY AGAIN (Y/N)? ";
const std::string Complete = " The GEDCOM to FAMILY VORN PLUS conversion is complete. Press a key ... ";
const std::string Cancelled = " TRANSFER CANCELLED - THE FILES ARE AS THEY WERE BEFORE - PRESS A KEY ";
const std::string WorkFiles[] = {"PERSON.$$$", "PLACE.$$$", "GEDRef.$$$"};

// Two persons and one family: with the header record, PERSONS.DTA then has 3 records of 146 bytes,
// 438 in all.
const std::vector<std::string> SmallFile = {"0 HEAD", "0 @I1@ INDI", "1 NAME John /Smith/", "0 @I2@ INDI",
                                            "1 NAME Mary /Jones/", "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@",
                                            "0 TRLR"};

void WriteGedcom(const ScratchDir& dir, const std::vector<std::string>& lines, const std::string& name = "IN.GED") {
    FixtureWriteFile(dir.File(name), ImportRun::Lines(lines));
}

// The keys of a whole import: menu, data directory, GEDCOM directory and
// name, the three questions, and the key that ends the completion message.
std::string ImportKeys(const ScratchDir& data, const ScratchDir& input, const std::string& options = "nny") {
    // The first two answers switch the underscore and the bang option, and the third must be y or
    // the import is abandoned. The key for the completion message is left to the caller, because
    // an abandoned import shows none.
    return "c" + DirKeys(data.Host) + DirKeys(input.Host) + "IN.GED\r" + options;
}

std::vector<std::string> ManyPersons(int n);

void ExpectNoWorkFiles(const ScratchDir& data) {
    for (const std::string& f : WorkFiles) EXPECT_FALSE(data.Has(f)) << f;
}

TEST(ImportDriver, WholeImportThroughTheScreensStoresTheFileAndShowsTheCompletion) {
    ScratchDir data, input;
    WriteGedcom(input, SmallFile);
    ExportScreenStart();
    // RunWithKeys gives false when the program still waits for a key after the last one. Together
    // with the check for pending keys below, this pins the number of questions: one more would run
    // out of keys, one fewer would leave a key behind.
    ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input) + " "));
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(ScreenAt(CentredCol(Complete), 13, (int)Complete.size()), Complete);
    // The line counter stands from column 68 of row 1 while lines are read; 13 blanks there mean
    // that it was erased at the end.
    EXPECT_EQ(ScreenAt(68, 1, 13), std::string(13, ' '));
    ExpectNoWorkFiles(data);
    for (int i = 0; i < DataFileCount; i++) EXPECT_TRUE(data.Has(DataFileNames[i])) << DataFileNames[i];
    for (int i = 0; i < IndexFileCount; i++) EXPECT_TRUE(data.Has(IndexFileNames[i])) << IndexFileNames[i];
    EXPECT_TRUE(std::filesystem::is_directory(data.File("HISTORY")));
    // Nothing in the file is refused, yet the log has been created: reading it gives no bytes.
    EXPECT_EQ(FixtureReadFile(data.File("VORN.LOG")), "");
    EXPECT_EQ(FixtureReadFile(data.File("PERSONS.DTA")).size(), 3u * 146);
    // A descriptor below zero marks a closed file, so the import has let go of the data set when
    // it returns.
    EXPECT_LT(DataFiles[FilePersons].Fd, 0);
}

// The counts of the job's result under the completion message: a line
// not stored (RIN), a date kept as text and a letter code page 437 lacks.
TEST(ImportDriver, TheCompletionShowsWhatWasStoredAndLeftOut) {
    ScratchDir data, input;
    WriteGedcom(input, {"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME \xC5\x81ukasz /Nowak/", "1 RIN 17",
                        "1 BIRT", "2 DATE in the spring", "0 @I2@ INDI", "1 NAME Anna /Nowak/", "0 @F1@ FAM",
                        "1 HUSB @I1@", "1 WIFE @I2@", "0 TRLR"});
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input) + " "));
    EXPECT_EQ(ScreenAt(CentredCol(Complete), 13, (int)Complete.size()), Complete);
    const char* rows[] = {"    2 Persons", "    1 Families", "    1 Lines not stored (see VORN.LOG)",
                          "    1 Dates stored as text", "    1 Characters replaced"};
    for (int i = 0; i < 5; i++) {
        std::string expected = std::string(25, ' ') + rows[i];
        expected.resize(80, ' ');
        EXPECT_EQ(ScreenRowText(15 + i), expected) << "row " << 15 + i;
        EXPECT_EQ(CellAttr(30, 15 + i), PromptColor);
        EXPECT_EQ(CellAttr(32, 15 + i), NormalColor);
    }
    EXPECT_EQ(ScreenRowText(14), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(20), std::string(80, ' '));
    // The log tells the same lines.
    std::string log = FixtureReadFile(data.File("VORN.LOG"));
    EXPECT_NE(log.find("Unable to store"), std::string::npos);
    EXPECT_NE(log.find("stored as text"), std::string::npos);
}

// A cancel shows no counts: the files are as they were.
TEST(ImportDriver, TheCancelMessageShowsNoCounts) {
    ScratchDir data, input;
    WriteGedcom(input, ManyPersons(200));
    ExportScreenStart();
    HeadlessKeysAfterPolls("\x03", 60);
    ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input) + "yy" + " "));
    EXPECT_EQ(ScreenAt(CentredCol(Cancelled), 13, (int)Cancelled.size()), Cancelled);
    for (int row = 15; row <= 19; row++) EXPECT_EQ(ScreenRowText(row), std::string(80, ' ')) << row;
}

TEST(ImportDriver, MenuKeysOtherThanConvertReturnAtOnce) {
    for (std::string key : {"q", "\x1B"}) {
        ExportScreenStart();
        // One key is all the run gets: a second question would make RunWithKeys return false.
        ASSERT_TRUE(RunWithKeys(RunImport, key));
        EXPECT_EQ(ScreenAt(1, 25, (int)Menu.size()), Menu);
        EXPECT_EQ(HeadlessPendingKeys(), 0);
    }
}

TEST(ImportDriver, TheOptionsAreAskedInOrderAndTaken) {
    ScratchDir data, input;
    WriteGedcom(input, {"0 HEAD", "0 @I1@ INDI", "1 NAME Mary_Ann /Le_Blanc/", "1 NOTE !!Hello", "1 NOTE second",
                        "0 TRLR"});
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input, "yyy") + " "));
    EXPECT_TRUE(Import.ReplaceUnderscores);
    EXPECT_TRUE(Import.StripLeadingBangs);
    ImportRun view;
    PersonRecord p;
    std::string persons = FixtureReadFile(data.File("PERSONS.DTA"));
    ASSERT_GE(persons.size(), 2u * 146);
    std::memcpy(&p, persons.data() + 146, sizeof p);
    EXPECT_EQ(GetText(p.Name, 60), FixtureName("Le Blanc", "Mary Ann"));
    EXPECT_EQ(FixtureReadFile(data.File("HISTORY/E1.VRN")), "Hello\r\n\r\nsecond\r\n");
}

TEST(ImportDriver, ExistingPersonsAskForABackupAndNReturnsWithNothingOpened) {
    FixtureDataSet ds;
    ds.AddPerson("Old", "Person", SexMale);
    ds.Close();
    ScratchDir input;
    WriteGedcom(input, SmallFile);
    std::string before = FixtureReadFile(ds.Host("PERSONS.DTA"));

    ExportScreenStart();
    // The n is the last key: the run has to return from the backup question without showing a
    // message that waits for another one.
    ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(ds.HostDir) + "n"));
    EXPECT_EQ(ScreenAt(9, 13, (int)Backup.size()), Backup);
    EXPECT_TRUE(DataPath.empty());
    EXPECT_LT(DataFiles[FilePersons].Fd, 0);
    EXPECT_FALSE(std::filesystem::exists(ds.Host("PERSON.$$$")));
    EXPECT_EQ(FixtureReadFile(ds.Host("PERSONS.DTA")), before);

    // Y goes on and adds the file's persons after the old one.
    ExportScreenStart();
    ScratchDir unused;
    // The y for the backup question stands between the data directory and the GEDCOM directory.
    // The remaining keys are those of an import into a new directory.
    ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(ds.HostDir) + "y" + DirKeys(input.Host) + "IN.GED\r" + "nny" + " "));
    // Header, the old person and the two of the file make 4 records. The comparison below starts
    // at byte 146, so it covers the old person's record and leaves the header out.
    EXPECT_EQ(FixtureReadFile(ds.Host("PERSONS.DTA")).size(), 4u * 146);
    EXPECT_EQ(FixtureReadFile(ds.Host("PERSONS.DTA")).substr(146, 146), before.substr(146, 146));
}

// A free chain that cannot be followed is dropped: the import completes,
// appending, but its closing message names the file instead of a plain
// completion.
TEST(ImportDriver, AFreeChainThatCannotBeFollowedIsNamedInTheClosingMessage) {
    FixtureDataSet ds;
    ds.AddPerson("Old", "Person", SexMale);
    ds.Close();
    std::string persons = FixtureReadFile(ds.Host("PERSONS.DTA"));
    persons[0] = 1;   // FirstFree names the old person, a record in use
    FixtureWriteFile(ds.Host("PERSONS.DTA"), persons);
    ScratchDir input;
    WriteGedcom(input, SmallFile);

    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(ds.HostDir) + "y" + DirKeys(input.Host) + "IN.GED\r" + "nny" + " "));
    const std::string message = " Complete, but the free record chain of PERSONS.DTA was damaged. Press a key ";
    EXPECT_EQ(ScreenAt(CentredCol(message), 13, (int)message.size()), message);
    std::string after = FixtureReadFile(ds.Host("PERSONS.DTA"));
    EXPECT_EQ(after.size(), 4u * 146);
    EXPECT_EQ(after.substr(146, 146), persons.substr(146, 146));
}

TEST(ImportDriver, AnEmptyPersonsFileAsksNoBackupQuestion) {
    FixtureDataSet ds;
    ds.Close();
    ScratchDir input;
    WriteGedcom(input, SmallFile);
    ExportScreenStart();
    // The keys hold no answer for a backup question. If it were asked, it would eat the start of
    // the GEDCOM directory and the rest would no longer fit.
    ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(ds.HostDir) + DirKeys(input.Host) + "IN.GED\r" + "nny" + " "));
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(FixtureReadFile(ds.Host("PERSONS.DTA")).size(), 3u * 146);
}

// The end of the program after "Unable to open data files.": exit code 0
// with the message on the screen.
void CheckUnableScreen(int code) {
    // Runs inside the child process as the hook for the end of the program. Its exit code tells
    // the cases apart: 0 for the right code and screen, 3 for a wrong one, while the tests use 4
    // for a RunImport that came back.
    bool ok = code == 0 && ScreenRowText(2).substr(0, 26) == "Unable to open data files.";
    std::error_code ec;
    // _exit runs no destructors, so the directory has to be removed here first. The error_code
    // form keeps a failed removal from throwing and changing the exit code.
    std::filesystem::remove_all(HostPath(DataPath), ec);
    _exit(ok ? 0 : 3);
}

TEST(ImportDriverDeathTest, AMissingDataFileBesidePersonsEndsTheProgram) {
    // Two data files and one index file are tried, because a missing index beside existing persons
    // ends the program just as a missing data file does.
    for (const char* name : {"PNOTES.DTA", "DEATHS.DTA", "PNotes.IXN"}) {
        FixtureDataSet ds;
        ds.AddPerson("Old", "Person", SexMale);
        ds.Close();
        ds.Keep = true;
        std::filesystem::remove(ds.Host(name));
        // The path is copied before the fork, so that the child can type it and the parent can
        // remove what is left of the directory afterwards.
        std::string host = ds.HostDir;
        EXPECT_EXIT(
            {
                ExportScreenStart();
                SetEndHook(CheckUnableScreen);
                RunWithKeys(RunImport, "c" + DirKeys(host) + "y");
                _exit(4);
            },
            testing::ExitedWithCode(0), "Unable to open data files.")
            << name;
        std::error_code ec;
        std::filesystem::remove_all(host, ec);
    }
}

TEST(ImportDriverDeathTest, DataFilesWithoutPersonsAreNotEmptied) {
    FixtureDataSet ds;
    RecordNumber n = ds.AddNote("kept");
    ds.Close();
    ds.Keep = true;
    std::filesystem::remove(ds.Host("PERSONS.DTA"));
    std::string host = ds.HostDir;
    std::string notes = FixtureReadFile(ds.Host("PNOTES.DTA"));
    // Without a stored note the comparison at the end would have nothing to protect.
    ASSERT_GT(n, 0);
    EXPECT_EXIT(
        {
            ExportScreenStart();
            SetEndHook(CheckUnableScreen);
            RunWithKeys(RunImport, "c" + DirKeys(host));
            _exit(4);
        },
        testing::ExitedWithCode(0), "Unable to open data files.");
    // The child removed the directory; the check is on what it found: run
    // the same in-process through the core, which returns instead.
    std::filesystem::create_directories(host + "/HISTORY");
    // Only the notes file is put back, which gives the state in question again: a data file that
    // holds records, and no PERSONS.DTA beside it.
    FixtureWriteFile(host + "/PNOTES.DTA", notes);
    ScratchDir input;
    WriteGedcom(input, SmallFile);
    // The result has to be an outcome of its own, and the checks after it show that the notes kept
    // their bytes and that no empty PERSONS.DTA was made next to them.
    EXPECT_EQ(ImportGedcom(FixtureDosPath(host), input.Dos + "IN.GED", ImportSettings{false, false}, ProposedAnswers),
              ImportNoDataFiles);
    EXPECT_EQ(FixtureReadFile(host + "/PNOTES.DTA"), notes);
    EXPECT_FALSE(std::filesystem::exists(host + "/PERSONS.DTA"));
    std::error_code ec;
    std::filesystem::remove_all(host, ec);
}

TEST(ImportDriver, AFileThatIsNotFoundAsksAgainAndNAbandons) {
    ScratchDir data, input;
    WriteGedcom(input, SmallFile);
    std::filesystem::create_directory(input.File("ADIR"));

    // Wrong name, Y, the right name.
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(data.Host) + DirKeys(input.Host) + "NONE.GED\r" + "y" + "IN.GED\r" +
                            "nny" + " "));
    EXPECT_EQ(FixtureReadFile(data.File("PERSONS.DTA")).size(), 3u * 146);

    // A directory is not a GEDCOM file; N abandons: the data files made for
    // the new data set are gone again, the line display is erased.
    for (std::string name : {"NONE.GED", "ADIR", ""}) {
        ScratchDir fresh;
        ExportScreenStart();
        ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(fresh.Host) + DirKeys(input.Host) + name + "\r" + "n")) << name;
        EXPECT_GE(HeadlessBellCount(), 1);
        EXPECT_TRUE(Import.GedcomPath.empty());
        ExpectNoWorkFiles(fresh);
        EXPECT_EQ(fresh.Entries(), std::vector<std::string>()) << name;
        EXPECT_LT(DataFiles[FilePersons].Fd, 0);
    }
}

// The name field keeps its 12 cells and holds a longer Linux name; the
// whole name may have the 66 characters the engine keeps.  A longer one,
// and a file that is no GEDCOM file, ask again on row 16 as a missing file
// does: Y for another name, N to give up.
TEST(ImportDriver, TheNameFieldTakesLongNamesAndRefusesNoGedcomAndTooLong) {
    ScratchDir input;
    size_t dir = FixtureDosPath(input.Host).size();
    ASSERT_LT(dir, 40u);
    std::string fits = std::string(66 - dir - 4, 'k') + ".ged";   // 66 with the path
    std::string over = std::string(67 - dir - 4, 'L') + ".ged";   // 67
    WriteGedcom(input, SmallFile, "Kennedy_Family.ged");
    WriteGedcom(input, SmallFile, fits);
    WriteGedcom(input, SmallFile, over);
    WriteGedcom(input, SmallFile);
    FixtureWriteFile(input.File("passwd"), "root:x:0:0:root:/root:/bin/bash\n");
    struct Case {
        const char* What;
        std::string Keys;   // the name and what follows it up to the options
        bool Imported;
    };
    const Case cases[] = {
        {"a long Linux name", "Kennedy_Family.ged\r", true},
        {"66 characters with the path", fits + "\r", true},
        {"67, then another name", over + "\r" "y" "IN.GED\r", true},
        {"67, then given up", over + "\r" "n", false},
        {"no GEDCOM file, then another name", "passwd\r" "y" "IN.GED\r", true},
        {"no GEDCOM file, then given up", "passwd\r" "n", false},
    };
    for (const Case& c : cases) {
        ScratchDir data;
        ExportScreenStart();
        std::string keys = "c" + DirKeys(data.Host) + DirKeys(input.Host) + c.Keys + (c.Imported ? "nny " : "");
        ASSERT_TRUE(RunWithKeys(RunImport, keys)) << c.What;
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.What;
        ExpectNoWorkFiles(data);
        // Given up, the new data set it made is gone again.
        EXPECT_EQ(data.Has("PERSONS.DTA"), c.Imported) << c.What;
        if (c.Imported) {
            EXPECT_EQ(FixtureReadFile(data.File("PERSONS.DTA")).size(), 3u * 146) << c.What;
        }
        EXPECT_EQ(data.Has("VORN.LOG"), c.Imported) << c.What;
        EXPECT_LT(DataFiles[FilePersons].Fd, 0) << c.What;
    }
}

TEST(ImportDriverDeathTest, TheTooLongAndNoGedcomQuestionsStandOnRowSixteen) {
    ScratchDir data, input;
    size_t dir = FixtureDosPath(input.Host).size();
    std::string over = std::string(67 - dir - 4, 'L') + ".ged";
    WriteGedcom(input, SmallFile, over);
    FixtureWriteFile(input.File("passwd"), "root:x:0:0:root:/root:/bin/bash\n");
    struct Case {
        std::string Name, Question;
        int Col;
    };
    const Case cases[] = {
        {over, "OOPS! THAT NAME IS TOO LONG (66 CHARACTERS WITH ITS PATH) - TRY AGAIN (Y/N)? ", 3},
        {"passwd", "OOPS! THAT FILE IS NOT A GEDCOM FILE - TRY AGAIN (Y/N)? ", 12},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                ExportScreenStart();
                if (!RunWithKeys(RunImport, "c" + DirKeys(data.Host) + DirKeys(input.Host) + c.Name + "\r"))
                    _exit(ScreenAt(c.Col, 16, (int)c.Question.size()) == c.Question &&
                                  ScreenAt(55, 14, 13) == (c.Name + std::string(13, ' ')).substr(0, 12) + " " &&
                                  ScreenAt(13, 14, (int)NameQuestion.size()) == NameQuestion
                              ? 0
                              : 3);
                _exit(4);
            },
            testing::ExitedWithCode(0), "")
            << c.Name;
    }
}

TEST(ImportDriverDeathTest, TheNotFoundQuestionStandsOnRowSixteen) {
    ScratchDir data, input;
    // The keys end at the not-found question, so the import is cut off half way with its files
    // open. In a child process that state goes away with the process and cannot reach the next
    // test.
    EXPECT_EXIT(
        {
            ExportScreenStart();
            if (!RunWithKeys(RunImport, "c" + DirKeys(data.Host) + DirKeys(input.Host) + "NONE.GED\r"))
                _exit(ScreenAt(12, 16, (int)NotFound.size()) == NotFound &&
                              ScreenAt(13, 14, (int)NameQuestion.size()) == NameQuestion &&
                              CellAttr(13, 14) == PromptColor
                          ? 0
                          : 3);
            _exit(4);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ImportDriver, NoAtTheLastQuestionAbandonsTheImport) {
    ScratchDir data, input;
    WriteGedcom(input, SmallFile);
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input, "nnn")));
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    ExpectNoWorkFiles(data);
    EXPECT_EQ(data.Entries(), std::vector<std::string>());
    EXPECT_LT(DataFiles[FilePersons].Fd, 0);
}

// Every file and folder under a directory: its path below it, and its
// bytes ("<dir>" for a folder).
std::map<std::string, std::string> TreeOf(const std::string& host) {
    std::map<std::string, std::string> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(host)) {
        std::string rel = std::filesystem::relative(e.path(), host).string();
        tree[rel] = e.is_directory() ? "<dir>" : FixtureReadFile(e.path().string());
    }
    return tree;
}

// An import given up before its transfer leaves the data directory as it
// was: what it made for a new data set (the data files, PNotes.IXN,
// HISTORY) is gone again, and an existing data set, an old VORN.LOG and
// other files keep their bytes.
TEST(ImportDriver, AnImportGivenUpBeforeTheTransferLeavesTheDirectoryAsItWas) {
    ScratchDir input;
    WriteGedcom(input, SmallFile);
    const std::string notFound = "NONE.GED\r" + std::string("n");
    const std::string noAtTheEnd = "IN.GED\r" + std::string("nnn");
    struct Case {
        const char* Label;
        std::string Answers;   // from the GEDCOM file's name on
    } cases[] = {{"not found, N", notFound}, {"N at the last question", noAtTheEnd}};
    for (const Case& c : cases) {
        // A new data set, in an empty directory and in one with other files.
        for (bool others : {false, true}) {
            ScratchDir data;
            if (others) {
                FixtureWriteFile(data.File("VORN.LOG"), "old entries\r\n");
                FixtureWriteFile(data.File("NOTES.TXT"), "mine");
                std::filesystem::create_directory(data.File("HISTORY"));
                FixtureWriteFile(data.File("HISTORY/E1.VRN"), "an old note\r\n");
            }
            auto before = TreeOf(data.Host);
            ExportScreenStart();
            ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(data.Host) + DirKeys(input.Host) + c.Answers)) << c.Label;
            EXPECT_EQ(HeadlessPendingKeys(), 0) << c.Label;
            EXPECT_EQ(TreeOf(data.Host), before) << c.Label << (others ? ", other files" : ", empty");
            EXPECT_LT(DataFiles[FilePersons].Fd, 0) << c.Label;
        }
        // An existing data set with persons, with and without HISTORY.
        for (bool history : {true, false}) {
            FixtureDataSet ds;
            ds.AddPerson("Old", "Person", SexMale);
            ds.Close();
            if (!history) std::filesystem::remove(ds.Host("HISTORY"));
            FixtureWriteFile(ds.Host("VORN.LOG"), "old entries\r\n");
            auto before = TreeOf(ds.HostDir);
            ASSERT_TRUE(before.count("PNotes.IXN")) << c.Label;
            ExportScreenStart();
            ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(ds.HostDir) + "y" + DirKeys(input.Host) + c.Answers))
                << c.Label;
            EXPECT_EQ(HeadlessPendingKeys(), 0) << c.Label;
            EXPECT_EQ(TreeOf(ds.HostDir), before) << c.Label << (history ? ", HISTORY" : ", no HISTORY");
        }
    }
    // N at the backup question: a HISTORY this import made is gone too.
    FixtureDataSet ds;
    ds.AddPerson("Old", "Person", SexMale);
    ds.Close();
    std::filesystem::remove(ds.Host("HISTORY"));
    auto before = TreeOf(ds.HostDir);
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunImport, "c" + DirKeys(ds.HostDir) + "n"));
    EXPECT_EQ(TreeOf(ds.HostDir), before);
}

// Without the screens the GEDCOM file is opened first: one that cannot be
// opened leaves the data directory as it was.
TEST(ImportDriver, AGedcomFileThatCannotBeOpenedLeavesTheDataDirectoryAsItWas) {
    ScratchDir input;
    WriteGedcom(input, SmallFile, "LOCKED.GED");
    std::filesystem::create_directory(input.File("ADIR"));
    std::vector<std::string> names = {"NONE.GED", "ADIR"};
    if (geteuid() != 0) {   // root reads any file
        std::filesystem::permissions(input.File("LOCKED.GED"), std::filesystem::perms::none);
        names.push_back("LOCKED.GED");
    }
    for (const std::string& name : names) {
        ScratchDir data;
        EXPECT_EQ(ImportGedcom(data.Dos, input.Dos + name, ImportSettings{false, false}, ProposedAnswers),
                  ImportNoGedcomFile)
            << name;
        EXPECT_EQ(data.Entries(), std::vector<std::string>()) << name;
        FixtureDataSet ds;
        ds.AddPerson("Old", "Person", SexMale);
        ds.Close();
        std::filesystem::remove(ds.Host("HISTORY"));
        auto before = TreeOf(ds.HostDir);
        EXPECT_EQ(ImportGedcom(ds.Path, input.Dos + name, ImportSettings{false, false}, ProposedAnswers),
                  ImportNoGedcomFile)
            << name;
        EXPECT_EQ(TreeOf(ds.HostDir), before) << name;
        EXPECT_LT(DataFiles[FilePersons].Fd, 0) << name;
        EXPECT_LT(Import.GedcomFile.Fd, 0) << name;
    }
}

TEST(ImportDriver, ATrailerAfterTheHeaderStoresNothingButRebuildsAndCompletes) {
    ScratchDir data, input;
    WriteGedcom(input, {"0 HEAD", "0 TRLR", "0 @I1@ INDI", "1 NAME Never /Read/"});
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input) + " "));
    EXPECT_EQ(ScreenAt(CentredCol(Complete), 13, (int)Complete.size()), Complete);
    EXPECT_EQ(FixtureReadFile(data.File("PERSONS.DTA")).size(), 146u);
    EXPECT_TRUE(data.Has("Person.IXN"));
    EXPECT_EQ(FixtureReadFile(data.File("VORN.LOG")), "");
    ExpectNoWorkFiles(data);
}

TEST(ImportDriver, AnOldLogIsReplaced) {
    ScratchDir data, input;
    FixtureWriteFile(data.File("VORN.LOG"), "old entries\r\n");
    WriteGedcom(input, {"0 HEAD", "0 @I1@ INDI", "1 XYZ refused", "0 TRLR"});
    ExportScreenStart();
    ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input) + " "));
    EXPECT_EQ(FixtureReadFile(data.File("VORN.LOG")), RefusedEntry(3, "1 XYZ refused"));
}

// ---- the status screen and the title question ------------------------------

std::vector<std::string> ShotRows;
int ShotPlacement(const std::string& title) {
    ShotRows.clear();
    for (int r = 1; r <= 25; r++) ShotRows.push_back(ScreenRowText(r));
    return ScreenPort.TitlePlacement(title);
}

TEST(ImportDriver, TheStatusScreenShowsTheCountersAndTheTitleQuestion) {
    ImportRun run;
    ExportScreenStart();
    JobPort shots = PortWith(ScreenPort.SettlePlace, ShotPlacement, ScreenPort.Progress);
    run.Answers = &shots;
    HeadlessKeys("3");
    ASSERT_EQ(run.Import({"0 @F1@ FAM", "1 HUSB @I9@", "0 @I1@ INDI", "1 NAME John /Smith/", "1 TITL Rev.",
                          "0 TRLR"}),
              ImportCompleted);
    ASSERT_EQ(ShotRows.size(), 25u);
    EXPECT_EQ(ShotRows[0].substr(67, 7), "Line 5 ");
    EXPECT_EQ(ShotRows[2].substr(25, 16), "    2 Persons   ");
    EXPECT_EQ(ShotRows[2].substr(42, 14), "    1 Families");
    EXPECT_EQ(ShotRows[3], std::string(80, (char)0xC4));
    EXPECT_EQ(ShotRows[4].substr(2, 9), "Field 1 :");
    EXPECT_EQ(ShotRows[12].substr(2, 9), "Field 9 :");
    EXPECT_EQ(ShotRows[22].substr(0, 36), "Press CTRL-C to cancel the transfer.");
    EXPECT_EQ(ShotRows[24].substr(0, 20), "ALT 1 - 9 (NOT on th");
    // The question itself, answered 3, puts the title before the surname.
    EXPECT_EQ(run.Name(2), "\xAERev.\xAF Smith" + std::string(1, '\0') + "John");
    // The rows it used are back as they were.
    EXPECT_EQ(HeadlessPendingKeys(), 0);
}

// ---- F9: the rest of the questions at once --------------------------------------

const std::string F9 = ExtKey(ScanF9);
const std::string F10 = ExtKey(ScanF10);

// Three titles and four places (a cemetery among them), asked in this
// order: Rev., Troy, Dr., London, Oak Hill, Capt., Springfield, Lima.
const std::vector<std::string> QuestionFile = {
    "0 HEAD",
    "0 @I1@ INDI", "1 NAME John /Smith/", "1 TITL Rev.", "1 BIRT", "2 PLAC Troy, Adams, Ohio",
    "0 @I2@ INDI", "1 NAME Paul /Smith/", "1 TITL Dr.", "1 DEAT", "2 PLAC London, Middlesex, England",
    "1 BURI", "2 PLAC Oak Hill Cem, Troy, Ohio",
    "0 @I3@ INDI", "1 NAME Ann /Jones/", "1 TITL Capt.", "1 BIRT", "2 PLAC Springfield, Sangamon, Illinois",
    "0 @I4@ INDI", "1 NAME Mark /Jones/", "1 TITL Rev.", "1 BIRT", "2 PLAC Troy, Adams, Ohio",
    "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I3@", "1 MARR", "2 PLAC Lima, Allen, Ohio",
    "0 TRLR"};

// Every file of a data directory (HISTORY included) and its bytes.
std::map<std::string, std::string> DirectoryBytes(const ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Host))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir.Host).string()] = FixtureReadFile(e.path().string());
    return files;
}

// F9 and Y from the first and a later place form, from its E)dit step, from
// the first title question and after the last title: the data set is the
// one of every proposal with the title placement given (asked once when a
// title is still to come), and nothing more is asked.
TEST(ImportRest, F9AnsweredYesStoresTheRestAsProposedAndAsksNothingMore) {
    struct Case {
        const char* What;
        std::string Keys;
        int Placement;
    };
    const std::string store = F10 + F10;
    const Case cases[] = {
        {"the first place form", "3" + F9 + "y" + "3", 3},
        {"the first title question", F9 + "y" + "4", 4},
        {"the E)dit step of the second place", "2" + store + "2" + F10 + F9 + "y" + "2", 2},
        {"typed fields of the second place are dropped", "1" + store + "1" + "\x1B" "Paris" + F9 + "y" + "1", 1},
        {"the last place after the last title", "1" + store + "1" + store + store + "1" + store + F9 + "y", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ImportRun proposed;
        proposed.TitlePlacement = c.Placement;
        ASSERT_EQ(proposed.Import(QuestionFile), ImportCompleted);

        ImportRun screens;
        screens.Answers = &ScreenPort;
        ExportScreenStart();
        HeadlessKeys(c.Keys);
        try {
            ASSERT_EQ(screens.Import(QuestionFile), ImportCompleted);
        } catch (const HeadlessOutOfKeys&) {
            FAIL() << "a question was asked after F9";
        }
        EXPECT_EQ(HeadlessPendingKeys(), 0);
        EXPECT_EQ(DirectoryBytes(screens.Data), DirectoryBytes(proposed.Data));
    }
}

// The title question: F9 and its hints below the placements; N asks this
// title as before and the next one again, Y makes this answer every later
// title's.
TEST(ImportRest, F9InTheTitleQuestion) {
    ExportScreenStart();
    ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
    HeadlessKeys(F9);
    EXPECT_THROW(ScreenPort.TitlePlacement("Rev."), HeadlessOutOfKeys);
    EXPECT_EQ(ScreenRowText(21).substr(0, 36), " F9 stores all the rest as proposed ");
    EXPECT_EQ(ScreenRowText(22).substr(0, 56), "f-vorn answers FILE.GED lists them all for a spreadsheet");
    EXPECT_EQ(ScreenRowText(24).substr(0, 62), "Store this and every later place and title as proposed (Y/N)? ");

    ExportScreenStart();
    ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
    HeadlessKeys(F9 + "n" + "3");
    EXPECT_EQ(ScreenPort.TitlePlacement("Rev."), 3);
    EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));
    HeadlessKeys("");
    EXPECT_THROW(ScreenPort.TitlePlacement("Dr."), HeadlessOutOfKeys);
    EXPECT_EQ(ScreenRowText(15).substr(14, 26), "Store this Title -->  Dr. ");

    ExportScreenStart();
    ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
    HeadlessKeys(F9 + "y");
    EXPECT_THROW(ScreenPort.TitlePlacement("Rev."), HeadlessOutOfKeys);
    EXPECT_EQ(ScreenRowText(21).substr(0, 41), " 1 - 4 places this and every later title ");
    EXPECT_EQ(ScreenRowText(22), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(20).substr(0, 25), "Select :  1,  2,  3,  4? ");

    ExportScreenStart();
    ScreenPort.Progress(JobProgress{PhaseReading, 0, 0, 0, 0, 0, 0});
    std::vector<std::string> before;
    for (int r = 1; r <= 25; r++) before.push_back(ScreenRowText(r));
    HeadlessKeys(F9 + "y" + "4");
    EXPECT_EQ(ScreenPort.TitlePlacement("Rev."), 4);
    for (int r = 1; r <= 25; r++) EXPECT_EQ(ScreenRowText(r), before[(size_t)r - 1]) << "row " << r;
    EXPECT_EQ(ScreenPort.TitlePlacement("Dr."), 4);
    EXPECT_EQ(ScreenPort.TitlePlacement("Capt."), 4);
    EXPECT_EQ(HeadlessPendingKeys(), 0);
}

// F9 in a place form while titles are still to come asks their placement
// once, in the title question's rows, without a title.
TEST(ImportRest, F9FromAPlaceFormAsksThePlacementOfEveryLaterTitle) {
    ImportRun run;
    run.Answers = &ScreenPort;
    ExportScreenStart();
    HeadlessKeys("1" + F9 + "y");
    EXPECT_EXIT(
        {
            try {
                run.Import(QuestionFile);
            } catch (HeadlessOutOfKeys&) {
                bool ok = ScreenRowText(15).substr(14, 24) == "Store every later Title " &&
                          ScreenRowText(16).substr(10, 24) == "1) Before the GIVEN Name" &&
                          ScreenRowText(20).substr(0, 25) == "Select :  1,  2,  3,  4? " &&
                          ScreenRowText(21) == std::string(80, ' ') && ScreenRowText(24) == std::string(80, ' ');
                _exit(ok ? 0 : 3);
            }
            _exit(4);
        },
        testing::ExitedWithCode(0), "");
    ExportScreenStart();
}

// ---- cancelling ---------------------------------------------------------------

std::vector<std::string> ManyPersons(int n) {
    std::vector<std::string> lines = {"0 HEAD"};
    for (int i = 1; i <= n; i++) {
        lines.push_back("0 @I" + std::to_string(i) + "@ INDI");
        lines.push_back("1 NAME Person" + std::to_string(i) + " /Test/");
    }
    lines.push_back("0 TRLR");
    return lines;
}

TEST(ImportDriver, CtrlCAnsweredYesTwiceCancelsWithTheMessage) {
    ScratchDir data, input;
    WriteGedcom(input, ManyPersons(200));
    ExportScreenStart();
    HeadlessKeysAfterPolls("\x03", 60);
    ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input) + "yy" + " "));
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(ScreenAt(CentredCol(Cancelled), 13, (int)Cancelled.size()), Cancelled);
    EXPECT_TRUE(Import.TransferCancelled);
    ExpectNoWorkFiles(data);
    // The new data set is undone: the directory holds nothing again.
    EXPECT_TRUE(data.Entries().empty());
}

TEST(ImportDriver, EscAnsweredNoContinuesWithTheRowsRestored) {
    for (std::string answers : {"n", "yn"}) {
        ScratchDir data, input;
        WriteGedcom(input, ManyPersons(50));
        ExportScreenStart();
        HeadlessKeysAfterPolls("\x1B", 20);
        ASSERT_TRUE(RunWithKeys(RunImport, ImportKeys(data, input) + answers + " ")) << answers;
        EXPECT_EQ(ScreenAt(CentredCol(Complete), 13, (int)Complete.size()), Complete) << answers;
        EXPECT_FALSE(Import.TransferCancelled);
        EXPECT_EQ(FixtureReadFile(data.File("PERSONS.DTA")).size(), 51u * 146) << answers;
        EXPECT_TRUE(data.Has("Person.IXN"));
    }
}

TEST(ImportDriver, TheCancelQuestionsNameTheKeyAndRowsComeBack) {
    ImportRun run;
    run.Answers = &KeyboardTransfer;
    ExportScreenStart();
    PutText("row twelve", 1, 12, NormalColor);
    HeadlessKeysAfterPolls("\x03", 3);
    HeadlessKeys("y");
    // The second question waits without an answer: the screen shows it.
    EXPECT_EXIT(
        {
            try {
                run.Import(ManyPersons(5));
            } catch (HeadlessOutOfKeys&) {
                const std::string sure =
                    "These FAMILY VORN PLUS files will be put back as they were!! Sure (Y/N)? ";
                bool ok = ScreenRowText(12) == std::string(80, (char)0xCD) &&
                          ScreenRowText(14) == std::string(80, (char)0xCD) &&
                          ScreenRowText(13).substr(0, sure.size()) == sure && CellAttr(1, 13) == PromptColor;
                _exit(ok ? 0 : 3);
            }
            _exit(4);
        },
        testing::ExitedWithCode(0), "");
    ExportScreenStart();
    HeadlessKeysAfterPolls("\x1B", 3);
    EXPECT_EXIT(
        {
            try {
                run.Import(ManyPersons(5));
            } catch (HeadlessOutOfKeys&) {
                const std::string aha =
                    "AHA! You pressed <ESC>! Cancel the transfer and undo the import (Y/N)? ";
                bool ok = ScreenRowText(13).substr(0, aha.size()) == aha;
                _exit(ok ? 0 : 3);
            }
            _exit(4);
        },
        testing::ExitedWithCode(0), "");
    // The keys were meant for the children: none stays for later tests.
    ExportScreenStart();
}

// A data set whose headers carry bytes after their 14 (old files have
// them): the import, which changes the files, writes their headers as it
// always did, the padding cleared.
TEST(ImportDriver, AnImportWritesTheHeadersOfAPaddedDataSet) {
    ImportRun run;
    {
        FixtureDataSet ds;
        ds.AddPerson("Miller", "John", SexMale);
        ds.Close();
        std::filesystem::copy(ds.HostDir, run.Data.Host,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    std::string persons = run.FileBytes("PERSONS.DTA");
    ASSERT_GE(persons.size(), 2u * 146u);
    // Bytes 14 to 145 get the values 0x31 to 0x37 in turn. None of them is zero, so a padding byte
    // that the import did not clear shows up below.
    for (size_t i = 14; i < 146; i++) persons[i] = (char)(0x31 + i % 7);
    FixtureWriteFile(run.Data.File("PERSONS.DTA"), persons);

    ASSERT_EQ(run.Import({"0 HEAD", "0 @I1@ INDI", "1 NAME Ed /Cook/", "0 TRLR"}), ImportCompleted);
    persons = run.FileBytes("PERSONS.DTA");
    ASSERT_GE(persons.size(), 3u * 146u);
    EXPECT_EQ(persons.substr(14, 146 - 14), std::string(146 - 14, '\0'));
    // Bytes 12 and 13 of the header hold the record length, low byte first: 0x92 and 0x00 give
    // 146. They lie before the padding and have to survive its clearing.
    EXPECT_EQ((uint8_t)persons[12] | (uint8_t)persons[13] << 8, 146);
}


// ---- the count of questions ----------------------------------------------------------

// Each question as it comes: its number and the total the pass before the
// transfer counted.
std::vector<std::pair<int64_t, int64_t>> QuestionNumbers;
bool NumberPlace(PlaceForm&) {
    QuestionNumbers.emplace_back((int64_t)QuestionNumbers.size() + 1, Import.Questions.Total);
    return true;
}
int NumberTitle(const std::string&) {
    QuestionNumbers.emplace_back((int64_t)QuestionNumbers.size() + 1, Import.Questions.Total);
    return 1;
}

// The pass before the transfer counts exactly the questions the transfer
// asks: a text met again, a text of commas alone, a second MARR block, a
// TITL under OBJE and a PLAC under a line that keeps no place ask nothing.
TEST(ImportQuestions, TheCountIsTheQuestionsTheTransferAsks) {
    static JobPort port = ProposedAnswers;
    port.SettlePlace = NumberPlace;
    port.TitlePlacement = NumberTitle;
    QuestionNumbers.clear();
    ImportRun run;
    run.Answers = &port;
    ASSERT_EQ(run.Import({"0 HEAD", "0 @I1@ INDI", "1 NAME A /B/", "1 TITL Dr.", "1 BIRT", "2 PLAC Troy, Ohio",
                          "1 DEAT", "2 PLAC Troy,  Ohio", "1 BURI", "2 PLAC Oak Hill Cem, Troy, Ohio",
                          "1 OBJE", "2 TITL Portrait", "1 EVEN", "2 PLAC Nowhere Else", "1 CHR", "2 PLAC , ,",
                          "0 @I2@ INDI", "1 TITL Dr.", "1 RESI", "2 PLAC Troy, Ohio", "1 IMMI", "2 PLAC Dayton, Ohio",
                          "1 BIRT", "2 PLAC Troy, Ohio", "2 NOTE x", "3 PLAC Under A Note",
                          "0 @N1@ NOTE text", "1 PLAC In A Note", "0 @F1@ FAM", "1 MARR", "2 PLAC Lima, Ohio",
                          "1 MARR", "2 PLAC Second Marriage, Ohio", "1 DIV", "2 PLAC Akron, Ohio",
                          "0 TRLR"}),
              ImportCompleted);
    // Dr., Troy, Troy (two spaces), the cemetery, Dayton, Lima, Akron.
    std::vector<std::pair<int64_t, int64_t>> expected;
    for (int64_t n = 1; n <= 7; n++) expected.emplace_back(n, 7);
    EXPECT_EQ(QuestionNumbers, expected);
}

// Thousands of distinct texts, long ones among them, each met more than
// once: the pass keeps them all apart and counts each once.  Two texts
// alike in their first 244 characters are one question.
TEST(ImportQuestions, ManyLongTextsAreCountedEachOnce) {
    static JobPort port = ProposedAnswers;
    port.SettlePlace = NumberPlace;
    port.TitlePlacement = NumberTitle;
    QuestionNumbers.clear();
    std::vector<std::string> lines = {"0 HEAD"};
    const int places = 2500, titles = 40;
    for (int i = 0; i < places; i++) {
        std::string n = std::to_string(i);
        std::string place = "Qtown " + n + ", Qcounty, Ohio";
        if (i % 2 == 0) place = n + " " + std::string(250, 'x');   // cut to 244: the tail is not told apart
        lines.push_back("0 @I" + n + "@ INDI");
        lines.push_back("1 NAME A" + n + " /B/");
        lines.push_back("1 TITL Title " + std::to_string(i % titles));
        lines.push_back("1 BIRT");
        lines.push_back("2 PLAC " + place);
        lines.push_back("1 DEAT");
        lines.push_back("2 PLAC " + (i % 2 == 0 ? place + "y" : place));
    }
    lines.push_back("0 TRLR");
    ImportRun run;
    run.Answers = &port;
    ASSERT_EQ(run.Import(lines), ImportCompleted);
    ASSERT_EQ(QuestionNumbers.size(), (size_t)(places + titles));
    EXPECT_EQ(QuestionNumbers.back(), std::make_pair((int64_t)(places + titles), (int64_t)(places + titles)));
    EXPECT_EQ(Import.Questions.Titles, titles);
}

}  // namespace

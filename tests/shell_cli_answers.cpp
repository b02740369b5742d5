// The answers command against the import it stands for: the questions it
// lists, with their proposals, are those a real import of the same file
// asks through its port; its scratch run writes none of what only the
// finished data set needs; its work directory goes at every end.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "console/headless.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "shell/cli.h"
#include "tests/support/cli_run.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/fault_run.h"
#include "tests/support/import_run.h"

namespace {

const std::string Header = "kind\ttext\tcemetery\tcity\tcounty\tstate\tforeign\tplacement\n";

// A text of the data set (code page 437) as the answer file has it: the
// upper half in UTF-8 (the fixtures have no tab or backslash to escape).
std::string Utf8(const std::string& text) {
    std::string out;
    for (char ch : text) out += (uint8_t)ch < 0x80 ? std::string(1, ch) : Cp437ToUtf8(std::string(1, ch));
    return out;
}

// The questions as the transfer asks them, in the answer file's form: the
// form's proposal as it is handed to the port, every title at placement 1.
std::vector<std::string> Asked;
bool RecordPlace(PlaceForm& f) {
    Asked.push_back(std::string(f.Cemetery ? "cemetery" : "place") + "\t" + Utf8(f.Text) + "\t" +
                    Utf8(f.Cemetery ? f.CemeteryName : "") + "\t" + Utf8(f.City) + "\t" + Utf8(f.County) + "\t" +
                    Utf8(f.State) + "\t" + (f.Foreign ? "Y" : "N") + "\t");
    return true;
}
int RecordTitle(const std::string& t) {
    Asked.push_back("title\t" + Utf8(t) + "\t\t\t\t\t\t1");
    return 1;
}
// The screens' status screen, cancel and end, with the questions recorded.
const JobPort Recording = OnTheScreen(PortWith(RecordPlace, RecordTitle));

// The questions of an import of lines into a fresh data set, as an answer
// file; run is left with the data set it wrote.
std::string QuestionsOf(ImportRun& run, const std::vector<std::string>& lines, bool underscores,
                        bool questionsOnly) {
    HeadlessStart(4);
    run.Settings.ReplaceUnderscores = underscores;
    run.Settings.QuestionsOnly = questionsOnly;
    run.Answers = &Recording;
    Asked.clear();
    EXPECT_EQ(run.Import(lines), ImportCompleted);
    std::string tsv = Header;
    for (const std::string& a : Asked) tsv += a + "\n";
    return tsv;
}

std::string Repeat(char ch, size_t n) { return std::string(n, ch); }

struct QuestionFile {
    const char* Label;
    std::vector<std::string> Lines;
    bool Underscores;
    size_t Questions;   // how many the import asks
};

// A place text longer than the 244 characters a settled place keeps: two
// that differ only after them are one question.
const std::string LongPlace = "Long, " + Repeat('a', 236) + ", Ohio";

const std::vector<QuestionFile>& QuestionFiles() {
    static const std::vector<QuestionFile> files = {
        {"places with and without cemeteries",
         {"0 HEAD", "0 @I1@ INDI", "1 NAME A /B/", "1 BIRT", "2 PLAC Troy, Adams, Ohio", "1 BURI",
          "2 PLAC Oak Hill Cem, Troy, Adams, Ohio", "1 CHR", "2 PLAC Troy, Adams, Ohio",
          "0 @I2@ INDI", "1 BURI", "2 PLAC Troy, Adams, Ohio", "0 @I3@ INDI", "1 BURI", "2 PLAC Zion Cemetery",
          "0 @I4@ INDI", "1 BURI", "2 PLAC Old Stones, Salem, Essex, MA", "1 DEAT", "2 PLAC , , ,",
          "0 @F1@ FAM", "1 HUSB @I1@", "1 MARR", "2 PLAC Oak Hill Cem, Troy, Adams, Ohio", "0 TRLR"},
         false, 6},
        {"titles",
         {"0 HEAD", "0 @I1@ INDI", "1 NAME A /B/", "1 TITL Rev.", "0 @I2@ INDI", "1 TITL  Rev. ",
          "1 OBJE", "2 TITL A picture", "0 @I3@ INDI", "1 TITL Professor of Divinity",
          "0 @I4@ INDI", "1 TITL Professor of Divinity Emeritus", "1 TITL Dr.", "0 @I5@ INDI", "1 TITL",
          "0 TRLR"},
         false, 3},
        {"state memory",
         {"0 HEAD", "0 @I1@ INDI", "1 BIRT", "2 PLAC Salem, Essex, xy", "1 DEAT", "2 PLAC Lynn, Essex, XY",
          "0 @I2@ INDI", "1 BIRT", "2 PLAC Austin, Travis, Tex.", "1 DEAT", "2 PLAC Waco, McLennan Co, TX",
          "1 CHR", "2 PLAC Dallas, Texas", "0 @I3@ INDI", "1 BIRT", "2 PLAC Reno, Washoe, Nevada, USA",
          "1 DEAT", "2 PLAC Tulsa, Oklahoma County, Oklahoma", "0 TRLR"},
         false, 7},
        {"foreign mode",
         {"0 HEAD", "0 @I1@ INDI", "1 BIRT", "2 PLAC Paris, France", "1 DEAT", "2 PLAC Lyon, Rhone",
          "1 BURI", "2 PLAC St Jean Cem", "0 @I2@ INDI", "1 BIRT", "2 PLAC Springfield, Sangamon, IL",
          "1 DEAT", "2 PLAC Bonn, Prussia", "1 CHR", "2 PLAC Koeln, Rheinland", "1 BURI",
          "2 PLAC Melaten Cem, Koeln, Rheinland", "0 @I3@ INDI", "1 BIRT", "2 PLAC Springfield, Sangamon,",
          "1 DEAT", "2 PLAC Rome, Lazio, Italy", "1 CHR", "2 PLAC Quincy, Adams", "0 TRLR"},
         false, 10},
        {"the same place asked once",
         {"0 HEAD", "0 @I1@ INDI", "1 BIRT", "2 PLAC Boston, Suffolk, MA", "1 DEAT",
          "2 PLAC   Boston, Suffolk, MA  ", "1 CHR", "2 PLAC " + LongPlace + "x", "1 IMMI",
          "2 PLAC " + LongPlace + "y", "0 @I2@ INDI", "1 BURI", "2 PLAC Boston, Suffolk, MA", "0 @F1@ FAM",
          "1 MARR", "2 PLAC Boston, Suffolk, MA", "1 DIV", "2 PLAC Boston, Suffolk, Mass", "0 TRLR"},
         false, 4},
        {"a file that asks nothing",
         {"0 HEAD", "1 SOUR X", "0 @I1@ INDI", "1 NAME A /B/", "1 BIRT", "2 DATE 1 JAN 1900", "2 PLAC",
          "1 DEAT", "2 PLAC , ,", "1 TITL", "1 NOTE Born somewhere", "0 @F1@ FAM", "1 HUSB @I1@", "0 TRLR"},
         false, 0},
        {"underscores replaced",
         {"0 HEAD", "0 @I1@ INDI", "1 NAME Mary_Ann /Le_Blanc/", "1 TITL Dr._Phil", "1 BIRT",
          "2 PLAC Dallas, Dallas_Co, Texas", "1 BURI", "2 PLAC Oak_Hill Cem, Dallas, Texas", "0 @I2@ INDI",
          "1 TITL Dr. Phil", "1 BIRT", "2 PLAC Dallas, Dallas Co, Texas", "1 DEAT", "2 PLAC _Paris_, France",
          "0 TRLR"},
         true, 4},
        {"underscores kept",
         {"0 HEAD", "0 @I1@ INDI", "1 NAME Mary_Ann /Le_Blanc/", "1 TITL Dr._Phil", "1 BIRT",
          "2 PLAC Dallas, Dallas_Co, Texas", "1 BURI", "2 PLAC Oak_Hill Cem, Dallas, Texas", "0 @I2@ INDI",
          "1 TITL Dr. Phil", "1 BIRT", "2 PLAC Dallas, Dallas Co, Texas", "1 DEAT", "2 PLAC _Paris_, France",
          "0 TRLR"},
         false, 6},
        // What the records already hold decides whether a place is an
        // event's, and so a question, or a history line's text: a second
        // birth, a death after a death, a second christening after one that
        // a source's text stored, an INDI record of an id met before, a
        // second marriage, a divorce that is none, a picture of no record.
        {"the records decide",
         {"0 HEAD", "0 @S1@ SOUR", "1 TITL Parish book", "0 @S2@ SOUR", "0 @N1@ NOTE Baptised at home",
          "1 CONT at night", "0 @O1@ OBJE", "1 FILE face.jpg",
          "0 @I1@ INDI", "1 NAME John /Smith/", "1 BIRT", "2 DATE 1 JAN 1850", "2 PLAC Austin, Travis, Texas",
          "1 BIRT", "2 PLAC Second Birth, Kent, England", "1 RESI", "2 PLAC Salem, Essex, MA", "1 DEAT",
          "2 PLAC Lynn, Essex, MA", "1 DEAT", "2 PLAC Second Death, Essex, MA", "1 RESI",
          "2 PLAC Late Residence, Essex, MA", "1 CHR", "2 SOUR @S1@", "1 CHR", "2 PLAC Second Chr, Kent, England",
          "1 IMMI", "2 SOUR @S2@", "1 IMMI", "2 PLAC Hamburg, Germany", "1 PROB", "2 NOTE @N1@", "1 WILL",
          "2 PLAC Will Town, Kent, England", "1 OBJE @O1@", "2 PLAC Picture Town, Ohio", "1 OBJE @O2@",
          "2 PLAC No Picture, Ohio", "1 NOTE a note", "2 CONT and more", "1 SOUR @S1@", "2 PAGE 3",
          "0 @I2@ INDI", "1 NAME Mary /Jones/", "1 BURI", "2 DATE 1900", "1 BURI", "2 PLAC Late Burial Cem, Troy, Ohio",
          "0 @I1@ INDI", "1 BIRT", "2 PLAC Record Two Birth, Kent, England", "1 CHR",
          "2 PLAC Record Two Chr, Kent, England", "1 BURI", "2 PLAC Record Two Cem, Troy, Ohio",
          "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 PLAC Boston", "2 SOUR @S1@", "1 MARR",
          "2 PLAC Second Marriage, Kent", "1 DIV N", "2 PLAC No Divorce, Reno, NV", "1 DIV",
          "2 PLAC Divorce Town, Reno, NV", "1 EVEN", "2 PLAC Event Town, Ohio", "0 TRLR"},
         false, 7},
    };
    return files;
}

TEST(CliAnswers, ListsTheQuestionsOfARealImportWithItsProposals) {
    for (const QuestionFile& file : QuestionFiles()) {
        ScratchDir input;
        FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(file.Lines));
        ImportRun real;
        std::string asked = QuestionsOf(real, file.Lines, file.Underscores, false);
        std::vector<std::string> args = {"answers", input.File("IN.GED")};
        if (file.Underscores) args.push_back("--underscores");
        CliResult r = RunCli(args, input.Host);
        ASSERT_EQ(r.Code, 0) << file.Label << ": " << r.Err;
        EXPECT_EQ(r.Out, asked) << file.Label;
        EXPECT_EQ(Asked.size(), file.Questions) << file.Label << ":\n" << asked;
    }
}


const QuestionFile& FileLabelled(const std::string& label) {
    for (const QuestionFile& f : QuestionFiles())
        if (label == f.Label) return f;
    static QuestionFile none;
    ADD_FAILURE() << "no file " << label;
    return none;
}

// The scratch run asks what the import asks, in the same process and on
// the same screens, and leaves none of the finished data set's files: no
// history notes, no log lines, no indexes, no journal.  An import after it
// is a whole one again.
TEST(ImportQuestionsOnly, AsksWhatTheImportAsksAndWritesOnlyWhatTheQuestionsReadBack) {
    const QuestionFile& file = FileLabelled("the records decide");
    ImportRun scratch;
    std::string asked = QuestionsOf(scratch, file.Lines, false, true);
    ImportRun real;
    EXPECT_EQ(QuestionsOf(real, file.Lines, false, false), asked);
    EXPECT_EQ(Asked.size(), file.Questions);

    EXPECT_EQ(scratch.Data.Entries(),
              std::vector<std::string>({"COUNTY.DTA", "DEATHS.DTA", "HISTORY", "PERSONS.DTA", "PNOTES.DTA",
                                        "PNotes.IXN", "RECORDS.DTA", "VORN.LOG"}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Data.File("HISTORY")));
    EXPECT_EQ(scratch.Log(), "");
    // The fixture gives the import all of them.
    EXPECT_TRUE(real.Data.Has("HISTORY/E1.VRN"));
    EXPECT_NE(real.Log(), "");
    EXPECT_TRUE(real.Data.Has("Person.IXN"));
    EXPECT_FALSE(real.Data.Has("VORN.JNL"));
    // The citations of person 1 are a chain in DEATHS.DTA only there.
    EXPECT_NE(Get32(real.Person(1).FirstSourceRef), 0);
    EXPECT_EQ(Get32(scratch.Person(1).FirstSourceRef), 0);
}

// A GEDCOM file of count persons, each with a birth place of its own.
std::string PersonsFile(int count) {
    std::string ged = "0 HEAD\r\n";
    for (int i = 1; i <= count; i++)
        ged += "0 @I" + std::to_string(i) + "@ INDI\r\n1 NAME Person" + std::to_string(i) +
               " /Smith/\r\n1 BIRT\r\n2 PLAC Town" + std::to_string(i) + ", Adams, Ohio\r\n1 NOTE a\r\n1 NOTE b\r\n";
    return ged + "0 TRLR\r\n";
}

// Ctrl-C during the scratch run ends the command with nothing on standard
// output and no work directory left; so does Ctrl-C in the scratch run of
// import --answers, and the data directory stays as it was.
TEST(CliAnswers, CtrlCEndsTheScratchRunAndLeavesNoWorkDirectory) {
    ScratchDir input, data;
    FixtureWriteFile(input.File("IN.GED"), PersonsFile(200000));
    FixtureWriteFile(input.File("answers.tsv"), Header);
    const std::vector<std::vector<std::string>> commands = {
        {"answers", input.File("IN.GED")},
        {"import", input.File("IN.GED"), data.Host, "--answers", input.File("answers.tsv")}};
    for (const std::vector<std::string>& args : commands) {
        CliRun run;
        run.Start(args, input.Host);
        // Started once the scratch data set holds persons.
        bool started = false;
        for (int i = 0; i < 10000 && !started; i++) {
            for (const std::string& name : run.TmpEntries()) {
                std::error_code ec;
                auto size = std::filesystem::file_size(run.TmpDir() + "/" + name + "/PERSONS.DTA", ec);
                started = started || (!ec && size > 100u * sizeof(PersonRecord));
            }
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(started) << args[0];
        kill(run.Pid, SIGINT);
        CliResult r = run.Finish();
        EXPECT_EQ(r.Code, 130) << args[0] << ": " << r.Err;
        EXPECT_NE(r.Err.find("stopped by Ctrl-C; nothing was written"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "") << args[0];
        EXPECT_TRUE(run.TmpEntries().empty()) << args[0] << ": work directory left in TMPDIR";
        EXPECT_TRUE(data.Entries().empty()) << args[0];
    }
}

// Any file operation of the scratch run that fails ends the command with
// no work directory left, whatever the operation and wherever it fails.
TEST(CliAnswers, AFailedFileOperationLeavesNoWorkDirectory) {
    ScratchDir input, tmp;
    FixtureWriteFile(input.File("IN.GED"), PersonsFile(20));
    auto setup = [&] {
        if (chdir(input.Host.c_str()) != 0) _exit(93);
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(94);
        setenv("TMPDIR", tmp.Host.c_str(), 1);
    };
    auto job = [&] {
        std::string a0 = "f-vorn", a1 = "answers", a2 = input.File("IN.GED");
        char* argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
        return RunCommandLine(3, argv);
    };
    FaultRun clean = RunFaultJob(setup, job, FileOpWrite, 0, 0);
    ASSERT_TRUE(clean.Problem.empty()) << clean.Problem;
    ASSERT_TRUE(clean.Returned) << clean;
    ASSERT_EQ(clean.Outcome, 0);
    EXPECT_TRUE(tmp.Entries().empty());
    for (FileOp op : {FileOpWrite, FileOpCreate, FileOpRead}) {
        ASSERT_GT(clean.Counts[op], 0) << FileOpName(op);
        for (long n : WalkPoints(clean.Counts[op], 40)) {
            FaultRun r = RunFaultJob(setup, job, op, n, ENOSPC);
            ASSERT_TRUE(r.Problem.empty()) << FileOpName(op) << " " << n << ": " << r.Problem;
            EXPECT_TRUE(r.Fired) << FileOpName(op) << " " << n;
            EXPECT_FALSE(r.Returned && r.Outcome == 0) << FileOpName(op) << " " << n << ": " << r;
            EXPECT_TRUE(tmp.Entries().empty()) << FileOpName(op) << " " << n << ": " << r << " left " << (tmp.Entries().empty() ? "" : tmp.Entries()[0]);
        }
    }
}

}  // namespace

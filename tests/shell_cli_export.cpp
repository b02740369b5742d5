// The export command: the same bytes as the screens' export, the output
// file's placement (--force, standard output, nothing partial), its
// refusals and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/headless.h"
#include "export/export.h"
#include "tests/support/cli_run.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"
#include "tests/support/import_gedcom.h"

namespace {

// The screens' export of a data set into outDir as VORN.GED with the two
// option answers; the bytes it wrote.
std::string ScreensExport(const std::string& dataHost, const ScratchDir& outDir, bool living, bool county) {
    ExportScreenStart();
    // The keys are queued before RunExport starts, so they must stand in the order the screens
    // ask: data directory, output directory, Enter for the proposed file name, the two option
    // answers, y, and a last space. The Enter keeps the default name VORN.GED, which is the name
    // read back at the end.
    HeadlessKeys("c" + DirKeys(dataHost) + DirKeys(outDir.Host) + "\r" + (living ? "y" : "n") +
                 (county ? "y" : "n") + "y" + " ");
    try {
        // A script that is too short ends in HeadlessOutOfKeys. Catching it here records a test
        // failure, so a changed order of questions shows as one instead of as an exception leaving
        // the helper.
        RunExport();
    } catch (HeadlessOutOfKeys&) {
        ADD_FAILURE() << "the export waited for a key the script did not have";
    }
    return FixtureReadFile(outDir.File("VORN.GED"));
}

// SUBMIT.VRN with a name, the first address line and a comment.
void WriteSubmitter(const std::string& hostPath) {
    // Six fields of 61 bytes make the 366: a length byte and room for 60 characters. Field n
    // starts at n * 61, so field 5 takes bytes 305 to 365.
    std::string data(366, '\0');
    // Sets the length byte and lays the text over the zeros after it. As many bytes are replaced
    // as are put in, so the size stays 366. "Ann Example" gives data[0] = 11 and the text in bytes
    // 1 to 11. A text must not be longer than 60 characters, or it runs into the next field.
    auto put = [&](int field, const std::string& text) {
        data[(size_t)field * 61] = (char)text.size();
        data.replace((size_t)field * 61 + 1, text.size(), text);
    };
    put(0, "Ann Example");
    put(1, "1 Main Street");
    // Fields 2 to 4 stay empty, and the submitter test below expects no line for them between ADDR
    // and COMM.
    put(5, "sent for the test");
    FixtureWriteFile(hostPath, data);
}

// Two parents, their child and one marriage. Other tests rest on these counts: the summary "3
// persons, 1 families" and a PERSONS.DTA of 4 * 146 bytes, one record more than there are persons.
// The caller passes a new fixture and gets it back closed, ready for the command to read.
void SmallDataSet(FixtureDataSet& ds) {
    RecordNumber f = ds.AddPerson("Miller", "John", SexMale);
    RecordNumber m = ds.AddPerson("Baker", "Mary", SexFemale);
    RecordNumber c = ds.AddPerson("Miller", "Ann", SexFemale);
    ds.SetParents(c, f, m, 1);
    ds.AddMarriage(f, m, FixtureDate(1850, 6, 5));
    ds.Close();
}

// Runs the screens' export in this process and the command in a child over one generated data set,
// and compares whole files. The snapshot in before is checked after the default form and again
// after the classic one, so an export that changes its source fails here.
TEST(CliExport, GivesTheScreensBytesForEveryOptionAndLeavesTheDataSetAsItWas) {
    ScratchCwd cwd;
    WriteSubmitter(cwd.File("SUBMIT.VRN"));
    ScratchDir data;
    GenerateDataSet(data.Host, 400, 11);
    auto before = TreeFiles(data.Host);

    // Living and County are the screens' answers and Flags the same choice on the command line;
    // the two must be kept in step. The last case gives the flags in the opposite order to the
    // screens' questions.
    struct Case {
        bool Living, County;
        std::vector<std::string> Flags;
    };
    const Case cases[] = {{false, false, {}},
                          {true, false, {"--suppress-living"}},
                          {false, true, {"--county-suffix"}},
                          {true, true, {"--county-suffix", "--suppress-living"}}};
    // Collects the four expected files. Were an option ignored by the screens and the command
    // alike, their bytes would still agree; only the count of four different files shows that the
    // generated data reacts to each option.
    std::set<std::string> distinct;
    for (const Case& c : cases) {
        ScratchDir screens, cli;
        std::string expected = ScreensExport(data.Host, screens, c.Living, c.County);
        // Stops on an empty or tiny file, which could otherwise equal another failed export and
        // let the comparison pass.
        ASSERT_GT(expected.size(), 1000u);
        // The output needs the same name as the screens' file, because the name goes into the
        // header's DEST line. Another name would make the bytes differ.
        std::vector<std::string> args = {"export", data.Host, cli.File("VORN.GED")};
        args.insert(args.end(), c.Flags.begin(), c.Flags.end());
        CliResult r = RunCli(args, cwd.Host);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_TRUE(FixtureReadFile(cli.File("VORN.GED")) == expected) << "options " << c.Living << c.County;
        // One entry in the directory means that no work file was left beside the output.
        EXPECT_EQ(cli.Entries(), std::vector<std::string>({"VORN.GED"}));
        distinct.insert(expected);
    }
    EXPECT_EQ(distinct.size(), 4u) << "each option changes the file";
    EXPECT_EQ(TreeFiles(data.Host), before);

    // "-": the same file on standard output, named VORN.GED in its header,
    // as the screens name it by default.
    ScratchDir screens;
    CliResult r = RunCli({"export", data.Host, "-"}, cwd.Host);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(r.Out == ScreensExport(data.Host, screens, false, false));

    // --classic: the writers' classic file, whose bytes are those the
    // program has always written.
    ScratchDir classic, writers;
    r = RunCli({"export", data.Host, classic.File("VORN.GED"), "--classic"}, cwd.Host);
    EXPECT_EQ(r.Code, 0) << r.Err;
    GedcomFileResult w = GedcomFileOf(GedcomDosDir(data.Host), writers.Host, "VORN.GED", false, false, true);
    ASSERT_TRUE(w.Ok);
    std::string bytes = FixtureReadFile(classic.File("VORN.GED"));
    EXPECT_TRUE(bytes == GedcomReadHostFile(w.Path));
    // In the classic header the submitter record follows CHAR at once and carries no @U1@
    // reference, unlike the default form, where SUBM @U1@ stands in the header and names the
    // record.
    EXPECT_NE(bytes.find("\r\n1 CHAR ASCII\r\n0 SUBM\r\n"), std::string::npos);
    EXPECT_EQ(TreeFiles(data.Host), before);
}

// Exports one after another in one process give each the bytes the same
// export gives in a process of its own: nothing of one job (its options,
// its form, whether it wrote UTF-8) reaches the next.
TEST(CliExport, ExportsInOneProcessEachGiveTheBytesOfAFreshProcess) {
    ScratchCwd cwd;
    WriteSubmitter(cwd.File("SUBMIT.VRN"));
    ExportScreenStart();
    // Two data sets: one with code page 437 letters in a note, which the
    // default form writes as UTF-8, and one of ASCII only.
    ScratchDir letters, plain;
    GenerateDataSet(letters.Host, 300, 17);
    GenerateDataSet(plain.Host, 200, 18);
    std::filesystem::create_directories(letters.File("HISTORY"));
    // In code page 437 the byte 0x81 is a u with two dots and 0x9B the cent sign. Both lie above
    // 127, and they are what turns the default export of this data set into UTF-8. Neither escape
    // swallows the next character, since n and the space are no hex digits.
    FixtureWriteFile(letters.File("HISTORY/E1.VRN"), "Letters from M\x81nchen, \x9B 3\r\n");
    struct Run {
        const char* What;
        const ScratchDir* Data;
        bool Living, County, Classic;
        std::vector<std::string> Flags;
        const char* Char;   // the header's character set
    };
    const std::vector<std::string> both = {"--suppress-living", "--county-suffix"};
    // The order matters: UTF-8 and ASCII results, classic and default form, options on and off
    // follow one another, so a setting that stays behind meets a run that needs the other value.
    // The last two runs repeat earlier ones after everything else has gone through the process.
    const Run runs[] = {
        {"letters, default, both options", &letters, true, true, false, both, "UTF-8"},
        {"letters, classic", &letters, false, false, true, {"--classic"}, "ASCII"},
        {"plain, default", &plain, false, false, false, {}, "ASCII"},
        {"letters, default", &letters, false, false, false, {}, "UTF-8"},
        {"plain, default, both options", &plain, true, true, false, both, "ASCII"},
        {"letters, default, both options, again", &letters, true, true, false, both, "UTF-8"},
        {"letters, classic, again", &letters, false, false, true, {"--classic"}, "ASCII"},
    };
    std::set<std::string> distinct;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.What);
        ScratchDir fresh, here;
        std::vector<std::string> args = {"export", run.Data->Host, fresh.File("VORN.GED")};
        args.insert(args.end(), run.Flags.begin(), run.Flags.end());
        CliResult r = RunCli(args, cwd.Host);
        ASSERT_EQ(r.Code, 0) << r.Err;
        std::string expected = FixtureReadFile(fresh.File("VORN.GED"));
        // The space before the number makes the whole count match: without it, a size of 234 would
        // also be found in "1234 bytes written to".
        EXPECT_NE(r.Err.find(" " + std::to_string(expected.size()) + " bytes written to "), std::string::npos) << r.Err;
        EXPECT_NE(expected.find("\r\n1 CHAR " + std::string(run.Char) + "\r\n"), std::string::npos);
        EXPECT_EQ(ExportGedcom(run.Data->Dos, here.Dos, "VORN.GED", "VORN.GED", run.Living, run.County, run.Classic,
                               ExportQuietPort),
                  ExportCompleted);
        EXPECT_TRUE(FixtureReadFile(here.File("VORN.GED")) == expected);
        EXPECT_EQ(here.Entries(), std::vector<std::string>({"VORN.GED"}));
        distinct.insert(expected);
    }
    // Seven runs with two repeats, both of the letters data set, leave five different files.
    EXPECT_EQ(distinct.size(), 5u);
}

// The command reads SUBMIT.VRN of the current directory when it is there
// and never makes it; without it the file is the one an empty SUBMIT.VRN
// gives.  --submitter names another file, which wins over SUBMIT.VRN.
TEST(CliExport, TakesTheSubmitterFromSubmitVrnOrTheGivenFileAndNeverMakesOne) {
    ScratchCwd cwd;
    FixtureDataSet ds;
    SmallDataSet(ds);
    ScratchDir out, other;
    // There is no SUBMIT.VRN in the directory yet. The bytes of this export are the reference for
    // the one with an empty SUBMIT.VRN below.
    CliResult r = RunCli({"export", ds.HostDir, out.File("family.ged")}, cwd.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::string without = FixtureReadFile(out.File("family.ged"));
    std::vector<std::string> lines = CrLfLines(without);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[2], "1 DEST family.ged");
    EXPECT_EQ(lines[4], "1 SUBM @U1@");
    EXPECT_EQ(lines[9], "0 @U1@ SUBM");
    // rfind with position 0 is a test for the beginning of the line. The first person follows
    // directly on the SUBM record, so an absent submitter gives a record with no lines under it.
    EXPECT_EQ(lines[10].rfind("0 @I", 0), 0u) << lines[10];
    EXPECT_TRUE(cwd.Entries().empty()) << "the export made a file in the current directory";
    EXPECT_NE(r.Err.find("3 persons, 1 families"), std::string::npos) << r.Err;

    // The same bytes as with an empty SUBMIT.VRN there.
    FixtureWriteFile(cwd.File("SUBMIT.VRN"), std::string(366, '\0'));
    // --force is needed because family.ged is there from the first export; the name is kept so
    // that the DEST line stays the same.
    ASSERT_EQ(RunCli({"export", ds.HostDir, out.File("family.ged"), "--force"}, cwd.Host).Code, 0);
    EXPECT_TRUE(FixtureReadFile(out.File("family.ged")) == without);

    // SUBMIT.VRN with texts is read; --submitter takes another file.
    WriteSubmitter(cwd.File("SUBMIT.VRN"));
    std::string own(366, '\0');
    // A length byte of 3 and then "Bob": the text ends at byte 3, so the cut to 40 bytes below
    // loses nothing but zeros.
    own[0] = 3;
    own.replace(1, 3, "Bob");
    FixtureWriteFile(other.File("bob.vrn"), own.substr(0, 40));   // short: the rest is zeros
    struct Case {
        const char* What;
        std::vector<std::string> Extra;
        std::vector<std::string> Submitter;   // the lines after "0 @U1@ SUBM"
    };
    const Case cases[] = {
        {"SUBMIT.VRN", {}, {"1 NAME Ann Example", "1 ADDR 1 Main Street", "1 COMM sent for the test"}},
        {"--submitter", {"--submitter", other.File("bob.vrn")}, {"1 NAME Bob"}},
        {"--submitter=", {"--submitter=" + other.File("bob.vrn")}, {"1 NAME Bob"}},
    };
    // SUBMIT.VRN with Ann Example stays in the current directory for each case, so finding Bob
    // proves that the named file wins. The option is tried both with its value as the next
    // argument and joined by an equals sign.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", ds.HostDir, out.File("S.GED"), "--force"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        r = RunCli(args, cwd.Host);
        ASSERT_EQ(r.Code, 0) << c.What << ": " << r.Err;
        std::vector<std::string> got = CrLfLines(FixtureReadFile(out.File("S.GED")));
        ASSERT_GE(got.size(), 10u + c.Submitter.size()) << c.What;
        // The submitter's lines start at index 10, after "0 @U1@ SUBM" at index 9. The check after
        // this one wants a person directly behind them, so a surplus submitter line fails too.
        EXPECT_EQ(std::vector<std::string>(got.begin() + 10, got.begin() + 10 + (long)c.Submitter.size()), c.Submitter)
            << c.What;
        EXPECT_EQ(got[10 + c.Submitter.size()].rfind("0 @I", 0), 0u) << c.What;
    }
    EXPECT_EQ(FixtureReadFile(other.File("bob.vrn")).size(), 40u) << "the submitter file was written";
}

// The header and tags of each form (the sources of a person's father and
// mother under FATH and MOTH), and the character set a data set's
// texts call for: ASCII texts keep "1 CHAR ASCII" in both forms; code page
// 437 letters make the default form UTF-8 and leave the classic file as
// it was.
TEST(CliExport, ClassicWritesTheOldFormAndTheDefaultSaysUtf8WhenItWritesIt) {
    struct Case {
        const char* What;
        const char* Surname;
        bool Classic;
        std::vector<std::string> Head;   // the lines after DATE up to the first INDI
        std::string Name, Father, Char;
    };
    const std::vector<std::string> modernHead = {"1 SUBM @U1@", "1 GEDC", "2 VERS 5.5.1", "2 FORM LINEAGE-LINKED"};
    const Case cases[] = {
        {"ascii, default", "Miller", false, modernHead, "1 NAME Ann/Miller/", "1 _FATH", "1 CHAR ASCII"},
        {"ascii, classic", "Miller", true, {}, "1 NAME Ann/Miller/", "1 FATH", "1 CHAR ASCII"},
        {"letters, default", "M\x81ller", false, modernHead, "1 NAME Ann/M\xC3\xBCller/", "1 _FATH", "1 CHAR UTF-8"},
        {"letters, classic", "M\x81ller", true, {}, "1 NAME Ann/M\x81ller/", "1 FATH", "1 CHAR ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ScratchCwd cwd;
        FixtureDataSet ds;
        RecordNumber f = ds.AddPerson(c.Surname, "John", SexMale);
        RecordNumber m = ds.AddPerson("Baker", "Mary", SexFemale);
        RecordNumber a = ds.AddPerson(c.Surname, "Ann", SexFemale);
        ds.SetParents(a, f, m, 1);
        // The two sources produce the father and mother tags looked for below; the tags have an
        // underscore in the default form and none in the classic one.
        ds.AddSource(a, "Parish register", 6);
        ds.AddSource(a, "Family bible", 7);
        ds.Close();
        ScratchDir out;
        std::vector<std::string> argv = {"export", ds.HostDir, out.File("family.ged")};
        if (c.Classic) argv.push_back("--classic");
        CliResult r = RunCli(argv, cwd.Host);
        ASSERT_EQ(r.Code, 0) << r.Err;
        std::vector<std::string> lines = CrLfLines(FixtureReadFile(out.File("family.ged")));
        // The expected header from index 4 on is the form's own lines, then CHAR, then the
        // submitter record. For the default form that is 4 + 1 + 1 lines, indexes 4 to 9; for the
        // classic form it is just indexes 4 and 5.
        std::vector<std::string> head = c.Head;
        head.push_back(c.Char);
        head.push_back(c.Classic ? "0 SUBM" : "0 @U1@ SUBM");
        ASSERT_GE(lines.size(), 4 + head.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 4 + (long)head.size()), head);
        // Compares whole lines, so a search for "1 FATH" is not satisfied by "1 _FATH" or by a
        // longer line.
        auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
        EXPECT_TRUE(has(c.Name));
        EXPECT_TRUE(has(c.Father));
        EXPECT_TRUE(has(c.Classic ? "1 MOTH" : "1 _MOTH"));
        EXPECT_FALSE(has(c.Classic ? "1 _FATH" : "1 FATH"));
    }
}

TEST(CliExport, ReplacesAnExistingFileOnlyWithForce) {
    ScratchCwd cwd;
    FixtureDataSet ds;
    SmallDataSet(ds);
    ScratchDir out;
    const std::string old = "0 HEAD\r\n1 NOTE old\r\n0 TRLR\r\n";
    FixtureWriteFile(out.File("VORN.GED"), old);

    CliResult r = RunCli({"export", ds.HostDir, out.File("VORN.GED")}, cwd.Host);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("VORN.GED: the file exists (--force replaces it)"), std::string::npos) << r.Err;
    EXPECT_EQ(FixtureReadFile(out.File("VORN.GED")), old);

    // Here the option stands before the two paths, while other tests put it after them; both
    // places must work.
    r = RunCli({"export", "--force", ds.HostDir, out.File("VORN.GED")}, cwd.Host);
    EXPECT_EQ(r.Code, 0) << r.Err;
    std::string now = FixtureReadFile(out.File("VORN.GED"));
    EXPECT_EQ(now.substr(0, 8), "0 HEAD\r\n");
    // The old text also begins with "0 HEAD", so the check of the first line alone would pass on a
    // file that was never replaced.
    EXPECT_NE(now, old);
    EXPECT_EQ(out.Entries(), std::vector<std::string>({"VORN.GED"}));
}

TEST(CliExport, RefusesWhatItCannotDoWithOneLineAndTheExitCode) {
    ScratchCwd cwd;
    FixtureDataSet ds;
    SmallDataSet(ds);
    ScratchDir empty, out, damaged;
    std::filesystem::copy(ds.HostDir, damaged.Host, std::filesystem::copy_options::recursive |
                                                        std::filesystem::copy_options::overwrite_existing);
    // Five bytes are left of RECORDS.DTA, which makes reading record 0 fail. The copy is damaged,
    // not the fixture, because the other cases still need a good data set.
    std::filesystem::resize_file(damaged.File("RECORDS.DTA"), 5);
    std::string longDir = out.Host + "/" + std::string(60, 'd');
    // The directory is really made, so the refusal can come only from the length of its path and
    // not from its absence.
    std::filesystem::create_directories(longDir);
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Code;
        std::string Message;
    };
    // The exit codes fall into three groups: 2 for a wrong command line, 1 for something refused
    // about the files, and 100 for an error raised by the engine while reading data.
    const Case cases[] = {
        {"missing data directory", {"export", out.File("nothere"), out.File("A.GED")}, 1, "nothere: no such directory"},
        {"no data set", {"export", empty.Host, out.File("A.GED")}, 1, "no data set (PERSONS.DTA cannot be opened)"},
        {"output directory missing", {"export", ds.HostDir, out.File("no/A.GED")}, 1, "no such directory"},
        {"output over a data file", {"export", "--force", ds.HostDir, ds.HostDir + "/PERSONS.DTA"}, 1,
         "is a file of the data set"},
        {"damaged data file (an engine error)", {"export", damaged.Host, out.File("A.GED")}, 100,
         "ERROR in " + damaged.Host + "/RECORDS.DTA at Record #0 (error 100"},
        {"path too long", {"export", longDir, out.File("A.GED")}, 1, "the path is too long"},
        {"unknown option", {"export", ds.HostDir, out.File("A.GED"), "--living"}, 2, "unknown option --living"},
        {"missing argument", {"export", ds.HostDir}, 2, "missing arguments"},
        {"too many arguments", {"export", ds.HostDir, out.File("A.GED"), "x"}, 2, "too many arguments: x"},
        {"submitter file missing", {"export", ds.HostDir, out.File("A.GED"), "--submitter", out.File("no.vrn")}, 1,
         "no.vrn: No such file or directory"},
        {"submitter file a directory", {"export", ds.HostDir, out.File("A.GED"), "--submitter", empty.Host}, 1,
         "not a regular file"},
        {"submitter without value", {"export", ds.HostDir, out.File("A.GED"), "--submitter"}, 2, "needs a value"},
        {"output over the submitter file",
         {"export", "--force", ds.HostDir, out.File("S.VRN"), "--submitter", out.File("S.VRN")}, 1,
         "is a file of the data set"},
    };
    // Must exist before the loop, since the last case gives S.VRN both as submitter file and as
    // output. Its zeros are compared again at the end.
    FixtureWriteFile(out.File("S.VRN"), std::string(366, '\0'));
    for (const Case& c : cases) {
        CliResult r = RunCli(c.Args, cwd.Host);
        EXPECT_EQ(r.Code, c.Code) << c.Name << ": " << r.Err;
        EXPECT_EQ(r.Err.rfind("f-vorn: ", 0), 0u) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Name << ": " << r.Err;
        // A command line error prints two lines, the others exactly one.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), c.Code == 2 ? 2 : 1) << c.Name << ": " << r.Err;
        EXPECT_FALSE(out.Has("A.GED")) << c.Name;
    }
    // --force was given with PERSONS.DTA as the output, so its size of three persons and one more
    // record shows that the refusal came before any writing.
    EXPECT_EQ(FixtureReadFile(ds.HostDir + "/PERSONS.DTA").size(), 4u * 146);
    EXPECT_EQ(FixtureReadFile(out.File("S.VRN")), std::string(366, '\0'));
}

TEST(CliExport, CtrlCLeavesNoFileAndNoWorkFiles) {
    ScratchCwd cwd;
    ScratchDir data, out;
    // The data set has to be large enough for the export to be still running when the signal
    // arrives; with a small one the command could finish first.
    GenerateDataSet(data.Host, 20000, 5);
    CliRun run;
    run.Start({"export", data.Host, out.File("BIG.GED")}, cwd.Host);
    // Wait until the family pass writes its work file, then interrupt.
    bool started = false;
    // Polls up to 5000 times with a pause of a millisecond, so the wait ends even if the work file
    // never appears, and the assertion after it then reports that.
    for (int i = 0; i < 5000 && !started; i++) {
        for (const std::string& dir : run.TmpEntries())
            if (std::filesystem::exists(run.TmpDir() + "/" + dir + "/VORN.$$$")) started = true;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started);
    kill(run.Pid, SIGINT);
    CliResult r = run.Finish();
    // 130 is the shell's convention for an end by a signal: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(r.Code, 130) << r.Err;
    EXPECT_NE(r.Err.find("stopped by Ctrl-C"), std::string::npos) << r.Err;
    EXPECT_TRUE(out.Entries().empty());
    EXPECT_TRUE(run.TmpEntries().empty());
}

}  // namespace

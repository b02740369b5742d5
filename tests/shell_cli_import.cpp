// The import and answers commands: the same data set as the screens' import
// with the same answers, the answer file and its round trip, the backup
// rule (--append), the refusals and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/headless.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "tests/support/cli_run.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"
#include "tests/support/import_run.h"

namespace {

const std::string Header = "kind\ttext\tcemetery\tcity\tcounty\tstate\tforeign\tplacement";
const std::string F10 = ExtKey(ScanF10);
const std::string AltF = ExtKey(ScanAltF);
const std::string Down = ExtKey(ScanDown);
const std::string Esc = "\x1b";

// Titles, a repeated place, a cemetery, a state learned from the first
// Texas place, a foreign place followed by one without a remembered
// state, underscores, and a one-part place.
const std::vector<std::string> SmallFile = {
    "0 HEAD", "1 SOUR TEST",
    "0 @I1@ INDI", "1 NAME John /Smith/", "1 TITL Rev.", "1 BIRT", "2 DATE 1 JAN 1850",
    "2 PLAC Austin, Travis, Texas", "1 BURI", "2 PLAC Oak Hill Cem, Springfield, Sangamon, Illinois",
    "0 @I2@ INDI", "1 NAME Mary_Ann /Le_Blanc/", "1 TITL Dr.", "1 BIRT", "2 PLAC London, Middlesex, England",
    "1 DEAT", "2 DATE sometime", "2 PLAC Paris, France",
    "0 @I3@ INDI", "1 NAME Tom /Smith/", "1 TITL Rev.", "1 BIRT", "2 PLAC Dallas, Dallas_Co, Texas",
    "1 DEAT", "2 PLAC Austin, Travis, Texas",
    "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "1 MARR", "2 PLAC Boston", "1 XYZ refused",
    "0 TRLR"};

std::vector<std::vector<std::string>> Rows(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    size_t pos = 0;
    while (pos < tsv.size()) {
        size_t end = tsv.find('\n', pos);
        std::string line = tsv.substr(pos, end - pos);
        pos = end == std::string::npos ? tsv.size() : end + 1;
        std::vector<std::string> f;
        size_t s = 0;
        for (;;) {
            size_t tab = line.find('\t', s);
            f.push_back(line.substr(s, tab == std::string::npos ? std::string::npos : tab - s));
            if (tab == std::string::npos) break;
            s = tab + 1;
        }
        rows.push_back(f);
    }
    return rows;
}

std::string Tsv(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& r : rows) {
        for (size_t i = 0; i < r.size(); i++) out += (i ? "\t" : "") + r[i];
        out += "\n";
    }
    return out;
}

// The screens' import of IN.GED from input into data, answering each
// question with keys[i].
void ScreensImport(const ScratchDir& data, const ScratchDir& input, const std::string& options,
                   const std::vector<std::string>& keys) {
    ExportScreenStart();
    Import.Places.ForeignMode = false;   // as at the start of the program
    std::string script = "cc" + data.Host + "\r" + "c" + input.Host + "\r" + "IN.GED\r" + options + "y";
    for (const std::string& k : keys) script += k;
    HeadlessKeys(script + " ");
    try {
        RunImport();
    } catch (HeadlessOutOfKeys&) {
        ADD_FAILURE() << "the import waited for a key the script did not have";
    }
    EXPECT_EQ(HeadlessPendingKeys(), 0) << "the import asked fewer questions than the answer file lists";
}

CliResult Answers(const ScratchDir& input, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"answers", input.File("IN.GED")};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, input.Host);
}

// The questions of an import as the transfer asks them, with the form's
// proposal and foreign mode, gathered in this process.
std::vector<std::string> AskedHere;
bool RecordHere(PlaceForm& f) {
    AskedHere.push_back(std::string(f.Cemetery ? "cemetery" : "place") + "\t" + f.Text + "\t" + f.CemeteryName +
                        "\t" + f.City + "\t" + f.County + "\t" + f.State + "\t" + (Import.Places.ForeignMode ? "Y" : "N") + "\t");
    return true;
}
int TitleHere(const std::string& t) {
    AskedHere.push_back("title\t" + t + "\t\t\t\t\t\t1");
    return 1;
}

std::string ProposalsHere(const std::vector<std::string>& lines, bool underscores) {
    ImportRun run;
    run.Settings.ReplaceUnderscores = underscores;
    const JobPort recorder = PortWith(RecordHere, TitleHere);
    run.Answers = &recorder;
    AskedHere.clear();
    Import.Places.ForeignMode = false;
    run.Import(lines);
    std::string tsv = Header + "\n";
    for (const std::string& l : AskedHere) tsv += l + "\n";
    return tsv;
}

TEST(CliAnswers, ListsEveryQuestionOnceInFileOrderWithTheProposal) {
    ScratchDir input;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    for (bool underscores : {false, true}) {
        CliResult r = Answers(input, underscores ? std::vector<std::string>{"--underscores"} : std::vector<std::string>{});
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(r.Out, ProposalsHere(SmallFile, underscores));
        std::vector<std::vector<std::string>> rows = Rows(r.Out);
        std::vector<std::string> asked;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 8u);
            asked.push_back(row[0] + " " + row[1]);
        }
        std::string dallas = underscores ? "Dallas, Dallas Co, Texas" : "Dallas, Dallas_Co, Texas";
        EXPECT_EQ(asked, std::vector<std::string>({"kind text", "title Rev.", "place Austin, Travis, Texas",
                                                   "cemetery Oak Hill Cem, Springfield, Sangamon, Illinois",
                                                   "title Dr.", "place London, Middlesex, England",
                                                   "place Paris, France", "place " + dallas, "place Boston"}));
        EXPECT_NE(r.Err.find("5 places, 1 cemetery places, 2 titles"), std::string::npos) << r.Err;
    }
}

TEST(CliImport, GivesTheScreensDataSetForTheSameAnswers) {
    ScratchDir gen, genOut;
    GenerateDataSet(gen.Host, 150, 9);
    ASSERT_EQ(RunCli({"export", gen.Host, genOut.File("IN.GED")}, genOut.Host).Code, 0);
    struct Case {
        const char* Name;
        std::string Gedcom;
        std::vector<std::string> Flags;
        std::string Options;   // the screens' answers to the two option questions
    };
    const Case cases[] = {
        {"small file", ImportRun::Lines(SmallFile), {}, "nn"},
        {"small file, both options", ImportRun::Lines(SmallFile), {"--underscores", "--strip-bangs"}, "yy"},
        {"exported data set", FixtureReadFile(genOut.File("IN.GED")), {}, "nn"},
    };
    for (const Case& c : cases) {
        ScratchDir input, screens, cli;
        FixtureWriteFile(input.File("IN.GED"), c.Gedcom);
        std::vector<std::string> answerFlags;
        for (const std::string& f : c.Flags)
            if (f == "--underscores") answerFlags.push_back(f);
        CliResult listed = Answers(input, answerFlags);
        ASSERT_EQ(listed.Code, 0) << listed.Err;
        // Titles get placements 1 to 4 in turn, Austin another city, and
        // London is typed in as a foreign place; the rest as proposed.
        std::vector<std::vector<std::string>> rows = Rows(listed.Out);
        std::vector<std::string> keys;
        int titles = 0;
        for (size_t i = 1; i < rows.size(); i++) {
            std::vector<std::string>& row = rows[i];
            if (row.size() < 8) continue;
            if (row[0] == "title") {
                row[7] = std::to_string(titles++ % 4 + 1);
                keys.push_back(row[7]);
            } else if (row[1] == "Austin, Travis, Texas") {
                row[3] = "Newtown";
                keys.push_back(Esc + "Newtown" + F10 + F10);
            } else if (row[1] == "London, Middlesex, England") {
                keys.push_back((row[6] == "N" ? AltF : "") + Esc + "Londinium" + Down + Esc + "Albion" + F10 + F10);
                row[3] = "Londinium";
                row[4] = "Albion";
                row[5] = "X";
                row[6] = "Y";
            } else {
                keys.push_back(F10 + F10);
            }
        }
        ASSERT_GT(keys.size(), 5u) << c.Name;
        FixtureWriteFile(input.File("answers.tsv"), Tsv(rows));

        ScreensImport(screens, input, c.Options, keys);
        std::vector<std::string> args = {"import", input.File("IN.GED"), cli.Host, "--answers",
                                         input.File("answers.tsv")};
        args.insert(args.end(), c.Flags.begin(), c.Flags.end());
        CliResult r = RunCli(args, input.Host);
        EXPECT_EQ(r.Code, 0) << c.Name << ": " << r.Err;
        EXPECT_EQ(TreeDifferences(screens.Host, cli.Host), std::vector<std::string>()) << c.Name;
        EXPECT_GT(TreeFiles(cli.Host).size(), 12u) << c.Name;
    }
}

TEST(CliImport, AnUnchangedAnswerFileGivesTheDataSetOfTheProposals) {
    ScratchDir input, proposed, answered;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    CliResult listed = Answers(input);
    ASSERT_EQ(listed.Code, 0) << listed.Err;
    FixtureWriteFile(input.File("answers.tsv"), listed.Out);
    CliResult r = RunCli({"import", input.File("IN.GED"), proposed.Host, "--title-placement", "1"}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("3 persons, 1 families, 1 lines refused, 1 dates stored as text"), std::string::npos)
        << r.Err;
    r = RunCli({"import", input.File("IN.GED"), answered.Host, "--answers", input.File("answers.tsv")}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(TreeDifferences(proposed.Host, answered.Host), std::vector<std::string>());

    // A changed answer is stored: the export shows the new city.
    std::string edited = listed.Out;
    size_t at = edited.find("Austin, Travis, Texas\t\tAustin\t");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 30, "Austin, Travis, Texas\t\tNewtown\t");
    FixtureWriteFile(input.File("edited.tsv"), edited);
    ScratchDir changed;
    r = RunCli({"import", input.File("IN.GED"), changed.Host, "--answers=" + input.File("edited.tsv")}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_EQ(RunCli({"export", changed.Host, input.File("OUT.GED")}, input.Host).Code, 0);
    std::string out = FixtureReadFile(input.File("OUT.GED"));
    EXPECT_NE(out.find("2 PLAC Newtown,Travis,"), std::string::npos);
    EXPECT_EQ(out.find("Austin"), std::string::npos);
}

TEST(CliImport, AddsToADataSetWithPersonsOnlyWithAppend) {
    ScratchDir input, data;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    ASSERT_EQ(RunCli({"import", input.File("IN.GED"), data.Host}, input.Host).Code, 0);
    auto before = TreeFiles(data.Host);
    CliResult r = RunCli({"import", input.File("IN.GED"), data.Host}, input.Host);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("already holds persons; keep a backup copy and give --append"), std::string::npos) << r.Err;
    EXPECT_EQ(TreeFiles(data.Host), before);
    r = RunCli({"import", input.File("IN.GED"), data.Host, "--append"}, input.Host);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(FixtureReadFile(data.File("PERSONS.DTA")).size(), 7u * 146);
    CliResult check = RunCli({"check", data.Host}, input.Host);
    EXPECT_EQ(check.Code, 0) << check.Out;
}

TEST(CliImport, RefusesWhatItCannotDoWithOneLineAndTheExitCode) {
    ScratchDir input, data;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    std::string longDir = input.Host + "/" + std::string(60, 'd');
    std::filesystem::create_directories(longDir);
    auto answers = [&](const std::string& name, const std::string& text) {
        FixtureWriteFile(input.File(name), text);
        return input.File(name);
    };
    std::string ged = input.File("IN.GED");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Code;
        std::string Message;
    };
    const Case cases[] = {
        {"missing GEDCOM file", {"import", input.File("NO.GED"), data.Host}, 1, "NO.GED: No such file or directory"},
        {"GEDCOM file is a directory", {"import", input.Host, data.Host}, 1, "not a regular file"},
        {"missing data directory", {"import", ged, input.File("nodir")}, 1, "nodir: no such directory"},
        {"path too long", {"import", ged, longDir}, 1, "the path is too long"},
        {"bad title placement", {"import", ged, data.Host, "--title-placement", "5"}, 2,
         "--title-placement must be 1, 2, 3 or 4, not 5"},
        {"title placement without value", {"import", ged, data.Host, "--title-placement"}, 2, "needs a value"},
        {"unknown option", {"import", ged, data.Host, "--force"}, 2, "unknown option --force"},
        {"answer file missing", {"import", ged, data.Host, "--answers", input.File("none.tsv")}, 1,
         "none.tsv: No such file or directory"},
        {"answer file without header", {"import", ged, data.Host, "--answers", answers("a1.tsv", "place\tX\n")}, 1,
         "a1.tsv line 1: not the header line of an answer file"},
        {"bad kind", {"import", ged, data.Host, "--answers", answers("a2.tsv", Header + "\nstreet\tX\n")}, 1,
         "a2.tsv line 2: kind is \"street\""},
        {"bad foreign flag",
         {"import", ged, data.Host, "--answers", answers("a3.tsv", Header + "\nplace\tX\t\tA\tB\tCC\tmaybe\t\n")}, 1,
         "a3.tsv line 2: foreign is not Y or N"},
        {"state too long",
         {"import", ged, data.Host, "--answers", answers("a4.tsv", Header + "\r\nplace\tX\t\tA\tB\tCCC\tN\t\r\n")}, 1,
         "a4.tsv line 2: state longer than 2 characters"},
        {"title without placement",
         {"import", ged, data.Host, "--answers", answers("a5.tsv", Header + "\ntitle\tRev.\t\t\t\t\t\t7\n")}, 1,
         "a5.tsv line 2: placement is not 1, 2, 3 or 4"},
        {"two answers for one place",
         {"import", ged, data.Host, "--answers",
          answers("a6.tsv", Header + "\nplace\tX\t\tA\t\t\tN\t\nplace\tX\t\tB\t\t\tN\t\n")},
         1, "a6.tsv line 3: a second answer for place X"},
    };
    for (const Case& c : cases) {
        CliResult r = RunCli(c.Args, input.Host);
        EXPECT_EQ(r.Code, c.Code) << c.Name << ": " << r.Err;
        EXPECT_EQ(r.Err.rfind("f-vorn: ", 0), 0u) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), c.Code == 2 ? 2 : 1) << c.Name << ": " << r.Err;
        EXPECT_TRUE(data.Entries().empty()) << c.Name << ": the data directory was written";
    }
}

TEST(CliImport, CtrlCCancelsTheTransferAndPutsTheDataSetBack) {
    ScratchDir input, data;
    std::string big;
    for (int i = 1; i <= 60000; i++)
        big += "0 @I" + std::to_string(i) + "@ INDI\r\n1 NAME Person" + std::to_string(i) +
               " /Smith/\r\n1 BIRT\r\n2 DATE 1 JAN 1850\r\n";
    big += "0 TRLR\r\n";
    FixtureWriteFile(input.File("IN.GED"), big);
    CliRun run;
    run.Start({"import", input.File("IN.GED"), data.Host}, input.Host);
    bool started = false;
    for (int i = 0; i < 5000 && !started; i++) {
        started = data.Has("PERSON.$$$") && FixtureReadFile(data.File("PERSONS.DTA")).size() > 100u * 146;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started);
    kill(run.Pid, SIGINT);
    CliResult r = run.Finish();
    EXPECT_EQ(r.Code, 130) << r.Err;
    EXPECT_NE(r.Err.find("was put back as it was before the import"), std::string::npos) << r.Err;
    // The directory was empty before the import: it is empty again.
    EXPECT_TRUE(data.Entries().empty()) << "the data directory still holds files";
}

}  // namespace

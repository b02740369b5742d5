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

// The eight columns of an answer file in their order. The tests build their own answer files on
// it, and it is also compared with what the answers command prints, so a changed column must be
// changed here, in the recorders below and in the column numbers used on rows.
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

// Splits at line feeds and tabs and keeps empty fields, because a column is known by its position
// alone. A last line without a line feed is taken too, and an empty line gives a row with one
// empty field.
std::vector<std::vector<std::string>> Rows(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    size_t pos = 0;
    while (pos < tsv.size()) {
        size_t end = tsv.find('\n', pos);
        std::string line = tsv.substr(pos, end - pos);
        pos = end == std::string::npos ? tsv.size() : end + 1;
        std::vector<std::string> f;
        size_t s = 0;
        // The loop ends after the field behind the last tab, not at the tab, so "a" and a tab give
        // two fields, the second empty. Place rows need this, as their placement column is empty.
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

// The reverse of Rows: a text whose lines all end in a line feed comes back byte for byte if no
// field was changed.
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
    // One script for the whole run: data directory, input directory, file name, the two option
    // answers and y. The answers to the questions follow in the order they are asked, and a last
    // space closes the script.
    std::string script = "cc" + data.Host + "\r" + "c" + input.Host + "\r" + "IN.GED\r" + options + "y";
    for (const std::string& k : keys) script += k;
    HeadlessKeys(script + " ");
    try {
        RunImport();
    } catch (HeadlessOutOfKeys&) {
        ADD_FAILURE() << "the import waited for a key the script did not have";
    }
    // Together with the catch above this pins the number of questions: too few keys end in
    // HeadlessOutOfKeys, too many are still pending here.
    EXPECT_EQ(HeadlessPendingKeys(), 0) << "the import asked fewer questions than the answer file lists";
}

// Runs the answers command on IN.GED of the given directory. The list of questions is in Out, and
// the summary and errors are in Err; extra takes options such as --underscores.
CliResult Answers(const ScratchDir& input, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"answers", input.File("IN.GED")};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, input.Host);
}

// The questions of an import as the transfer asks them, with the form's
// proposal and foreign mode, gathered in this process.
std::vector<std::string> AskedHere;
// Writes down a place question as the answer file's line would have it. The tab at the end leaves
// the eighth column, placement, empty, as it belongs to titles. Returning true lets the import go
// on with the form as proposed.
bool RecordHere(PlaceForm& f) {
    AskedHere.push_back(std::string(f.Cemetery ? "cemetery" : "place") + "\t" + f.Text + "\t" + f.CemeteryName +
                        "\t" + f.City + "\t" + f.County + "\t" + f.State + "\t" + (Import.Places.ForeignMode ? "Y" : "N") + "\t");
    return true;
}
// Six tabs after the text leave cemetery, city, county, state and foreign empty and bring the 1
// into the eighth column. The same placement 1 is returned to the import.
int TitleHere(const std::string& t) {
    AskedHere.push_back("title\t" + t + "\t\t\t\t\t\t1");
    return 1;
}

// Builds the expected answer file by running a real import in this process with recorders in place
// of the questions. The command's output is then compared with what the transfer truly asks, not
// with a list kept by hand.
std::string ProposalsHere(const std::vector<std::string>& lines, bool underscores) {
    ImportRun run;
    run.Settings.ReplaceUnderscores = underscores;
    // The run keeps only the address of this port, so the port has to live until run.Import has
    // returned.
    const JobPort recorder = PortWith(RecordHere, TitleHere);
    run.Answers = &recorder;
    AskedHere.clear();
    // Import is global and foreign mode may still be set from an earlier import. It is part of
    // each recorded line, so it must start out false, as it does in a new process.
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
            // The header row is checked for eight fields as well, and it enters the list below as
            // "kind text".
            ASSERT_EQ(row.size(), 8u);
            asked.push_back(row[0] + " " + row[1]);
        }
        std::string dallas = underscores ? "Dallas, Dallas Co, Texas" : "Dallas, Dallas_Co, Texas";
        // Rev. and the Austin place each occur twice in the input and are listed once, at their
        // first place in the file. Boston has no comma and is still asked as a place.
        EXPECT_EQ(asked, std::vector<std::string>({"kind text", "title Rev.", "place Austin, Travis, Texas",
                                                   "cemetery Oak Hill Cem, Springfield, Sangamon, Illinois",
                                                   "title Dr.", "place London, Middlesex, England",
                                                   "place Paris, France", "place " + dallas, "place Boston"}));
        // The places are Austin, London, Paris, Dallas and Boston; with one cemetery and two
        // titles that makes eight questions, nine rows with the header.
        EXPECT_NE(r.Err.find("5 places, 1 cemetery places, 2 titles"), std::string::npos) << r.Err;
    }
}

TEST(CliImport, GivesTheScreensDataSetForTheSameAnswers) {
    ScratchDir gen, genOut;
    GenerateDataSet(gen.Host, 150, 9);
    // The command's own export of a generated data set serves as a larger input than the small
    // file, with many more questions to answer.
    ASSERT_EQ(RunCli({"export", gen.Host, genOut.File("IN.GED")}, genOut.Host).Code, 0);
    struct Case {
        const char* Name;
        std::string Gedcom;
        std::vector<std::string> Flags;
        std::string Options;   // the screens' answers to the two option questions
    };
    // Flags and the two letters of Options say the same thing to the command and to the screens,
    // so a new case must set both.
    const Case cases[] = {
        {"small file", ImportRun::Lines(SmallFile), {}, "nn"},
        {"small file, both options", ImportRun::Lines(SmallFile), {"--underscores", "--strip-bangs"}, "yy"},
        {"exported data set", FixtureReadFile(genOut.File("IN.GED")), {}, "nn"},
    };
    for (const Case& c : cases) {
        ScratchDir input, screens, cli;
        FixtureWriteFile(input.File("IN.GED"), c.Gedcom);
        std::vector<std::string> answerFlags;
        // Only --underscores is handed on to the answers command. It changes the texts of the
        // questions, for example Dallas_Co to Dallas Co, and the import looks an answer up by its
        // text.
        for (const std::string& f : c.Flags)
            if (f == "--underscores") answerFlags.push_back(f);
        CliResult listed = Answers(input, answerFlags);
        ASSERT_EQ(listed.Code, 0) << listed.Err;
        // Titles get placements 1 to 4 in turn, Austin another city, and
        // London is typed in as a foreign place; the rest as proposed.
        std::vector<std::vector<std::string>> rows = Rows(listed.Out);
        std::vector<std::string> keys;
        int titles = 0;
        // Each answer is given twice in one step: as keys for the screens and as an edit of the
        // row for the answer file. Row 0 is the header and gets neither.
        for (size_t i = 1; i < rows.size(); i++) {
            std::vector<std::string>& row = rows[i];
            if (row.size() < 8) continue;
            if (row[0] == "title") {
                // The count goes up after use, so the titles get 1, 2, 3, 4 and then 1 again.
                row[7] = std::to_string(titles++ % 4 + 1);
                keys.push_back(row[7]);
            } else if (row[1] == "Austin, Travis, Texas") {
                row[3] = "Newtown";
                keys.push_back(Esc + "Newtown" + F10 + F10);
            } else if (row[1] == "London, Middlesex, England") {
                // Alt-F is sent only when the proposal is not foreign yet. The test reads row[6]
                // as listed, so the keys have to be built before the row is set to Y below.
                keys.push_back((row[6] == "N" ? AltF : "") + Esc + "Londinium" + Down + Esc + "Albion" + F10 + F10);
                row[3] = "Londinium";
                row[4] = "Albion";
                row[5] = "X";
                row[6] = "Y";
            } else {
                keys.push_back(F10 + F10);
            }
        }
        // The small file alone brings eight questions. Far fewer would mean that the list was not
        // read and that the comparison below shows little.
        ASSERT_GT(keys.size(), 5u) << c.Name;
        FixtureWriteFile(input.File("answers.tsv"), Tsv(rows));

        ScreensImport(screens, input, c.Options, keys);
        std::vector<std::string> args = {"import", input.File("IN.GED"), cli.Host, "--answers",
                                         input.File("answers.tsv")};
        args.insert(args.end(), c.Flags.begin(), c.Flags.end());
        CliResult r = RunCli(args, input.Host);
        EXPECT_EQ(r.Code, 0) << c.Name << ": " << r.Err;
        EXPECT_EQ(TreeDifferences(screens.Host, cli.Host), std::vector<std::string>()) << c.Name;
        // Two empty directories have no differences either; the number of files shows that a data
        // set was really written.
        EXPECT_GT(TreeFiles(cli.Host).size(), 12u) << c.Name;
    }
}

TEST(CliImport, AnUnchangedAnswerFileGivesTheDataSetOfTheProposals) {
    ScratchDir input, proposed, answered;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    CliResult listed = Answers(input);
    ASSERT_EQ(listed.Code, 0) << listed.Err;
    FixtureWriteFile(input.File("answers.tsv"), listed.Out);
    // The answers command proposes placement 1 for each title, so the import without an answer
    // file is told the same to be comparable.
    CliResult r = RunCli({"import", input.File("IN.GED"), proposed.Host, "--title-placement", "1"}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The refused line is "1 XYZ refused" in the family, and the date kept as text is "2 DATE
    // sometime" of the second person.
    EXPECT_NE(r.Err.find("3 persons, 1 families, 1 lines refused, 1 dates stored as text"), std::string::npos)
        << r.Err;
    r = RunCli({"import", input.File("IN.GED"), answered.Host, "--answers", input.File("answers.tsv")}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(TreeDifferences(proposed.Host, answered.Host), std::vector<std::string>());

    // A changed answer is stored: the export shows the new city.
    std::string edited = listed.Out;
    size_t at = edited.find("Austin, Travis, Texas\t\tAustin\t");
    ASSERT_NE(at, std::string::npos);
    // The 30 characters are the place text with 21, two tabs, the old city with 6 and one more
    // tab. The text column is put back as it was, because the import finds the question by it;
    // only the city changes.
    edited.replace(at, 30, "Austin, Travis, Texas\t\tNewtown\t");
    FixtureWriteFile(input.File("edited.tsv"), edited);
    ScratchDir changed;
    r = RunCli({"import", input.File("IN.GED"), changed.Host, "--answers=" + input.File("edited.tsv")}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_EQ(RunCli({"export", changed.Host, input.File("OUT.GED")}, input.Host).Code, 0);
    std::string out = FixtureReadFile(input.File("OUT.GED"));
    EXPECT_NE(out.find("2 PLAC Newtown,Travis,"), std::string::npos);
    // The place is John's birth and Tom's death, but there is one answer for it. No Austin in the
    // export means that the answer was used in both spots.
    EXPECT_EQ(out.find("Austin"), std::string::npos);
}

// A GEDCOM file named nul (any extension, any case) that exists is that
// file, not the null device: it is imported as any other name.
TEST(CliImport, AFileNamedNulIsImportedLikeAnyOther) {
    ScratchDir input, expected;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    // The reference import takes the same content under an ordinary name. Both here and in the
    // loop the name is given without a directory and is looked up in the directory the command
    // runs in.
    ASSERT_EQ(RunCli({"import", "IN.GED", expected.Host}, input.Host).Code, 0);
    for (const char* name : {"nul.ged", "NUL.GED", "nul.txt", "Nul"}) {
        ScratchDir dir, data;
        FixtureWriteFile(dir.File(name), ImportRun::Lines(SmallFile));
        CliResult r = RunCli({"import", name, data.Host}, dir.Host);
        EXPECT_EQ(r.Code, 0) << name << ": " << r.Err;
        EXPECT_NE(r.Err.find("3 persons, 1 families"), std::string::npos) << name << ": " << r.Err;
        EXPECT_EQ(TreeDifferences(expected.Host, data.Host), std::vector<std::string>()) << name;
    }
}

TEST(CliImport, AddsToADataSetWithPersonsOnlyWithAppend) {
    ScratchDir input, data;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    ASSERT_EQ(RunCli({"import", input.File("IN.GED"), data.Host}, input.Host).Code, 0);
    auto before = TreeFiles(data.Host);
    CliResult r = RunCli({"import", input.File("IN.GED"), data.Host}, input.Host);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("already holds persons; keep a backup copy and give --append"), std::string::npos) << r.Err;
    // The whole tree is compared, not just the persons: a refused import may not leave so much as
    // a work file behind.
    EXPECT_EQ(TreeFiles(data.Host), before);
    r = RunCli({"import", input.File("IN.GED"), data.Host, "--append"}, input.Host);
    EXPECT_EQ(r.Code, 0) << r.Err;
    // Appending the same file again does not merge equal persons: three and three persons with the
    // one extra record make seven. The check command then goes over the joined data set.
    EXPECT_EQ(FixtureReadFile(data.File("PERSONS.DTA")).size(), 7u * 146);
    CliResult check = RunCli({"check", data.Host}, input.Host);
    EXPECT_EQ(check.Code, 0) << check.Out;
}

TEST(CliImport, RefusesWhatItCannotDoWithOneLineAndTheExitCode) {
    ScratchDir input, data;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    std::string longDir = input.Host + "/" + std::string(60, 'd');
    std::filesystem::create_directories(longDir);
    // Writes an answer file and returns its path, so that it can be used inside the table. The
    // files are made while the table is built, which is before the first case runs.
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
        {"data directory under a missing one", {"import", ged, input.File("nodir/sub")}, 1,
         "nodir/sub: no such directory, and none can be made (no directory " + input.File("nodir") + ")"},
        {"data directory is a file", {"import", ged, ged}, 1, "IN.GED: not a directory"},
        {"unmatched flag without answers", {"import", ged, data.Host, "--ignore-unmatched"}, 2,
         "--ignore-unmatched needs --answers"},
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
        // The same directory serves nearly all cases and is looked at after each one, so the case
        // that wrote into it is the one named.
        EXPECT_TRUE(data.Entries().empty()) << c.Name << ": the data directory was written";
    }
    // The message says that nodir is missing; making the missing parent would be wrong as well.
    EXPECT_FALSE(input.Has("nodir"));
}

// ---- what the import takes -------------------------------------------------

// A text as UTF-16 code units, little- or big-endian.
std::string Utf16(const std::string& ascii, bool little) {
    std::string out;
    for (char ch : ascii) {
        out += little ? ch : '\0';
        out += little ? '\0' : ch;
    }
    return out;
}

// A file that is no GEDCOM file (its first line that is not blank is no
// level-0 HEAD line, in whatever set) is refused by import and answers
// before anything is made; one that is, in any set the import reads, is
// imported.
TEST(CliImport, RefusesAFileThatIsNoGedcomFileAndTakesEveryFormOfOne) {
    // Records without a header, so that each case can put its own first line before the same
    // content, or none.
    const std::string body = "0 @I1@ INDI\r\n1 NAME John /Smith/\r\n0 TRLR\r\n";
    std::string binary;
    // 37 is odd, so i * 37 % 256 goes through all 256 byte values before it repeats, and the 2048
    // bytes hold each value eight times. The bytes begin 0, 37, 74.
    for (int i = 0; i < 2048; i++) binary += (char)(i * 37 % 256);
    struct Case {
        const char* What;
        std::string Bytes;
        bool Gedcom;
    };
    const Case cases[] = {
        {"a password file", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/bin/sh\n", false},
        {"binary bytes", binary, false},
        {"an empty file", "", false},
        {"blank lines only", "\r\n  \n\t\r\n", false},
        {"a level-1 HEAD", "1 HEAD\r\n" + body, false},
        {"a record before the header", body, false},
        {"HEADER", "0 HEADER\r\n" + body, false},
        {"no space after the level", "0HEAD\r\n" + body, false},
        {"a byte order mark before text", "\xEF\xBB\xBFhello\n", false},
        {"UTF-16 with its mark, a record first", "\xFF\xFE" + Utf16(body, true), false},
        {"plain", "0 HEAD\r\n" + body, true},
        {"UTF-8 mark and blank lines first", "\xEF\xBB\xBF\r\n  \r\n0 HEAD\r\n1 CHAR UTF-8\r\n" + body, true},
        {"spaces before the level, LF only", "  0 HEAD\n0 @I1@ INDI\n1 NAME John /Smith/\n0 TRLR\n", true},
        {"CR only", "0 HEAD\r0 @I1@ INDI\r1 NAME John /Smith/\r0 TRLR\r", true},
        {"UTF-16 LE with its mark", "\xFF\xFE" + Utf16("0 HEAD\r\n" + body, true), true},
        {"UTF-16 BE with its mark", "\xFE\xFF" + Utf16("0 HEAD\r\n" + body, false), true},
        {"UTF-16 LE without a mark", Utf16("0 HEAD\r\n" + body, true), true},
        {"UTF-16 BE without a mark", Utf16("0 HEAD\r\n" + body, false), true},
        {"Windows-1252", "0 HEAD\r\n1 CHAR ANSI\r\n0 @I1@ INDI\r\n1 NAME Jos\xE9 /Smith/\r\n0 TRLR\r\n", true},
    };
    for (const Case& c : cases) {
        ScratchDir input, existing;
        FixtureWriteFile(input.File("IN.GED"), c.Bytes);
        // The path is named but not made. One import gets this missing directory, the second an
        // empty existing one, so that both ways of touching the disk too early would show.
        std::string fresh = input.File("new");
        CliResult r = RunCli({"import", input.File("IN.GED"), fresh}, input.Host);
        CliResult e = RunCli({"import", input.File("IN.GED"), existing.Host}, input.Host);
        CliResult a = RunCli({"answers", input.File("IN.GED")}, input.Host);
        if (c.Gedcom) {
            EXPECT_EQ(r.Code, 0) << c.What << ": " << r.Err;
            // One person is in the input, and PERSONS.DTA holds one record more than that.
            EXPECT_EQ(FixtureReadFile(fresh + "/PERSONS.DTA").size(), 2u * 146) << c.What;
            EXPECT_EQ(e.Code, 0) << c.What << ": " << e.Err;
            EXPECT_EQ(a.Code, 0) << c.What << ": " << a.Err;
            continue;
        }
        std::string line = "f-vorn: " + input.File("IN.GED") + ": not a GEDCOM file (its first line is no \"0 HEAD\" line)\n";
        // The messages are compared in full, not searched, so a further line of output fails. The
        // answers command must also print nothing on standard output, or a redirected answer file
        // would hold text from a refused input.
        EXPECT_EQ(r.Code, 1) << c.What;
        EXPECT_EQ(r.Err, line) << c.What;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << c.What << ": the data directory was made";
        EXPECT_EQ(e.Code, 1) << c.What;
        EXPECT_EQ(e.Err, line) << c.What;
        EXPECT_TRUE(existing.Entries().empty()) << c.What << ": the data directory was written";
        EXPECT_EQ(a.Code, 1) << c.What;
        EXPECT_EQ(a.Err, line) << c.What;
        EXPECT_EQ(a.Out, "") << c.What;
    }
}

TEST(CliImport, MakesTheDataDirectoryWhenItsParentExists) {
    ScratchDir input;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    // Both names are relative and belong to the directory the command runs in. That directory
    // exists and family does not, which is the case where the command makes the last part of the
    // path.
    CliResult r = RunCli({"import", "IN.GED", "family"}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(std::filesystem::is_directory(input.File("family")));
    EXPECT_EQ(FixtureReadFile(input.File("family/PERSONS.DTA")).size(), 4u * 146);
    EXPECT_EQ(RunCli({"check", input.File("family")}, input.Host).Code, 0);
}

// "-" reads the GEDCOM file from standard input: the same data set and the
// same questions as from the file, and no work file left.
TEST(CliImport, ReadsTheGedcomFileFromStandardInput) {
    ScratchDir input, fromFile, fromStdin;
    std::string ged = ImportRun::Lines(SmallFile);
    FixtureWriteFile(input.File("IN.GED"), ged);
    ASSERT_EQ(RunCli({"import", input.File("IN.GED"), fromFile.Host}, input.Host).Code, 0);
    // The GEDCOM text goes through the pipe with the same bytes as the file, and the resulting
    // data sets must not differ.
    CliResult r = RunCliWithInput({"import", "-", fromStdin.Host}, input.Host, ged);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("3 persons, 1 families"), std::string::npos) << r.Err;
    EXPECT_EQ(TreeDifferences(fromFile.Host, fromStdin.Host), std::vector<std::string>());

    CliResult listed = RunCliWithInput({"answers", "-"}, input.Host, ged);
    ASSERT_EQ(listed.Code, 0) << listed.Err;
    EXPECT_EQ(listed.Out, Answers(input).Out);

    ScratchDir refused;
    r = RunCliWithInput({"import", "-", refused.Host}, input.Host, "not a GEDCOM file\n");
    EXPECT_EQ(r.Code, 1);
    // The message names standard input where it would otherwise give the path.
    EXPECT_EQ(r.Err, "f-vorn: standard input: not a GEDCOM file (its first line is no \"0 HEAD\" line)\n");
    EXPECT_TRUE(refused.Entries().empty());
}

// ---- the answer file's character set and its unmatched answers ----------------

// The answer file is UTF-8: the answers command writes the texts so, and
// the import reads them back as it reads a UTF-8 GEDCOM file, so that an
// unchanged file matches every question, whatever the GEDCOM file's set.
TEST(CliAnswers, TheAnswerFileIsUtf8BothWays) {
    // Every code of the upper half of code page 437 in one place, from a
    // file in that set (its text is stored as it is).
    std::string upper;
    // The counter is an int, since a signed char could not hold these values. The 127 bytes
    // contain no comma, so they are asked about as a place of one part.
    for (int b = 0x80; b <= 0xFE; b++) upper += (char)b;
    struct Case {
        const char* What;
        std::vector<std::string> Lines;
        std::string Utf8Text;   // what the answer file must hold
    };
    const Case cases[] = {
        {"UTF-8 file", {"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME Jo /M\xC3\xBCller/", "1 BIRT",
                        "2 PLAC M\xC3\xBCnchen, Oberbayern, Bayern", "1 TITL Fr\xC3\xA8re", "0 TRLR"},
         "M\xC3\xBCnchen, Oberbayern, Bayern"},
        {"code page 437 file", {"0 HEAD", "1 CHAR IBMPC", "0 @I1@ INDI", "1 NAME Jo /Smith/", "1 BIRT",
                                "2 PLAC " + upper, "0 TRLR"},
         ""},
    };
    for (const Case& c : cases) {
        ScratchDir input, proposed, answered;
        FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(c.Lines));
        CliResult listed = Answers(input);
        ASSERT_EQ(listed.Code, 0) << c.What << ": " << listed.Err;
        std::vector<std::vector<std::string>> rows = Rows(listed.Out);
        ASSERT_GE(rows.size(), 2u) << c.What;
        // Row 1 is the first question. In both cases that is the birth place, since the title in
        // the first case comes after it.
        std::string text = rows[1][1];
        if (!c.Utf8Text.empty()) {
            EXPECT_EQ(text, c.Utf8Text) << c.What;
        }
        // Valid UTF-8 throughout, with no byte of code page 437 left.
        Utf8Check check;
        // Feeds the complete output, header and summary of columns included, and End tells whether
        // it is valid as a whole. Bytes of code page 437 passed through unchanged would not form
        // valid sequences.
        check.Feed(listed.Out.data(), listed.Out.size());
        EXPECT_TRUE(check.End()) << c.What;
        FixtureWriteFile(input.File("answers.tsv"), listed.Out);
        CliResult r = RunCli({"import", input.File("IN.GED"), answered.Host, "--answers", input.File("answers.tsv")},
                             input.Host);
        ASSERT_EQ(r.Code, 0) << c.What << ": " << r.Err;
        // The import has to turn the UTF-8 text back into exactly the text it asks with. If a
        // single character came back differently, the answer would be reported as unmatched.
        EXPECT_EQ(r.Err.find("matches no question"), std::string::npos) << c.What << ": " << r.Err;
        ASSERT_EQ(RunCli({"import", input.File("IN.GED"), proposed.Host}, input.Host).Code, 0);
        EXPECT_EQ(TreeDifferences(proposed.Host, answered.Host), std::vector<std::string>()) << c.What;
    }

    // A city typed in UTF-8 (with a byte order mark, as a spreadsheet may
    // save it) is stored in code page 437.
    ScratchDir input, data;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(cases[0].Lines));
    // The literal is split before the e because e is a hex digit and would otherwise be read as
    // part of the escape \x9F. The title in the input has no line in this answer file, and the
    // import still succeeds.
    std::string tsv = "\xEF\xBB\xBF" + Header + "\nplace\tM\xC3\xBCnchen, Oberbayern, Bayern\t\tStra\xC3\x9F" "e\t"
                      "Oberbayern\tGermany\tY\t\n";
    FixtureWriteFile(input.File("answers.tsv"), tsv);
    CliResult r = RunCli({"import", input.File("IN.GED"), data.Host, "--answers", input.File("answers.tsv")},
                         input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::string stored;
    // All files of the data set are joined, so the search does not depend on which of them holds
    // the city. The sharp s is E1 in code page 437 and C3 9F in UTF-8.
    for (const auto& f : TreeFiles(data.Host)) stored += f.second;
    EXPECT_NE(stored.find("Stra\xE1" "e"), std::string::npos);
    EXPECT_EQ(stored.find("Stra\xC3"), std::string::npos);
}

// Answers that match no question of the file are listed (ten, then the
// count of the rest) and stop the import before it writes anything;
// --ignore-unmatched lists them and imports without them.
TEST(CliImport, AnswersThatMatchNoQuestionStopTheImportUnlessIgnored) {
    ScratchDir input;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(SmallFile));
    CliResult listed = Answers(input);
    ASSERT_EQ(listed.Code, 0) << listed.Err;
    // 9 lines with the header; then a title, a cemetery whose text is a
    // place's (the kind differs), and eleven places the file never names.
    std::string tsv = listed.Out + "title\tSir\t\t\t\t\t\t2\n" +
                      "cemetery\tAustin, Travis, Texas\tOak\tAustin\tTravis\tTX\tN\t\n";
    for (int i = 1; i <= 11; i++) tsv += "place\tNowhere " + std::to_string(i) + "\t\tX\t\t\tN\t\n";
    FixtureWriteFile(input.File("more.tsv"), tsv);
    std::string more = input.File("more.tsv");
    std::vector<std::string> expected = {
        more + " line 10: title \"Sir\" matches no question of " + input.File("IN.GED"),
        more + " line 11: cemetery \"Austin, Travis, Texas\" matches no question of " + input.File("IN.GED")};
    // Ten answers are listed by name, the title, the cemetery and eight places. Of the 13
    // unmatched ones 3 are left for the closing count.
    for (int i = 1; i <= 8; i++)
        expected.push_back(more + " line " + std::to_string(11 + i) + ": place \"Nowhere " + std::to_string(i) +
                           "\" matches no question of " + input.File("IN.GED"));
    expected.push_back(more + ": 3 more answers match no question");

    ScratchDir existing;
    std::string fresh = input.File("fresh");
    // Run once with a directory that does not exist and once with an empty one: the first must not
    // be made and the second must stay empty.
    for (const std::string& data : {fresh, existing.Host}) {
        CliResult r = RunCli({"import", input.File("IN.GED"), data, "--answers", more}, input.Host);
        EXPECT_EQ(r.Code, 1) << r.Err;
        std::string all;
        for (const std::string& e : expected) all += "f-vorn: " + e + "\n";
        all += "f-vorn: " + more + ": 13 answers match no question of " + input.File("IN.GED") +
               "; nothing was imported (--ignore-unmatched imports without them)\n";
        EXPECT_EQ(r.Err, all);
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(existing.Entries().empty());

    ScratchDir ignored, plain;
    CliResult r =
        RunCli({"import", input.File("IN.GED"), ignored.Host, "--answers", more, "--ignore-unmatched"}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    // With --ignore-unmatched the same eleven lines come first and only the closing sentence
    // differs. The search for the summary starts behind them, so it must come after the list.
    std::string head;
    for (const std::string& e : expected) head += "f-vorn: " + e + "\n";
    head += "f-vorn: " + more + ": 13 answers match no question of " + input.File("IN.GED") + " and are ignored\n";
    EXPECT_EQ(r.Err.substr(0, head.size()), head);
    EXPECT_NE(r.Err.find("3 persons, 1 families", head.size()), std::string::npos) << r.Err;
    ASSERT_EQ(RunCli({"import", input.File("IN.GED"), plain.Host}, input.Host).Code, 0);
    // The answers that do match are the unchanged proposals, so the result has to equal an import
    // without any answer file.
    EXPECT_EQ(TreeDifferences(plain.Host, ignored.Host), std::vector<std::string>());
}

TEST(CliImport, CtrlCCancelsTheTransferAndPutsTheDataSetBack) {
    ScratchDir input, data;
    std::string big = "0 HEAD\r\n";
    // So many persons keep the transfer busy long enough for the signal to arrive in the middle of
    // it.
    for (int i = 1; i <= 60000; i++)
        big += "0 @I" + std::to_string(i) + "@ INDI\r\n1 NAME Person" + std::to_string(i) +
               " /Smith/\r\n1 BIRT\r\n2 DATE 1 JAN 1850\r\n";
    big += "0 TRLR\r\n";
    FixtureWriteFile(input.File("IN.GED"), big);
    CliRun run;
    run.Start({"import", input.File("IN.GED"), data.Host}, input.Host);
    bool started = false;
    for (int i = 0; i < 5000 && !started; i++) {
        // Waits until more than 100 records, 14600 bytes, are in PERSONS.DTA, so that there is
        // something to take back when the signal comes. The size is read only after PERSON.$$$ is
        // there.
        started = data.Has("PERSON.$$$") && FixtureReadFile(data.File("PERSONS.DTA")).size() > 100u * 146;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started);
    kill(run.Pid, SIGINT);
    CliResult r = run.Finish();
    // 128 plus 2, the number of SIGINT, as for the interrupted export.
    EXPECT_EQ(r.Code, 130) << r.Err;
    EXPECT_NE(r.Err.find("was put back as it was before the import"), std::string::npos) << r.Err;
    // The directory was empty before the import: it is empty again.
    EXPECT_TRUE(data.Entries().empty()) << "the data directory still holds files";
}

}  // namespace

namespace {

// The second summary line names the tags of the lines not stored, most
// frequent first, ten of them and how many more; a fact that became a
// history line is not among them, nor a CONC of a refused line apart from
// its line.
TEST(CliImport, TheSummaryNamesTheTagsNotStored) {
    // EDUC is in the input but in no count below, since it is kept as a history line. That makes
    // it the test that stored facts stay out of the summary.
    std::vector<std::string> lines = {"0 HEAD", "0 @I1@ INDI", "1 NAME John /Smith/", "1 EDUC Harvard"};
    for (int i = 0; i < 3; i++) lines.push_back("1 RIN " + std::to_string(i));
    lines.push_back("1 _UID A");
    // Continues the refused _UID line and is counted under that tag: the summary says 2 _UID and
    // does not mention CONC.
    lines.push_back("2 CONC B");
    for (const char* tag : {"_A", "_B", "_C", "_D", "_E", "_F", "_G", "_H", "_I", "_J", "_K"})
        lines.push_back(std::string("1 ") + tag + " x");
    lines.push_back("0 TRLR");
    ScratchDir input, data;
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines(lines));
    CliResult r = RunCli({"import", input.File("IN.GED"), data.Host}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The 16 are three RIN, two for _UID with its continuation, and the eleven tags _A to _K.
    EXPECT_NE(r.Err.find("1 persons, 0 families, 16 lines refused, 0 dates stored as text"), std::string::npos)
        << r.Err;
    // RIN, _UID and _A to _H are the ten tags named; _I, _J and _K are the 3 more. Tags with the
    // same count are expected in the order they have in the input.
    EXPECT_NE(r.Err.find("\nf-vorn: not stored: 3 RIN, 2 _UID, 1 _A, 1 _B, 1 _C, 1 _D, 1 _E, 1 _F, 1 _G, 1 _H and 3 "
                         "more\n"),
              std::string::npos)
        << r.Err;
}

// No line refused, no second line.
TEST(CliImport, NothingRefusedGivesNoNotStoredLine) {
    ScratchDir input, data;
    // The person has no name line, and RELI is the only fact. It is stored, so nothing is refused
    // and the summary has just its first line.
    FixtureWriteFile(input.File("IN.GED"), ImportRun::Lines({"0 HEAD", "0 @I1@ INDI", "1 RELI Quaker", "0 TRLR"}));
    CliResult r = RunCli({"import", input.File("IN.GED"), data.Host}, input.Host);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err.find("not stored"), std::string::npos) << r.Err;
}

}  // namespace

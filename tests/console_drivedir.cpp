// The drive and directory dialogue on a temporary directory tree whose
// names are in mixed case; the process works inside that tree.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "console/drivedir.h"
#include "console/fieldedit.h"
#include "console/headless.h"

namespace {

// Feeds scripted keys to SelectDriveDir on the headless console and checks the drive, path, screen
// and cursor it leaves, then tests DriveExists and DirectoryExists directly. The fixture builds a
// tree under /tmp and makes it the current directory, so relative answers resolve there. RunDialog
// starts the console, queues the keys and runs the dialogue until it returns or the keys run out.
// The tests then read the console's global state, which the next run replaces. Row strings count
// from 0 but cell and cursor columns from 1, so substr(41) begins at column 42.
const int DialogRow = 8;
const uint8_t CallerAttr = 0x1E;
// This message and the next both have 62 characters and stand at column 10, with nine blanks on
// either side in a row of 80. The equal length is what lets one cover the other, so a new wording
// has to keep it.
const std::string BadPath = "THAT NAME IS NOT VALID. YOU MUST USE A STANDARD DOS PATH NAME.";
const std::string LongPath = "THAT PATH IS TOO LONG. IT MAY HAVE NO MORE THAN 66 CHARACTERS.";
const std::string RootHint = "(C: IS THE ROOT /)";

// A failed getcwd gives an empty string, which equals neither the tree nor "/", so the checks on
// the current directory fail instead of passing by chance.
std::string Cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Changes only the letters a to z, by their distance of 32 in ASCII: 's' (115) becomes 'S' (83).
// Digits, dashes and separators stay, and the length does not change.
std::string Upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 32);
    return s;
}

std::string Lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = (char)(ch + 32);
    return s;
}

// Swaps one character for one, so a path has the same length in both spellings and the sums on
// sizes further down hold for either.
std::string Backslashed(std::string s) {
    for (char& ch : s)
        if (ch == '/') ch = '\\';
    return s;
}

// Ended tells whether the dialogue returned. When it is false the dialogue was still waiting for a
// key, and the tests look at the screen instead of Path.
struct DialogResult {
    bool Ended = false;
    char Drive = 0;
    std::string Path;
};

// HeadlessStart comes first: it gives a fresh screen and sets the bell count back, so the counts
// in the tests belong to the last run alone. The odd attribute is set after it and before the
// dialogue, for the check that the caller's TextAttr comes back. Running out of keys is an
// expected way to stop, not a failure, and leaves the screen as it was at that moment.
DialogResult RunDialog(const std::string& keys, const std::string& title = "DATA DIRECTORY") {
    HeadlessStart(4);
    TextAttr = CallerAttr;
    HeadlessKeys(keys);
    DialogResult r;
    try {
        SelectDriveDir(r.Drive, r.Path, DialogRow, title);
        r.Ended = true;
    } catch (const HeadlessOutOfKeys&) {
    }
    return r;
}

// Changes the current directory of the whole process, so tests of this fixture cannot run side by
// side in one process. TearDown puts it back.
class DriveDirTest : public testing::Test {
protected:
    std::string OldCwd;
    std::string Tree;     // Linux path of the temporary tree
    std::string TreeDos;  // the same as the dialogue returns it: C:\TMP\VDD-...

    void SetUp() override {
        OldCwd = Cwd();
        // mkdtemp writes the chosen letters over the six X in place, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/vdd-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        Tree = name;
        // Mixed, lower and upper case names, so that an answer in another case is found only if
        // the dialogue compares names without regard to case.
        std::filesystem::create_directories(Tree + "/Genealogy/Data");
        std::filesystem::create_directories(Tree + "/sub");
        std::filesystem::create_directories(Tree + "/GEDCOM");
        std::ofstream(Tree + "/notes.txt") << "not a directory\n";
        ASSERT_EQ(chdir(Tree.c_str()), 0);
        // For example, /tmp/vdd-aB3xYz becomes C:\TMP\VDD-AB3XYZ: two characters longer than the
        // Linux path, and without a closing backslash.
        TreeDos = "C:" + Upper(Backslashed(Tree));
        // Three different values, so a cell painted with the wrong one of these colours shows up
        // in the attribute checks.
        HighColor = 0x0B;
        NormalColor = 0x0D;
        PromptColor = 0x70;
        InsertMode = false;
    }
    void TearDown() override {
        // Leaves the tree before it is deleted; otherwise the process would be left in a directory
        // that no longer exists.
        EXPECT_EQ(chdir(OldCwd.c_str()), 0);
        std::error_code ec;
        // The overload with an error code reports a failed removal in ec instead of throwing, so
        // leftovers in /tmp do not fail a test.
        std::filesystem::remove_all(Tree, ec);
        HighColor = 0x0F;
        NormalColor = 0x07;
    }
};

TEST_F(DriveDirTest, AnswersGiveTheDirectoryInUpperCaseWithAClosingBackslash) {
    struct Case {
        const char* Name;
        std::string Answer;
        std::string Path;
    };
    // The tree as typed from the root, in its own case and in lower case.
    const std::string fromRoot = Backslashed(Tree);
    // Each answer is typed after the drive letter. An empty one stands for the current directory,
    // surplus separators at the end shrink to a single closing backslash, and both kinds of slash
    // are taken. "Genealogy\Data\\" therefore gives the same path as "genealogy/data/".
    const std::vector<Case> cases = {
        {"enter alone", "", TreeDos + "\\"},
        {"relative, lower case", "sub", TreeDos + "\\SUB\\"},
        {"relative, two levels", "genealogy\\DATA", TreeDos + "\\GENEALOGY\\DATA\\"},
        {"trailing backslashes", "Genealogy\\Data\\\\", TreeDos + "\\GENEALOGY\\DATA\\"},
        {"forward slashes", "genealogy/data/", TreeDos + "\\GENEALOGY\\DATA\\"},
        {"absolute", fromRoot + "\\gedcom\\\\", TreeDos + "\\GEDCOM\\"},
        {"absolute, upper case", Upper(fromRoot) + "\\GEDCOM", TreeDos + "\\GEDCOM\\"},
        {"absolute, lower case", Lower(fromRoot) + "\\gedcom", TreeDos + "\\GEDCOM\\"},
        {"absolute, forward slashes", Tree + "/Genealogy/Data/", TreeDos + "\\GENEALOGY\\DATA\\"},
        {"the root", "\\", "C:\\"},
        {"the root with extra separators", "\\\\/", "C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The field shows 38 cells, so these answers fit without a long scroll; LongPathTest
        // covers longer ones. The longest here is the tree's 15 characters and "/Genealogy/Data/"
        // with 16, together 31.
        ASSERT_LE(c.Answer.size(), 38u);
        DialogResult r = RunDialog("c" + c.Answer + "\r");
        ASSERT_TRUE(r.Ended);
        EXPECT_EQ(r.Drive, 'C');
        EXPECT_EQ(r.Path, c.Path);
        // The dialogue may look into the directory but must not leave the process there.
        EXPECT_EQ(Cwd(), Tree);
        EXPECT_EQ(HeadlessBellCount(), 0);
        EXPECT_EQ(ScreenRowText(DialogRow + 5), std::string(80, ' '));
        EXPECT_EQ(HeadlessPendingKeys(), 0);
    }
}

TEST_F(DriveDirTest, F10EndsTheAnswerLikeEnter) {
    DialogResult r = RunDialog("Csub" + ExtKey(ScanF10));
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Path, TreeDos + "\\SUB\\");
}

TEST_F(DriveDirTest, RootCurrentDirectoryJoinsWithOneSeparator) {
    // The current directory already ends in a separator here, so simply adding one would give
    // "C:\\TMP\" with two after the colon.
    ASSERT_EQ(chdir("/"), 0);
    struct Case {
        std::string Answer;
        std::string Path;
    };
    const std::vector<Case> cases = {{"", "C:\\"}, {"tmp", "C:\\TMP\\"}, {"TMP/", "C:\\TMP\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Answer);
        DialogResult r = RunDialog("c" + c.Answer + "\r");
        ASSERT_TRUE(r.Ended);
        EXPECT_EQ(r.Path, c.Path);
        EXPECT_EQ(Cwd(), "/");
    }
}

TEST_F(DriveDirTest, MissingDirectoryRingsShowsTheMessageAndAsksAgain) {
    // The first answer is refused, and the keys run out while the path is asked for the second
    // time; that is why Ended is false.
    DialogResult r = RunDialog("cnothere\r");
    ASSERT_FALSE(r.Ended);
    EXPECT_EQ(HeadlessBellCount(), 1);
    EXPECT_EQ(ScreenRowText(DialogRow + 5).substr(9, BadPath.size()), BadPath);
    // The question waits again with an empty field and the program cursor.
    EXPECT_EQ(ScreenRowText(DialogRow + 3).substr(41), std::string(38, '_') + " ");
    EXPECT_EQ(CursorCol(), 42);
    EXPECT_EQ(CursorRow(), DialogRow + 3);
    EXPECT_EQ(CurrentCursorShape(), CursorProgram);
    EXPECT_EQ(Cwd(), Tree);
}

TEST_F(DriveDirTest, MessageOfAFailedTryStaysAfterASuccess) {
    // Three answers to one path question: a missing name, a file and a directory. The drive is not
    // asked again after a refusal, so a single "c" is enough.
    DialogResult r = RunDialog("cnothere\rnotes.txt\rSub\r");
    ASSERT_TRUE(r.Ended);
    // The cursor is hidden behind the accepted answer.
    EXPECT_EQ(CurrentCursorShape(), CursorHidden);
    EXPECT_EQ(r.Path, TreeDos + "\\SUB\\");
    EXPECT_EQ(HeadlessBellCount(), 2);  // a file is no directory either
    EXPECT_EQ(ScreenRowText(DialogRow + 5).substr(9, BadPath.size()), BadPath);
    // The field keeps the answer in the case it was typed, while the returned path is in upper
    // case.
    EXPECT_EQ(ScreenRowText(DialogRow + 3).substr(41, 4), "Sub ");
}

TEST_F(DriveDirTest, OnlyExistingDrivesAreAcceptedAndOthersAreIgnoredSilently) {
    // D does not exist, 1 and x are no drives, and the scan codes of F9
    // ('C') and F6 ('@') must not be taken as drive letters.
    DialogResult r = RunDialog("xD1" + ExtKey(67) + ExtKey(64) + "[");
    ASSERT_FALSE(r.Ended);
    EXPECT_EQ(ScreenRowText(DialogRow + 3), std::string(80, ' '));
    EXPECT_EQ(HeadlessBellCount(), 0);
    EXPECT_EQ(HeadlessEvents().size(), 0u);

    // The refused keys leave the question open, so the "c" that follows them is still taken as the
    // drive.
    r = RunDialog("xD" + ExtKey(67) + "c\r");
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Drive, 'C');
}

TEST_F(DriveDirTest, CurrentDriveSign) {
    DialogResult r = RunDialog("@\r");
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Drive, '@');
    // A relative answer is joined to the current directory, whose path carries the real drive
    // letter, so Path says C: although Drive holds the sign.
    EXPECT_EQ(r.Path, TreeDos + "\\");
    r = RunDialog("@genealogy\r");
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Path, TreeDos + "\\GENEALOGY\\");
    // From the root of the current drive the sign stays in the path.
    r = RunDialog("@" + Backslashed(Tree) + "\\sub\r");
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Path, "@:" + Upper(Backslashed(Tree)) + "\\SUB\\");
}

TEST_F(DriveDirTest, ScreenLayoutAndColours) {
    const std::string title = "GEDCOM FILE DIRECTORY";  // 21 characters: column 29
    DialogResult r = RunDialog("csub\r", title);
    ASSERT_TRUE(r.Ended);
    // The title is painted with a blank on either side, 23 cells in all. (80 - 23) / 2 gives 28
    // cells in front, so the bar covers columns 29 to 51 and the text starts at column 30.
    EXPECT_EQ(ScreenRowText(DialogRow).substr(28, 23), " " + title + " ");
    EXPECT_EQ(CellAttr(29, DialogRow), PromptColor);
    EXPECT_EQ(CellAttr(51, DialogRow), PromptColor);
    EXPECT_EQ(CellChar(28, DialogRow), ' ');
    // Neither the prompt colour nor the caller's 0x1E: the cell in front of the bar keeps the
    // attribute of the fresh screen.
    EXPECT_EQ(CellAttr(28, DialogRow), 0x07);

    const std::string question = "WHAT DRIVE LETTER HOLDS THE ABOVE? C";
    EXPECT_EQ(ScreenRowText(DialogRow + 2).substr(22, question.size()), question);
    EXPECT_EQ(CellAttr(23, DialogRow + 2), NormalColor);
    EXPECT_EQ(CellAttr(57, DialogRow + 2), NormalColor);
    // The question has 35 characters from column 23, so the letter falls on column 58. Once it is
    // answered the question drops to NormalColor and the letter alone stays bright.
    EXPECT_EQ(CellAttr(58, DialogRow + 2), HighColor);  // the letter

    const std::string pathQuestion = "WHAT PATH/DIR ON DRIVE C: WILL BE USED? sub";
    EXPECT_EQ(ScreenRowText(DialogRow + 3).substr(1, pathQuestion.size()), pathQuestion);
    EXPECT_EQ(CellAttr(2, DialogRow + 3), HighColor);
    EXPECT_EQ(CellAttr(42, DialogRow + 3), HighColor);
    // The underscores of the unused part of the field are gone once the answer is accepted.
    EXPECT_EQ(ScreenRowText(DialogRow + 3).substr(44), std::string(36, ' '));

    EXPECT_EQ(ScreenRowText(DialogRow + 2).substr(58, 22), "  " + RootHint + "  ");
    EXPECT_EQ(CellAttr(61, DialogRow + 2), NormalColor);
    EXPECT_EQ(CellAttr(78, DialogRow + 2), NormalColor);

    const std::string hint = "PRESSING THE <RETURN> KEY ONLY WILL SELECT THE ACTIVE DIRECTORY.";
    EXPECT_EQ(ScreenRowText(DialogRow + 4).substr(8, hint.size()), hint);
    EXPECT_EQ(CellAttr(9, DialogRow + 4), NormalColor);

    EXPECT_EQ(TextAttr, CallerAttr);
    EXPECT_EQ(Cwd(), Tree);
}

// While the drive is asked, the screen says which drive is the root.
TEST_F(DriveDirTest, TheDriveQuestionSaysThatCIsTheRoot) {
    DialogResult r = RunDialog("");
    ASSERT_FALSE(r.Ended);
    const std::string question = "WHAT DRIVE LETTER HOLDS THE ABOVE? ";
    // The pieces add up to the full 80 cells: 22 blanks, 35 of the question, 3 blanks for the
    // letter and its gap, 18 of the hint and 2 blanks.
    EXPECT_EQ(ScreenRowText(DialogRow + 2),
              std::string(22, ' ') + question + std::string(3, ' ') + RootHint + std::string(2, ' '));
    EXPECT_EQ(CellAttr(23, DialogRow + 2), HighColor);
    EXPECT_EQ(CellAttr(61, DialogRow + 2), NormalColor);
    EXPECT_EQ(ScreenRowText(DialogRow + 1), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(DialogRow + 3), std::string(80, ' '));
}

// A path of 60 characters: the tree's own 15 (/tmp/vdd-XXXXXX) and 45 more.
const std::string DeepDir = "/Family-History-Archive/Scanned-Letters-1890s";

class LongPathTest : public DriveDirTest {
protected:
    std::string Deep;  // absolute, 60 characters
    void SetUp() override {
        DriveDirTest::SetUp();
        Deep = Tree + DeepDir;
        // The positions in the long-path tests are counted on 60 characters. If the base SetUp
        // failed before Tree was set, Deep would have only 45, and this check stops before
        // directories are made below the root.
        ASSERT_EQ(Deep.size(), 60u);
        std::filesystem::create_directories(Deep);
    }
};

TEST_F(LongPathTest, ALongPathScrollsInTheFieldAndIsFound) {
    // While it is typed the field shows its end, the cursor on its last cell.
    DialogResult mid = RunDialog("c" + Deep);
    ASSERT_FALSE(mid.Ended);
    const std::string row = ScreenRowText(DialogRow + 3);
    EXPECT_EQ(row.substr(0, 41), " WHAT PATH/DIR ON DRIVE C: WILL BE USED? ");
    // The cursor stands behind character 60 and needs a cell of its own, so 37 of the 38 cells
    // hold text, from index 23 on. The last cell is column 42 + 37 = 79.
    EXPECT_EQ(row.substr(41), Deep.substr(60 - 37) + "_ ");
    EXPECT_EQ(CursorCol(), 79);
    EXPECT_EQ(CursorRow(), DialogRow + 3);

    DialogResult r = RunDialog("c" + Deep + "\r");
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Path, "C:" + Upper(Backslashed(Deep)) + "\\");
    EXPECT_EQ(r.Path.size(), 63u);
    // The accepted answer stays in the field from its start.
    EXPECT_EQ(ScreenRowText(DialogRow + 3).substr(41), Deep.substr(0, 38) + " ");
    EXPECT_EQ(HeadlessBellCount(), 0);
    EXPECT_EQ(ScreenRowText(DialogRow + 5), std::string(80, ' '));
}

TEST_F(LongPathTest, EditingKeysMendALongPathInItsMiddle) {
    const std::string left = ExtKey(ScanLeft), right = ExtKey(ScanRight);
    auto times = [](const std::string& key, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += key;
        return s;
    };
    struct Case {
        const char* Name;
        std::string Keys;
    };
    // Each run of arrow keys is counted to land on the slip. In the first case 61 characters are
    // typed, 30 steps left stop at index 31, just behind the Q, and backspace removes it. In the
    // overwriting case 60 - 16 gives index 44, the place of the "#".
    const std::vector<Case> cases = {
        {"a stray letter taken out with backspace",
         Deep.substr(0, 30) + "Q" + Deep.substr(30) + times(left, 30) + "\b"},
        {"a stray letter taken out with del",
         Deep.substr(0, 20) + "Q" + Deep.substr(20) + ExtKey(ScanHome) + times(right, 20) + ExtKey(ScanDel)},
        {"a wrong letter overwritten",
         Deep.substr(0, 44) + "#" + Deep.substr(45) + times(left, 16) + Deep.substr(44, 1)},
        {"a missing letter inserted",
         Deep.substr(0, 25) + Deep.substr(26) + times(left, 34) + ExtKey(ScanIns) + Deep.substr(25, 1)},
        {"a slip mended, then the end typed",
         Deep.substr(0, 17) + "#" + Deep.substr(18, 32) + ExtKey(ScanHome) + times(right, 17) + Deep.substr(17, 1) +
             ExtKey(ScanEnd) + Deep.substr(50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case with Ins leaves insert mode on, and the next one mends its slip by overwriting,
        // so each case has to start with it off.
        InsertMode = false;
        DialogResult r = RunDialog("c" + c.Keys + "\r");
        ASSERT_TRUE(r.Ended);
        EXPECT_EQ(r.Path, "C:" + Upper(Backslashed(Deep)) + "\\");
        EXPECT_EQ(HeadlessBellCount(), 0);
    }
}

// The path the dialogue gives may have 66 characters, its closing
// backslash included; a longer one is refused with the limit named.
TEST_F(DriveDirTest, APathBeyondSixtySixCharactersIsRefused) {
    // TreeDos has 17 characters and two separators are added, which leaves 47 for the name: 17 + 1
    // + 47 + 1 = 66. One character more makes 67.
    const size_t room = 66 - TreeDos.size() - 2;  // for a name below the tree
    const std::string fits(room, 'f'), over(room + 1, 'o');
    std::filesystem::create_directories(Tree + "/" + fits);
    std::filesystem::create_directories(Tree + "/" + over);

    DialogResult r = RunDialog("c" + fits + "\r");
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Path, TreeDos + "\\" + Upper(fits) + "\\");
    EXPECT_EQ(r.Path.size(), 66u);

    r = RunDialog("c" + over + "\r");
    ASSERT_FALSE(r.Ended);
    EXPECT_EQ(HeadlessBellCount(), 1);
    EXPECT_EQ(ScreenRowText(DialogRow + 5).substr(9, LongPath.size()), LongPath);
    EXPECT_EQ(ScreenRowText(DialogRow + 3).substr(41), std::string(38, '_') + " ");
    EXPECT_EQ(CurrentCursorShape(), CursorProgram);

    // Each message covers the other whole.
    r = RunDialog("cnothere\r" + over + "\rnothere\rsub\r");
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Path, TreeDos + "\\SUB\\");
    EXPECT_EQ(HeadlessBellCount(), 3);
    // Comparing the whole row shows that nothing of the other message is left at either end.
    EXPECT_EQ(ScreenRowText(DialogRow + 5), std::string(9, ' ') + BadPath + std::string(9, ' '));
    r = RunDialog("cnothere\r" + over + "\rsub\r");
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(ScreenRowText(DialogRow + 5), std::string(9, ' ') + LongPath + std::string(9, ' '));
}

TEST_F(DriveDirTest, TheFieldHoldsSixtySixCharacters) {
    int beeps = 0;
    // The 67th key is refused with the field editor's own tone, which is counted from the sound
    // events of 768 Hz.
    DialogResult r = RunDialog("c" + std::string(67, 'x'));
    ASSERT_FALSE(r.Ended);
    for (const HeadlessEvent& e : HeadlessEvents())
        if (e.Kind == 'S' && e.Value == 768) beeps++;
    EXPECT_EQ(beeps, 1);
    // The cursor stays on the field's last cell, past the 66th character.
    EXPECT_EQ(ScreenRowText(DialogRow + 3).substr(41), std::string(37, 'x') + "_ ");
    EXPECT_EQ(CursorCol(), 79);
}

TEST_F(DriveDirTest, DriveExistsOnlyForTheDrivesOfThePlatform) {
    struct Case {
        char Ch;
        bool Exists;
    };
    // DriveExists wants the capital letter; a typed "c" works in the dialogue because the dialogue
    // itself gives back 'C'. The failure text prints the character as a number, since '\0' cannot
    // be seen.
    const std::vector<Case> cases = {{'C', true}, {'@', true}, {'c', false}, {'D', false},
                                     {'A', false}, {'[', false}, {'?', false}, {'\0', false}};
    for (const Case& c : cases) EXPECT_EQ(DriveExists(c.Ch), c.Exists) << (int)c.Ch;
}

TEST_F(DriveDirTest, DirectoryExistsTestsWithoutChangingDirectory) {
    struct Case {
        std::string Path;
        bool Exists;
    };
    // Names match in any case and a closing backslash makes no difference, and the drive letter
    // may be small here. A file fails although its name matches, as do a digit for the drive and
    // an empty path.
    const std::vector<Case> cases = {
        {TreeDos + "\\GENEALOGY\\DATA", true},
        {TreeDos + "\\GENEALOGY\\DATA\\", true},
        {"c" + TreeDos.substr(1) + "\\sub", true},
        {TreeDos + "\\NOTES.TXT", false},
        {TreeDos + "\\MISSING", false},
        {"1" + TreeDos.substr(1), false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(DirectoryExists(c.Path), c.Exists);
        EXPECT_EQ(Cwd(), Tree);
    }
}

}  // namespace

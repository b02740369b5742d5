// The real program in an 80 x 25 terminal: title screen, frame, main menu,
// refused keys and the end with Esc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tmux.h"

namespace {

const char* const Title = " ROD ADUZEZ VORN PLUS - GEDCOM TRANSFER UTILITY ";
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

class MainMenuInTerminal : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
    }

    // Starts the program and passes the title screen.
    void StartAtMenu(const std::string& env = "LC_ALL=C.UTF-8", const std::string& term = "tmux-256color") {
        ASSERT_TRUE(TmuxStart(Session, ShellQuote(VornBinary()), 80, 25, env, term));
        TmuxScreen screen;
        ASSERT_TRUE(TmuxWaitForText(Session, "<<< PRESS A KEY >>>", 5000, &screen))
            << "no title screen; stderr: " << TmuxStderr(Session);
        TmuxSendKeys(Session, {"Space"});
        ASSERT_TRUE(TmuxWaitFor(Session, MenuShown, 5000, &Menu)) << "no main menu: " << ScreenRow(Menu, 25);
    }

    TmuxSession Session;
    TmuxScreen Menu;
};

TEST_F(MainMenuInTerminal, FrameAndPromptThenEscEnds) {
    StartAtMenu();
    EXPECT_EQ(ScreenText(Menu, 17, 1, 48), Title);
    EXPECT_EQ(ScreenRow(Menu, 2), Repeat("═", 80));
    EXPECT_EQ(ScreenRow(Menu, 24), Repeat("═", 80));
    // Rows 3 to 23 are the cleared work area.
    for (int row = 3; row <= 23; row++) EXPECT_EQ(ScreenRow(Menu, row), std::string(80, ' ')) << "row " << row;

    TmuxSendKeys(Session, {"Escape"});
    EXPECT_EQ(TmuxExitCode(Session), 0);
}

TEST_F(MainMenuInTerminal, QuitKeyEndsWithCodeZero) {
    StartAtMenu();
    TmuxSendKeys(Session, {"q"});
    EXPECT_EQ(TmuxExitCode(Session), 0);
}

// Keys outside the menu's set, and the interrupt, suspend and quit keys of
// the terminal, change nothing: the program neither stops nor ends.  The
// extended key goes last, since its refusal discards the keys behind it.
TEST_F(MainMenuInTerminal, RefusedKeysChangeNothing) {
    StartAtMenu();
    TmuxSendKeys(Session, {"x", "C-c", "C-z", "C-\\", "Enter", "F1"});
    EXPECT_TRUE(TmuxStaysSame(Session, Menu, 1500)) << ScreenRow(TmuxCapture(Session), 25);
    EXPECT_EQ(TmuxExitCode(Session, 0), -1) << "the program ended";

    TmuxSendKeys(Session, {"Escape"});
    EXPECT_EQ(TmuxExitCode(Session), 0);
}

// Without a UTF-8 locale the frame is drawn in plain ASCII.
TEST_F(MainMenuInTerminal, AsciiFrameOutsideUtf8) {
    StartAtMenu("LC_ALL=C");
    EXPECT_EQ(ScreenText(Menu, 17, 1, 48), Title);
    EXPECT_EQ(ScreenRow(Menu, 2), std::string(80, '='));
    EXPECT_EQ(ScreenRow(Menu, 24), std::string(80, '='));
    TmuxSendKeys(Session, {"Escape"});
    EXPECT_EQ(TmuxExitCode(Session), 0);
}

struct SchemeCase {
    const char* Term;
    int TitleFg;  // palette number, -1 for the terminal's default
    bool TitleBold;
};

// The title is in the high colour of the scheme: light cyan on a colour
// terminal (sixteen colours, or eight with bold), bright white on one
// without colours.
const SchemeCase Schemes[] = {
    {"tmux-256color", 14, false},
    {"screen", 6, true},
    {"xterm-mono", -1, true},
};

TEST_F(MainMenuInTerminal, TitleColourFollowsTheTerminal) {
    for (const SchemeCase& c : Schemes) {
        SCOPED_TRACE(c.Term);
        StartAtMenu("LC_ALL=C.UTF-8", c.Term);
        TmuxCells cells = TmuxCaptureCells(Session);
        ASSERT_EQ(cells.size(), 25u);
        for (int col = 17; col < 17 + 48; col++) {
            const TmuxCell& cell = cells[0][(size_t)col - 1];
            if (cell.Ch == U' ') continue;  // foreground and bold do not show on blanks
            EXPECT_EQ(cell.Fg, c.TitleFg) << "column " << col;
            EXPECT_EQ(cell.Bold, c.TitleBold) << "column " << col;
            EXPECT_FALSE(cell.Reverse) << "column " << col;
        }
        TmuxSendKeys(Session, {"Escape"});
        EXPECT_EQ(TmuxExitCode(Session), 0);
        TmuxStop(Session);
    }
}

}  // namespace

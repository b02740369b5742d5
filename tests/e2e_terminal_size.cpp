// The program's start on a terminal it cannot use, on a larger one (the
// screen centred, also after a resize), and a terminal made too small
// while it runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/tmux.h"

namespace {

// The program under tmux; skipped without tmux.
class TerminalInTmux : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
    }
};

TEST(TerminalStart, RefusesWithoutATerminal) {
    ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
    std::string err = std::filesystem::temp_directory_path().string() + "/vorn-e2e-notty-" +
                      std::to_string(getpid());
    std::string command = ShellQuote(VornBinary()) + " </dev/null >/dev/null 2>" + ShellQuote(err);
    int status = std::system(command.c_str());
    std::string message = ReadWholeFile(err);
    std::filesystem::remove(err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(message.find("terminal"), std::string::npos) << message;
}

struct SizeCase {
    int Cols, Rows;
};

const SizeCase SmallSizes[] = {{79, 25}, {80, 24}, {40, 10}};

TEST_F(TerminalInTmux, RefusesATerminalBelow80By25) {
    for (const SizeCase& c : SmallSizes) {
        SCOPED_TRACE(testing::Message() << c.Cols << " x " << c.Rows);
        TmuxSession s;
        ASSERT_TRUE(TmuxStart(s, ShellQuote(VornBinary()), c.Cols, c.Rows));
        EXPECT_EQ(TmuxExitCode(s), 1);
        std::string err = TmuxStderr(s);
        EXPECT_NE(err.find("at least 80 columns and 25 rows"), std::string::npos) << err;
        EXPECT_NE(err.find(std::to_string(c.Cols) + " columns and " + std::to_string(c.Rows) + " rows"),
                  std::string::npos)
            << err;
    }
}

// A terminal type without a description, or one that cannot place the
// cursor, is refused with a message instead of a garbled screen.
TEST_F(TerminalInTmux, RefusesAnUnusableTerminalType) {
    for (const char* term : {"no-such-terminal", "dumb"}) {
        SCOPED_TRACE(term);
        TmuxSession s;
        ASSERT_TRUE(TmuxStart(s, ShellQuote(VornBinary()), 80, 25, "LC_ALL=C.UTF-8", term));
        EXPECT_EQ(TmuxExitCode(s), 1);
        std::string err = TmuxStderr(s);
        EXPECT_NE(err.find(std::string("cannot use the terminal type \"") + term + "\""), std::string::npos) << err;
    }
}

// The main menu with the screen's first cell at (col + 1, row + 1) of the
// terminal, and nothing in the margin around it.
bool CentredMenuShown(const TmuxSession& s, const TmuxScreen& screen, int col, int row) {
    if (ScreenText(screen, col + 1, row + 25, (int)std::string(MenuPrompt).size()) != MenuPrompt) return false;
    if (ScreenText(screen, col + 17, row + 1, 5) != " ROD ") return false;
    for (int r = 1; r <= s.Rows; r++) {
        std::string text = ScreenRow(screen, r);
        if (r > row && r <= row + 25) text = ScreenText(screen, 1, r, col) + ScreenText(screen, col + 81, r, s.Cols);
        if (text.find_first_not_of(' ') != std::string::npos) return false;
    }
    return true;
}

// The screen at its place, the margin around it blank and in the
// background of the screen's own blank cells, and the cursor at its cell.
void ExpectCentredMenu(const TmuxSession& s, const TmuxScreen& screen, int col, int row) {
    EXPECT_EQ(ScreenText(screen, col + 17, row + 1, 48), " ROD ADUZEZ VORN PLUS - GEDCOM TRANSFER UTILITY ");
    std::string frame;
    for (int i = 0; i < 80; i++) frame += "\u2550";
    EXPECT_EQ(ScreenText(screen, col + 1, row + 2, 80), frame);
    EXPECT_EQ(ScreenText(screen, col + 1, row + 24, 80), frame);
    for (int r = 1; r <= s.Rows; r++) {
        SCOPED_TRACE(testing::Message() << "row " << r);
        if (r <= row || r > row + 25) {
            EXPECT_EQ(ScreenRow(screen, r), std::string((size_t)s.Cols, ' '));
            continue;
        }
        EXPECT_EQ(ScreenText(screen, 1, r, col), std::string((size_t)col, ' '));
        int right = s.Cols - col - 80;
        EXPECT_EQ(ScreenText(screen, col + 81, r, right), std::string((size_t)right, ' '));
    }
    TmuxCells cells = TmuxCaptureCells(s);
    ASSERT_EQ((int)cells.size(), s.Rows);
    const TmuxCell& workArea = cells[(size_t)row + 9][(size_t)col + 4];  // blank, inside the frame
    ASSERT_EQ(workArea.Ch, U' ');
    const TmuxCell corners[] = {cells[0][0], cells[(size_t)s.Rows - 1][(size_t)s.Cols - 1],
                                cells[(size_t)row + 9][(size_t)s.Cols - 1]};
    for (const TmuxCell& c : corners) EXPECT_EQ(c.Bg, workArea.Bg);
    EXPECT_EQ(TmuxPaneState(s, "#{cursor_x} #{cursor_y}"),
              std::to_string(col + (int)std::string(MenuPrompt).size()) + " " + std::to_string(row + 24));
}

// On a larger terminal the screen stands centred; each resize that leaves
// at least 80 x 25 centres it anew, and the keys still reach the menu.
TEST_F(TerminalInTmux, LargerTerminalShowsTheScreenCentred) {
    TmuxSession s;
    ASSERT_TRUE(TmuxStart(s, ShellQuote(VornBinary()), 132, 43));
    ASSERT_TRUE(TmuxWaitForText(s, "<<< PRESS A KEY >>>"));
    TmuxSendKeys(s, {"Space"});
    TmuxScreen screen;
    ASSERT_TRUE(TmuxWaitFor(s, [&](const TmuxScreen& now) { return CentredMenuShown(s, now, 26, 9); }, 5000,
                            &screen))
        << ScreenRow(screen, 34);
    {
        SCOPED_TRACE("132 x 43");
        ExpectCentredMenu(s, screen, 26, 9);
    }

    struct Step {
        int Cols, Rows, Col, Row;
    };
    // Smaller, the smallest with a margin (an odd cell goes right and
    // below), and larger again.
    const Step steps[] = {{100, 30, 10, 2}, {81, 26, 0, 0}, {132, 43, 26, 9}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.Cols << " x " << step.Rows);
        ASSERT_TRUE(TmuxResize(s, step.Cols, step.Rows));
        s.Cols = step.Cols;
        s.Rows = step.Rows;
        ASSERT_TRUE(TmuxWaitFor(
            s, [&](const TmuxScreen& now) { return CentredMenuShown(s, now, step.Col, step.Row); }, 5000, &screen))
            << ScreenRow(screen, step.Row + 1) << "\n" << ScreenRow(screen, step.Row + 25);
        ExpectCentredMenu(s, screen, step.Col, step.Row);
    }
    TmuxSendKeys(s, {"Escape"});
    EXPECT_EQ(TmuxExitCode(s), 0);
}

// Made too small, the screen asks for more room and ignores keys typed
// blind (a q here would end the program); back at 80 x 25 it is whole.
TEST_F(TerminalInTmux, TooSmallWhileRunningShowsAMessageAndIgnoresKeys) {
    TmuxSession s;
    ASSERT_TRUE(TmuxStart(s, ShellQuote(VornBinary())));
    ASSERT_TRUE(TmuxWaitForText(s, "<<< PRESS A KEY >>>"));
    TmuxSendKeys(s, {"Space"});
    TmuxScreen menu;
    ASSERT_TRUE(TmuxWaitFor(s, MenuShown, 5000, &menu));

    ASSERT_TRUE(TmuxResize(s, 70, 20));
    s.Cols = 70;
    s.Rows = 20;
    TmuxScreen small;
    ASSERT_TRUE(TmuxWaitForText(s, "Please enlarge", 5000, &small)) << ScreenRow(small, 1);
    TmuxSendKeys(s, {"q"});
    // The message stays; the key must not reach the menu.
    EXPECT_EQ(TmuxExitCode(s, 500), -1) << "q ended the program while the screen was too small";

    ASSERT_TRUE(TmuxResize(s, 80, 25));
    s.Cols = 80;
    s.Rows = 25;
    TmuxScreen back;
    ASSERT_TRUE(TmuxWaitFor(s, [&](const TmuxScreen& now) { return now == menu; }, 5000, &back))
        << ScreenRow(back, 1) << "\n" << ScreenRow(back, 25);
    EXPECT_EQ(TmuxExitCode(s, 0), -1);

    TmuxSendKeys(s, {"Escape"});
    EXPECT_EQ(TmuxExitCode(s), 0);
}

}  // namespace

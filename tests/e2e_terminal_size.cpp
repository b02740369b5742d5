// The program's start on a terminal it cannot use, on a larger one, and a
// terminal made too small while it runs.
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

TEST_F(TerminalInTmux, LargerTerminalUsesTheTopLeftCorner) {
    TmuxSession s;
    ASSERT_TRUE(TmuxStart(s, ShellQuote(VornBinary()), 100, 30));
    ASSERT_TRUE(TmuxWaitForText(s, "<<< PRESS A KEY >>>"));
    TmuxSendKeys(s, {"Space"});
    TmuxScreen screen;
    ASSERT_TRUE(TmuxWaitFor(s, MenuShown, 5000, &screen)) << ScreenRow(screen, 25);
    EXPECT_EQ(ScreenText(screen, 17, 1, 48), " ROD ADUZEZ VORN PLUS - GEDCOM TRANSFER UTILITY ");
    for (int row = 1; row <= 30; row++) EXPECT_EQ(ScreenText(screen, 81, row, 20), std::string(20, ' '));
    for (int row = 26; row <= 30; row++) EXPECT_EQ(ScreenRow(screen, row), std::string(100, ' '));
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

// Every end of the program gives the terminal back as it was: modes,
// cursor, keypad and the normal screen; and a terminal that goes away ends
// the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/support/tmux.h"

namespace {

class TerminalEnds : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
    }
};

struct EndCase {
    const char* Name;
    int Signal;  // 0: the Esc key
    int Code;
};

const EndCase Ends[] = {
    {"Esc at the main menu", 0, 0},
    {"SIGTERM", SIGTERM, 128 + SIGTERM},
    {"SIGHUP", SIGHUP, 128 + SIGHUP},
};

TEST_F(TerminalEnds, TerminalIsGivenBack) {
    for (const EndCase& c : Ends) {
        SCOPED_TRACE(c.Name);
        TmuxSession s;
        s.KeepPane = true;
        ASSERT_TRUE(TmuxStart(s, ShellQuote(VornBinary())));
        ASSERT_TRUE(TmuxWaitForText(s, "<<< PRESS A KEY >>>"));
        TmuxSendKeys(s, {"Space"});
        ASSERT_TRUE(TmuxWaitFor(s, MenuShown));
        // Program cursor and keypad mode are on while the menu waits.
        EXPECT_EQ(TmuxPaneState(s, "#{alternate_on} #{keypad_cursor_flag}"), "1 1");

        if (c.Signal == 0) {
            TmuxSendKeys(s, {"Escape"});
        } else {
            int pid = TmuxProgramPid(s, VornBinary());
            ASSERT_GT(pid, 0);
            kill(pid, c.Signal);
        }
        EXPECT_EQ(TmuxExitCode(s), c.Code);

        std::string before, after;
        TmuxTtyModes(s, before, after);
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(after, before) << "terminal modes differ after the end";
        EXPECT_EQ(TmuxPaneState(s, "#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}"),
                  "0 1 0 0");
        // The shell's screen is back: none of the program's rows is left.
        EXPECT_FALSE(ScreenContains(TmuxCapture(s), "Select :"));
    }
}

// A terminal that goes away ends the program, whether it waits for a key
// (main menu) or only polls for one (title screen), instead of leaving it
// spinning on a dead line.  The program runs in a session of its own, so
// no hang-up signal reaches it: only the loss of the terminal can end it.
TEST_F(TerminalEnds, LostTerminalEndsTheProgram) {
    for (bool atMenu : {false, true}) {
        SCOPED_TRACE(atMenu ? "main menu" : "title screen");
        TmuxSession s;
        s.IgnoreHangup = true;
        ASSERT_TRUE(TmuxStart(s, "setsid -w " + ShellQuote(VornBinary())));
        ASSERT_TRUE(TmuxWaitForText(s, "<<< PRESS A KEY >>>"));
        if (atMenu) {
            TmuxSendKeys(s, {"Space"});
            ASSERT_TRUE(TmuxWaitFor(s, MenuShown));
        }
        TmuxHangUp(s);
        EXPECT_EQ(TmuxExitCode(s), 128 + SIGHUP);
    }
}

}  // namespace

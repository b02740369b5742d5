// A file size limit below what the import writes: the write fails and the
// program ends through its error report, with the terminal given back
// (normal screen, modes, visible cursor), instead of being killed by
// SIGXFSZ with the terminal left in the program's state.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/tmux.h"

namespace {

TEST(FileSizeLimit, ImportPastTheLimitGivesTheTerminalBack) {
    if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
    TmuxSession s;
    s.KeepPane = true;
    // 4 blocks of 512 bytes (sh counts the limit in those): PERSONS.DTA
    // passes it after a dozen persons.
    ASSERT_TRUE(TmuxStart(s, "sh -c " + ShellQuote("ulimit -f 4 && exec " + ShellQuote(VornBinary()))));
    std::string data = s.WorkDir + "/data";
    std::filesystem::create_directory(data);
    {
        std::ofstream ged(s.WorkDir + "/IN.GED", std::ios::binary);
        ged << "0 HEAD\n";
        for (int i = 1; i <= 200; i++) ged << "0 @I" << i << "@ INDI\n1 NAME Person" << i << " /Smith/\n";
        ged << "0 TRLR\n";
    }
    auto step = [&](const std::string& text, const std::vector<std::string>& keys) {
        bool shown = TmuxWaitForText(s, text, 5000);
        EXPECT_TRUE(shown) << "waiting for " << text << "\n" << ScreenRow(TmuxCapture(s), 25);
        TmuxSendKeys(s, keys);
        return shown;
    };
    ASSERT_TRUE(step("<<< PRESS A KEY >>>", {"Space"}));
    ASSERT_TRUE(TmuxWaitFor(s, MenuShown, 5000));
    TmuxSendKeys(s, {"g"});
    ASSERT_TRUE(step("C)onvert a GEDCOM format file", {"c"}));
    ASSERT_TRUE(step("WHAT DRIVE LETTER HOLDS THE ABOVE?", {"c"}));
    TmuxSendText(s, data);
    TmuxSendKeys(s, {"Enter"});
    ASSERT_TRUE(step("THE GEDCOM FILE TO BE CONVERTED", {"c"}));
    TmuxSendKeys(s, {"Enter"});
    ASSERT_TRUE(step("What is the full name of the GEDCOM file?", {"I", "N", ".", "G", "E", "D", "Enter"}));
    ASSERT_TRUE(step("replace underscore marks", {"n"}));
    ASSERT_TRUE(step("strip any leading", {"n"}));
    ASSERT_TRUE(step("ready to roll", {"y"}));

    // The engine's report of the failed write (error 101), which waits for
    // a key; before, SIGXFSZ ended the program here.
    bool reported = TmuxWaitForText(s, "Press a key to exit", 20000);
    if (!reported) {
        TmuxScreen screen = TmuxCapture(s);
        std::string text;
        for (int r = 1; r <= 25; r++) text += ScreenRow(screen, r) + "\n";
        FAIL() << "no error report; exit code " << TmuxExitCode(s, 0) << "; the screen:\n" << text;
    }
    EXPECT_TRUE(ScreenContains(TmuxCapture(s), "ERROR #101"));
    TmuxSendKeys(s, {"Space"});
    int code = TmuxExitCode(s);
    EXPECT_NE(code, 128 + SIGXFSZ) << "ended by SIGXFSZ";
    EXPECT_EQ(code, 101);
    // The screen repeated on stderr is cut at the limit, not the end.
    EXPECT_NE(TmuxStderr(s), "");
    std::string before, after;
    TmuxTtyModes(s, before, after);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before) << "terminal modes differ after the end";
    EXPECT_EQ(TmuxPaneState(s, "#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}"), "0 1 0 0");
    // The new data set was rolled back at the end: the directory is empty
    // again, journal included.
    EXPECT_TRUE(std::filesystem::is_empty(data)) << "the data directory still holds files";
}

}  // namespace

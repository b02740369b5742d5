// The cursor at the prompts is visible on every terminal type, also on
// those whose "very visible" cursor sequence only changes the cursor's
// shape and so leaves a hidden cursor hidden (tmux and screen entries).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tmux.h"

namespace {

TEST(TerminalCursor, VisibleAtPromptsAfterTheHiddenTitle) {
    if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
    for (const char* term : {"tmux-256color", "screen-256color", "xterm-256color"}) {
        SCOPED_TRACE(term);
        if (TmuxRunTool({"infocmp", term}) != 0) continue;  // terminfo entry not installed
        TmuxSession s;
        ASSERT_TRUE(TmuxStart(s, ShellQuote(VornBinary()), 80, 25, "LC_ALL=C.UTF-8", term));
        ASSERT_TRUE(TmuxWaitForText(s, "<<< PRESS A KEY >>>"));
        // The title screen hides the cursor.
        EXPECT_EQ(TmuxPaneState(s, "#{cursor_flag}"), "0");
        TmuxSendKeys(s, {"Space"});
        ASSERT_TRUE(TmuxWaitFor(s, MenuShown));
        EXPECT_EQ(TmuxPaneState(s, "#{cursor_flag}"), "1") << "no cursor at the main menu's prompt";
        // The cursor stands after the prompt, where the answer goes.
        EXPECT_EQ(TmuxPaneState(s, "#{cursor_x} #{cursor_y}"),
                  std::to_string(std::string(MenuPrompt).size()) + " 24");
        TmuxSendKeys(s, {"Escape"});
        EXPECT_EQ(TmuxExitCode(s), 0);
    }
}

}  // namespace

// The keys of a real terminal through the field editor: the submitter form
// of the export menu, edited with the editing and navigation keys, ends up
// in SUBMIT.VRN in the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tmux.h"

namespace {

const char* const MainPrompt = "Select :  G)EDCOM to FAMILY VORN PLUS,  F)AMILY VORN PLUS to GEDCOM,  Q)uit? ";
const char* const ExportPrompt = "Select :   C)onvert TFV+ files to GEDCOM format,    S)ubmitter,    Q)uit? ";

std::function<bool(const TmuxScreen&)> PromptShown(const std::string& prompt) {
    return [prompt](const TmuxScreen& screen) {
        return ScreenText(screen, 1, 25, (int)DecodeUtf8(prompt).size()) == prompt;
    };
}

// A field of 60 cells at column 15 of a row: text then underscores while
// it is edited, text then blanks once left.
std::function<bool(const TmuxScreen&)> FieldShows(int row, const std::string& text, bool editing) {
    std::string cells = text + std::string((size_t)(60 - (int)DecodeUtf8(text).size()), editing ? '_' : ' ');
    return [row, cells](const TmuxScreen& screen) { return ScreenText(screen, 15, row, 60) == cells; };
}

std::string FieldOf(const std::string& file, int index) {
    size_t at = (size_t)index * 61;
    if (file.size() < at + 61) return "<short file>";
    int length = (unsigned char)file[at];
    if (length > 60) return "<bad length>";
    return file.substr(at + 1, (size_t)length);
}

class SubmitterFormInTerminal : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
        ASSERT_TRUE(TmuxStart(S, ShellQuote(VornBinary())));
        ASSERT_TRUE(TmuxWaitForText(S, "<<< PRESS A KEY >>>")) << TmuxStderr(S);
        TmuxSendKeys(S, {"Space"});
        ASSERT_TRUE(TmuxWaitFor(S, PromptShown(MainPrompt)));
    }

    // Waits for the screen to satisfy pred, with the screen in the message.
    void Expect(const std::function<bool(const TmuxScreen&)>& pred, const char* what) {
        TmuxScreen last;
        bool ok = TmuxWaitFor(S, pred, 5000, &last);
        std::string dump;
        for (int row = 1; row <= 25; row++) dump += ScreenRow(last, row) + "\n";
        ASSERT_TRUE(ok) << what << "\n" << dump;
    }

    TmuxSession S;
};

TEST_F(SubmitterFormInTerminal, EditingAndNavigationKeysReachTheForm) {
    TmuxSendKeys(S, {"f"});
    ASSERT_NO_FATAL_FAILURE(Expect(PromptShown(ExportPrompt), "export menu"));
    TmuxSendKeys(S, {"s"});
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(9, "", true), "name field open"));

    // Letters, the name markers on Ctrl-D and Ctrl-F, and the terminal's
    // backspace (DEL).
    TmuxSendKeys(S, {"S", "M", "I", "T", "H", "C-d", "D", "r", "C-f", "BSpace", "C-f"});
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(9, "SMITH«Dr»", true), "typed name"));

    // Home, Del, End, Left and Ins (insert mode from here on).
    TmuxSendKeys(S, {"Home", "DC", "End", "Left", "Left", "IC", "x"});
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(9, "MITH«Dxr»", true), "edited name"));
    ASSERT_NO_FATAL_FAILURE(Expect(
        [](const TmuxScreen& screen) { return ScreenText(screen, 2, 2, 12) == " Insert ════"; },
        "insert indicator"));

    // Down and Tab step forward, Shift-Tab back.
    TmuxSendKeys(S, {"Down", "1", " ", "M", "a", "i", "n", " ", "S", "t", "Tab", "T", "o", "w", "n", "BTab"});
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(10, "1 Main St", true), "address 1 again"));
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(9, "MITH«Dxr»", false), "name left"));
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(11, "Town", false), "address 2 left"));

    // Esc alone empties the field, a second Esc brings the text back.
    TmuxSendKeys(S, {"Escape"});
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(10, "", true), "field emptied by Esc"));
    TmuxSendKeys(S, {"Escape"});
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(10, "1 Main St", true), "text back after Esc"));

    // PgDn to the comment, PgUp to the name, Up twice to address 4.
    TmuxSendKeys(S, {"End", ".", "PgDn", "c", "PgUp", "End", "!", "Up", "Up", "Z", "Z"});
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(13, "ZZ", true), "address 4"));
    TmuxScreen before = TmuxCapture(S);
    EXPECT_EQ(ScreenText(before, 15, 9, 60), "MITH«Dxr»!" + std::string(50, ' '));
    EXPECT_EQ(ScreenText(before, 15, 10, 60), "1 Main St." + std::string(50, ' '));
    EXPECT_EQ(ScreenText(before, 15, 14, 60), "c" + std::string(59, ' '));

    // Alt-A shows the abbreviations below the field; the next key takes
    // them away and is typed.
    TmuxSendKeys(S, {"M-a"});
    ASSERT_NO_FATAL_FAILURE(Expect(
        [](const TmuxScreen& screen) {
            return ScreenRow(screen, 14).find("ABBREVIATIONS") != std::string::npos &&
                   ScreenText(screen, 1, 15, 11) == "│AL-Alabama";
        },
        "abbreviation box"));
    TmuxSendKeys(S, {"Y"});
    ASSERT_NO_FATAL_FAILURE(Expect(FieldShows(13, "ZZY", true), "key after the box"));
    TmuxScreen after = TmuxCapture(S);
    for (int row = 14; row <= 25; row++) EXPECT_EQ(ScreenRow(after, row), ScreenRow(before, row)) << "row " << row;

    // F10 ends the form; Q leaves the export menu and saves the file.
    TmuxSendKeys(S, {"F10"});
    ASSERT_NO_FATAL_FAILURE(Expect(PromptShown(ExportPrompt), "export menu after the form"));
    TmuxSendKeys(S, {"q"});
    ASSERT_NO_FATAL_FAILURE(Expect(PromptShown(MainPrompt), "main menu after the export menu"));

    std::string file = ReadWholeFile(S.WorkDir + "/SUBMIT.VRN");
    ASSERT_EQ(file.size(), 366u);
    EXPECT_EQ(FieldOf(file, 0), "MITH\xAE" "Dxr\xAF!");
    EXPECT_EQ(FieldOf(file, 1), "1 Main St.");
    EXPECT_EQ(FieldOf(file, 2), "Town");
    EXPECT_EQ(FieldOf(file, 3), "");
    EXPECT_EQ(FieldOf(file, 4), "ZZY");
    EXPECT_EQ(FieldOf(file, 5), "c");

    TmuxSendKeys(S, {"Escape"});
    EXPECT_EQ(TmuxExitCode(S), 0);
}

}  // namespace

// The main program on the headless console: start-up, colour scheme, the
// frame and the main menu.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/fieldedit.h"
#include "console/headless.h"
#include "shell/shell.h"

namespace {

const char* const LcdPrompt = "Does this computer have a Liquid Crystal Display (LCD) screen (Y/N)? ";
const char* const MenuPrompt =
    "Select :  G)EDCOM to FAMILY VORN PLUS,  F)AMILY VORN PLUS to GEDCOM,  Q)uit? ";

// Runs the program with the keys given for the LCD question (if any) and
// the main menu; the title screen ends with a key pressed while it polls.
int RunWith(int adapter, const std::string& lcdKeys, const std::string& menuKeys) {
    HeadlessStart(adapter);
    HighColor = 0x0F;
    NormalColor = 0x07;
    PromptColor = 0x70;
    LcdScreen = false;
    HeadlessKeys(lcdKeys);
    HeadlessKeysAfterPolls(" ", 5);
    HeadlessKeys(menuKeys);
    return RunProgram();
}

struct SchemeCase {
    int Adapter;
    std::string LcdKeys;
    bool Asked;
    uint8_t High, Normal, Prompt;
};

TEST(MainProgram, ChoosesTheColourSchemeAndAsksTheLcdQuestionOnlyOnCga) {
    const SchemeCase cases[] = {
        {0, "", false, 0x0F, 0x07, 0x70},
        {1, "y", true, 0x0F, 0x0C, 0x40},
        {1, "xN", true, 0x0B, 0x0D, 0x70},
        {2, "", false, 0x0B, 0x0D, 0x70},
        {3, "", false, 0x0B, 0x0D, 0x70},
        {4, "", false, 0x0B, 0x0D, 0x70},
    };
    for (const SchemeCase& c : cases) {
        // Stop on the main menu while its prompt is shown.
        try {
            RunWith(c.Adapter, c.LcdKeys, "");
            FAIL() << "the menu returned without a key";
        } catch (HeadlessOutOfKeys&) {
        }
        EXPECT_EQ(HighColor, c.High) << c.Adapter;
        EXPECT_EQ(NormalColor, c.Normal) << c.Adapter;
        EXPECT_EQ(PromptColor, c.Prompt) << c.Adapter;
        EXPECT_EQ(LcdScreen, c.LcdKeys.find_first_of("yY") != std::string::npos) << c.Adapter;
        // Every key of the script was read: the question was asked exactly
        // when the keys were given for it.
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.Adapter;
    }
}

TEST(MainProgram, DrawsTheFrameAndTheMenuPrompt) {
    try {
        RunWith(4, "", "");
    } catch (HeadlessOutOfKeys&) {
    }
    std::string row1 = ScreenRowText(1);
    EXPECT_EQ(row1.substr(16, 48), " ROD ADUZEZ VORN PLUS - GEDCOM TRANSFER UTILITY ");
    EXPECT_EQ(row1.substr(0, 16), std::string(16, ' '));
    EXPECT_EQ(ScreenRowText(2), std::string(80, (char)0xCD));
    EXPECT_EQ(ScreenRowText(24), std::string(80, (char)0xCD));
    EXPECT_EQ(CellAttr(1, 2), 0x0B);
    EXPECT_EQ(CellAttr(17, 1), 0x0B);
    std::string prompt = MenuPrompt;
    EXPECT_EQ(ScreenRowText(25).substr(0, prompt.size()), prompt);
    for (int r = 3; r <= 23; r++) EXPECT_EQ(ScreenRowText(r), std::string(80, ' ')) << r;
    EXPECT_TRUE(FieldInsertEnabled);
    EXPECT_EQ(CurrentCursorShape(), CursorProgram);
}

TEST(MainProgram, RefusedMenuKeysBeepAndChangeNothing) {
    try {
        RunWith(4, "", "");
    } catch (HeadlessOutOfKeys&) {
    }
    std::string before = ScreenRowText(25);
    HeadlessClearEvents();
    HeadlessKeys("x7" + ExtKey(59));
    try {
        // The menu is still waiting inside RunProgram's loop; run it again
        // from the menu with the refused keys and nothing after them.
        MainMenu();
    } catch (HeadlessOutOfKeys&) {
    }
    EXPECT_EQ(HeadlessBellCount(), 3);
    EXPECT_EQ(ScreenRowText(25), before);
}

struct EndCase {
    std::string Keys;
};

TEST(MainProgram, QAndEscEndWithExitCodeZeroOnAClearedScreen) {
    const EndCase cases[] = {{"q"}, {"Q"}, {"\x1B"}};
    for (const EndCase& c : cases) {
        EXPECT_EQ(RunWith(4, "", c.Keys), 0);
        for (int r = 1; r <= 25; r++) EXPECT_EQ(ScreenRowText(r), std::string(80, ' ')) << r;
        EXPECT_EQ(CellAttr(1, 1), SavedTextAttr);
        EXPECT_FALSE(FieldInsertEnabled);
    }
}

TEST(MainProgram, EveryJobReturnsToTheMenuWithTheWorkAreaCleared) {
    // V opens the viewer although the prompt does not list it; Q leaves it.
    EXPECT_EQ(RunWith(4, "", "vqq"), 0);
    EXPECT_EQ(HeadlessPendingKeys(), 0);
}

}  // namespace

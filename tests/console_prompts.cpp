// One-key questions, beeps, row clearing, the mode indicator and the
// message-and-wait step, on the headless console.
#include <gtest/gtest.h>

#include <cstring>

#include "console/console.h"
#include "console/fieldedit.h"
#include "console/headless.h"
#include "console/prompts.h"

namespace {

// SetUp restarts the headless console and sets three global colours before each test. Other
// globals, such as ModeRow, are not reset here, so a test that changes one must put it back.
class PromptsTest : public testing::Test {
protected:
    void SetUp() override {
        HeadlessStart(4);
        HighColor = 0x0B;
        NormalColor = 0x0D;
        PromptColor = 0x70;
    }
};

std::string Row(int r) { return ScreenRowText(r); }

// Tones of the events as "S896 D30 N D20 ..." (bells as B).
std::string ToneScript() {
    std::string s;
    for (const HeadlessEvent& e : HeadlessEvents()) {
        if (!s.empty()) s += ' ';
        s += e.Kind;
        if (e.Kind == 'S' || e.Kind == 'D') s += std::to_string(e.Value);
    }
    return s;
}

TEST_F(PromptsTest, BeepsKeepTheirTonesAndPausesAndRingOnce) {
    ErrorBeep();
    EXPECT_EQ(ToneScript(), "B S896 D30 N D20 S768 D30 N D20");
    // Without this the second script would begin with the tones of ErrorBeep.
    HeadlessClearEvents();
    ShortBeep();
    EXPECT_EQ(ToneScript(), "B S896 D30 N");
}

TEST_F(PromptsTest, AskKeyUpcasesEchoesAndRefusesOtherKeys) {
    HeadlessKeys("xy");
    // The set holds capitals, so 'x' is refused with a beep and 'y' matches after it has become
    // 'Y'.
    char key = AskKey("Continue (Y/N)", 1, 25, MakeKeySet("NY"));
    EXPECT_EQ(key, 'Y');
    EXPECT_EQ(Row(25).substr(0, 17), "Continue (Y/N)? Y");
    EXPECT_EQ(HeadlessBellCount(), 1);  // one error beep for the x
    // The prompt has 14 characters and "? " makes 16, so the echo stands in column 17 and the
    // cursor in 18.
    EXPECT_EQ(CursorX(), 18);
}

TEST_F(PromptsTest, AskKeyDropsTheScanCodeOfARefusedExtendedKey) {
    // F1's scan code is 59, which is ';': it must never be taken as a key.
    HeadlessKeys(ExtKey(59) + "n");
    char key = AskKey("Q", 1, 25, MakeKeySet(";N"));
    EXPECT_EQ(key, 'N');
    EXPECT_EQ(HeadlessBellCount(), 1);
}

TEST_F(PromptsTest, AskKeyLeavesTheScanCodeWhenCharacterZeroIsAllowed) {
    HeadlessKeys(ExtKey(68));
    // The string is built with an explicit count because a literal starting with a zero byte would
    // end there. Allowing character 0 leaves the second half of the extended key for the caller's
    // own ReadKey.
    char key = AskKey("Menu", 1, 25, MakeKeySet(std::string(1, '\0') + "FQ"));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(Row(25).substr(0, 7), "Menu?  ");  // not echoed
    EXPECT_EQ(ReadKey(), 68);
}

TEST_F(PromptsTest, AskKeyCutsThePromptToEightyCharactersAndClearsTheRow) {
    // The row is filled first so that a cell AskKey failed to clear would show.
    PutText(std::string(80, '#'), 1, 24, 0x07);
    std::string prompt(79, 'p');
    HeadlessKeys("Y");
    AskKey(prompt, 1, 24, MakeKeySet("Y"));
    // 79 characters and "?" fill the row; the blank and the echo wrap on.
    EXPECT_EQ(Row(24), prompt + "?");
    HeadlessStart(4);
    PutText(std::string(80, '#'), 1, 25, 0x07);
    HeadlessKeys("Y");
    AskKey("Short", 1, 25, MakeKeySet("Y"));
    EXPECT_EQ(Row(25), "Short? Y" + std::string(72, ' '));
}

TEST_F(PromptsTest, FlushKeysAndWaitKeyConsumeTypedAheadKeys) {
    EXPECT_EQ(FlushKeys(), 'Z');
    HeadlessTypeAhead("abc");
    EXPECT_EQ(FlushKeys(), 'Z');
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    HeadlessTypeAhead("abc");
    // WaitKey also returns 'Z', not the key that ended the wait.
    EXPECT_EQ(WaitKey(), 'Z');
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    // Scripted keys are not waiting yet: FlushKeys leaves them alone.
    HeadlessKeys("q");
    FlushKeys();
    EXPECT_EQ(HeadlessPendingKeys(), 1);
}

TEST_F(PromptsTest, ClearRowsClearsOnlyTheRowsAsked) {
    // The fill uses an attribute other than TextAttr, so the test can tell cleared cells, which
    // take TextAttr, from untouched ones.
    for (int r = 1; r <= 25; r++) PutText(std::string(80, 'x'), 1, r, 0x1E);
    TextAttr = 0x07;
    ClearRows(3, 23);
    for (int r = 1; r <= 25; r++) {
        bool cleared = r >= 3 && r <= 23;
        EXPECT_EQ(Row(r), std::string(80, cleared ? ' ' : 'x')) << "row " << r;
        EXPECT_EQ(CellAttr(40, r), cleared ? 0x07 : 0x1E) << "row " << r;
    }
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(WindowBottom(), 25);
}

TEST_F(PromptsTest, ClearRowsCountsFromTheWindowTop) {
    for (int r = 1; r <= 25; r++) PutText(std::string(80, 'x'), 1, r, 0x07);
    // The window starts at screen row 3, so its row 2 is screen row 4.
    SetWindow(1, 3, 80, 23);
    ClearRows(2, 2);
    EXPECT_EQ(Row(3), std::string(80, 'x'));
    EXPECT_EQ(Row(4), std::string(80, ' '));
    EXPECT_EQ(Row(5), std::string(80, 'x'));
    EXPECT_EQ(WindowTop(), 3);
    EXPECT_EQ(WindowBottom(), 23);
}

TEST_F(PromptsTest, EditModeIndicatorCoversTheFrameTheSameWay) {
    ModeRow = 2;
    PutText(std::string(80, (char)0xCD), 1, 2, 0x0B);
    InsertMode = false;
    ToggleEditMode();
    EXPECT_EQ(Row(2).substr(0, 14), "\xCD Insert \xCD\xCD\xCD\xCD\xCD");
    ToggleEditMode();
    EXPECT_EQ(Row(2).substr(0, 14), "\xCD Overwrite \xCD\xCD");
    // " Overwrite " covers columns 2 to 12, so column 13 is the first frame character after it.
    // The shorter " Insert " must give columns 10 to 12 back to the frame.
    EXPECT_EQ((uint8_t)CellChar(13, 2), 0xCD);
    EXPECT_EQ(CellAttr(2, 2), HighColor);
    // SetUp does not restore this global, so later tests depend on it being put back here.
    ModeRow = 1;
}

TEST_F(PromptsTest, ShowMessageAndWaitCentresBeepsAndWaits) {
    HeadlessTypeAhead("ab");  // typed ahead: the first ends the wait, all are consumed
    ShowMessageAndWait("Done");
    // Six characters centred on 80 columns start at column 38, which is index 37.
    EXPECT_EQ(Row(13).substr(37, 6), " Done ");
    EXPECT_EQ(CellAttr(38, 13), PromptColor);
    EXPECT_EQ(HeadlessBellCount(), 5);
    // The full time of five beeps must pass although keys were already waiting.
    EXPECT_EQ(HeadlessClock(), 5 * (30 + 100));
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(CurrentCursorShape(), CursorProgram);
}

TEST_F(PromptsTest, WriterWrapsScrollsAndHandlesControlCharacters) {
    SetWindow(1, 3, 80, 5);
    TextAttr = 0x07;
    ClearWindow();
    WriteLine("one");
    WriteLine("two");
    WriteLine("three");  // scrolls: "one" leaves the window
    EXPECT_EQ(Row(3).substr(0, 5), "two  ");
    EXPECT_EQ(Row(4).substr(0, 5), "three");
    EXPECT_EQ(CursorY(), 3);
    // The backspace lets 'c' replace 'b', then the carriage return lets 'X' replace 'a', leaving
    // "Xc".
    WriteText("ab\bc\rX");
    EXPECT_EQ(Row(5).substr(0, 3), "Xc ");
    WriteText(std::string(1, '\a'));
    EXPECT_EQ(HeadlessBellCount(), 1);
    EXPECT_EQ(Row(5).substr(0, 3), "Xc ");
    FullWindow();
}

TEST_F(PromptsTest, CellCopiesRestoreTheScreenExactly) {
    // Multiplying by 7 runs through all 256 byte values, so a shifted or swapped cell would show
    // in the comparison.
    for (int i = 0; i < ScreenBytes; i++) ScreenMem[i] = (uint8_t)(i * 7);
    uint8_t before[ScreenBytes];
    memcpy(before, ScreenMem, sizeof before);
    uint8_t saved[960 * 2];
    // The offset is in bytes and the count in cells: 2080 is 13 rows of 160 bytes, the start of
    // row 14, and 960 cells are 12 rows.
    SaveCells(2080, saved, 960);
    PutText(std::string(960, 'x'), 1, 14, 0x0F);
    RestoreCells(saved, 2080, 960);
    EXPECT_EQ(memcmp(before, ScreenMem, sizeof before), 0);
}

struct CenterCase {
    std::string Text;
    int Column;
};

TEST_F(PromptsTest, PutCenteredStartsWhereTheLengthSays) {
    // The columns follow 41 - length / 2 with the remainder dropped: 48 characters give 17, and 3
    // give 40, so an odd length leans to the right.
    const CenterCase cases[] = {
        {std::string(48, 'a'), 17}, {std::string(80, 'b'), 1}, {"abc", 40}, {"abcd", 39}};
    for (const CenterCase& c : cases) {
        HeadlessStart(4);
        PutCentered(c.Text, 10, 0x0F);
        EXPECT_EQ(Row(10).find_first_not_of(' '), (size_t)(c.Column - 1)) << c.Text.size();
    }
    HeadlessStart(4);
    PutCentered("", 10, 0x0F);
    EXPECT_EQ(Row(10), std::string(80, ' '));
}

}  // namespace

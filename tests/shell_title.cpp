// The title screen: frame and panel cells, sparkles that stay out of rows 8
// to 18 and off the last cell, and the keys that end it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/headless.h"
#include "shell/shell.h"
#include "tests/support/forwarding_backend.h"

namespace {

// Code page 437 bytes for a UTF-8 text (box characters and ASCII).
std::string Cp437(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = (unsigned char)utf8[i];
        uint32_t cp;
        int len;
        if (b < 0x80) { cp = b; len = 1; }
        else if (b < 0xE0) { cp = b & 0x1F; len = 2; }
        else if (b < 0xF0) { cp = b & 0x0F; len = 3; }
        else { cp = b & 0x07; len = 4; }
        for (int k = 1; k < len; k++) cp = cp << 6 | ((unsigned char)utf8[i + k] & 0x3F);
        i += (size_t)len;
        int code = -1;
        for (int c = 0; c < 256 && code < 0; c++)
            if (Cp437ToUnicode((uint8_t)c) == cp && (c != 0 || cp == 0)) code = c;
        EXPECT_GE(code, 0) << "no code page 437 character for U+" << std::hex << cp;
        out += (char)code;
    }
    return out;
}

const std::string Blank51(51, ' ');

// Rows 8 to 18 as they must look from column 2.
std::string FrameRow(int row) {
    const std::string thin = "╟─┼─┼─┼─┼─┼─╢", dbl = "╠═╬═╪═╬═╪═╬═╣";
    switch (row) {
    case 8: return Cp437("╔═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╗");
    case 9:
    case 17: return Cp437("╟─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─╢");
    case 10: return Cp437("╠═╪═╬═╪═╬═╪═╬═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╬═╪═╬═╪═╬═╪═╣");
    case 11:
    case 13:
    case 15: return Cp437(thin) + Blank51 + Cp437(thin);
    case 12:
    case 14: return Cp437(dbl) + Blank51 + Cp437(dbl);
    case 16: return Cp437("╠═╪═╬═╪═╬═╪═╬═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╬═╪═╬═╪═╬═╪═╣");
    default: return Cp437("╚═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╝");
    }
}

const std::string PanelRows[5] = {
    "  ROD ADUZEZ VORN PLUS - GEDCOM TRANSFER UTILITY   ",
    "                   VERSION 1.1                     ",
    Blank51,
    Blank51,
    "               <<< PRESS A KEY >>>                 ",
};

const uint8_t High = 0x0B, Prompt = 0x70;

// Watches every sparkle: while the program waits its millisecond, exactly
// one cell of the screen shows the shaded block.  Everything else is left
// to the headless console.
class SparkleWatcher : public ForwardingBackend {
public:
    std::set<int> Cells;
    int Sparkles = 0;
    int BadSparkles = 0;
    int BadDelays = 0;

    void Delay(int ms) override {
        if (ms != 1) BadDelays++;
        int shown = 0, cell = -1;
        for (int i = 0; i < ScreenCols * ScreenRows; i++)
            if (ScreenMem[i * 2] == 0xB1) {
                shown++;
                cell = i;
            }
        Sparkles++;
        if (shown != 1 || ScreenMem[cell * 2 + 1] > 126)
            BadSparkles++;
        else
            Cells.insert(cell);
        Inner->Delay(ms);
    }
};

// Runs the title screen with keys arriving after `polls` questions whether
// a key is waiting; typedAhead is in the buffer before the screen starts.
void RunTitle(SparkleWatcher& watcher, const std::string& typedAhead, const std::string& keys, int polls) {
    HeadlessStart(4);
    HighColor = High;
    NormalColor = 0x0D;
    PromptColor = Prompt;
    TextAttr = 0x07;
    ShowCursor();
    watcher.Inner = GetConsoleBackend();
    HeadlessTypeAhead(typedAhead);
    HeadlessKeysAfterPolls(keys, polls);
    SetConsoleBackend(&watcher);
    ShowTitleScreen();
    SetConsoleBackend(watcher.Inner);
}

TEST(TitleScreen, DrawsTheFrameAndThePanel) {
    SparkleWatcher watcher;
    RunTitle(watcher, "", " ", 3);
    for (int row = 8; row <= 18; row++) {
        std::string text = ScreenRowText(row);
        std::string expected = FrameRow(row);
        if (row >= 11 && row <= 15) expected.replace(13, 51, PanelRows[row - 11]);
        ASSERT_EQ(expected.size(), 77u) << row;
        EXPECT_EQ(text.substr(1, 77), expected) << row;
        EXPECT_EQ(text[0], ' ') << row;
        EXPECT_EQ(text.substr(78), "  ") << row;
        for (int col = 1; col <= 80; col++) {
            bool panel = row >= 11 && row <= 15 && col >= 15 && col <= 65;
            EXPECT_EQ(CellAttr(col, row), panel ? Prompt : High) << col << "," << row;
        }
    }
    EXPECT_EQ(CurrentCursorShape(), CursorHidden);
    EXPECT_EQ(TextAttr, High);
}

TEST(TitleScreen, SparklesStayOutOfTheFrameRowsAndOffTheLastCell) {
    SparkleWatcher watcher;
    const int polls = 30000;
    RunTitle(watcher, "", " ", polls);

    // One poll empties the buffer; every later poll but the last is
    // followed by one sparkle of one millisecond.
    EXPECT_EQ(watcher.Sparkles, polls - 2);
    EXPECT_EQ(watcher.BadSparkles, 0);
    EXPECT_EQ(watcher.BadDelays, 0);
    bool above = false, below = false;
    for (int cell : watcher.Cells) {
        int row = cell / 80 + 1;
        EXPECT_TRUE(row < 8 || row > 18) << cell;
        EXPECT_LT(cell, 1999);
        above = above || row < 8;
        below = below || row > 18;
    }
    EXPECT_TRUE(above);
    EXPECT_TRUE(below);

    // Sparkled cells end black; the others keep the cleared background,
    // and the frame rows are exactly as drawn.
    for (int i = 0; i < 2000; i++) {
        int col = i % 80 + 1, row = i / 80 + 1;
        if (row >= 8 && row <= 18) continue;
        if (watcher.Cells.count(i)) {
            EXPECT_EQ(CellChar(col, row), 0) << i;
            EXPECT_EQ(CellAttr(col, row), 0) << i;
        } else {
            EXPECT_EQ(CellChar(col, row), ' ') << i;
            EXPECT_EQ(CellAttr(col, row), High) << i;
        }
    }
    EXPECT_EQ(CellChar(80, 25), ' ');
    EXPECT_EQ(CellAttr(80, 25), High);
    for (int row = 8; row <= 18; row++) EXPECT_EQ(ScreenRowText(row).substr(1, 13), FrameRow(row).substr(0, 13));
}

struct KeyCase {
    const char* Name;
    std::string TypedAhead;
    std::string Keys;
};

TEST(TitleScreen, KeyTypedBeforeTheScreenIsDiscardedAndTheEndingKeysAreConsumed) {
    const KeyCase cases[] = {
        {"one key", "", "k"},
        {"typed ahead before the screen", "x", "k"},
        {"several keys at once", "xy", "abc"},
        {"an extended key", ExtKey(ScanF1), ExtKey(ScanF10)},
    };
    for (const KeyCase& c : cases) {
        SparkleWatcher watcher;
        RunTitle(watcher, c.TypedAhead, c.Keys, 50);
        // The screen sparkled until the later keys came, whatever was typed
        // before it, and left no key behind.
        EXPECT_GE(watcher.Sparkles, 40) << c.Name;
        EXPECT_EQ(HeadlessPendingKeys(), 0) << c.Name;
        EXPECT_EQ(HeadlessKeyReads(), (int)(c.TypedAhead.size() + c.Keys.size())) << c.Name;
    }
}

}  // namespace

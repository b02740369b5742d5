// Title screen: the lattice frame across rows 8 to 18, the panel with the
// product's name inside it, and random sparkles above and below the frame
// until a key is pressed.
#include "shell/shell.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/prompts.h"

// The frame's rows (code page 437), 77 characters each, from column 2.
// Rows 11 to 15 are an edge piece, 51 blanks for the panel, and the same
// piece again.
static const char* const FrameTop =
    // ╔═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╗
    "\xC9\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1"
    "\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD"
    "\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB"
    "\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD"
    "\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xBB";
static const char* const FrameThin =
    // ╟─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─╢
    "\xC7\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5"
    "\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4"
    "\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5"
    "\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4"
    "\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xB6";
static const char* const FrameAbovePanel =
    // ╠═╪═╬═╪═╬═╪═╬═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╬═╪═╬═╪═╬═╪═╣
    "\xCC\xCD\xD8\xCD\xCE\xCD\xD8\xCD\xCE\xCD\xD8\xCD\xCE\xCD\xCF\xCD\xCA"
    "\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD"
    "\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF"
    "\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCE\xCD\xD8\xCD"
    "\xCE\xCD\xD8\xCD\xCE\xCD\xD8\xCD\xB9";
static const char* const FrameBelowPanel =
    // ╠═╪═╬═╪═╬═╪═╬═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╦═╤═╬═╪═╬═╪═╬═╪═╣
    "\xCC\xCD\xD8\xCD\xCE\xCD\xD8\xCD\xCE\xCD\xD8\xCD\xCE\xCD\xD1\xCD\xCB"
    "\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD"
    "\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1"
    "\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCB\xCD\xD1\xCD\xCE\xCD\xD8\xCD"
    "\xCE\xCD\xD8\xCD\xCE\xCD\xD8\xCD\xB9";
static const char* const FrameBottom =
    // ╚═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╧═╩═╝
    "\xC8\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF"
    "\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD"
    "\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA"
    "\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD"
    "\xCF\xCD\xCA\xCD\xCF\xCD\xCA\xCD\xBC";
// ╟─┼─┼─┼─┼─┼─╢
static const char* const EdgeThin = "\xC7\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xC5\xC4\xB6";
// ╠═╬═╪═╬═╪═╬═╣
static const char* const EdgeDouble = "\xCC\xCD\xCE\xCD\xD8\xCD\xCE\xCD\xD8\xCD\xCE\xCD\xB9";

// The panel's rows 11 to 15, 51 characters each, from column 15; the
// second holds the version (VersionRow).
static const char* const PanelRows[5] = {
    "  ROD ADUZEZ VORN PLUS - GEDCOM TRANSFER UTILITY   ",
    "",
    "                                                   ",
    "                                                   ",
    "               <<< PRESS A KEY >>>                 ",
};

enum {
    FrameCol = 2, FrameFirstRow = 8, PanelCol = 15, PanelFirstRow = 11, PanelWidth = 51,
    // Cells of rows 8 to 18 (560 .. 1439) and the range a sparkle is drawn from.
    FrameFirstCell = 560, FrameMidCell = 1000, FrameEndCell = 1440, SparkleCells = 1999,
    SparkleShift = 500, SparkleChar = 0xB1, SparkleAttrs = 127
};

// The sparkles' random generator: a 32-bit linear congruential generator
// with a fixed seed (the pattern need not differ between runs).
static uint32_t SparkleSeed = 0x2F6B1D35u;

// A random number from 0 to range - 1.
static int SparkleRandom(int range) {
    SparkleSeed = SparkleSeed * 1664525u + 1013904223u;
    return (int)((SparkleSeed >> 8) % (uint32_t)range);
}

// "VERSION " and the number of the project() line (VORN_VERSION), centred
// on the panel's first 50 columns as the other rows are.
static std::string VersionRow() {
    std::string text = std::string("VERSION ") + VORN_VERSION;
    if ((int)text.size() > PanelWidth) text.resize(PanelWidth);
    std::string row((size_t)((PanelWidth - 1 - (int)text.size()) / 2), ' ');
    row += text;
    row.resize(PanelWidth, ' ');
    return row;
}

static void DrawFrame() {
    const std::string middle(PanelWidth, ' ');
    const std::string thinMiddle = std::string(EdgeThin) + middle + EdgeThin;
    const std::string doubleMiddle = std::string(EdgeDouble) + middle + EdgeDouble;
    const std::string rows[11] = {
        FrameTop, FrameThin, FrameAbovePanel, thinMiddle, doubleMiddle, thinMiddle,
        doubleMiddle, thinMiddle, FrameBelowPanel, FrameThin, FrameBottom,
    };
    for (int i = 0; i < 11; i++) PutText(rows[i], FrameCol, FrameFirstRow + i, HighColor);
    for (int i = 0; i < 5; i++)
        PutText(i == 1 ? VersionRow() : std::string(PanelRows[i]), PanelCol, PanelFirstRow + i, PromptColor);
}

// One sparkle: a random cell outside rows 8 to 18 shows a shaded block in
// a random attribute for a millisecond and is then left black.
static void Sparkle() {
    uint8_t cell[2];
    cell[1] = (uint8_t)SparkleRandom(SparkleAttrs);
    int c = SparkleRandom(SparkleCells);
    if (c >= FrameFirstCell && c <= FrameMidCell)
        c -= SparkleShift;
    else if (c > FrameMidCell && c < FrameEndCell)
        c += SparkleShift;
    cell[0] = SparkleChar;
    RestoreCells(cell, c * 2, 1);
    Delay(1);
    cell[0] = 0;
    cell[1] = 0;
    RestoreCells(cell, c * 2, 1);
}

void ShowTitleScreen() {
    TextAttr = HighColor;
    HideCursor();
    FullWindow();
    ClearWindow();
    FlushKeys();
    DrawFrame();
    while (!KeyPressed()) Sparkle();
    WaitKey();
}

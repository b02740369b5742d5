// What the terminal shows for a cell: the CP437 glyph tables and the
// mapping of PC attributes onto curses colours and video attributes.
#include <gtest/gtest.h>

#include <set>

#include "console/cp437.h"
#include "console/terminal.h"

#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

struct GlyphCase {
    int Code;
    uint32_t Unicode;
    char Ascii;
};

// Characters the screens of the program draw with, and letters of names.
const GlyphCase Glyphs[] = {
    {0x00, 0x0020, ' '}, {0x01, 0x263A, 'o'}, {0x10, 0x25BA, '>'}, {0x7F, 0x2302, '^'},
    {0xCD, 0x2550, '='}, {0xC4, 0x2500, '-'}, {0xBA, 0x2551, '|'}, {0xB3, 0x2502, '|'},
    {0xC9, 0x2554, '+'}, {0xBB, 0x2557, '+'}, {0xC8, 0x255A, '+'}, {0xBC, 0x255D, '+'},
    {0xCB, 0x2566, '+'}, {0xCA, 0x2569, '+'}, {0xD1, 0x2564, '+'}, {0xCF, 0x2567, '+'},
    {0xD8, 0x256A, '+'}, {0xCE, 0x256C, '+'}, {0xC7, 0x255F, '+'}, {0xB6, 0x2562, '+'},
    {0xC5, 0x253C, '+'}, {0xDA, 0x250C, '+'}, {0xD9, 0x2518, '+'}, {0xB1, 0x2592, '#'},
    {0xDB, 0x2588, '#'}, {0xAE, 0x00AB, '<'}, {0xAF, 0x00BB, '>'}, {0x80, 0x00C7, 'C'},
    {0x81, 0x00FC, 'u'}, {0x82, 0x00E9, 'e'}, {0x8E, 0x00C4, 'A'}, {0x99, 0x00D6, 'O'},
    {0x9A, 0x00DC, 'U'}, {0xA4, 0x00F1, 'n'}, {0xA5, 0x00D1, 'N'}, {0xE1, 0x00DF, 'B'},
    {0x9C, 0x00A3, 'L'}, {0xF8, 0x00B0, 'o'}, {0xFA, 0x00B7, '.'}, {0xFF, 0x00A0, ' '},
};

TEST(TerminalGlyphs, KnownCharacters) {
    for (const GlyphCase& g : Glyphs) {
        EXPECT_EQ(Cp437ToUnicode((uint8_t)g.Code), g.Unicode) << "code " << g.Code;
        EXPECT_EQ(Cp437ToAscii((uint8_t)g.Code), g.Ascii) << "code " << g.Code;
    }
}

// A slip in the 256-entry table shows as a duplicate or a control
// character that a terminal would act on instead of showing.
TEST(TerminalGlyphs, UnicodeTableIsOneToOneAndPrintable) {
    std::set<uint32_t> seen;
    for (int code = 1; code < 256; code++) {
        uint32_t u = Cp437ToUnicode((uint8_t)code);
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F)) << "code " << code << " maps to control " << u;
        EXPECT_TRUE(seen.insert(u).second) << "code " << code << " repeats " << u;
        if (code >= 0x20 && code < 0x7F) {
            EXPECT_EQ(u, (uint32_t)code);
        }
    }
}

TEST(TerminalGlyphs, AsciiFallbackIsPrintableAscii) {
    for (int code = 0; code < 256; code++) {
        char a = Cp437ToAscii((uint8_t)code);
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "code " << code;
        if (code >= 0x20 && code < 0x7F) {
            EXPECT_EQ(a, (char)code);
        }
    }
}

TEST(TerminalGlyphs, UnicodeBackToUpperHalfOnly) {
    EXPECT_EQ(UnicodeToCp437(0x00E9), 0x82);
    EXPECT_EQ(UnicodeToCp437(0x2550), 0xCD);
    EXPECT_EQ(UnicodeToCp437(0x00A0), 0xFF);
    EXPECT_EQ(UnicodeToCp437('A'), -1);
    EXPECT_EQ(UnicodeToCp437(0x20AC), -1);  // euro sign: none
    EXPECT_EQ(UnicodeToCp437(0x00A7), -1);  // section sign lives at code 21
    EXPECT_EQ(UnicodeToCp437(0x263A), -1);
}

struct StyleCase {
    int Attr;
    int Colours;
    TermStyle Expected;
};

// Fg, Bg, Bold, Blink, Reverse, Underline, Blank.
const StyleCase Styles[] = {
    // PC colour numbers are not curses': PC blue 1 is curses 4, red 4 is
    // curses 1, cyan 3 is curses 6 and brown 6 is curses 3 (yellow).
    {0x01, 16, {COLOR_BLUE, COLOR_BLACK, false, false, false, false, false}},
    {0x04, 16, {COLOR_RED, COLOR_BLACK, false, false, false, false, false}},
    {0x03, 8, {COLOR_CYAN, COLOR_BLACK, false, false, false, false, false}},
    {0x60, 8, {COLOR_BLACK, COLOR_YELLOW, false, false, false, false, false}},
    {0x07, 16, {COLOR_WHITE, COLOR_BLACK, false, false, false, false, false}},
    // Bright foregrounds: colours 8 to 15, or bold with eight colours.
    {0x0B, 16, {COLOR_CYAN + 8, COLOR_BLACK, false, false, false, false, false}},
    {0x0B, 8, {COLOR_CYAN, COLOR_BLACK, true, false, false, false, false}},
    {0x08, 16, {COLOR_BLACK + 8, COLOR_BLACK, false, false, false, false, false}},
    {0x1E, 16, {COLOR_YELLOW + 8, COLOR_BLUE, false, false, false, false, false}},
    {0x70, 8, {COLOR_BLACK, COLOR_WHITE, false, false, false, false, false}},
    // Bit 7 blinks; it does not brighten the background.
    {0xC7, 8, {COLOR_WHITE, COLOR_RED, false, true, false, false, false}},
    {0x8F, 16, {COLOR_WHITE + 8, COLOR_BLACK, false, true, false, false, false}},
    // Without colours.
    {0x07, 0, {-1, -1, false, false, false, false, false}},
    {0x0F, 0, {-1, -1, true, false, false, false, false}},
    {0x70, 0, {-1, -1, false, false, true, false, false}},
    {0x40, 0, {-1, -1, false, false, true, false, false}},
    {0x01, 0, {-1, -1, false, false, false, true, false}},
    {0x09, 0, {-1, -1, true, false, false, true, false}},
    {0xF0, 0, {-1, -1, false, true, true, false, false}},
    {0x00, 0, {-1, -1, false, false, false, false, true}},
    {0x77, 0, {-1, -1, false, false, false, false, true}},
    {0x88, 0, {-1, -1, false, false, false, false, true}},
};

TEST(TerminalStyles, AttributesMapToCurses) {
    for (const StyleCase& c : Styles) {
        TermStyle s = MapAttribute((uint8_t)c.Attr, c.Colours);
        SCOPED_TRACE(testing::Message() << "attr " << std::hex << c.Attr << " colours " << std::dec << c.Colours);
        EXPECT_EQ(s.Fg, c.Expected.Fg);
        EXPECT_EQ(s.Bg, c.Expected.Bg);
        EXPECT_EQ(s.Bold, c.Expected.Bold);
        EXPECT_EQ(s.Blink, c.Expected.Blink);
        EXPECT_EQ(s.Reverse, c.Expected.Reverse);
        EXPECT_EQ(s.Underline, c.Expected.Underline);
        EXPECT_EQ(s.Blank, c.Expected.Blank);
    }
}

}  // namespace

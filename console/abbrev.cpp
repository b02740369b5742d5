// State abbreviation box (see abbrev.h).
#include "console/abbrev.h"

#include <cstring>
#include <string>

#include "console/console.h"

enum { BoxRows = 12, BoxCells = BoxRows * ScreenCols, BoxUpperOffset = 160, BoxLowerOffset = 2080 };

// Module state: the composed image, the cells under the box while it is
// shown, where it is shown, and whether it is.
static uint8_t BoxImage[BoxCells * 2];
static uint8_t SaveArea[BoxCells * 2];
static int BoxOffset = BoxLowerOffset;
static bool BoxShown = false;
static bool BoxBuilt = false;

// The box is composed in these attributes whatever colour scheme is chosen
// later: white for the frame and the codes, light grey for the names.
static const uint8_t BoxBright = 0x0F;
static const uint8_t BoxDim = 0x07;

static const char* const BoxLines[10] = {
    "AL-Alabama     HI-Hawaii     MA-Massachusetts  NM-New Mexico    SD-S. Dakota  ",
    "AK-Alaska      ID-Idaho      MI-Michigan       NY-New York      TN-Tennessee  ",
    "AZ-Arizona     IL-Illinois   MN-Minnesota      NC-N. Carolina   TX-Texas      ",
    "AR-Arkansas    IN-Indiana    MS-Mississippi    ND-N. Dakota     UT-Utah       ",
    "CA-California  IA-Iowa       MO-Missouri       OH-Ohio          VT-Vermont    ",
    "CO-Colorado    KS-Kansas     MT-Montana        OK-Oklahoma      VA-Virginia   ",
    "CT-Connecticut KY-Kentucky   NE-Nebraska       OR-Oregon        WA-Washington ",
    "DE-Delaware    LA-Louisiana  NV-Nevada         PA-Pennsylvania  WV-W. Virginia",
    "FL-Florida     ME-Maine      NH-New Hampshire  RI-Rhode Island  WI-Wisconsin  ",
    "GA-Georgia     MD-Maryland   NJ-New Jersey     SC-S. Carolina   WY-Wyoming    ",
};

// Columns of the sides and of the two-letter codes.
static const int BrightCols[12] = {1, 2, 3, 17, 18, 31, 32, 49, 50, 66, 67, 80};

static void PutImageRow(int row, const std::string& text, uint8_t attr) {
    uint8_t* cell = BoxImage + (row - 1) * ScreenCols * 2;
    for (int c = 0; c < ScreenCols && c < (int)text.size(); c++) {
        cell[c * 2] = (uint8_t)text[c];
        cell[c * 2 + 1] = attr;
    }
}

void BuildAbbreviationBox() {
    memset(BoxImage, 0, sizeof BoxImage);
    const char h = (char)0xC4, v = (char)0xB3;
    PutImageRow(1, std::string(1, (char)0xDA) + std::string(31, h) + " ABBREVIATIONS " +
                       std::string(32, h) + std::string(1, (char)0xBF), BoxBright);
    for (int i = 0; i < 10; i++)
        PutImageRow(i + 2, std::string(1, v) + BoxLines[i] + std::string(1, v), BoxDim);
    PutImageRow(12, std::string(1, (char)0xC0) + std::string(78, h) + std::string(1, (char)0xD9),
                BoxBright);
    for (int row = 2; row <= 11; row++)
        for (int col : BrightCols) BoxImage[((row - 1) * ScreenCols + col - 1) * 2 + 1] = BoxBright;
    BoxBuilt = true;
}

void ShowAbbreviations() {
    // A box already up is taken down first, so the save area always holds
    // what lies under the box.
    HideAbbreviations();
    if (!BoxBuilt) BuildAbbreviationBox();
    BoxOffset = CursorRow() > 13 ? BoxUpperOffset : BoxLowerOffset;
    SaveCells(BoxOffset, SaveArea, BoxCells);
    RestoreCells(BoxImage, BoxOffset, BoxCells);
    BoxShown = true;
}

void HideAbbreviations() {
    if (!BoxShown) return;
    RestoreCells(SaveArea, BoxOffset, BoxCells);
    BoxShown = false;
}

bool AbbreviationsShown() { return BoxShown; }

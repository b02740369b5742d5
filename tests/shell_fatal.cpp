// The fatal error screen: its texts for each error number, colours, the key
// wait, and the exit code of an engine error that shows it.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "console/process.h"
#include "engine/recordfile.h"
#include "shell/shell.h"

namespace {

const std::string Product = "ROD ADUZEZ VORN PLUS";
const std::string DoubleLine(80, (char)0xCD);

// The text of rows first..last run together, blanks at the end dropped.
std::string RowsText(int first, int last) {
    std::string s;
    for (int r = first; r <= last; r++) s += ScreenRowText(r);
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string Trimmed(int row) { return RowsText(row, row); }

// Shows the screen for an error number with the given attribute in force;
// a key is typed ahead so the wait ends.
void ShowFor(int code, uint8_t attr = 0x0B) {
    HeadlessStart(4);
    TextAttr = attr;
    HeadlessTypeAhead("x");
    ExitCode = code;
    FatalErrorScreen();
}

struct MeaningCase {
    int Code;
    std::string Line;
};

TEST(FatalErrorScreen, WritesTheMeaningOfEachErrorNumber) {
    const std::string overlay = " its overlay file in \"F-VORN.EXE\".";
    const std::string other = "Please note the ERROR information and contact " + Product + ".";
    const MeaningCase cases[] = {
        {100, "One of " + Product + " data or index files has been damaged."},
        {101, "Either the program disk or the data disk is out of space. Check the disks."},
        {103, Product + " was unable to open a necessary file."},
        {150, "A disk in use is write-protected."},
        {202, "Not enough internal stack space. Hmmmm. Contact " + Product + " please."},
        {203, "Not enough internal heap space. Hmmmm. Contact " + Product + " please."},
        {208, Product + " is unable to open" + overlay},
        {102, other},
        {1000, other},
        {1, other},
        {204, other},
    };
    for (const MeaningCase& c : cases) {
        ShowFor(c.Code);
        EXPECT_EQ(Trimmed(9), Product + " has closed abnormally because of ERROR #" +
                                  std::to_string(c.Code) + ".")
            << c.Code;
        EXPECT_EQ(Trimmed(10), c.Line) << c.Code;
        EXPECT_EQ(Trimmed(11), "") << c.Code;
        EXPECT_EQ(Trimmed(12), "Don't be upset. But particularly for ERRORS #100-103, do run the RECOVER")
            << c.Code;
        EXPECT_EQ(Trimmed(13), "selection from DIZARUZE to insure the integrity of your Data records and Index")
            << c.Code;
        EXPECT_EQ(Trimmed(14), "Files!!! Please note the info and consult " + Product + " Manual.") << c.Code;
        EXPECT_EQ(Trimmed(15), "") << c.Code;
        EXPECT_EQ(Trimmed(16), "Press a key to exit ...") << c.Code;
        EXPECT_EQ(Trimmed(17), "") << c.Code;
        EXPECT_EQ(ExitCode, 0) << c.Code;
    }
}

TEST(FatalErrorScreen, LongMeaningWrapsOntoTheNextRowAndMovesTheRestDown) {
    ShowFor(209);
    std::string line = Product + " is unable to properly read its overlay file in \"F-VORN.EXE\".";
    ASSERT_GT(line.size(), 80u);
    EXPECT_EQ(RowsText(10, 11), line);
    EXPECT_EQ(Trimmed(12), "");
    EXPECT_EQ(Trimmed(13), "Don't be upset. But particularly for ERRORS #100-103, do run the RECOVER");
    EXPECT_EQ(Trimmed(17), "Press a key to exit ...");
}

TEST(FatalErrorScreen, FramesRowsEightToEighteenAndKeepsTheRestOfTheScreen) {
    HeadlessStart(4);
    // The engine's report above, and something below, must stay.
    PutText(DoubleLine, 1, 6, 0x0B);
    PutText("ERROR in C:\\DATA\\PERSONS.DTA at Record #12", 1, 7, 0x0B);
    PutText("below the screen", 1, 19, 0x0D);
    for (int r = 8; r <= 18; r++) PutText(std::string(80, '?'), 1, r, 0x4E);
    // Called from inside the viewer's window.
    SetWindow(1, 3, 80, 23);
    TextAttr = 0x0B;
    HeadlessTypeAhead("x");
    ExitCode = 101;
    FatalErrorScreen();

    EXPECT_EQ(ScreenRowText(6), DoubleLine);
    EXPECT_EQ(Trimmed(7), "ERROR in C:\\DATA\\PERSONS.DTA at Record #12");
    EXPECT_EQ(Trimmed(19), "below the screen");
    EXPECT_EQ(CellAttr(1, 19), 0x0D);
    EXPECT_EQ(ScreenRowText(8), DoubleLine);
    EXPECT_EQ(ScreenRowText(18), DoubleLine);
    for (int c = 1; c <= 80; c++) {
        EXPECT_EQ(CellAttr(c, 8), 0x0B) << c;
        EXPECT_EQ(CellAttr(c, 18), 0x0B) << c;
    }
    // Nothing of the old content survives between the lines, and cleared
    // cells take the attribute in force.
    for (int r = 9; r <= 17; r++) {
        EXPECT_EQ(ScreenRowText(r).find('?'), std::string::npos) << r;
        EXPECT_EQ(CellAttr(80, r), 0x0B) << r;
    }
}

TEST(FatalErrorScreen, WritesTheFirstLinesInLowVideoAndTheAdviceInHighVideo) {
    ShowFor(100, 0x0B);
    EXPECT_EQ(CellAttr(1, 9), 0x03);
    EXPECT_EQ(CellAttr(1, 10), 0x03);
    EXPECT_EQ(CellAttr(1, 12), 0x0B);
    EXPECT_EQ(CellAttr(1, 13), 0x0B);
    EXPECT_EQ(CellAttr(1, 14), 0x0B);
    EXPECT_EQ(CellAttr(1, 16), 0x03);
    // The cursor waits behind the last text.
    EXPECT_EQ(CursorRow(), 16);
    EXPECT_EQ(CursorCol(), 24);
}

TEST(FatalErrorScreen, RingsTheBellTwice) {
    ShowFor(150);
    EXPECT_EQ(HeadlessBellCount(), 2);
}

TEST(FatalErrorScreen, TypedAheadKeysEndTheWaitAndAreAllConsumed) {
    HeadlessStart(4);
    HeadlessTypeAhead("abc" + ExtKey(ScanF1));
    ExitCode = 103;
    FatalErrorScreen();
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(HeadlessKeyReads(), 5);
    EXPECT_EQ(ExitCode, 0);
}

TEST(FatalErrorScreen, WaitsForAKeyWhenNoneIsTypedAhead) {
    HeadlessStart(4);
    ExitCode = 101;
    // No key at all: the screen waits (the headless console reports that
    // the script ran out instead of hanging).
    EXPECT_THROW(FatalErrorScreen(), HeadlessOutOfKeys);
    EXPECT_EQ(Trimmed(16), "Press a key to exit ...");

    HeadlessStart(4);
    ExitCode = 101;
    HeadlessKeys("q");
    FatalErrorScreen();
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(ExitCode, 0);
}

TEST(FatalErrorScreen, ShowsNothingAndReadsNoKeyForErrorNumberZero) {
    HeadlessStart(4);
    PutText("untouched", 1, 8, 0x07);
    HeadlessTypeAhead("x");
    ExitCode = 0;
    FatalErrorScreen();
    EXPECT_EQ(Trimmed(8), "untouched");
    EXPECT_EQ(HeadlessPendingKeys(), 1);
    EXPECT_EQ(HeadlessBellCount(), 0);
    EXPECT_EQ(ExitCode, 0);
}

// An engine error with the screen installed: the report, the screen, and
// the error number as the program's exit code.
void EngineErrorWithScreen(int16_t status) {
    ErrorHandler = ShowEngineFault;
    HeadlessTypeAhead("x");
    ExitCode = 0;
    IoStatus = status;
    EngineError("C:\\DATA\\PERSONS.DTA", 7, "write");
}

TEST(FatalErrorScreenDeathTest, EngineErrorEndsWithTheErrorNumberAfterTheScreen) {
    EXPECT_EXIT(EngineErrorWithScreen(101), testing::ExitedWithCode(101),
                "ERROR in C:\\\\DATA\\\\PERSONS\\.DTA at Record #7.*"
                "has closed abnormally because of ERROR #101\\..*"
                "Either the program disk or the data disk is out of space\\. Check the disks\\.");
    EXPECT_EXIT(EngineErrorWithScreen(1000), testing::ExitedWithCode(1000 & 0xFF),
                "because of ERROR #1000\\..*Please note the ERROR information and contact");
}

}  // namespace

// The real program in an 80 x 25 terminal: G on the main menu imports a
// GEDCOM file end to end, asking each distinct place and title once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/tmux.h"

namespace {

// Drives the program through a tmux session, from the title screen through the import dialogue and
// back to the main menu, then checks the data files it left. Each STEP waits for its prompt before
// sending keys, so the steps must follow the dialogue's order. The files are read only after the
// program has ended.
const char* const Complete = "The GEDCOM to FAMILY VORN PLUS conversion is complete. Press a key ...";

class ImportInTerminal : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
    }
    TmuxSession S;
    void StartImport(const std::string& data);
};

// Waits for the text and sends the keys.
#define STEP(text, ...)                                                                              \
    do {                                                                                             \
        TmuxScreen shot_;                                                                            \
        ASSERT_TRUE(TmuxWaitForText(S, text, 5000, &shot_)) << "waiting for " << text << "\n"         \
                                                            << ScreenRow(TmuxCapture(S), 13) << "\n" \
                                                            << ScreenRow(TmuxCapture(S), 25);        \
        TmuxSendKeys(S, {__VA_ARGS__});                                                              \
    } while (0)

// From the title screen to the transfer: G, C, the data directory, the
// GEDCOM file IN.GED in the current directory, N, N, Y.
void ImportInTerminal::StartImport(const std::string& data) {
    STEP("<<< PRESS A KEY >>>", "Space");
    ASSERT_TRUE(TmuxWaitFor(S, MenuShown, 5000));
    TmuxSendKeys(S, {"g"});
    STEP("C)onvert a GEDCOM format file", "c");
    STEP("WHAT DRIVE LETTER HOLDS THE ABOVE?", "c");
    TmuxSendText(S, data);
    TmuxSendKeys(S, {"Enter"});
    STEP("THE GEDCOM FILE TO BE CONVERTED", "c");
    TmuxSendKeys(S, {"Enter"});
    STEP("What is the full name of the GEDCOM file?", "I", "N", ".", "G", "E", "D", "Enter");
    STEP("replace underscore marks", "n");
    STEP("strip any leading", "n");
    STEP("ready to roll", "y");
}

TEST_F(ImportInTerminal, GImportsAFileAskingEachPlaceAndTitleOnce) {
    ASSERT_TRUE(TmuxStart(S, ShellQuote(VornBinary())));
    std::string data = S.WorkDir + "/data";
    std::filesystem::create_directory(data);
    {
        std::ofstream ged(S.WorkDir + "/IN.GED", std::ios::binary);
        ged << "0 HEAD\n"
               "0 @I1@ INDI\n1 NAME John /Smith/\n1 TITL Rev.\n1 BIRT\n2 PLAC Troy, Adams, Ohio\n"
               "0 @I2@ INDI\n1 NAME Paul /Smith/\n1 TITL Rev.\n1 DEAT\n2 PLAC Troy, Adams, Ohio\n"
               "0 TRLR\n";
    }
    ASSERT_NO_FATAL_FAILURE(StartImport(data));
    // The title once, the place once (edit ends on F10, F10 stores).
    STEP("Store this Title -->", "3");
    STEP("F10 to finish", "F10");
    STEP("F10 to store", "F10");
    STEP(Complete, "Space");
    ASSERT_TRUE(TmuxWaitFor(S, MenuShown, 5000));
    TmuxSendKeys(S, {"Escape"});
    EXPECT_EQ(TmuxExitCode(S), 0) << TmuxStderr(S);

    std::string persons = ReadWholeFile(data + "/PERSONS.DTA");
    ASSERT_EQ(persons.size(), 3u * 146);
    EXPECT_EQ(persons.substr(146 + 6, 17), "\xAERev.\xAF Smith" + std::string(1, '\0') + "John");
    EXPECT_EQ(persons.substr(146 + 70, 3), std::string("\x02OH", 3));
    EXPECT_EQ(persons.substr(2 * 146 + 89, 3), std::string("\x02OH", 3));
    EXPECT_EQ(ReadWholeFile(data + "/VORN.LOG"), "");
    EXPECT_FALSE(std::filesystem::exists(data + "/PERSON.$$$"));
    EXPECT_TRUE(std::filesystem::exists(data + "/Person.IXN"));
}

// A file of thirty places: three stored with F10, F10, then F9 and Y; the
// rest is settled as the command line's import without answers settles
// it, and the completion tells what was stored and left out.
TEST_F(ImportInTerminal, F9StoresTheRestOfThePlacesAndTheEndTellsTheCounts) {
    ASSERT_TRUE(TmuxStart(S, ShellQuote(VornBinary())));
    std::string data = S.WorkDir + "/data";
    std::filesystem::create_directory(data);
    const int Places = 30;
    {
        std::ofstream ged(S.WorkDir + "/IN.GED", std::ios::binary);
        ged << "0 HEAD\n1 CHAR UTF-8\n";
        for (int i = 1; i <= Places; i++)
            ged << "0 @I" << i << "@ INDI\n1 NAME " << (i == 7 ? "\xC5\x81ukasz" : "Ann") << " /Town" << i
                << "/\n1 BIRT\n2 DATE " << (i == 9 ? "in the spring" : "1 JAN 1900") << "\n2 PLAC Town" << i
                << ", County" << i << ", Ohio\n" << (i == 12 ? "1 RIN 12\n" : "");
        ged << "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n0 TRLR\n";
    }
    ASSERT_NO_FATAL_FAILURE(StartImport(data));
    for (int n = 1; n <= 3; n++) {
        std::string number = " Place " + std::to_string(n) + " of " + std::to_string(Places) + " ";
        STEP(number, "F10");
        STEP("F10 to store", "F10");
    }
    STEP(" Place 4 of 30 ", "F9");
    {
        TmuxScreen shot;
        ASSERT_TRUE(TmuxWaitForText(S, "F9 stores all the rest as proposed", 5000, &shot));
        EXPECT_EQ(ScreenText(shot, 1, 22, 56), "f-vorn answers FILE.GED lists them all for a spreadsheet");
    }
    STEP("Store this and every later place and title as proposed (Y/N)?", "y");
    TmuxScreen end;
    ASSERT_TRUE(TmuxWaitForText(S, Complete, 10000, &end)) << ScreenRow(TmuxCapture(S), 13);
    const char* counts[] = {"   30 Persons", "    1 Families", "    1 Lines not stored (see VORN.LOG)",
                            "    1 Dates stored as text", "    1 Characters replaced"};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(ScreenText(end, 26, 15 + i, (int)strlen(counts[i])), counts[i]) << "row " << 15 + i;
    TmuxSendKeys(S, {"Space"});
    ASSERT_TRUE(TmuxWaitFor(S, MenuShown, 5000));
    TmuxSendKeys(S, {"Escape"});
    EXPECT_EQ(TmuxExitCode(S), 0) << TmuxStderr(S);

    // The same file through the command line, every place as proposed.
    std::string proposed = S.WorkDir + "/proposed";
    ASSERT_EQ(TmuxRunTool({VornBinary(), "import", S.WorkDir + "/IN.GED", proposed}), 0);
    for (const char* name : {"PERSONS.DTA", "PNOTES.DTA", "COUNTY.DTA", "RECORDS.DTA", "DEATHS.DTA", "VORN.LOG"})
        EXPECT_EQ(ReadWholeFile(data + "/" + name), ReadWholeFile(proposed + "/" + name)) << name;
    EXPECT_EQ(ReadWholeFile(data + "/PERSONS.DTA").size(), (Places + 1u) * 146);
}

}  // namespace

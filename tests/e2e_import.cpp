// The real program in an 80 x 25 terminal: G on the main menu imports a
// GEDCOM file end to end, asking each distinct place and title once.
#include <gtest/gtest.h>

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
        // A skip or a failed assertion here keeps the test body from running.
        if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(VornBinary())) << VornBinary();
    }
    TmuxSession S;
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

TEST_F(ImportInTerminal, GImportsAFileAskingEachPlaceAndTitleOnce) {
    ASSERT_TRUE(TmuxStart(S, ShellQuote(VornBinary())));
    std::string data = S.WorkDir + "/data";
    std::filesystem::create_directory(data);
    {
        // The inner scope closes the stream, so the whole file is on disk before its name is typed
        // in.
        std::ofstream ged(S.WorkDir + "/IN.GED", std::ios::binary);
        // Both persons share one title and one place, but the place is a birth for the first and a
        // death for the second.
        ged << "0 HEAD\n"
               "0 @I1@ INDI\n1 NAME John /Smith/\n1 TITL Rev.\n1 BIRT\n2 PLAC Troy, Adams, Ohio\n"
               "0 @I2@ INDI\n1 NAME Paul /Smith/\n1 TITL Rev.\n1 DEAT\n2 PLAC Troy, Adams, Ohio\n"
               "0 TRLR\n";
    }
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
    // The title once, the place once (edit ends on F10, F10 stores).
    STEP("Store this Title -->", "3");
    STEP("F10 to finish", "F10");
    STEP("F10 to store", "F10");
    // A second question about the title or place would hold the program there, and this wait would
    // time out.
    STEP(Complete, "Space");
    ASSERT_TRUE(TmuxWaitFor(S, MenuShown, 5000));
    TmuxSendKeys(S, {"Escape"});
    EXPECT_EQ(TmuxExitCode(S), 0) << TmuxStderr(S);

    std::string persons = ReadWholeFile(data + "/PERSONS.DTA");
    // Record 0 is the header, so two persons make 3 * 146 = 438 bytes.
    ASSERT_EQ(persons.size(), 3u * 146);
    // Record 1 starts at byte 146. The 17 bytes are 12 for the bracketed title and surname, a zero
    // byte and 4 for the given name.
    EXPECT_EQ(persons.substr(146 + 6, 17), "\xAERev.\xAF Smith" + std::string(1, '\0') + "John");
    EXPECT_EQ(persons.substr(146 + 70, 3), std::string("\x02OH", 3));
    // The second person's death place holds the same length byte 2 and OH, though the place was
    // answered only once.
    EXPECT_EQ(persons.substr(2 * 146 + 89, 3), std::string("\x02OH", 3));
    EXPECT_EQ(ReadWholeFile(data + "/VORN.LOG"), "");
    EXPECT_FALSE(std::filesystem::exists(data + "/PERSON.$$$"));
    EXPECT_TRUE(std::filesystem::exists(data + "/Person.IXN"));
}

}  // namespace

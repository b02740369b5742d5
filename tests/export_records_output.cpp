// GedcomOut: the one text output of the GEDCOM writers.
#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "export/export_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_run.h"

namespace {

// The classic file holds every line byte for byte as composed.
TEST(ExportGedcomOut, LinesAreWrittenByteForByteWithCrLf) {
    ScratchDir dir;
    std::string line = "1 NOTE ";
    // Codes 10 and 13 make up the line end and 26 is the DOS end-of-file code, so the line carries
    // the other 252 codes from 1 to 255.
    for (int c = 1; c < 256; c++)
        if (c != 13 && c != 10 && c != 26) line += (char)c;
    std::string longLine = "1 NOTE " + std::string(5000, 'x');
    // The form is chosen before the file is opened. The call with false further down puts the
    // default form back for the tests that follow.
    BeginGedcomJob(true);
    GedcomOpen(dir.Dos + "OUT.GED");
    ASSERT_EQ(OpenResult, 0);
    GedcomWrite("0 @I1@ INDI ");
    GedcomWrite(line);
    GedcomWrite(longLine);
    // An empty line still gets its CR LF, which is why the expected text ends in two pairs.
    GedcomWrite("");
    GedcomClose();
    EXPECT_FALSE(GedcomWroteUtf8());
    BeginGedcomJob(false);
    EXPECT_EQ(FixtureReadFile(dir.Host + "/OUT.GED"),
              "0 @I1@ INDI \r\n" + line + "\r\n" + longLine + "\r\n\r\n");
}

// The default form writes codes above 127 as the UTF-8 of their characters
// and everything below as it is, and counts the bytes it wrote.
TEST(ExportGedcomOut, CodesAbove127AreWrittenAsUtf8) {
    ScratchDir dir;
    std::string low = "1 NOTE ", high = "1 NOTE ";
    for (int c = 1; c < 128; c++)
        if (c != 13 && c != 10 && c != 26) low += (char)c;
    for (int c = 128; c < 256; c++) high += (char)c;
    BeginGedcomJob(false);
    GedcomOpen(dir.Dos + "OUT.GED");
    ASSERT_EQ(OpenResult, 0);
    GedcomWrite(low);
    // Choosing the default form is not enough to set this flag: it stays false until a code above
    // 127 has really been written.
    EXPECT_FALSE(GedcomWroteUtf8());
    GedcomWrite(high);
    EXPECT_TRUE(GedcomWroteUtf8());
    // These 15 codes become 17 bytes, since \x81 and \x9B take two each, and 19 with CR LF. The
    // offset has to count bytes written, not codes passed in.
    GedcomWrite("2 CONT M\x81ller \x9B");
    int64_t written = GedcomOffset();
    GedcomClose();
    std::string bytes = FixtureReadFile(dir.Host + "/OUT.GED");
    EXPECT_EQ(bytes, low + "\r\n" + Cp437ToUtf8(high) + "\r\n" + "2 CONT M\xC3\xBCller \xC2\xA2\r\n");
    EXPECT_EQ(written, (int64_t)bytes.size());
}

TEST(ExportGedcomOut, OpeningAgainEmptiesTheFileAndClosesThePreviousOne) {
    ScratchDir dir;
    GedcomOpen(dir.Dos + "A.GED");
    GedcomWrite("first");
    GedcomOpen(dir.Dos + "B.GED");   // A.GED is closed with its line
    GedcomWrite("second");
    GedcomClose();
    GedcomOpen(dir.Dos + "A.GED");
    GedcomWrite("third");
    GedcomClose();
    EXPECT_EQ(FixtureReadFile(dir.Host + "/A.GED"), "third\r\n");
    EXPECT_EQ(FixtureReadFile(dir.Host + "/B.GED"), "second\r\n");
}

// Closing after a failed open must do no harm, as the last call shows.
TEST(ExportGedcomOut, AFileThatCannotBeCreatedIsReportedInOpenResult) {
    ScratchDir dir;
    GedcomOpen(dir.Dos + "NO-SUCH-DIR\\OUT.GED");
    EXPECT_NE(OpenResult, 0);
    GedcomClose();
}

TEST(ExportGedcomOutDeathTest, AFailedWriteEndsTheProgramWithAWriteError) {
    // The statement runs in a child process, so its exit leaves the test program alive. Code 77
    // would mean that the open failed, and 0 that the full disk went unnoticed through 100000
    // lines of 45 bytes.
    EXPECT_EXIT(
        {
            GedcomOpen("C:\\dev\\full");
            if (OpenResult != 0) exit(77);
            for (int i = 0; i < 100000; i++) GedcomWrite("1 NOTE a line that does not fit on the disk");
            GedcomClose();
            exit(0);
        },
        testing::ExitedWithCode(101), "Runtime error 101");
}

}  // namespace

// Run-time checked files: the open modes, text lines in and out, untyped
// block transfers, and the run-time errors that end the program.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/engine_check.h"

namespace {

// Collects lines until ReadTextLine returns false, then checks that the stop was the end of the
// file. The open is checked with EXPECT because the ASSERT macros return without a value and
// cannot stand in a function that has a result.
std::vector<std::string> ReadAllLines(const std::string& dosName) {
    TextFile f;
    OpenTextFile(f, dosName, ModeOpen);
    EXPECT_EQ(OpenResult, 0);
    std::vector<std::string> lines;
    std::string line;
    while (ReadTextLine(f, line)) lines.push_back(line);
    EXPECT_TRUE(TextEof(f));
    CloseTextFile(f);
    return lines;
}

TEST(TextFiles, LinesEndAtCrLfCrOrLfAndTheFileAtCtrlZ) {
    // 255 characters is the longest line that comes back whole. Of the 300 x's below, the last 45
    // are dropped up to the line end and do not turn up as a line of their own.
    std::string x255(255, 'x');
    // With a buffer of 65536 bytes the CR is at offset 65535 and its LF opens the next buffer. A
    // reader that forgot the CR there would return an empty line before "z".
    std::string big(65535, 'y');   // the CR lands on the last byte of the first buffer
    // A literal is split after \x1A where a hex digit follows, since the escape would otherwise
    // take in that letter too. The row with a NUL gives its length, because a string built from a
    // plain char pointer would stop at the NUL.
    const struct {
        const char* What;
        std::string Bytes;
        std::vector<std::string> Lines;
    } cases[] = {
        {"empty", "", {}},
        {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"LF and no end", "ab\ncd", {"ab", "cd"}},
        {"CR alone", "ab\rcd\r\n\r\nef", {"ab", "cd", "", "ef"}},
        {"LF CR is two ends", "ab\n\rcd", {"ab", "", "cd"}},
        {"one empty line", "\r\n", {""}},
        {"Ctrl-Z ends the file", "ab\r\ncd\x1A" "ef\r\n", {"ab", "cd"}},
        {"Ctrl-Z first", "\x1A" "ab\r\n", {}},
        {"Ctrl-Z after a line end", "ab\r\n\x1A", {"ab"}},
        {"long line cut, rest skipped", std::string(300, 'x') + "\r\nshort\r\n", {x255, "short"}},
        {"exactly 255", x255 + "\n", {x255}},
        {"CR LF across the buffer end", big + "\r\nz", {std::string(255, 'y'), "z"}},
        {"bytes above 127 and NUL", std::string("\x80\xFF\x00q\r\n", 5), {std::string("\x80\xFF\x00q", 4)}},
    };
    EngineScratch dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        dir.Write("IN.TXT", c.Bytes);
        EXPECT_EQ(ReadAllLines(dir.Dos("IN.TXT")), c.Lines);
    }
}

TEST(TextFiles, EofAndRewind) {
    EngineScratch dir;
    dir.Write("R.TXT", "one\r\ntwo\r\n");
    TextFile f;
    OpenTextFile(f, dir.Dos("R.TXT"), ModeOpen);
    std::string line;
    // Not at the end before anything has been read: the answer depends on the contents, not on an
    // earlier failed read.
    EXPECT_FALSE(TextEof(f));
    ASSERT_TRUE(ReadTextLine(f, line));
    ASSERT_TRUE(ReadTextLine(f, line));
    EXPECT_EQ(line, "two");
    // The CR LF after "two" has been consumed with its line, so the end shows before a read fails.
    EXPECT_TRUE(TextEof(f));
    EXPECT_FALSE(ReadTextLine(f, line));
    // A failed read clears the line; "two" does not stay behind in it.
    EXPECT_EQ(line, "");
    RewindTextFile(f);
    EXPECT_FALSE(TextEof(f));
    ASSERT_TRUE(ReadTextLine(f, line));
    EXPECT_EQ(line, "one");
    CloseTextFile(f);
}

TEST(TextFiles, OutputIsBufferedAndComplete) {
    EngineScratch dir;
    TextFile f;
    OpenTextFile(f, dir.Dos("OUT.TXT"), ModeCreate);
    ASSERT_EQ(OpenResult, 0);
    std::string expect;
    // The lines run from 13 to 17 bytes with their CR LF, 328890 bytes in all, so the buffer fills
    // several times and lines fall across its end.
    for (int i = 0; i < 20000; i++) {
        std::string line = "0 @I" + std::to_string(i) + "@ INDI";
        WriteTextLine(f, line);
        expect += line + "\r\n";
    }
    std::string huge(200000, 'h');   // larger than the buffer in one write
    WriteTextRaw(f, huge);
    expect += huge;
    // A short raw write after the huge one must keep its place behind it. The file is compared
    // only after the close, which writes out what is still buffered.
    WriteTextRaw(f, "tail");
    expect += "tail";
    CloseTextFile(f);
    EXPECT_EQ(dir.Bytes("OUT.TXT"), expect);
}

// The steps build on each other: A.TXT is extended, then emptied, then erased, so their order
// matters.
TEST(TextFiles, OpenModes) {
    EngineScratch dir;
    TextFile f;
    // 3: append to the end, before an end mark in the last 128 bytes.
    dir.Write("A.TXT", "first\r\n\x1A");
    // The Ctrl-Z at offset 7 must give way to the new line. If it stayed, reading would stop there
    // and "second" would be lost.
    OpenTextFile(f, dir.Dos("A.TXT"), ModeAppend);
    ASSERT_EQ(OpenResult, 0);
    WriteTextLine(f, "second");
    CloseTextFile(f);
    EXPECT_EQ(dir.Bytes("A.TXT"), "first\r\nsecond\r\n");
    EXPECT_EQ(ReadAllLines(dir.Dos("A.TXT")), (std::vector<std::string>{"first", "second"}));
    // Appending does not create a missing file.
    OpenTextFile(f, dir.Dos("MISSING.TXT"), ModeAppend);
    EXPECT_EQ(OpenResult, 2);
    // 1: truncates.
    OpenTextFile(f, dir.Dos("A.TXT"), ModeCreate);
    ASSERT_EQ(OpenResult, 0);
    CloseTextFile(f);
    EXPECT_EQ(dir.Bytes("A.TXT"), "");
    // 2 on a missing file, in a missing directory, on a directory.
    OpenTextFile(f, dir.Dos("MISSING.TXT"), ModeOpen);
    EXPECT_EQ(OpenResult, 2);
    // A missing directory has a code of its own, 3, apart from the 2 for a missing file.
    OpenTextFile(f, dir.Dos("NODIR\\X.TXT"), ModeOpen);
    EXPECT_EQ(OpenResult, 3);
    std::filesystem::create_directory(dir.File("SUB"));
    OpenTextFile(f, dir.Dos("SUB"), ModeOpen);
    EXPECT_EQ(OpenResult, 5);
    // 4: erase.
    OpenTextFile(f, dir.Dos("A.TXT"), ModeErase);
    EXPECT_EQ(OpenResult, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("A.TXT")));
    OpenTextFile(f, dir.Dos("A.TXT"), ModeErase);
    EXPECT_EQ(OpenResult, 2);
    // Any other mode only binds the name.
    dir.Write("B.TXT", "keep");
    OpenTextFile(f, dir.Dos("B.TXT"), 0);
    EXPECT_EQ(OpenResult, 0);
    // No descriptor is held after mode 0, and closing a file that is not open would be run-time
    // error 103.
    EXPECT_EQ(f.Fd, -1);
    EXPECT_EQ(f.Name, dir.Dos("B.TXT"));
    EXPECT_EQ(dir.Bytes("B.TXT"), "keep");
}

// The output opens at a Linux path found beforehand: ModeCreate
// overwrites, ModeAppend continues, and CreateNewTextFileAt makes a file
// that is not there, or overwrites one found there after all.  The name
// given is the one the file is known by.
TEST(TextFiles, OutputOpensAtAHostPath) {
    // Selects CreateNewTextFileAt in the loop; the other values of How are passed on as the mode.
    enum { New = 0 };
    struct Case {
        const char* Label;
        int How;        // New, ModeCreate or ModeAppend
        const char* Before;   // null: no file
        const char* After;    // the bytes before the written ones; null: not opened
        int Result;
    } cases[] = {
        {"new, not there", New, nullptr, "", 0},
        {"new, there after all", New, "old\r\n", "", 0},
        {"create, not there", ModeCreate, nullptr, "", 0},
        {"create, there", ModeCreate, "old\r\n", "", 0},
        {"append, there", ModeAppend, "old\r\n\x1A", "old\r\n", 0},
        {"append, not there", ModeAppend, nullptr, nullptr, 2},
    };
    // More than one buffer, so that a file is written in more than one go.
    std::string huge(100000, 'h');
    for (const Case& c : cases) {
        // A new directory for each case, so that no file of the case before is found.
        EngineScratch dir;
        if (c.Before != nullptr) dir.Write("E7.VRN", c.Before);
        TextFile f;
        if (c.How == New) CreateNewTextFileAt(f, dir.Dos("E7.VRN"), dir.File("E7.VRN"));
        else OpenTextFileAt(f, dir.Dos("E7.VRN"), dir.File("E7.VRN"), c.How);
        EXPECT_EQ(OpenResult, c.Result) << c.Label;
        // The name is bound even when the open fails, as in the last case with result 2.
        EXPECT_EQ(f.Name, dir.Dos("E7.VRN")) << c.Label;
        if (c.After == nullptr) {
            EXPECT_EQ(f.Fd, -1) << c.Label;
            EXPECT_FALSE(std::filesystem::exists(dir.File("E7.VRN"))) << c.Label;
            continue;
        }
        // Must stop the test here, as writing to a file that is not open ends the whole program.
        ASSERT_GE(f.Fd, 0) << c.Label;
        WriteTextLine(f, "line");
        WriteTextRaw(f, huge);
        WriteTextLine(f, "end");
        CloseTextFile(f);
        EXPECT_EQ(dir.Bytes("E7.VRN"), std::string(c.After) + "line\r\n" + huge + "end\r\n") << c.Label;
    }
    // A folder in the way, and a missing folder.
    EngineScratch dir;
    std::filesystem::create_directory(dir.File("SUB"));
    TextFile f;
    CreateNewTextFileAt(f, dir.Dos("SUB"), dir.File("SUB"));
    EXPECT_EQ(OpenResult, 5);
    EXPECT_EQ(f.Fd, -1);
    CreateNewTextFileAt(f, dir.Dos("NODIR\\E1.VRN"), dir.File("NODIR/E1.VRN"));
    EXPECT_EQ(OpenResult, 3);
    OpenTextFileAt(f, dir.Dos("SUB"), dir.File("SUB"), ModeCreate);
    EXPECT_EQ(OpenResult, 5);
}

TEST(TextFiles, OpenNamesAreCutTo255Characters) {
    EngineScratch dir;
    std::string prefix = dir.Dos("");
    // The directory part is filled up to 200 characters whatever the length of the prefix. The
    // backslash is number 201 and the 60 M's make 261, so the cut at 255 leaves 54 of them.
    std::string name = prefix + std::string(200 - prefix.size(), 'L') + "\\" + std::string(60, 'M');
    std::filesystem::create_directory(dir.File(std::string(200 - prefix.size(), 'L')));
    TextFile f;
    OpenTextFile(f, name, ModeCreate);
    ASSERT_EQ(OpenResult, 0);
    CloseTextFile(f);
    EXPECT_TRUE(std::filesystem::exists(dir.File(std::string(200 - prefix.size(), 'L') + "/" +
                                                 std::string(255 - 201, 'M'))));
}

TEST(BinaryFiles, BlocksOfRecords) {
    EngineScratch dir;
    BinaryFile f;
    // Sizes, positions and counts below are in records of 4 bytes, not in bytes.
    OpenBinaryFile(f, dir.Dos("B.BIN"), 4, ModeCreate);
    ASSERT_EQ(OpenResult, 0);
    BlockWrite(f, "aaaabbbbcccc", 3);
    EXPECT_EQ(BinaryFileSize(f), 3);
    SeekBinary(f, 1);
    BlockWrite(f, "XXXX", 1);
    // Writing moved the position on to record 2, so reading everything needs a seek back to the
    // start.
    SeekBinary(f, 0);
    char buf[16] = {};
    EXPECT_EQ(BlockRead(f, buf, 4), 3) << "only whole records that are there";
    EXPECT_EQ(std::string(buf, 12), "aaaaXXXXcccc");
    // At the end a read returns 0 and is not a run-time error.
    EXPECT_EQ(BlockRead(f, buf, 4), 0);
    CloseBinaryFile(f);
    dir.Write("ODD.BIN", "1234567");
    OpenBinaryFile(f, dir.Dos("ODD.BIN"), 2, ModeOpen);
    ASSERT_EQ(OpenResult, 0);
    // Seven bytes hold three whole records of 2; the odd last byte is not counted or read.
    EXPECT_EQ(BinaryFileSize(f), 3);
    // Asks for 16 bytes, just what buf holds.
    EXPECT_EQ(BlockRead(f, buf, 8), 3);
    CloseBinaryFile(f);
    OpenBinaryFile(f, dir.Dos("NONE.BIN"), 1, ModeOpen);
    EXPECT_EQ(OpenResult, 2);
    OpenBinaryFile(f, dir.Dos("ODD.BIN"), 1, ModeErase);
    EXPECT_EQ(OpenResult, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("ODD.BIN")));
}

TEST(TextFiles, NulSwallowsOutputAndReadsEmpty) {
    TextFile f;
    // The device is recognised in either case, behind a directory and with an extension.
    for (const char* name : {"NUL", "nul", "C:\\SOMEWHERE\\NUL", "NUL.TXT"}) {
        SCOPED_TRACE(name);
        OpenTextFile(f, name, ModeCreate);
        ASSERT_EQ(OpenResult, 0);
        WriteTextLine(f, "gone");
        CloseTextFile(f);
        OpenTextFile(f, name, ModeOpen);
        ASSERT_EQ(OpenResult, 0);
        std::string line;
        EXPECT_FALSE(ReadTextLine(f, line));
        CloseTextFile(f);
    }
}

// ---- run-time errors -------------------------------------------------------

TEST(TextFileErrors, FailuresAfterTheOpenEndTheProgram) {
    const struct {
        const char* What;
        // A lambda without captures converts to this pointer, so each case opens its own file
        // inside the child process.
        void (*Run)();
        int Code;
        // A regular expression looked for in stderr: the doubled backslashes and the \\. stand for
        // a literal backslash and full stop.
        const char* Message;
    } cases[] = {
        {"flush at close on a full disk",
         [] {
             TextFile f;
             // Reaches Linux's /dev/full, which opens normally but fails each write for lack of
             // space.
             OpenTextFile(f, "C:\\DEV\\FULL", ModeCreate);
             // These 8 bytes only go into the buffer, so the error comes from the close.
             WriteTextLine(f, "0 HEAD");
             CloseTextFile(f);
         },
         101, "Runtime error 101 at write to C:\\\\DEV\\\\FULL\\."},
        {"flush when the buffer is full",
         [] {
             TextFile f;
             OpenTextFile(f, "C:\\DEV\\FULL", ModeCreate);
             // 120000 bytes overfill the buffer, so the error must come inside the loop; there is
             // no close that could raise it.
             for (int i = 0; i < 10000; i++) WriteTextLine(f, "0123456789");
             fprintf(stderr, "not reached\n");
         },
         101, "Runtime error 101 at write to C:\\\\DEV\\\\FULL\\."},
        {"block write on a full disk",
         [] {
             BinaryFile f;
             OpenBinaryFile(f, "C:\\DEV\\FULL", 1, ModeCreate);
             // Fails without a close, so a block write goes out at once and not through a buffer.
             BlockWrite(f, "abc", 3);
         },
         101, "Runtime error 101 at write to C:\\\\DEV\\\\FULL\\."},
        {"reading a file that is not open",
         [] {
             TextFile f;
             std::string line;
             ReadTextLine(f, line);
         },
         103, "Runtime error 103 at "},
        {"writing a file that is not open",
         [] {
             TextFile f;
             WriteTextLine(f, "x");
         },
         103, "Runtime error 103 at "},
        {"closing a file that is not open",
         [] {
             BinaryFile f;
             CloseBinaryFile(f);
         },
         103, "Runtime error 103 at "},
        {"reading a file open for output",
         [] {
             TextFile f;
             // NUL opens in both modes without a file on disk. The file is open but in the wrong
             // direction, which gives 104 here and 105 below instead of 103.
             OpenTextFile(f, "NUL", ModeCreate);
             std::string line;
             ReadTextLine(f, line);
         },
         104, "Runtime error 104 at "},
        {"writing a file open for input",
         [] {
             TextFile f;
             OpenTextFile(f, "NUL", ModeOpen);
             WriteTextLine(f, "x");
         },
         105, "Runtime error 105 at "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Runs the case in a child process, so that the exit ends the child and the loop goes on.
        // A case that returns normally fails.
        EXPECT_EXIT(c.Run(), testing::ExitedWithCode(c.Code), c.Message);
    }
}

}  // namespace

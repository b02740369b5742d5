// Record files: the header and record layout on disk, the free chain, the
// status globals, and the error report that ends the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "console/console.h"
#include "console/headless.h"
#include "console/process.h"
#include "engine/indexfile.h"
#include "tests/support/engine_check.h"
#include "tests/support/engine_report.h"

namespace {

// A record of the given size that begins with Status 0 and carries a tag.
std::string DataRecord(int size, uint8_t tag) {
    std::string r((size_t)size, '\0');
    // Bytes 0 to 3 stay zero, since an add takes a record whose first four bytes are 0 as one in
    // use. From byte 4 on, byte i holds tag + i: tag 1 gives 5, 6, 7 and so on, so records with
    // different tags differ in each of these bytes.
    for (int i = 4; i < size; i++) r[(size_t)i] = (char)(tag + i);
    return r;
}

// Builds the expected record 0: three 32-bit numbers of four bytes each, then the record size as
// two bytes, low byte first (256 becomes 00 01), zero-filled up to the record size. The fields
// take 14 bytes, so a smaller size would cut them off.
std::string HeaderBytes(int32_t firstFree, int32_t freeCount, int32_t rootRef, int recordSize) {
    std::string h = EngineLe32(firstFree) + EngineLe32(freeCount) + EngineLe32(rootRef);
    h += (char)(recordSize & 0xFF);
    h += (char)(recordSize >> 8);
    h.resize((size_t)recordSize, '\0');
    return h;
}

TEST(RecordFiles, NewFileIsOneZeroFilledHeaderRecord) {
    // 14 and 256 are the limits of the allowed sizes: 13 and 257 end the program, as
    // BadRecordSizesEndTheProgramAfterTheFileIsMade checks. At 14 the fields fill the header
    // exactly, with no padding.
    for (int size : {14, 15, 146, 256}) {
        SCOPED_TRACE(size);
        EngineScratch dir;
        RecordFile f;
        MakeFile(f, dir.Dos("NEW.DTA"), size);
        ASSERT_TRUE(OperationOk);
        EXPECT_EQ(IoStatus, 0);
        // The count includes the header record, so an empty file has 1. The count is thus also the
        // number the next appended record gets.
        EXPECT_EQ(RecordCount(f), 1);
        EXPECT_EQ(dir.Bytes("NEW.DTA"), HeaderBytes(-1, 0, 0, size)) << "written at once";
        CloseFile(f);
        EXPECT_EQ(dir.Bytes("NEW.DTA"), HeaderBytes(-1, 0, 0, size));
    }
}

TEST(RecordFiles, RecordsLieAtMultiplesOfTheRecordSize) {
    EngineScratch dir;
    RecordFile f;
    MakeFile(f, dir.Dos("R.DTA"), 20);
    RecordNumber a = 0, b = 0;
    std::string ra = DataRecord(20, 1), rb = DataRecord(20, 50);
    AddRecord(f, a, ra.data());
    AddRecord(f, b, rb.data());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(RecordCount(f), 3);
    std::string rc = DataRecord(20, 99);
    // Writing record 1 again must replace it in place. The file then has 3 * 20 = 60 bytes: the
    // header, rc at 20 and rb at 40.
    WriteRecord(f, 1, rc.data());
    CloseFile(f);
    EXPECT_EQ(dir.Bytes("R.DTA"), HeaderBytes(-1, 0, 0, 20) + rc + rb);

    OpenFile(f, dir.Dos("R.DTA"), 20);
    ASSERT_TRUE(OperationOk);
    // After the reopen the count comes from the file itself, as no header field holds it: 60 bytes
    // at 20 each are 3 records.
    EXPECT_EQ(RecordCount(f), 3);
    char buf[20];
    ReadRecord(f, 2, buf);
    EXPECT_EQ(std::string(buf, 20), rb);
    CloseFile(f);
}

TEST(RecordFiles, FreedRecordsAreReusedLastDeletedFirst) {
    EngineScratch dir;
    RecordFile f;
    MakeFile(f, dir.Dos("F.DTA"), 16);
    std::string r = DataRecord(16, 7);
    for (int i = 1; i <= 9; i++) {
        RecordNumber n;
        AddRecord(f, n, r.data());
        ASSERT_EQ(n, i);
    }
    // Each deleted record is put at the head of the chain. Deleting 5 and then 8 gives FirstFree
    // 8, record 8 linking to 5, and record 5 holding -1 as the end of the chain.
    DeleteRecord(f, 5);
    DeleteRecord(f, 8);
    EXPECT_EQ(f.FirstFree, 8);
    EXPECT_EQ(f.FreeCount, 2);
    // A deleted record begins with the link to the next free one.
    char buf[16];
    ReadRecord(f, 8, buf);
    EXPECT_EQ(EngineGet32(buf), 5);
    ReadRecord(f, 5, buf);
    EXPECT_EQ(EngineGet32(buf), -1);
    ReadRecord(f, 4, buf);
    EXPECT_EQ(EngineGet32(buf), 0) << "a record in use begins with 0";
    // The header on disk changes only at close.
    EXPECT_EQ(dir.Bytes("F.DTA").substr(0, 16), HeaderBytes(-1, 0, 0, 16));
    // FirstFree and FreeCount live in the handle until this close writes them. Without the close,
    // the file would still say that there is no free record, although records 5 and 8 already hold
    // links.
    CloseFile(f);
    EXPECT_EQ(dir.Bytes("F.DTA").substr(0, 16), HeaderBytes(8, 2, 0, 16));

    // The chain has to survive the close and the reopen: the adds walk it from the stored header,
    // taking 8 and then 5. Once it is empty, the third add appends at 10, as records 1 to 9 exist.
    OpenFile(f, dir.Dos("F.DTA"), 16);
    RecordNumber n1, n2, n3;
    AddRecord(f, n1, r.data());
    AddRecord(f, n2, r.data());
    EXPECT_EQ(n1, 8);
    EXPECT_EQ(n2, 5);
    EXPECT_EQ(f.FirstFree, -1);
    EXPECT_EQ(f.FreeCount, 0);
    AddRecord(f, n3, r.data());
    EXPECT_EQ(n3, 10) << "no free record left: appended";
    CloseFile(f);
}

// Headers that no clean close leaves behind: the next add must not hand
// out a record that holds data, nor one outside the file.
TEST(RecordFiles, DamagedFreeChainsAreDroppedInsteadOfOverwritingData) {
    struct Case {
        const char* What;
        int32_t FirstFree;
        int32_t FreeCount;
        int32_t LinkInRecord3;   // first four bytes of record 3
        RecordNumber Expect;     // number the add takes
        // The link of the record taken when that link is good, or -1 when the chain is empty or
        // has been dropped.
        int32_t FirstFreeAfter;
        // Whether the add finds damage. A record that is free but has a bad link is still handed
        // out; only the rest of the chain is given up, so Expect can be 3 while this is true.
        bool ChainBroken;
    };
    // The file holds records 1 to 4.  A FirstFree that names no record of
    // the file is damage of the same kind as such a link.
    const Case cases[] = {
        {"FirstFree 0 is repaired", 0, 3, 0, 5, -1, true},
        {"record 3 is in use", 3, 1, 0, 5, -1, true},
        {"link beyond the file", 3, 2, 77, 3, -1, true},
        {"negative link", 3, 2, -9, 3, -1, true},
        {"good link", 3, 2, 2, 3, 2, false},
        {"FirstFree far beyond the file", 99999, 2, 2, 5, -1, true},
        {"FirstFree just past the last record", 5, 2, 2, 5, -1, true},
        {"negative FirstFree", -9, 2, 2, 5, -1, true},
        {"no chain", -1, 0, 2, 5, -1, false},
    };
    // Two cases traced: with FirstFree 3 and link 0, record 3 counts as in use, so the chain is
    // dropped and the add appends at 5. With link 77, record 3 is free and is taken, but 77 names
    // no record of the file, so FirstFree becomes -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EngineScratch dir;
        std::string file = HeaderBytes(c.FirstFree, c.FreeCount, 0, 16);
        for (int i = 1; i <= 4; i++) file += DataRecord(16, (uint8_t)i);
        std::string rec2 = EngineLe32(-1) + std::string(12, '\0');
        file.replace(2 * 16, 16, rec2);   // record 2 is free, the end of the chain
        file.replace(3 * 16, 4, EngineLe32(c.LinkInRecord3));
        // Copied after the link has been patched in, so that the comparison at the end is with the
        // bytes the add really found.
        std::string record3 = file.substr(3 * 16, 16);
        dir.Write("D.DTA", file);

        RecordFile f;
        OpenFile(f, dir.Dos("D.DTA"), 16);
        ASSERT_TRUE(OperationOk);
        // The open accepts even a FirstFree outside the file. The chain is judged only when an add
        // wants a record from it, which is why the flag is checked again after AddRecord.
        EXPECT_FALSE(f.ChainBroken) << "at the open";
        std::string r = DataRecord(16, 200);
        RecordNumber n;
        AddRecord(f, n, r.data());
        EXPECT_EQ(n, c.Expect);
        EXPECT_EQ(f.FirstFree, c.FirstFreeAfter);
        EXPECT_EQ(f.ChainBroken, c.ChainBroken);
        if (c.ChainBroken) {
            // Dropping the chain also resets the count, so the stored header cannot claim free
            // records that nothing links to any more.
            EXPECT_EQ(f.FreeCount, 0);
        }
        CloseFile(f);
        std::string after = dir.Bytes("D.DTA");
        // Where the add is expected to take record 3 itself, its bytes do change, so the
        // comparison applies only to the other cases.
        if (c.Expect != 3) {
            EXPECT_EQ(after.substr(3 * 16, 16), record3) << "record 3 untouched";
        }
        // An appended record 5 begins at byte 5 * 16 = 80, just where the file of a header and
        // four records ended.
        EXPECT_EQ(after.substr((size_t)n * 16, 16), r);
    }
}

TEST(RecordFiles, OpenCountsWholeRecordsAndKeepsTheStoredHeader) {
    EngineScratch dir;
    // Header claims record size 30; the file is opened with 20; 3 records
    // and 7 bytes of a fourth.
    std::string file = HeaderBytes(-1, 0, 0, 30).substr(0, 20) + DataRecord(20, 1) + DataRecord(20, 2) +
                       std::string(7, 'x');
    dir.Write("S.DTA", file);
    RecordFile f;
    OpenFile(f, dir.Dos("S.DTA"), 20);
    ASSERT_TRUE(OperationOk);
    EXPECT_EQ(f.RecordSize, 30) << "the stored size is not compared";
    // The file has 20 + 20 + 20 + 7 = 67 bytes, which makes 3 whole records with the header; the 7
    // bytes left over are not counted. Record 2 is read at byte 40, by the size given to the open
    // and not by the stored 30.
    EXPECT_EQ(RecordCount(f), 3);
    char buf[20];
    ReadRecord(f, 2, buf);
    EXPECT_EQ(std::string(buf, 20), DataRecord(20, 2));
    CloseFile(f);
}

TEST(RecordFiles, OpeningAMissingFileReturnsWithoutAReport) {
    EngineScratch dir;
    struct Case {
        std::string Name;
        int Status;
    } cases[] = {
        {dir.Dos("NONE.DTA"), 2},
        {dir.Dos("NODIR\\NONE.DTA"), 3},
        {"Q:\\X.DTA", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        HeadlessStart(4);
        RecordFile f;
        OpenFile(f, c.Name, 20);
        EXPECT_FALSE(OperationOk);
        // The status is the DOS error number: 2 when only the file is missing, 3 when the
        // directory or the drive is.
        EXPECT_EQ(IoStatus, c.Status);
        // All 25 rows must be blank, which shows that a failed open leaves the message to the
        // caller instead of drawing the error report.
        for (int row = 1; row <= 25; row++) EXPECT_EQ(ScreenRowText(row), std::string(80, ' '));
    }
}

TEST(RecordFiles, CreatingWhereAccessIsDeniedReturnsWithOperationOkFalse) {
    EngineScratch dir;
    // A directory under the wanted name makes the create fail. Unlike the create in a missing
    // directory, which ends the program with 103, this failure comes back to the caller.
    mkdir(dir.File("ADIR").c_str(), 0777);
    RecordFile f;
    MakeFile(f, dir.Dos("ADIR"), 20);
    EXPECT_FALSE(OperationOk);
}

TEST(RecordFiles, NamesAreCutTo66Characters) {
    EngineScratch dir;
    std::string prefix = dir.Dos("");
    // Pads the scratch path to exactly 70 characters, four over the limit. The path before the N's
    // must be shorter than 66 characters, so that the cut falls within the file name; the unsigned
    // subtractions here and below rely on that too.
    std::string name = prefix + std::string(70 - prefix.size(), 'N');
    ASSERT_EQ(name.size(), 70u);
    RecordFile f;
    MakeFile(f, name, 20);
    ASSERT_TRUE(OperationOk);
    EXPECT_EQ(std::string(f.Name), name.substr(0, 66));
    CloseFile(f);
    EXPECT_TRUE(std::filesystem::exists(dir.File(std::string(66 - prefix.size(), 'N'))));
}

TEST(RecordFiles, IsValidRecordExcludesTheHeaderAndTheEnd) {
    EngineScratch dir;
    RecordFile f;
    MakeFile(f, dir.Dos("V.DTA"), 20);
    std::string r = DataRecord(20, 0);
    RecordNumber n;
    for (int i = 0; i < 4; i++) AddRecord(f, n, r.data());
    ASSERT_EQ(RecordCount(f), 5);
    const struct {
        RecordNumber N;
        bool Valid;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {4, true}, {5, false}, {INT32_MAX, false}};
    // With 5 records counted, the header among them, the valid numbers are 1 to 4. The count
    // itself is the first number past the end.
    for (const auto& c : cases) EXPECT_EQ(IsValidRecord(c.N, f), c.Valid) << c.N;
    CloseFile(f);
}

// ---- the error report ------------------------------------------------------

TEST(RecordFileErrors, ReadingPastTheEndEndsWith100AndTheReportOnRow7) {
    EngineScratch dir("VENG_RECORD_DIR_1");
    RecordFile f;
    MakeFile(f, dir.Dos("PAST.DTA"), 20);
    std::string r = DataRecord(20, 0);
    RecordNumber n;
    AddRecord(f, n, r.data());
    AddRecord(f, n, r.data());
    char buf[20];
    // The statement runs in a child process, so the fatal read ends only the child. The handle in
    // the parent stays open for the second check and the close. RecordCount gives 3 here, the
    // first number that does not exist.
    EXPECT_EXIT(
        {
            ReportProbe();
            ReadRecord(f, RecordCount(f), buf);
        },
        testing::ExitedWithCode(100), ReportPattern("\\PAST.DTA", 3, 100));
    EXPECT_EXIT(
        {
            ReportProbe();
            ReadRecord(f, -4, buf);
        },
        testing::ExitedWithCode(100), ReportPattern("\\PAST.DTA", -4, 100));
    CloseFile(f);
}

TEST(RecordFileErrors, ReportLineIsClearedToTheEndAndTheWindowReset) {
    EngineScratch dir("VENG_RECORD_DIR_2");
    RecordFile f;
    MakeFile(f, dir.Dos("W.DTA"), 20);
    char buf[20];
    // Row 7 is filled and a small window set beforehand, so leftover z's, or a report placed
    // relative to that window, would not match the pattern. Record 1 does not exist, as the file
    // has only its header.
    EXPECT_EXIT(
        {
            PutText(std::string(80, 'z'), 1, 7, 0x07);
            SetWindow(10, 10, 20, 12);
            ReportProbe();
            ReadRecord(f, 1, buf);
        },
        testing::ExitedWithCode(100), ReportPattern("\\W.DTA", 1, 100));
    CloseFile(f);
}

TEST(RecordFileErrors, BadRecordSizesEndTheProgramAfterTheFileIsMade) {
    const struct {
        int Size;
        int Code;
    } cases[] = {{13, 1001}, {0, 1001}, {257, 1000}, {1000, 1000}};
    // An exit status keeps only the low 8 bits, so 1000 arrives as 232 and 1001 as 233. The report
    // text carries the full number, and the pattern checks that.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Size);
        EngineScratch dir("VENG_RECORD_DIR_3");
        EXPECT_EXIT(
            {
                ReportProbe();
                RecordFile f;
                MakeFile(f, dir.Dos("SIZE.DTA"), c.Size);
            },
            testing::ExitedWithCode(c.Code & 0xFF), ReportPattern("\\SIZE.DTA", 0, c.Code));
        // A sound file with records of 20 bytes, so it is the size passed to the open that is
        // refused and not the content of the file.
        dir.Write("OLD.DTA", HeaderBytes(-1, 0, 0, 20));
        EXPECT_EXIT(
            {
                ReportProbe();
                RecordFile f;
                OpenFile(f, dir.Dos("OLD.DTA"), c.Size);
            },
            testing::ExitedWithCode(c.Code & 0xFF), ReportPattern("\\OLD.DTA", 0, c.Code));
    }
    // The file exists afterwards, holding nothing.
    EngineScratch dir("VENG_SIZE_DIR");
    EXPECT_EXIT(
        {
            RecordFile f;
            MakeFile(f, dir.Dos("SIZE.DTA"), 13);
        },
        testing::ExitedWithCode(1001 & 0xFF), "");
    // The child has made the file on the real disk, so the parent can look at it. A length of 0
    // shows that the size is checked after the create but before the header is written.
    EXPECT_TRUE(std::filesystem::exists(dir.File("SIZE.DTA")));
    EXPECT_EQ(std::filesystem::file_size(dir.File("SIZE.DTA")), 0u);
}

TEST(RecordFileErrors, CreateAndWriteFailures) {
    EngineScratch dir("VENG_RECORD_DIR_4");
    // A directory that does not exist: the header cannot be written to a
    // file that is not open.
    EXPECT_EXIT(
        {
            ReportProbe();
            RecordFile f;
            MakeFile(f, dir.Dos("NODIR\\X.DTA"), 20);
        },
        testing::ExitedWithCode(103), ReportPattern("\\NODIR\\X.DTA", 0, 103));
    // A full disk.
    EXPECT_EXIT(
        {
            ReportProbe();
            RecordFile f;
            MakeFile(f, "C:\\DEV\\FULL", 20);
        },
        testing::ExitedWithCode(101), ReportPattern("C:\\DEV\\FULL", 0, 101));
    // Operations on a handle that was never opened.
    EXPECT_EXIT(
        {
            ReportProbe();
            RecordFile f;
            char buf[20];
            ReadRecord(f, 1, buf);
        },
        testing::ExitedWithCode(103), ReportPattern("", 1, 103));
}

// InitEngine gets its buffers through EngineAlloc, so an allocator that returns null makes the
// start fail with 1005, seen as exit status 237. No file is involved, so the report has an empty
// name and record 0.
TEST(RecordFileErrors, StartUpMemoryFailureReportsAnEmptyName) {
    // The child starts without the engine's buffers.  InitEngine removes
    // any handler, so the probe runs as an exit step.
    EXPECT_EXIT(
        {
            RegisterExitStep(ReportProbeHandler);
            EngineAlloc = [](size_t) -> void* { return nullptr; };
            InitEngine();
        },
        testing::ExitedWithCode(1005 & 0xFF),
        RegexQuote("[row6 line][row7 ERROR in  at Record #0][exit 1005][in report 0]"));
}

// Writes the fault as handed over, and row 7 as the handler finds it.
void PrintFault(const EngineFault& f) {
    // Trailing blanks are cut off, so a row with nothing drawn on it prints as "[row7 ]", the form
    // the test looks for.
    std::string row7 = ScreenRowText(7);
    while (!row7.empty() && row7.back() == ' ') row7.pop_back();
    // The fault's code and the global ExitCode are printed separately, to show that ExitCode is
    // already set when the handler is called.
    fprintf(stderr, "[code %d][exit %d][file %s][record %d][op %s][row7 %s]\n", f.Code, ExitCode, f.File.c_str(),
            (int)f.Record, f.Operation, row7.c_str());
    fflush(stderr);
}

// The engine hands its error over as data before anything is drawn: the
// error number, the file as named, the record and the step that failed.
TEST(RecordFileErrors, TheHandlerIsHandedTheFaultBeforeAnythingIsDrawn) {
    EngineScratch dir("VENG_RECORD_DIR_6");
    RecordFile made;
    MakeFile(made, dir.Dos("F.DTA"), 20);
    CloseFile(made);
    // Both files are made and closed before any child starts. The cases then open F.DTA with
    // record size 300 and this index of key length 9 with 15, to provoke the errors 1000 and 1004.
    IndexFile nine;
    MakeIndex(nine, dir.Dos("NINE.IX"), 9, false);
    CloseIndex(nine);
    struct Case {
        const char* What;
        std::function<void()> Run;
        int Code;
        // The end of the file name only, as the scratch directory comes before it. When empty, the
        // reported name must be empty too.
        std::string NameEnd;
        long Record;
        const char* Operation;
    };
    const Case cases[] = {
        {"read past the end", [&] { RecordFile f; OpenFile(f, dir.Dos("F.DTA"), 20); char b[20]; ReadRecord(f, 5, b); },
         100, "\\F.DTA", 5, "read"},
        {"write to a full disk", [] { RecordFile f; MakeFile(f, "C:\\DEV\\FULL", 20); }, 101, "C:\\DEV\\FULL", 0,
         "write"},
        {"record size too big to open", [&] { RecordFile f; OpenFile(f, dir.Dos("F.DTA"), 300); }, 1000, "\\F.DTA", 0,
         "open"},
        {"record size too small to create", [&] { RecordFile f; MakeFile(f, dir.Dos("G.DTA"), 13); }, 1001,
         "\\G.DTA", 0, "create"},
        {"close of a handle never opened", [] { RecordFile f; CloseFile(f); }, 103, "", 0, "close"},
        {"key too long for a new index", [&] { IndexFile ix; MakeIndex(ix, dir.Dos("K.IX"), 18, false); }, 1002,
         "\\K.IX", 0, "create"},
        {"index of another key length", [&] { IndexFile ix; OpenIndex(ix, dir.Dos("NINE.IX"), 15, false); }, 1004,
         "\\NINE.IX", 0, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::string tail = "[record " + std::to_string(c.Record) + "][op " + c.Operation + "][row7 ]";
        // The fixed parts are quoted, and only the ".*" before NameEnd acts as a pattern. The
        // first case expects [code 100][exit 100][file, any directory, \F.DTA][record 5][op
        // read][row7 ].
        std::string pattern = RegexQuote("[code " + std::to_string(c.Code) + "][exit " + std::to_string(c.Code) +
                                         "][file ") +
                              (c.NameEnd.empty() ? "" : ".*" + RegexQuote(c.NameEnd)) + RegexQuote("]" + tail);
        // The handler is set inside the child, so it does not carry over to the next case or to
        // other tests. PrintFault simply returns, and the program still has to end with the code.
        EXPECT_EXIT(
            {
                ErrorHandler = PrintFault;
                c.Run();
            },
            testing::ExitedWithCode(c.Code & 0xFF), pattern);
    }
}

void FailingHandler(const EngineFault& fault) {
    ReportProbeHandler(fault);
    fprintf(stderr, "handler runs\n");
    // This handle is never opened, so by itself the read would end the program with 103. The test
    // expects exit status 100, the error that was being handled, so the second failure must not
    // replace the first.
    RecordFile g;
    char buf[20];
    ReadRecord(g, 3, buf);   // fails too: the program ends at once
}

// In the second check ExitCode is already 7 when the read fails. Both the exit status and the
// report then show 7, and the 100 of the read itself appears in neither.
TEST(RecordFileErrors, AFailingHandlerEndsTheProgramWithTheFirstError) {
    EngineScratch dir("VENG_RECORD_DIR_5");
    RecordFile f;
    MakeFile(f, dir.Dos("H.DTA"), 20);
    char buf[20];
    EXPECT_EXIT(
        {
            ErrorHandler = FailingHandler;
            ReadRecord(f, 5, buf);
        },
        testing::ExitedWithCode(100), "ERROR in .*H\\.DTA at Record #5.*\\[exit 100\\]\\[in report 1\\]\nhandler runs\n");
    // The program already ending with a code: the report takes it over.
    EXPECT_EXIT(
        {
            ReportProbe();
            ExitCode = 7;
            ReadRecord(f, 5, buf);
        },
        testing::ExitedWithCode(7), ReportPattern("\\H.DTA", 5, 7));
    CloseFile(f);
}

}  // namespace

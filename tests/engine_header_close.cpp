// Closing a record file or an index: the header is written back only when
// something changed through the handle, so a file that was only read keeps
// every byte, the bytes after the header's 14 included.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "tests/support/engine_check.h"

namespace {

enum { Size = 40 };

// A header whose bytes 14 .. Size-1 are not zero, as old files carry them,
// followed by three live records.
std::string PaddedFile(int32_t firstFree, int32_t freeCount) {
    std::string h = EngineLe32(firstFree) + EngineLe32(freeCount) + EngineLe32(0);
    h += (char)Size;
    h += (char)0;
    for (int i = 14; i < Size; i++) h += (char)(0xA0 + i);
    for (int r = 1; r <= 3; r++) {
        std::string rec(Size, '\0');
        for (int i = 4; i < Size; i++) rec[(size_t)i] = (char)(r * 16 + i);
        h += rec;
    }
    return h;
}

// The header as CloseFile writes it: the four fields, zeros after them.
std::string WrittenHeader(int32_t firstFree, int32_t freeCount, int32_t rootRef) {
    std::string h = EngineLe32(firstFree) + EngineLe32(freeCount) + EngineLe32(rootRef);
    h += (char)Size;
    h += (char)0;
    h.resize(Size, '\0');
    return h;
}

TEST(RecordFileClose, TheHeaderIsWrittenOnlyWhenTheFileChanged) {
    struct Case {
        const char* What;
        std::function<void(RecordFile&)> Step;
        bool Rewritten;
        int32_t FirstFree, FreeCount, RootRef;
    };
    char buf[Size];
    std::string rec(Size, '\0');
    const Case cases[] = {
        {"nothing", [](RecordFile&) {}, false, -1, 0, 0},
        {"reads", [&](RecordFile& f) { ReadRecord(f, 1, buf); ReadRecord(f, 3, buf); }, false, -1, 0, 0},
        {"a number taken from the end", [](RecordFile& f) { NewRecordNumber(f); }, false, -1, 0, 0},
        {"a header field set back as it was", [](RecordFile& f) { f.RootRef = 9; f.RootRef = 0; }, false, -1, 0, 0},
        {"a record written", [&](RecordFile& f) { WriteRecord(f, 2, rec.data()); }, true, -1, 0, 0},
        {"a record written with its own bytes", [&](RecordFile& f) { ReadRecord(f, 2, buf); WriteRecord(f, 2, buf); }, true, -1, 0, 0},
        {"a record added", [&](RecordFile& f) { RecordNumber n; AddRecord(f, n, rec.data()); }, true, -1, 0, 0},
        {"a record deleted", [](RecordFile& f) { DeleteRecord(f, 3); }, true, 3, 1, 0},
        {"the root changed", [](RecordFile& f) { f.RootRef = 2; }, true, -1, 0, 2},
    };
    for (const Case& c : cases) {
        EngineScratch dir;
        std::string before = PaddedFile(-1, 0);
        dir.Write("P.DTA", before);
        RecordFile f;
        OpenFile(f, dir.Dos("P.DTA"), Size);
        ASSERT_TRUE(OperationOk) << c.What;
        c.Step(f);
        CloseFile(f);
        std::string after = dir.Bytes("P.DTA");
        ASSERT_GE(after.size(), (size_t)Size) << c.What;
        if (c.Rewritten) {
            EXPECT_EQ(after.substr(0, Size), WrittenHeader(c.FirstFree, c.FreeCount, c.RootRef)) << c.What;
        } else {
            EXPECT_EQ(after, before) << c.What;
        }
    }
}

TEST(RecordFileClose, AStaleFreeChainDroppedOnTakingANumberIsWritten) {
    // FirstFree 2 points at a live record: taking a number drops the chain,
    // a change of the header that the close must keep.
    EngineScratch dir;
    dir.Write("P.DTA", PaddedFile(2, 1));
    RecordFile f;
    OpenFile(f, dir.Dos("P.DTA"), Size);
    ASSERT_TRUE(OperationOk);
    EXPECT_EQ(NewRecordNumber(f), 4);
    CloseFile(f);
    EXPECT_EQ(dir.Bytes("P.DTA").substr(0, Size), WrittenHeader(-1, 0, 0));
}

TEST(RecordFileClose, ANewFileGetsItsHeaderEvenWhenNothingElseIsDone) {
    EngineScratch dir;
    // An old file of the name with padded bytes is truncated by the make.
    dir.Write("N.DTA", PaddedFile(-1, 0));
    RecordFile f;
    MakeFile(f, dir.Dos("N.DTA"), Size);
    ASSERT_TRUE(OperationOk);
    CloseFile(f);
    EXPECT_EQ(dir.Bytes("N.DTA"), WrittenHeader(-1, 0, 0));

    IndexFile ix;
    MakeIndex(ix, dir.Dos("N.IX#"), 5, true);
    CloseIndex(ix);
    std::string made = dir.Bytes("N.IX#");
    ASSERT_GE(made.size(), 14u);
    EXPECT_EQ(EngineGet32(made.data()), -1);
    EXPECT_EQ(EngineGet32(made.data() + 8), 0);
}

TEST(RecordFileClose, AnIndexOnlySearchedKeepsItsBytesOneChangedIsWritten) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("K.IX#"), 5, true);
    for (int i = 1; i <= 40; i++) {
        std::string key = "K" + std::to_string(1000 + i).substr(1);
        AddKey(ix, i, key);
    }
    CloseIndex(ix);
    // Put bytes into the header's padding the way an old file has them.
    std::string bytes = dir.Bytes("K.IX#");
    int unit = (uint8_t)bytes[12] | (uint8_t)bytes[13] << 8;
    ASSERT_GT(unit, 14);
    for (int i = 14; i < unit; i++) bytes[(size_t)i] = (char)(0x40 + i % 50);
    dir.Write("K.IX#", bytes);

    OpenIndex(ix, dir.Dos("K.IX#"), 5, true);
    ASSERT_TRUE(OperationOk);
    int32_t ref = 0;
    std::string key = "K020";
    FindKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(ref, 20);
    ClearKey(ix);
    for (int i = 0; i < 50; i++) {
        NextKey(ix, ref, key);
        if (!OperationOk) break;
    }
    CloseIndex(ix);
    EXPECT_EQ(dir.Bytes("K.IX#"), bytes);

    OpenIndex(ix, dir.Dos("K.IX#"), 5, true);
    key = "K777";
    AddKey(ix, 77, key);
    CloseIndex(ix);
    std::string changed = dir.Bytes("K.IX#");
    ASSERT_GE(changed.size(), (size_t)unit);
    EXPECT_EQ(changed.substr(14, (size_t)unit - 14), std::string((size_t)unit - 14, '\0'))
        << "a changed index gets its header written as always";
}

}  // namespace

// The block cache of the record files: every read through any handle gives
// the bytes last written there, whatever was written, added, deleted,
// grown or truncated through the engine before; the file gets those bytes
// by the close, and before anything else opens it; and a read the file
// cannot serve still ends the program through the error report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "tests/support/engine_check.h"
#include "tests/support/engine_report.h"

namespace {

// A record of the given size that begins with Status 0 and carries a tag.
std::string Tagged(int size, uint32_t tag) {
    std::string r((size_t)size, '\0');
    for (int i = 4; i < size; i++) {
        char ch = (char)(tag * 7 + (uint32_t)i);
        r[(size_t)i] = ch == 26 ? 27 : ch;  // no Ctrl-Z: an appended text file would cut there
    }
    return r;
}

std::string Read(RecordFile& f, RecordNumber n) {
    std::string buf((size_t)f.Unit, '\0');
    ReadRecord(f, n, &buf[0]);
    return buf;
}

// The bytes of record n as the file holds them, read past the engine.
std::string OnDisk(const EngineScratch& dir, const std::string& name, int unit, RecordNumber n) {
    std::string all = dir.Bytes(name);
    size_t at = (size_t)n * (size_t)unit;
    return at + (size_t)unit <= all.size() ? all.substr(at, (size_t)unit) : std::string();
}

void Fill(RecordFile& f, int count, uint32_t tagBase) {
    for (int i = 0; i < count; i++) {
        RecordNumber n;
        std::string r = Tagged(f.Unit, tagBase + (uint32_t)i);
        AddRecord(f, n, r.data());
    }
}

// Puts record n of a model of a file (its bytes, grown as needed).
void ModelPut(std::string& model, int unit, RecordNumber n, const std::string& r) {
    size_t at = (size_t)n * (size_t)unit;
    if (model.size() < at + (size_t)unit) model.resize(at + (size_t)unit, '\0');
    model.replace(at, (size_t)unit, r);
}

// Two handles of one file, one of them adding and deleting, both writing
// and reading, on a file larger than the cache (of 2 blocks, 16 and all of
// them): every read gives the bytes last written there, as a model of the
// file kept beside has them, and after the close the file holds exactly
// those bytes.
TEST(ReadCache, ReadsThroughTwoHandlesAlwaysGiveTheBytesLastWritten) {
    for (int unit : {20, 146, 256}) {
        for (int blocks : {2, 16, 0}) {
            SCOPED_TRACE("unit " + std::to_string(unit) + ", blocks " + std::to_string(blocks));
            EngineScratch dir;
            RecordFile a, b;
            MakeFile(a, dir.Dos("MIX.DTA"), unit);
            Fill(a, 600000 / unit, 1);
            CloseFile(a);
            std::string model = dir.Bytes("MIX.DTA");
            SetCacheBlocks(blocks);
            OpenFile(a, dir.Dos("MIX.DTA"), unit);
            OpenFile(b, dir.Dos("MIX.DTA"), unit);
            std::mt19937 rng((unsigned)(unit * 31 + blocks));
            int deleted = 0;
            for (int step = 0; step < 20000; step++) {
                RecordNumber count = (RecordNumber)(model.size() / (size_t)unit);
                RecordFile& h = rng() % 2 ? a : b;
                int op = (int)(rng() % 10);
                RecordNumber n = 1 + (RecordNumber)(rng() % (uint32_t)(count - 1));
                if (op < 6) {
                    ASSERT_EQ(Read(h, n), model.substr((size_t)n * unit, (size_t)unit))
                        << "step " << step << " record " << n;
                } else if (op < 8) {
                    std::string r = Tagged(unit, 100000 + (uint32_t)step);
                    RecordNumber at = rng() % 8 == 0 ? count : n;  // now and then one past the end
                    WriteRecord(h, at, r.data());
                    ModelPut(model, unit, at, r);
                } else if (op == 8 && deleted < 50) {
                    std::string link = EngineLe32(a.FirstFree) + std::string((size_t)unit - 4, '\0');
                    DeleteRecord(a, n);
                    ModelPut(model, unit, n, link);
                    deleted++;
                } else {
                    RecordNumber got;
                    std::string r = Tagged(unit, 200000 + (uint32_t)step);
                    AddRecord(a, got, r.data());
                    ModelPut(model, unit, got, r);
                    EXPECT_EQ(Read(b, got), r) << "step " << step;
                }
            }
            CloseFile(a);
            CloseFile(b);
            SetCacheBlocks(0);
            // Record 0 is the header the last close wrote.
            std::string file = dir.Bytes("MIX.DTA");
            ASSERT_EQ(file.size(), model.size());
            EXPECT_TRUE(file.compare((size_t)unit, std::string::npos, model, (size_t)unit, std::string::npos) == 0)
                << "the file differs from the bytes written";
        }
    }
}

TEST(ReadCache, WriteIsSeenThroughTheSameAndAnotherHandle) {
    EngineScratch dir;
    RecordFile a, b;
    MakeFile(a, dir.Dos("W.DTA"), 40);
    Fill(a, 50, 1);
    OpenFile(b, dir.Dos("W.DTA"), 40);
    for (RecordNumber n = 1; n <= 50; n++) {
        Read(a, n);
        Read(b, n);
    }
    std::string r = Tagged(40, 999);
    WriteRecord(b, 17, r.data());
    EXPECT_EQ(Read(a, 17), r);
    EXPECT_EQ(Read(b, 17), r);
    std::string s = Tagged(40, 998);
    WriteRecord(a, 17, s.data());
    EXPECT_EQ(Read(b, 17), s);
    EXPECT_EQ(Read(a, 16), Tagged(40, 16)) << "neighbours keep their bytes";
    EXPECT_EQ(Read(a, 18), Tagged(40, 18));
    CloseFile(b);
    CloseFile(a);
    EXPECT_EQ(OnDisk(dir, "W.DTA", 40, 17), s);
}

TEST(ReadCache, DeletedRecordAndItsReuseFromTheFreeChainAreSeenEverywhere) {
    EngineScratch dir;
    RecordFile a, b;
    MakeFile(a, dir.Dos("F.DTA"), 30);
    Fill(a, 20, 1);
    OpenFile(b, dir.Dos("F.DTA"), 30);
    for (RecordNumber n = 1; n <= 20; n++) Read(b, n);
    DeleteRecord(a, 5);
    DeleteRecord(a, 9);
    std::string freed = EngineLe32(5) + std::string(26, '\0');
    EXPECT_EQ(Read(b, 9), freed) << "the link to the next free record";
    EXPECT_EQ(Read(a, 9), freed);
    RecordNumber n;
    std::string r = Tagged(30, 77);
    AddRecord(a, n, r.data());
    EXPECT_EQ(n, 9);
    EXPECT_EQ(Read(b, 9), r);
    AddRecord(a, n, r.data());
    EXPECT_EQ(n, 5);
    EXPECT_EQ(Read(b, 5), r);
    CloseFile(b);
    CloseFile(a);
    EXPECT_EQ(OnDisk(dir, "F.DTA", 30, 5), r);
    EXPECT_EQ(OnDisk(dir, "F.DTA", 30, 9), r);
}

TEST(ReadCache, RecordsAddedThroughAnotherHandleCanBeRead) {
    EngineScratch dir;
    RecordFile a, b;
    MakeFile(a, dir.Dos("G.DTA"), 20);
    Fill(a, 3, 1);
    OpenFile(b, dir.Dos("G.DTA"), 20);
    EXPECT_EQ(Read(a, 3), Tagged(20, 3));  // the file ends inside the block just read
    Fill(b, 4, 10);
    for (RecordNumber n = 4; n <= 7; n++) EXPECT_EQ(Read(a, n), Tagged(20, 10 + (uint32_t)(n - 4)));
    CloseFile(b);
    CloseFile(a);
}

// Two handles that divide one file into records of different sizes see
// each other's writes.
TEST(ReadCache, HandlesOfOtherRecordSizesSeeTheSameBytes) {
    EngineScratch dir;
    RecordFile a, c;
    MakeFile(a, dir.Dos("U.DTA"), 20);
    Fill(a, 40, 1);
    OpenFile(c, dir.Dos("U.DTA"), 40);
    std::string before = Read(c, 3);  // bytes 120 .. 159: records 6 and 7 of a
    EXPECT_EQ(before, Tagged(20, 6) + Tagged(20, 7));
    std::string r = Tagged(20, 500);
    WriteRecord(a, 7, r.data());
    EXPECT_EQ(Read(c, 3), Tagged(20, 6) + r);
    std::string w = Tagged(40, 600);
    WriteRecord(c, 4, w.data());
    EXPECT_EQ(Read(a, 8) + Read(a, 9), w);
    CloseFile(c);
    CloseFile(a);
}

// Bytes changed by the other writers of the engine, and a file made again
// under the same name, are read from the file.
TEST(ReadCache, OtherWritesOfTheFileAreNotHiddenByCachedBlocks) {
    EngineScratch dir;
    RecordFile a;
    MakeFile(a, dir.Dos("B.DTA"), 20);
    Fill(a, 10, 1);
    EXPECT_EQ(Read(a, 2), Tagged(20, 2));

    BinaryFile bin;
    OpenBinaryFile(bin, dir.Dos("B.DTA"), 20, ModeOpen);
    ASSERT_EQ(OpenResult, 0);
    SeekBinary(bin, 2);
    std::string r = Tagged(20, 321);
    BlockWrite(bin, r.data(), 1);
    CloseBinaryFile(bin);
    EXPECT_EQ(Read(a, 2), r) << "block write";

    TextFile text;
    OpenTextFile(text, dir.Dos("B.DTA"), ModeAppend);
    ASSERT_EQ(OpenResult, 0);
    WriteTextRaw(text, std::string(20, 'x'));
    CloseTextFile(text);
    EXPECT_EQ(Read(a, 11), std::string(20, 'x')) << "text appended";
    CloseFile(a);

    // Closed, rewritten in place (the same inode) and opened again.
    std::string file = dir.Bytes("B.DTA");
    file.replace(60, 20, Tagged(20, 444));
    dir.Write("B.DTA", file);
    OpenFile(a, dir.Dos("B.DTA"), 20);
    EXPECT_EQ(Read(a, 3), Tagged(20, 444));
    CloseFile(a);
}

TEST(ReadCache, ReadingInOrderTakesOneFileReadForManyRecords) {
    EngineScratch dir;
    RecordFile a;
    MakeFile(a, dir.Dos("S.DTA"), 146);
    Fill(a, 1000, 1);
    CloseFile(a);
    OpenFile(a, dir.Dos("S.DTA"), 146);
    ReadCacheCounts before = ReadCacheStats();
    for (RecordNumber n = 1; n <= 1000; n++) ASSERT_EQ(Read(a, n), Tagged(146, (uint32_t)n));
    ReadCacheCounts after = ReadCacheStats();
    EXPECT_LE(after.BlockReads - before.BlockReads, 1000 * 146 / 4096 + 2);
    EXPECT_GE(after.Hits - before.Hits, 900);
    CloseFile(a);
}

// Reads the file cannot serve fail as they always did, after the block they
// fall into was cached.
TEST(ReadCacheErrors, ReadPastTheEndOfACachedBlockIsReported) {
    EngineScratch dir("VENG_READCACHE_DIR_1");
    RecordFile f;
    MakeFile(f, dir.Dos("END.DTA"), 20);
    Fill(f, 4, 1);
    Read(f, 4);
    EXPECT_EXIT(
        {
            ReportProbe();
            Read(f, 5);
        },
        testing::ExitedWithCode(100), ReportPattern("\\END.DTA", 5, 100));
    CloseFile(f);
}

TEST(ReadCacheErrors, ShortLastRecordIsReported) {
    EngineScratch dir("VENG_READCACHE_DIR_2");
    RecordFile f;
    MakeFile(f, dir.Dos("SHORT.DTA"), 20);
    Fill(f, 2, 1);
    CloseFile(f);
    dir.Write("SHORT.DTA", dir.Bytes("SHORT.DTA") + std::string(7, 'z'));
    OpenFile(f, dir.Dos("SHORT.DTA"), 20);
    EXPECT_EQ(Read(f, 2), Tagged(20, 2));
    EXPECT_EXIT(
        {
            ReportProbe();
            Read(f, 3);
        },
        testing::ExitedWithCode(100), ReportPattern("\\SHORT.DTA", 3, 100));
    CloseFile(f);
}

TEST(ReadCacheErrors, FileMadeAgainThroughAnotherHandleHasNoOldRecords) {
    EngineScratch dir("VENG_READCACHE_DIR_3");
    RecordFile a, b;
    MakeFile(a, dir.Dos("NEW.DTA"), 20);
    Fill(a, 5, 1);
    EXPECT_EQ(Read(a, 3), Tagged(20, 3));
    MakeFile(b, dir.Dos("NEW.DTA"), 20);  // empties the file
    EXPECT_EXIT(
        {
            ReportProbe();
            Read(a, 3);
        },
        testing::ExitedWithCode(100), ReportPattern("\\NEW.DTA", 3, 100));
    CloseFile(b);
    close(a.Fd);
}

}  // namespace

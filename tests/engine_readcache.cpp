// The block cache of the record files: every read through any handle gives
// the bytes last written there, whatever was written, added, deleted,
// grown or truncated through the engine before; the file gets those bytes
// by the close, and before anything else opens it; and a read the file
// cannot serve still ends the program through the error report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "engine/dosfile.h"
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

// ---- write-back ------------------------------------------------------------

// The records 1 .. count of Fill(f, count, tagBase) after a header of the
// given record size, as the file holds them.
std::string FilledRecords(int unit, int count, uint32_t tagBase) {
    std::string s;
    for (int i = 0; i < count; i++) s += Tagged(unit, tagBase + (uint32_t)i);
    return s;
}

// Records appended in order go to the file in a few large writes, by the
// close or whenever the cache is full of them, and the file ends up the
// same whatever the cache's size.
TEST(WriteBack, AppendedRecordsReachTheFileInFewLargeWrites) {
    struct Case {
        int Blocks;        // the cache's size (0: all of it)
        int64_t MaxWrites;
    };
    // 20,000 records of 146 bytes: 2.9 MB, at most 256 KiB a write, and a
    // cache of 16 blocks written out whenever it is full.
    const Case cases[] = {{0, 2920000 / 262144 + 2}, {16, 2920000 / (16 * 8192) + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Blocks);
        EngineScratch dir;
        SetCacheBlocks(c.Blocks);
        RecordFile f;
        MakeFile(f, dir.Dos("APP.DTA"), 146);
        int64_t before = ReadCacheStats().Writes;
        Fill(f, 20000, 1);
        for (RecordNumber n = 1; n <= 20000; n += 997) ASSERT_EQ(Read(f, n), Tagged(146, (uint32_t)n));
        CloseFile(f);
        EXPECT_LE(ReadCacheStats().Writes - before, c.MaxWrites);
        SetCacheBlocks(0);
        std::string file = dir.Bytes("APP.DTA");
        ASSERT_EQ(file.size(), 146u * 20001);
        EXPECT_TRUE(file.compare(146, std::string::npos, FilledRecords(146, 20000, 1)) == 0);
    }
}

// A file written through the engine and read by anything else while the
// handle is still open: the opener finds every record in the file.
TEST(WriteBack, AnotherReaderOfTheFileFindsTheChangesInIt) {
    enum Reader { Binary, Text, Descriptor };
    for (Reader reader : {Binary, Text, Descriptor}) {
        SCOPED_TRACE(reader);
        EngineScratch dir;
        RecordFile f;
        MakeFile(f, dir.Dos("OPEN.DTA"), 40);
        Fill(f, 300, 1);
        std::string r = Tagged(40, 777);
        WriteRecord(f, 150, r.data());
        std::string want = FilledRecords(40, 300, 1);
        want.replace(149 * 40, 40, r);
        std::string got;
        if (reader == Binary) {
            BinaryFile bin;
            OpenBinaryFile(bin, dir.Dos("OPEN.DTA"), 40, ModeOpen);
            ASSERT_EQ(OpenResult, 0);
            std::string buf(40u * 400, '\0');
            int records = BlockRead(bin, &buf[0], 400);
            got = buf.substr(0, (size_t)records * 40);
            CloseBinaryFile(bin);
        } else if (reader == Text) {
            TextFile text;
            OpenTextFile(text, dir.Dos("OPEN.DTA"), ModeOpen);
            ASSERT_EQ(OpenResult, 0);
            CloseTextFile(text);
            got = dir.Bytes("OPEN.DTA");
        } else {
            int err = 0;
            int fd = DosOpen(dir.Dos("OPEN.DTA"), O_RDONLY, 0, err);
            ASSERT_GE(fd, 0);
            got.assign(40u * 400, '\0');
            ssize_t n = pread(fd, &got[0], got.size(), 0);
            got.resize(n > 0 ? (size_t)n : 0);
            DosClose(fd);
        }
        ASSERT_EQ(got.size(), 40u * 301);
        EXPECT_TRUE(got.compare(40, std::string::npos, want) == 0);
        CloseFile(f);
    }
}

// A write that fails when the cache writes its changes out ends the
// program through the engine's report: the file of the handle that made
// the changes, the first record of the write that failed, error 101.
TEST(WriteBackErrors, AWriteOutThatFailsIsReportedWithTheFileAndRecord) {
    struct Case {
        const char* Trigger;
        long FailingWrite;   // counted from the arming
        int Record;
    };
    // Records 1000 and 1500 of a file of 20-byte records lie in blocks 2
    // and 3; the close writes the header (record 0, block 0) first.
    const Case cases[] = {{"full cache", 1, 1000}, {"full cache", 2, 1500}, {"close", 1, 0}, {"close", 2, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Trigger) + ", write " + std::to_string(c.FailingWrite));
        EngineScratch dir("VENG_WRITEBACK_DIR_1");
        RecordFile f;
        MakeFile(f, dir.Dos("FULL.DTA"), 20);
        Fill(f, 2000, 1);
        CloseFile(f);
        EXPECT_EXIT(
            {
                ReportProbe();
                // Two blocks: the third block written finds the cache full
                // of changes.  All of them: the close writes them.
                SetCacheBlocks(std::string(c.Trigger) == "close" ? 0 : 2);
                OpenFile(f, dir.Dos("FULL.DTA"), 20);
                std::string r = Tagged(20, 9);
                WriteRecord(f, 1000, r.data());
                WriteRecord(f, 1500, r.data());
                SetFileFault(FileOpWrite, c.FailingWrite, ENOSPC);
                if (std::string(c.Trigger) == "close") CloseFile(f);
                else WriteRecord(f, 1900, r.data());
                ClearFileFault();
                _exit(0);
            },
            testing::ExitedWithCode(101), ReportPattern("\\FULL.DTA", c.Record, 101));
    }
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
    // The records the first handle wrote before the file was made again
    // never come back.
    EXPECT_EQ(dir.Bytes("NEW.DTA").size(), 20u);
}

}  // namespace

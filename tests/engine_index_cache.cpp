// The shared page cache: PageCacheSlots slots in least-recently-used order, changed
// pages written when their slot is taken or their index is closed, and
// slots that belong to one open file only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <random>
#include <vector>

#include "tests/support/engine_check.h"

namespace {

void Fill(IndexFile& ix, int count, int32_t refBase) {
    for (int v = 0; v < count; v++) {
        std::string k = NumberKeyBytes((uint32_t)v);
        AddKey(ix, refBase + v, k);
        ASSERT_TRUE(OperationOk);
    }
}

// The data reference of an entry as the file holds it (key length 17:
// pages on disk are laid out as in memory).
int32_t RefOnDisk(EngineScratch& dir, const std::string& file, int32_t page, int item) {
    std::string bytes = dir.Bytes(file);
    size_t at = (size_t)page * 837 + 5 + (size_t)(item - 1) * 26;
    return at + 4 <= bytes.size() ? EngineGet32(bytes.data() + at) : INT32_MIN;
}

// The same, as the record layer has it while the index is open: what the
// page cache has handed on (the record layer may not have written it yet).
int32_t RefInRecords(IndexFile& ix, int32_t page, int item) {
    uint8_t record[837];
    ReadRecord(ix.Data, page, record);
    return EngineGet32((const char*)record + 5 + (item - 1) * 26);
}

TEST(PageCache, AChangedPageReachesTheFileWhenItsSlotIsTakenAfterAllOtherSlots) {
    EngineScratch dir;
    IndexFile a, b;
    MakeIndex(a, dir.Dos("A.IX"), 17, false);
    Fill(a, 3000, 0);
    MakeIndex(b, dir.Dos("B.IX"), 17, false);
    Fill(b, 40000, 0);
    ASSERT_GT(RecordCount(b.Data), PageCacheSlots + 8);
    // Both on disk and out of the cache.
    CloseIndex(a);
    CloseIndex(b);
    OpenIndex(a, dir.Dos("A.IX"), 17, false);
    OpenIndex(b, dir.Dos("B.IX"), 17, false);

    std::string k = NumberKeyBytes(1234);
    int32_t ref = 0;
    FindKey(a, ref, k);
    ASSERT_TRUE(OperationOk);
    IndexPathStep at = a.Path[a.PathDepth - 1];
    ASSERT_EQ(RefOnDisk(dir, "A.IX", at.Page, at.Item), 1234);
    ReplaceCurrentRef(a, -1);
    // All other slots filled: the changed page is now the least recently used one.
    for (int32_t p = 1; p <= PageCacheSlots - 1; p++) IndexPageImage(b, p);
    EXPECT_EQ(RefInRecords(a, at.Page, at.Item), 1234) << "still only in the cache";
    IndexPageImage(b, PageCacheSlots);
    EXPECT_EQ(RefInRecords(a, at.Page, at.Item), -1) << "written when its slot was taken";

    // Using a page keeps it: touched again before the slots run out, it stays.
    k = NumberKeyBytes(2500);
    FindKey(a, ref, k);
    at = a.Path[a.PathDepth - 1];
    ReplaceCurrentRef(a, -2);
    for (int32_t p = 1; p <= PageCacheSlots - 1; p++) {
        IndexPageImage(b, p);
        if (p == 40) IndexPageImage(a, at.Page);
    }
    IndexPageImage(b, PageCacheSlots);
    IndexPageImage(b, PageCacheSlots + 1);
    EXPECT_EQ(RefInRecords(a, at.Page, at.Item), 2500);
    CloseIndex(a);
    EXPECT_EQ(RefOnDisk(dir, "A.IX", at.Page, at.Item), -2) << "written at close";
    CloseIndex(b);
}

TEST(PageCache, EraseIndexRemovesTheFileAndItsPages) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("FAMI.$$$"), 8, true);
    Fill(ix, 500, 1);
    EraseIndex(ix);
    EXPECT_FALSE(std::filesystem::exists(dir.File("FAMI.$$$")));
    // The same handle and name again: a new, empty index.
    MakeIndex(ix, dir.Dos("FAMI.$$$"), 8, true);
    EXPECT_TRUE(IndexEntries(ix).empty());
    Fill(ix, 40, 1000);
    std::vector<IndexEntry> all = IndexEntries(ix);
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(all[0].Ref, 1000);
    CloseIndex(ix);
}

// An index whose changed pages are all in the cache at its close, built
// from keys in random order, so that page numbers and slots do not go
// together: the pages reach the file in page order, so that a small block
// cache below writes them as long runs of adjacent pages.
TEST(PageCache, AnIndexClosedWritesItsChangedPagesInFewWrites) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("ORDER.IX"), 17, false);
    std::vector<uint32_t> values(20000);
    for (uint32_t v = 0; v < values.size(); v++) values[v] = v;
    std::mt19937 rng(5);
    std::shuffle(values.begin(), values.end(), rng);
    for (uint32_t v : values) {
        std::string k = NumberKeyBytes(v);
        AddKey(ix, (int32_t)v + 1, k);
    }
    int32_t pages = RecordCount(ix.Data);
    ASSERT_LT(pages, PageCacheSlots) << "every page still in the cache";
    SetCacheBlocks(16);
    int64_t before = ReadCacheStats().Writes;
    CloseIndex(ix);
    int64_t writes = ReadCacheStats().Writes - before;
    SetCacheBlocks(0);
    // 16 blocks of 8 KiB a write, and the blocks at the ends.
    EXPECT_LE(writes, (int64_t)pages * 837 / (16 * 8192) + 3) << pages << " pages";
    OpenIndex(ix, dir.Dos("ORDER.IX"), 17, false);
    CheckIndexTree(ix);
    std::vector<IndexEntry> all = IndexEntries(ix);
    ASSERT_EQ(all.size(), values.size());
    for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(all[i].Ref, (int32_t)i + 1);
    CloseIndex(ix);
}

// A handle left open and then reused for another file: the pages cached for
// the first file are neither served for the second nor written into it.
TEST(PageCache, PagesOfAHandleReusedWithoutClosingStayWithTheirFile) {
    EngineScratch dir;
    alignas(IndexFile) unsigned char storage[sizeof(IndexFile)];
    IndexFile* first = new (storage) IndexFile();
    MakeIndex(*first, dir.Dos("FIRST.IX"), 17, false);
    Fill(*first, 2000, 0);
    int leakedFd = first->Data.Fd;
    std::string firstBytes = dir.Bytes("FIRST.IX");

    IndexFile* second = new (storage) IndexFile();
    MakeIndex(*second, dir.Dos("SECOND.IX"), 17, false);
    Fill(*second, 3000, 50000);
    CheckIndexTree(*second);
    CloseIndex(*second);
    OpenIndex(*second, dir.Dos("SECOND.IX"), 17, false);
    std::vector<IndexEntry> all = IndexEntries(*second);
    ASSERT_EQ(all.size(), 3000u);
    for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(all[i].Ref, 50000 + (int32_t)i);
    CloseIndex(*second);
    EXPECT_EQ(dir.Bytes("FIRST.IX"), firstBytes);
    close(leakedFd);
}

}  // namespace

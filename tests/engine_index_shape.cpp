// Index files: the pages a known sequence of operations leaves, the page
// and header bytes on disk, and the search, step and duplicate rules.
#include <gtest/gtest.h>

#include "tests/support/engine_check.h"

namespace {

// The high byte goes first, so byte order is the same as number order for values up to 65535. The
// brace list keeps zero bytes: Key2(17) is the two bytes 00 11, which a C string would cut to
// nothing.
std::string Key2(int n) {
    return std::string{(char)(n >> 8), (char)(n & 0xFF)};
}

// Works on a copy because AddKey cuts the caller's variable to the key length. The result is the
// global OperationOk, which is valid only until the next index operation.
bool Add(IndexFile& ix, const std::string& key, int32_t ref) {
    std::string k = key;
    AddKey(ix, ref, k);
    return OperationOk;
}

// Gives the keys in slot order, so comparing with a list also checks the order within the page.
std::vector<std::string> PageKeys(IndexFile& ix, int32_t page) {
    std::vector<std::string> keys;
    for (const IndexEntry& e : ReadIndexPage(ix, page).Items) keys.push_back(e.Key);
    return keys;
}

std::vector<std::string> NumberKeys(std::vector<int> values) {
    std::vector<std::string> keys;
    for (int v : values) keys.push_back(NumberKeyBytes((uint32_t)v));
    return keys;
}

// Both ends are included: Range(2, 64, 2) gives 32 values, exactly one full page.
std::vector<int> Range(int from, int to, int step = 1) {
    std::vector<int> v;
    for (int i = from; i <= to; i += step) v.push_back(i);
    return v;
}

// Sorted after joining, because the result is compared slot by slot with a page or with a whole
// index walk.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

TEST(IndexShape, ThirtyThreeAscendingKeysSplitTheRootIntoPageThree) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("ASC.IX"), 2, false);
    // The first 32 keys fill page 1. The 33rd splits it: 1 to 16 stay, 18 to 33 move to the new
    // page 2, and 17 goes up into a new root, which is page 3.
    for (int i = 1; i <= 33; i++) ASSERT_TRUE(Add(ix, Key2(i), 1000 + i));
    EXPECT_EQ(ix.Root, 3);
    PageCopy root = ReadIndexPage(ix, 3);
    ASSERT_EQ(root.Count, 1);
    EXPECT_EQ(root.Items[0], (IndexEntry{Key2(17), 1017}));
    // A page has one more child than it has items: LeftRef leads to the keys below the first item,
    // and PageRefs[i] to those above item i.
    EXPECT_EQ(root.LeftRef, 1);
    EXPECT_EQ(root.PageRefs[0], 2);
    std::vector<std::string> left, right;
    for (int i = 1; i <= 16; i++) left.push_back(Key2(i));
    for (int i = 18; i <= 33; i++) right.push_back(Key2(i));
    EXPECT_EQ(PageKeys(ix, 1), left);
    EXPECT_EQ(PageKeys(ix, 2), right);
    CloseIndex(ix);

    // On disk: the header with the root, then packed pages of 357 bytes.
    std::string file = dir.Bytes("ASC.IX");
    // A page is a count byte, a four-byte left reference and 32 slots. A slot is two four-byte
    // references, a length byte and the key, so for key length 2 it takes 11 bytes and the page 5
    // + 32 * 11 = 357. The header fills one record of the same size, which makes four records with
    // the three pages.
    ASSERT_EQ(file.size(), 4u * 357);
    EXPECT_EQ(file.substr(0, 357), CraftHeader(-1, 0, 3, 357));
    std::string page3 = file.substr(3 * 357, 357);
    // Within a slot the entry's own reference (1017) comes before the child page (2).
    EXPECT_EQ(page3.substr(0, 5 + 11), std::string("\x01", 1) + EngineLe32(1) + EngineLe32(1017) +
                                           EngineLe32(2) + "\x02" + Key2(17));
    std::string page1 = file.substr(357, 357);
    EXPECT_EQ(page1[0], 16);
    // A left reference of 0 marks a leaf; the child reference in each of its slots is 0 too.
    EXPECT_EQ(page1.substr(1, 4), EngineLe32(0));
    for (int i = 1; i <= 16; i++) {
        EXPECT_EQ(page1.substr(5 + (size_t)(i - 1) * 11, 11), EngineLe32(1000 + i) + EngineLe32(0) + "\x02" + Key2(i))
            << "slot " << i;
    }
}

// A file made byte by byte is read through the packed layout.
TEST(IndexShape, PackedPagesAreReadBackUnpacked) {
    // The separator and the last key use the full key length, while "A", "B" and "X" are shorter
    // except at length 1, so both full and partly used key fields are read.
    for (int kl : {1, 3, 16, 17}) {
        SCOPED_TRACE(kl);
        EngineScratch dir;
        std::string m = std::string(1, 'M') + std::string((size_t)kl - 1, 'm');
        std::string y = std::string((size_t)kl, 'Y');
        // Page 1 is the root here, with pages 2 and 3 as its leaves. The leaves hold only two
        // items each, fewer than the 16 that insertion and deletion keep, and reading must not
        // mind.
        std::vector<std::string> pages = {
            CraftPage(kl, 1, 2, {{m, 100, 3}}, '\xEE'),
            CraftPage(kl, 2, 0, {{"A", 1, 0}, {"B", 2, 0}}, '\xEE'),
            CraftPage(kl, 2, 0, {{"X", -3, 0}, {y, 4, 0}}, '\xEE'),
        };
        dir.Write("HAND.IX", CraftIndexFile(kl, 1, pages));
        IndexFile ix;
        OpenIndex(ix, dir.Dos("HAND.IX"), kl, false);
        ASSERT_TRUE(OperationOk);
        std::vector<IndexEntry> want = {{"A", 1}, {"B", 2}, {m, 100}, {"X", -3}, {y, 4}};
        EXPECT_EQ(IndexEntries(ix), want);
        int32_t ref = 0;
        std::string key = m;
        FindKey(ix, ref, key);
        EXPECT_TRUE(OperationOk);
        EXPECT_EQ(ref, 100);
        CloseIndex(ix);
        // Opening, walking and finding must leave the file byte for byte as it was.
        EXPECT_EQ(dir.Bytes("HAND.IX"), CraftIndexFile(kl, 1, pages)) << "clean pages are not written";
    }
}

// The three ways a full page splits, by the number of items below the new one.
TEST(IndexShape, AFullPageSplitsAroundTheMiddleItem) {
    // Of the 33 items, the 16 smallest stay in page 1, the 17th goes up and the 16 largest go to
    // page 2. With 11 as the new key, old item 32 is the 17th; with 33 it is the new item itself;
    // with 35 it is old item 34.
    const struct {
        int NewKey;
        int Middle;
        std::vector<int> Left, Right;
    } cases[] = {
        {11, 32, Join(Range(2, 30, 2), {11}), Range(34, 64, 2)},   // 5 items below
        {1, 32, Join(Range(2, 30, 2), {1}), Range(34, 64, 2)},     // none below
        {31, 32, Join(Range(2, 30, 2), {31}), Range(34, 64, 2)},   // 15 below
        {33, 33, Range(2, 32, 2), Range(34, 64, 2)},               // 16 below: the new item goes up
        {35, 34, Range(2, 32, 2), Join(Range(36, 64, 2), {35})},   // 17 below
        {41, 34, Range(2, 32, 2), Join(Range(36, 64, 2), {41})},   // 20 below
        {65, 34, Range(2, 32, 2), Join(Range(36, 64, 2), {65})},   // all 32 below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.NewKey);
        EngineScratch dir;
        IndexFile ix;
        MakeIndex(ix, dir.Dos("SPLIT.IX"), 4, false);
        // Even keys only, so that each odd key in the table falls into a known gap. They fill the
        // root without splitting it, which the check of Root == 1 confirms.
        for (int v : Range(2, 64, 2)) ASSERT_TRUE(Add(ix, NumberKeyBytes((uint32_t)v), v));
        ASSERT_EQ(ix.Root, 1);
        ASSERT_TRUE(Add(ix, NumberKeyBytes((uint32_t)c.NewKey), c.NewKey));
        ASSERT_EQ(ix.Root, 3);
        PageCopy root = ReadIndexPage(ix, 3);
        ASSERT_EQ(root.Count, 1);
        EXPECT_EQ(root.Items[0], (IndexEntry{NumberKeyBytes((uint32_t)c.Middle), c.Middle}));
        EXPECT_EQ(root.LeftRef, 1);
        EXPECT_EQ(root.PageRefs[0], 2);
        EXPECT_EQ(PageKeys(ix, 1), NumberKeys(c.Left));
        EXPECT_EQ(PageKeys(ix, 2), NumberKeys(c.Right));
        CloseIndex(ix);
    }
}

// Three pages: root 3 holding 170 over page 1 (10 .. 160) and page 2
// (180 .. 330), plus extra keys; then one delete.  The result is checked
// after closing and opening again, so that a page changed in the cache but
// not marked for writing shows up.
TEST(IndexShape, DeletionBorrowsFromOrMergesWithANeighbour) {
    // A page other than the root keeps at least 16 items. At 15 it looks to its neighbour: if that
    // one has items to spare, the two are evened out through the root's key; if it has just 16,
    // then 15 + 1 + 16 = 32 items fit into one page and they merge. Example for borrowing from the
    // right: 15 items, the root's 170 and 21 items make 37, so 18 stay on each side and 182
    // becomes the root's key.
    const struct {
        const char* What;
        // Added after the split, so they land in the page that is to lend items and leave the
        // root's key at 170.
        std::vector<int> Extra;
        int Delete;
        int32_t Root;
        std::vector<int> RootKeys;
        std::vector<int> Left, Right;   // pages 1 and 2 (Right empty: freed)
    } cases[] = {
        {"borrow from the right", {181, 182, 183, 184, 185}, 10, 3, {182},
         Join(Range(20, 180, 10), {181}), Join(Range(190, 330, 10), {183, 184, 185})},
        {"merge with the right", {}, 10, 1, {}, Range(20, 330, 10), {}},
        {"borrow from the left", {11, 12, 13, 14, 15}, 330, 3, {140},
         Join(Range(10, 130, 10), {11, 12, 13, 14, 15}), Range(150, 320, 10)},
        {"merge with the left", {}, 330, 1, {}, Range(10, 320, 10), {}},
        {"the root's key", {}, 170, 1, {}, Join(Range(10, 160, 10), Range(180, 330, 10)), {}},
        {"the root's key, borrowing", {181, 182, 183}, 170, 3, {181},
         Join(Range(10, 160, 10), {180}), Join(Range(190, 330, 10), {182, 183})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EngineScratch dir;
        IndexFile ix;
        MakeIndex(ix, dir.Dos("DEL.IX"), 4, false);
        for (int v : Range(10, 330, 10)) ASSERT_TRUE(Add(ix, NumberKeyBytes((uint32_t)v), v));
        ASSERT_EQ(ix.Root, 3);
        for (int v : c.Extra) ASSERT_TRUE(Add(ix, NumberKeyBytes((uint32_t)v), v));
        // Everything on disk first, so that only the delete's changes are in the cache.
        CloseIndex(ix);
        OpenIndex(ix, dir.Dos("DEL.IX"), 4, false);
        std::string key = NumberKeyBytes((uint32_t)c.Delete);
        int32_t ref = 0;
        DeleteKey(ix, ref, key);
        ASSERT_TRUE(OperationOk);
        EXPECT_EQ(ref, c.Delete);
        CloseIndex(ix);
        // Reads the tree back from the file rather than from pages that may still be in the cache.
        OpenIndex(ix, dir.Dos("DEL.IX"), 4, false);
        EXPECT_EQ(ix.Root, c.Root);
        if (c.Root == 3) {
            EXPECT_EQ(PageKeys(ix, 3), NumberKeys(c.RootKeys));
            EXPECT_EQ(PageKeys(ix, 1), NumberKeys(c.Left));
            EXPECT_EQ(PageKeys(ix, 2), NumberKeys(c.Right));
        } else {
            EXPECT_EQ(PageKeys(ix, 1), NumberKeys(c.Left));
            // The merge frees page 2, and the old root, page 3, is freed as well because it has no
            // items left.
            EXPECT_EQ(ix.Data.FreeCount, 2);
        }
        std::vector<IndexEntry> want;
        for (int v : Join(Range(10, 330, 10), c.Extra)) {
            if (v != c.Delete) want.push_back({NumberKeyBytes((uint32_t)v), v});
        }
        EXPECT_EQ(IndexEntries(ix), want);
        CheckIndexTree(ix);
        CloseIndex(ix);
    }
}

TEST(IndexShape, DeletingEveryKeyFreesEveryPageAndTheLastFreedIsReusedFirst) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("ALL.IX"), 4, true);
    // 2003 is prime and does not divide 7919, so the 2000 keys are all different and come in
    // scattered order: 1910, 1817, 1724 and so on.
    for (int v = 1; v <= 2000; v++) ASSERT_TRUE(Add(ix, NumberKeyBytes((uint32_t)(v * 7919 % 2003)), v));
    // Record 0 is the header, so it is not counted as a page.
    int32_t pages = RecordCount(ix.Data) - 1;
    // Certain from the capacity alone: 2000 entries at 32 to a page need at least 63 pages.
    ASSERT_GT(pages, 60);
    for (int v = 1; v <= 2000; v++) {
        std::string key = NumberKeyBytes((uint32_t)(v * 7919 % 2003));
        // With duplicates a delete must name the reference as well as the key, so it has to be the
        // one stored for this key.
        int32_t ref = v;
        DeleteKey(ix, ref, key);
        ASSERT_TRUE(OperationOk) << v;
    }
    EXPECT_EQ(ix.Root, 0);
    EXPECT_EQ(ix.Data.FreeCount, pages);
    IndexShape shape = CheckIndexTree(ix);
    EXPECT_EQ(shape.FreePages, pages);
    // Must be read before the add, which takes this page off the free chain and makes the next one
    // its head.
    int32_t lastFreed = ix.Data.FirstFree;
    ASSERT_TRUE(Add(ix, "x", 1));
    EXPECT_EQ(ix.Root, lastFreed);
    EXPECT_EQ(RecordCount(ix.Data) - 1, pages) << "no page appended";
    CloseIndex(ix);
    // The header starts with the head of the free chain, the free count and the root. One page is
    // in use again, hence pages - 1. The record size for key length 4 is 5 + 32 * 13 = 421,
    // written here as 32 * 4 + 293.
    EXPECT_EQ(dir.Bytes("ALL.IX").substr(0, 14),
              CraftHeader(ix.Data.FirstFree, pages - 1, lastFreed, 32 * 4 + 293).substr(0, 14));
}

TEST(IndexSearch, AnEmptyIndexFindsNothing) {
    EngineScratch dir;
    for (bool dup : {false, true}) {
        IndexFile ix;
        MakeIndex(ix, dir.Dos("EMPTY.IX"), 5, dup);
        int32_t ref = 0;
        std::string key = "A";
        FindKey(ix, ref, key);
        EXPECT_FALSE(OperationOk);
        // The empty key sorts before all others, so this search would return the first entry if
        // there were one.
        key = "";
        SearchKey(ix, ref, key);
        EXPECT_FALSE(OperationOk);
        NextKey(ix, ref, key);
        EXPECT_FALSE(OperationOk);
        key = "A";
        DeleteKey(ix, ref, key);
        EXPECT_FALSE(OperationOk);
        CloseIndex(ix);
        // An index without pages has to survive closing: the root read back is 0 and stepping
        // still finds nothing.
        OpenIndex(ix, dir.Dos("EMPTY.IX"), 5, dup);
        NextKey(ix, ref, key);
        EXPECT_FALSE(OperationOk);
        CloseIndex(ix);
    }
}

// Key and reference together identify an entry here. The same key may occur again with another
// reference, but the same pair is refused.
TEST(IndexSearch, DuplicatesAreOrderedByReference) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("DUP.IX"), 5, true);
    EXPECT_TRUE(Add(ix, "A", 7));
    EXPECT_TRUE(Add(ix, "A", 5));
    EXPECT_FALSE(Add(ix, "A", 5));
    EXPECT_TRUE(Add(ix, "B", 1));
    int32_t ref = 0;
    std::string key = "A";
    // The reference passed in plays no part in the find: the entry with the lowest reference is
    // returned, although 7 was added first.
    FindKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(ref, 5);
    EXPECT_EQ(key, "A");
    NextKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ((IndexEntry{key, ref}), (IndexEntry{"A", 7}));
    // Deleting takes the entry with this reference only.
    key = "A";
    ref = 6;
    DeleteKey(ix, ref, key);
    EXPECT_FALSE(OperationOk);
    ref = 7;
    DeleteKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(IndexEntries(ix), (std::vector<IndexEntry>{{"A", 5}, {"B", 1}}));
    CloseIndex(ix);
}

// Here the key alone identifies an entry. A second add is refused and changes nothing, and a
// delete ignores the reference passed in and returns the stored one.
TEST(IndexSearch, WithoutDuplicatesAPresentKeyKeepsItsReference) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("ONE.IX"), 5, false);
    EXPECT_TRUE(Add(ix, "A", 7));
    EXPECT_FALSE(Add(ix, "A", 5));
    std::string key = "A";
    int32_t ref = 0;
    DeleteKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(ref, 7) << "the removed entry's reference";
    EXPECT_TRUE(IndexEntries(ix).empty());
    CloseIndex(ix);
}

TEST(IndexSearch, KeysAreCutAndCompareAsUnsignedBytes) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("CUT.IX"), 3, false);
    std::string key = "ABCD";
    AddKey(ix, 1, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(key, "ABC") << "cut in the caller's variable";
    // Compared as signed chars, \xE9 would be negative and come before the letters; as unsigned
    // bytes it comes last. The empty key is a valid key and comes first.
    for (const char* k : {"AB", "\xE9", "Z", "a", "", "\x7F"}) EXPECT_TRUE(Add(ix, k, 2));
    EXPECT_FALSE(Add(ix, "ABCX", 3)) << "the same key once cut";
    std::vector<std::string> order;
    for (const IndexEntry& e : IndexEntries(ix)) order.push_back(e.Key);
    EXPECT_EQ(order, (std::vector<std::string>{"", "AB", "ABC", "Z", "a", "\x7F", "\xE9"}));
    int32_t ref = 0;
    // The search key is cut as well, so "ABCZZZ" finds "ABC", and the caller's variable shows the
    // cut key afterwards.
    key = "ABCZZZ";
    FindKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(ref, 1);
    EXPECT_EQ(key, "ABC");
    CloseIndex(ix);
}

TEST(IndexSearch, AFailedSearchLeavesThePositionBeforeTheNextGreaterEntry) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("POS.IX"), 5, false);
    // Three levels, so that the position runs through inner pages.
    for (int v = 0; v < 3000; v++) ASSERT_TRUE(Add(ix, NumberKeyBytes((uint32_t)(v * 2 + 10)), v));
    for (int probe : {0, 9, 11, 13, 501, 2047, 3001, 5999, 6007, 6008, 7000}) {
        SCOPED_TRACE(probe);
        std::string key = NumberKeyBytes((uint32_t)probe);
        int32_t ref = -1;
        FindKey(ix, ref, key);
        // The entry NextKey must give after the find, greater than the probe whether or not the
        // probe is present: 501 gives 502 with reference 246, and 2048 would give 2050. After
        // 6008, the last key, the step must fail.
        int expect = probe < 10 ? 10 : (probe % 2 ? probe + 1 : probe + 2);
        bool present = probe >= 10 && probe % 2 == 0 && probe <= 6008;
        EXPECT_EQ(OperationOk, present);
        NextKey(ix, ref, key);
        if (expect > 6008) {
            EXPECT_FALSE(OperationOk);
        } else {
            EXPECT_TRUE(OperationOk);
            EXPECT_EQ(key, NumberKeyBytes((uint32_t)expect));
            EXPECT_EQ(ref, (expect - 10) / 2);
        }
        key = NumberKeyBytes((uint32_t)probe);
        SearchKey(ix, ref, key);
        // SearchKey returns the first entry not below the probe, so a present key gives itself,
        // unlike the step after a find above.
        int first = probe < 10 ? 10 : (probe % 2 ? probe + 1 : probe);
        if (first > 6008) {
            EXPECT_FALSE(OperationOk);
        } else {
            EXPECT_TRUE(OperationOk);
            EXPECT_EQ(key, NumberKeyBytes((uint32_t)first));
        }
    }
    CloseIndex(ix);
}

TEST(IndexSearch, AFailedFindWithDuplicatesHasSteppedToTheNextEntry) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("FD.IX"), 5, true);
    for (auto e : std::vector<IndexEntry>{{"B", 1}, {"D", 3}, {"D", 2}, {"F", 4}}) ASSERT_TRUE(Add(ix, e.Key, e.Ref));
    std::string key = "C";
    int32_t ref = 0;
    FindKey(ix, ref, key);
    EXPECT_FALSE(OperationOk);
    // The failed find has already returned D with its lowest reference and stands on it, so the
    // next step gives the second D. Without duplicates the position would be before D and the step
    // would return this entry first.
    EXPECT_EQ((IndexEntry{key, ref}), (IndexEntry{"D", 2}));
    NextKey(ix, ref, key);
    EXPECT_EQ((IndexEntry{key, ref}), (IndexEntry{"D", 3}));
    key = "G";
    FindKey(ix, ref, key);
    EXPECT_FALSE(OperationOk);
    NextKey(ix, ref, key);
    EXPECT_TRUE(OperationOk) << "the position was cleared: the first entry again";
    EXPECT_EQ((IndexEntry{key, ref}), (IndexEntry{"B", 1}));
    CloseIndex(ix);
}

TEST(IndexSearch, NextKeyPastTheEndStartsAgainAtTheFirstEntry) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("WRAP.IX"), 2, false);
    ASSERT_TRUE(Add(ix, "A", 1));
    ASSERT_TRUE(Add(ix, "B", 2));
    std::string key;
    int32_t ref;
    // No position is set after the adds, so the first step goes to the first entry.
    NextKey(ix, ref, key);
    NextKey(ix, ref, key);
    EXPECT_EQ(key, "B");
    // Stepping past the end fails once and clears the position; the step after that begins again
    // at "A".
    NextKey(ix, ref, key);
    EXPECT_FALSE(OperationOk);
    NextKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(key, "A");
    ClearKey(ix);
    NextKey(ix, ref, key);
    EXPECT_EQ(key, "A");
    CloseIndex(ix);
}

TEST(IndexSearch, ReplaceCurrentRefChangesTheEntryJustFound) {
    EngineScratch dir;
    IndexFile ix, other;
    MakeIndex(ix, dir.Dos("REP.IX"), 10, false);
    MakeIndex(other, dir.Dos("OTHER.IX"), 10, false);
    for (int v = 0; v < 2000; v++) ASSERT_TRUE(Add(ix, NumberKeyBytes((uint32_t)v), v));
    std::string key = NumberKeyBytes(777);
    int32_t ref = 0;
    FindKey(ix, ref, key);
    ASSERT_TRUE(OperationOk);
    // Sets a bit above the low 16, so a reference stored only in part would show: 777 becomes
    // 66313.
    ReplaceCurrentRef(ix, ref | 0x10000);
    key = NumberKeyBytes(1500);
    SearchKey(ix, ref, key);
    // A search sets the current entry just as a find does, and the step that follows moves it from
    // 1500 to 1501.
    ReplaceCurrentRef(ix, -5);
    NextKey(ix, ref, key);
    ReplaceCurrentRef(ix, 42);
    // With no current position nothing changes.
    ASSERT_TRUE(Add(ix, NumberKeyBytes(5000), 5000));
    ReplaceCurrentRef(ix, 99);
    // Fill the cache with the other index's pages so every page is written.
    for (int v = 0; v < 5000; v++) ASSERT_TRUE(Add(other, NumberKeyBytes((uint32_t)v), v));
    CloseIndex(ix);
    CloseIndex(other);
    OpenIndex(ix, dir.Dos("REP.IX"), 10, false);
    std::vector<IndexEntry> all = IndexEntries(ix);
    ASSERT_EQ(all.size(), 2001u);
    for (const IndexEntry& e : all) {
        // Puts the number together from the key, high byte first. The casts to uint8_t keep bytes
        // above 127 from being sign-extended.
        uint32_t v = (uint32_t)(uint8_t)e.Key[0] << 24 | (uint32_t)(uint8_t)e.Key[1] << 16 |
                     (uint32_t)(uint8_t)e.Key[2] << 8 | (uint8_t)e.Key[3];
        int32_t expect = v == 777 ? (777 | 0x10000) : v == 1500 ? -5 : v == 1501 ? 42 : (int32_t)v;
        EXPECT_EQ(e.Ref, expect) << v;
    }
    CloseIndex(ix);
}

// The current entry belongs to its index: a search in another index in
// between does not move it, and the other index's entry stays as it was.
TEST(IndexSearch, ReplaceCurrentRefChangesItsOwnIndexAfterASearchInAnother) {
    EngineScratch dir;
    IndexFile a, b;
    MakeIndex(a, dir.Dos("A.IX"), 10, false);
    MakeIndex(b, dir.Dos("B.IX"), 10, false);
    for (int v = 0; v < 300; v++) {
        ASSERT_TRUE(Add(a, NumberKeyBytes((uint32_t)v), v));
        // The same keys with references 1000 higher, so an entry changed in the wrong index can be
        // told apart.
        ASSERT_TRUE(Add(b, NumberKeyBytes((uint32_t)v), 1000 + v));
    }
    std::string key = NumberKeyBytes(123);
    int32_t ref = 0;
    FindKey(a, ref, key);
    ASSERT_TRUE(OperationOk);
    key = NumberKeyBytes(45);
    FindKey(b, ref, key);
    ASSERT_TRUE(OperationOk);
    // Must change key 123 in A, although the latest find was for 45 in B. A position shared by the
    // indexes would put -7 into B.
    ReplaceCurrentRef(a, -7);
    // Stepping on in B still starts from its own current entry.
    NextKey(b, ref, key);
    EXPECT_EQ(key, NumberKeyBytes(46));
    EXPECT_EQ(ref, 1046);
    for (IndexFile* ix : {&a, &b}) CloseIndex(*ix);
    OpenIndex(a, dir.Dos("A.IX"), 10, false);
    OpenIndex(b, dir.Dos("B.IX"), 10, false);
    for (const IndexEntry& e : IndexEntries(a)) {
        // Two bytes are enough here because the values stay below 300.
        uint32_t v = (uint32_t)(uint8_t)e.Key[2] << 8 | (uint8_t)e.Key[3];
        EXPECT_EQ(e.Ref, v == 123 ? -7 : (int32_t)v) << "A " << v;
    }
    for (const IndexEntry& e : IndexEntries(b)) {
        uint32_t v = (uint32_t)(uint8_t)e.Key[2] << 8 | (uint8_t)e.Key[3];
        EXPECT_EQ(e.Ref, 1000 + (int32_t)v) << "B " << v;
    }
    CloseIndex(a);
    CloseIndex(b);
}

// More than four levels: the format has no such limit.
TEST(IndexShape, FiveLevelsWork) {
    EngineScratch dir;
    IndexFile ix;
    MakeIndex(ix, dir.Dos("DEEP.IX"), 4, false);
    // Follows the left references down from the root until 0. All leaves lie at the same depth, so
    // one path gives the height.
    auto levels = [&ix]() {
        int n = 0;
        for (int32_t p = ix.Root; p != 0; p = ReadIndexPage(ix, p).LeftRef) n++;
        return n;
    };
    uint32_t count = 0;
    // Pages below the root hold at least 16 items, so five levels need at least 2 * 17^4 - 1 =
    // 167041 entries. Ascending keys leave the split pages half full, so the tree gets there with
    // close to that number.
    while (levels() < 5) {
        for (int i = 0; i < 1000; i++, count++) {
            std::string k = NumberKeyBytes(count);
            AddKey(ix, (int32_t)count, k);
        }
        // Stops the test if the tree no longer grows; otherwise the loop would not end. The adds
        // are not checked one by one, but a refused one would make the entry count below too
        // small.
        ASSERT_LT(count, 400000u);
    }
    for (int i = 0; i < 20000; i++, count++) ASSERT_TRUE(Add(ix, NumberKeyBytes(count), (int32_t)count));
    IndexShape shape = CheckIndexTree(ix);
    EXPECT_EQ(shape.Levels, 5);
    EXPECT_EQ(shape.Entries, count);
    // Remove a third from the middle: merges on every level.
    for (uint32_t v = count / 3; v < 2 * count / 3; v++) {
        std::string k = NumberKeyBytes(v);
        int32_t ref = 0;
        DeleteKey(ix, ref, k);
        ASSERT_TRUE(OperationOk) << v;
    }
    CloseIndex(ix);
    OpenIndex(ix, dir.Dos("DEEP.IX"), 4, false);
    shape = CheckIndexTree(ix);
    // Written as the difference of the two loop bounds because both divisions round down. The
    // number of levels is not checked again, since the tree may lose levels as its pages merge.
    EXPECT_EQ(shape.Entries, count - (2 * count / 3 - count / 3));
    // The first and last keys, and the keys on either side of both ends of the removed range,
    // where a wrong separator would send the search to the wrong page.
    for (uint32_t v : {0u, count / 3 - 1, count / 3, 2 * count / 3, count - 1}) {
        std::string k = NumberKeyBytes(v);
        int32_t ref = 0;
        FindKey(ix, ref, k);
        bool gone = v >= count / 3 && v < 2 * count / 3;
        EXPECT_EQ(OperationOk, !gone) << v;
        if (!gone) {
            EXPECT_EQ(ref, (int32_t)v);
        }
    }
    CloseIndex(ix);
}

}  // namespace

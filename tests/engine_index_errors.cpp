// Index files that end the program: wrong key lengths, failed creates,
// damaged files, and the depth limit of the route to the current entry.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless.h"
#include "tests/support/engine_check.h"
#include "tests/support/engine_report.h"

namespace {

// Leaves a closed index on disk for a later open to read. With keys 0 the loop adds nothing, so
// the file holds only its header.
void MakeSmallIndex(const std::string& dos, int keyLength, int keys) {
    IndexFile ix;
    MakeIndex(ix, dos, keyLength, false);
    for (int i = 0; i < keys; i++) {
        std::string k = NumberKeyBytes((uint32_t)i);
        AddKey(ix, i, k);
    }
    CloseIndex(ix);
}

// An exit status carries only eight bits, so 1004 arrives as 236 (1004 - 3 * 256). The full code
// is checked through the report text, which also has to name the file and page 0.
TEST(IndexErrors, AKeyLengthOtherThanTheFilesEndsWith1004) {
    EngineScratch dir("VENG_IX_KL");
    MakeSmallIndex(dir.Dos("NINE.IX"), 9, 100);
    // The header takes up one page: 5 bytes plus 32 items of 9 + key length, here 5 + 32 * 11 =
    // 357. For key length 15 a page is 773 bytes, so this file is shorter than a single one.
    MakeSmallIndex(dir.Dos("HEAD.IX"), 2, 0);   // the header alone, 357 bytes
    const struct {
        const char* File;
        int KeyLength;
    } cases[] = {{"NINE.IX", 15}, {"NINE.IX", 8}, {"NINE.IX", 2}, {"HEAD.IX", 15}, {"HEAD.IX", 17}};
    // The lengths tried on NINE.IX lie on both sides of the real 9, so a file is refused for a key
    // length that is too short as well as for one that is too long.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.KeyLength));
        EXPECT_EXIT(
            {
                ReportProbe();
                IndexFile ix;
                OpenIndex(ix, dir.Dos(c.File), c.KeyLength, false);
            },
            testing::ExitedWithCode(1004 & 0xFF), ReportPattern(std::string("\\") + c.File, 0, 1004));
    }
    // Runs in the parent process after the children have exited, and shows that the refused opens
    // left the index readable with all its 100 entries.
    IndexFile ix;
    OpenIndex(ix, dir.Dos("NINE.IX"), 9, false);
    EXPECT_TRUE(OperationOk) << "the right key length opens";
    EXPECT_EQ(IndexEntries(ix).size(), 100u);
    CloseIndex(ix);
}

TEST(IndexErrors, KeyLengthsOutsideOneToSeventeenEndWith1002) {
    EngineScratch dir("VENG_IX_LONG");
    // The file has to exist, because opening a missing index only returns with OperationOk false.
    // Its length of 5 differs from each one tried, yet 1002 is expected and not 1004: the range
    // check decides first.
    MakeSmallIndex(dir.Dos("OLD.IX"), 5, 3);
    for (int kl : {18, 0, -1, 200}) {
        SCOPED_TRACE(kl);
        EXPECT_EXIT(
            {
                ReportProbe();
                IndexFile ix;
                MakeIndex(ix, dir.Dos("NEW.IX"), kl, true);
            },
            testing::ExitedWithCode(1002 & 0xFF), ReportPattern("\\NEW.IX", 0, 1002));
        EXPECT_EXIT(
            {
                ReportProbe();
                IndexFile ix;
                OpenIndex(ix, dir.Dos("OLD.IX"), kl, true);
            },
            testing::ExitedWithCode(1002 & 0xFF), ReportPattern("\\OLD.IX", 0, 1002));
    }
}

// Unlike the failures that end the program, a missing file is left to the caller, who must look at
// OperationOk after OpenIndex.
TEST(IndexErrors, OpeningAMissingIndexReturnsWithoutAReport) {
    EngineScratch dir;
    HeadlessStart(4);
    IndexFile ix;
    OpenIndex(ix, dir.Dos("NONE.IX"), 9, true);
    EXPECT_FALSE(OperationOk);
    EXPECT_EQ(IoStatus, 2);
    // A report would leave text on the screen, so all 25 rows must still be blank.
    for (int row = 1; row <= 25; row++) EXPECT_EQ(ScreenRowText(row), std::string(80, ' '));
}

TEST(IndexErrors, MakeIndexEndsTheProgramWhenTheFileCannotBeMade) {
    EngineScratch dir("VENG_IX_MAKE");
    // A directory already holds the name, so no file can be created under it.
    std::filesystem::create_directory(dir.File("ADIR"));
    EXPECT_EXIT(
        {
            ReportProbe();
            IndexFile ix;
            MakeIndex(ix, dir.Dos("ADIR"), 9, true);
        },
        testing::ExitedWithCode(5), ReportPattern("\\ADIR", 0, 5));
    // Here the parent directory is missing, which gives 103 instead of 5. Both codes fit into the
    // exit status without a mask.
    EXPECT_EXIT(
        {
            ReportProbe();
            IndexFile ix;
            MakeIndex(ix, dir.Dos("NODIR\\FAMI.$$$"), 8, true);
        },
        testing::ExitedWithCode(103), ReportPattern("\\NODIR\\FAMI.$$$", 0, 103));
}

// ---- damaged files and the depth limit ---------------------------------------

std::vector<CraftItem> FullPageItems(int32_t child, int count) {
    // Keys run from B01 upwards. The two-digit number keeps them in ascending byte order and at
    // exactly three bytes, the key length of the crafted files, as long as count stays below 100.
    // Each item's reference equals its number, so B05 carries 5.
    std::vector<CraftItem> items;
    for (int i = 1; i <= count; i++) {
        char key[16];
        snprintf(key, sizeof key, "B%02d", i);
        items.push_back({key, i, child});
    }
    return items;
}

// A chain of pages 1 .. levels where every reference of page i leads to
// page i + 1, the inner pages full, the last a leaf with leafItems items.
std::string ChainFile(int levels, int leafItems) {
    std::vector<std::string> pages;
    // The third argument is the page for keys below the first item. It is the same page i + 1 that
    // all the items lead to, so a key not found on the way goes down through every level, whatever
    // its value.
    for (int i = 1; i < levels; i++) pages.push_back(CraftPage(3, 32, i + 1, FullPageItems(i + 1, 32)));
    pages.push_back(CraftPage(3, leafItems, 0, FullPageItems(0, leafItems)));
    return CraftIndexFile(3, 1, pages);
}

TEST(IndexLimits, TwelveLevelsAreWalkedAndTheLeafTakesAnEntry) {
    ASSERT_EQ(MaxPathDepth, 12);
    EngineScratch dir;
    // With 31 items the leaf has one free place, so the add needs no split although all eleven
    // pages above it are full.
    dir.Write("CHAIN.IX", ChainFile(12, 31));
    IndexFile ix;
    OpenIndex(ix, dir.Dos("CHAIN.IX"), 3, false);
    ASSERT_TRUE(OperationOk);
    std::string key = "A";
    // "A" sorts before B01, so it is on none of the inner pages and lands in the leaf as its first
    // item. The NextKey below therefore returns the leaf's own B01.
    AddKey(ix, 77, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(ix.Root, 1) << "no new level";
    int32_t ref = 0;
    key = "A";
    FindKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(ref, 77);
    EXPECT_EQ(ix.PathDepth, 12);
    NextKey(ix, ref, key);
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(key, "B01");
    CloseIndex(ix);
}

TEST(IndexLimits, AnAddThatWouldNeedAThirteenthLevelEndsWith1003AndChangesNothing) {
    EngineScratch dir("VENG_IX_DEEP");
    // Now the leaf is full too. One more entry would split it and push an item into each full page
    // above, up to the root, whose split would make level 13.
    std::string file = ChainFile(12, 32);
    dir.Write("CHAIN.IX", file);
    EXPECT_EXIT(
        {
            ReportProbe();
            IndexFile ix;
            OpenIndex(ix, dir.Dos("CHAIN.IX"), 3, false);
            std::string key = "A";
            AddKey(ix, 77, key);
        },
        testing::ExitedWithCode(1003 & 0xFF), ReportPattern("\\CHAIN.IX", 1, 1003));
    // The child process worked on the same file, so equal bytes show that the program ended before
    // any page of a half-done split was written.
    EXPECT_EQ(dir.Bytes("CHAIN.IX"), file);
    // A key that is there: nothing to add, no new level needed.
    IndexFile ix;
    OpenIndex(ix, dir.Dos("CHAIN.IX"), 3, false);
    // B05 is already in the root page, and without duplicates the key alone decides, so the add is
    // refused before the full pages matter.
    std::string key = "B05";
    AddKey(ix, 5, key);
    EXPECT_FALSE(OperationOk);
    CloseIndex(ix);
    EXPECT_EQ(dir.Bytes("CHAIN.IX"), file);
}

// Pages that lead below the limit: a page naming itself, and a chain one
// page longer than the route can hold.  Every operation stops there with
// 1003, and the ones that change the index leave the file as it was.
TEST(IndexLimits, WalksBelowTheLimitEndWith1003) {
    EngineScratch dir("VENG_IX_LOOP");
    // Page 1 is its own child in all three references, so the page reported is 1 however often the
    // walk has passed through it. In the chain of 13 it is page 13, the first one beyond the
    // twelve steps.
    std::string loop = CraftIndexFile(3, 1, {CraftPage(3, 2, 1, {{"K", 1, 1}, {"M", 2, 1}})});
    std::string chain = ChainFile(13, 5);
    const struct {
        const char* What;
        int Op;   // 0 find, 1 search, 2 next, 3 add, 4 delete
    } ops[] = {{"find", 0}, {"search", 1}, {"next", 2}, {"add", 3}, {"delete", 4}};
    const struct {
        const char* File;
        const std::string* Bytes;
        int32_t Page;
    } files[] = {{"LOOP.IX", &loop, 1}, {"CHAIN.IX", &chain, 13}};
    for (const auto& f : files) {
        for (const auto& op : ops) {
            SCOPED_TRACE(std::string(f.File) + " " + op.What);
            // Written anew for each operation, so that no case starts from what an earlier one may
            // have left.
            dir.Write(f.File, *f.Bytes);
            EXPECT_EXIT(
                {
                    ReportProbe();
                    IndexFile ix;
                    OpenIndex(ix, dir.Dos(f.File), 3, false);
                    std::string key = "A";
                    int32_t ref = 9;
                    switch (op.Op) {
                    // "A" sorts before every key in both files, so no match ends the descent
                    // early. NextKey has no position after the open and goes down to the first
                    // entry, which lies just as deep.
                    case 0: FindKey(ix, ref, key); break;
                    case 1: SearchKey(ix, ref, key); break;
                    case 2: NextKey(ix, ref, key); break;
                    case 3: AddKey(ix, ref, key); break;
                    default: DeleteKey(ix, ref, key); break;
                    }
                    fprintf(stderr, "returned\n");
                },
                testing::ExitedWithCode(1003 & 0xFF), ReportPattern(std::string("\\") + f.File, f.Page, 1003));
            EXPECT_EQ(dir.Bytes(f.File), *f.Bytes);
        }
    }
}

// The page claims 200 items where 32 fit. Reading must stop at 32 items and at 4 key bytes, or it
// would run past the page of 5 + 32 * 13 = 421 bytes.
TEST(IndexDamage, CountsAndKeyLengthsBeyondThePageAreKeptInside) {
    EngineScratch dir;
    std::vector<CraftItem> items;
    for (int i = 0; i < 32; i++) items.push_back({std::string(1, (char)('A' + i)), i, 0});
    std::string page = CraftPage(4, 200, 0, items);
    // Items start at byte 5 and take 13 bytes each: 4 for the reference, 4 for the child page, 1
    // for the key's length and 4 for the key. Item 4 starts at 44, so its length byte is at 52.
    page[5 + 3 * 13 + 8] = (char)99;   // item 4 claims a key of 99 bytes
    dir.Write("BAD.IX", CraftIndexFile(4, 1, {page}));
    IndexFile ix;
    OpenIndex(ix, dir.Dos("BAD.IX"), 4, false);
    ASSERT_TRUE(OperationOk);
    std::vector<IndexEntry> all = IndexEntries(ix);
    EXPECT_EQ(all.size(), 32u);
    for (const IndexEntry& e : all) EXPECT_LE(e.Key.size(), 4u);
    // Sorts after the last crafted key, which is the single character 'A' + 31.
    std::string key = "zz";
    AddKey(ix, 5, key);   // a full page: it splits
    EXPECT_TRUE(OperationOk);
    EXPECT_EQ(IndexEntries(ix).size(), 33u);
    CloseIndex(ix);
}

TEST(IndexDamage, PageReferencesOutsideTheFileEndWith100) {
    EngineScratch dir("VENG_IX_REF");
    // The file has only page 1. "A" is below K and follows the first reference to page 40, "Z" is
    // above it and follows the item's own to page 41, so both kinds of reference are tried.
    dir.Write("FAR.IX", CraftIndexFile(3, 1, {CraftPage(3, 1, 40, {{"K", 1, 41}})}));
    // Here the root reference itself is bad, so the key plays no part and the report names page
    // -6.
    dir.Write("NEG.IX", CraftIndexFile(3, -6, {}));
    const struct {
        const char* File;
        const char* Key;
        int32_t Page;
    } cases[] = {{"FAR.IX", "A", 40}, {"FAR.IX", "Z", 41}, {"NEG.IX", "A", -6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Key);
        EXPECT_EXIT(
            {
                ReportProbe();
                IndexFile ix;
                OpenIndex(ix, dir.Dos(c.File), 3, false);
                std::string key = c.Key;
                int32_t ref;
                FindKey(ix, ref, key);
            },
            testing::ExitedWithCode(100), ReportPattern(std::string("\\") + c.File, c.Page, 100));
    }
}

}  // namespace

// Indexes built by sorting (indexbuild.h) against the same keys added one
// by one with AddKey: the same entries in the same order, a sound tree
// whose pages are as full as the rules allow, and then the same answer
// from every operation of one random sequence run on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/indexbuild.h"
#include "tests/support/engine_check.h"

namespace {

struct Given {
    std::string Key;
    int32_t Ref;
};

// Keys from a small alphabet, so that they share prefixes and repeat.
std::string SomeKey(std::mt19937& rng, int most) {
    static const char alphabet[] = {'A', 'B', '\x00', '\x7F', '\xE9', '\xFF'};
    std::string k;
    int len = (int)(rng() % (uint32_t)(most + 1));
    for (int i = 0; i < len; i++) k += alphabet[rng() % 6];
    return k;
}

std::vector<Given> Distinct(int n, int keyLength) {
    std::vector<Given> g;
    for (int i = 0; i < n; i++) g.push_back({NumberKeyBytes((uint32_t)(i * 7919u % 100003u)).substr(0, 4), 1 + i % 9});
    for (Given& e : g) e.Key.resize((size_t)std::min(keyLength, 4), '\x01');
    return g;
}

std::vector<Given> Random(int n, int keyLength, int refs, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Given> g;
    for (int i = 0; i < n; i++) g.push_back({SomeKey(rng, keyLength + 2), 1 + (int32_t)(rng() % (uint32_t)refs)});
    return g;
}

struct Shape {
    const char* Label;
    int KeyLength;
    bool Dup;
    size_t Budget;   // 0: the normal budget
    std::function<std::vector<Given>()> Keys;
    int Levels;      // of the tree built by sorting
};

const Shape Shapes[] = {
    {"empty", 9, true, 0, [] { return std::vector<Given>(); }, 0},
    {"one key", 9, true, 0, [] { return Distinct(1, 9); }, 1},
    {"one page exactly full", 9, true, 0, [] { return Distinct(32, 9); }, 1},
    {"one more than a page", 9, true, 0, [] { return Distinct(33, 9); }, 2},
    // Full leaves would leave 4 items in the last; it takes 20 + 16.
    {"last leaf under the minimum", 9, true, 0, [] { return Distinct(70, 9); }, 2},
    {"two leaves of 16 after full ones", 9, true, 0, [] { return Distinct(66, 9); }, 2},
    {"many duplicates of one key", 5, true, 0,
     [] {
         std::vector<Given> g;
         for (int i = 0; i < 900; i++) g.push_back({"SAME", (int32_t)(1 + (i * 37) % 500)});
         g.push_back({"SAMD", 3});
         g.push_back({"SAMF", 3});
         return g;
     },
     2},
    {"one key again and again without duplicates", 5, false, 0,
     [] {
         std::vector<Given> g;
         for (int i = 0; i < 300; i++) g.push_back({i % 3 == 0 ? "K" : "K" + std::to_string(i % 40), 1000 - i});
         return g;
     },
     2},
    {"keys of every length up to the key length", 17, true, 0,
     [] {
         std::vector<Given> g;
         for (int len = 0; len <= 20; len++)
             for (int r = 1; r <= 3; r++) g.push_back({std::string((size_t)len, (char)('A' + len % 3)), r});
         for (int len = 0; len <= 17; len++) g.push_back({std::string((size_t)len, '\0'), 5});
         return g;
     },
     2},
    {"keys cut to the key length", 2, true, 0, [] { return Random(400, 2, 5, 11); }, 2},
    {"three levels", 9, true, 0, [] { return Distinct(5000, 9); }, 3},
    {"three levels from runs", 9, true, 2000, [] { return Random(6000, 9, 30, 5); }, 3},
    {"more runs than one merge takes", 7, false, 64 * 28, [] { return Random(9000, 7, 1000, 8); }, 3},
};

// The shape's keys, added one by one to a and built by sorting into b.
void Fill(const Shape& s, IndexFile& a, IndexFile& b, const EngineScratch& dir) {
    std::vector<Given> keys = s.Keys();
    size_t normal = IndexBuildBudget();
    if (s.Budget != 0) SetIndexBuildBudget(s.Budget);
    IndexBuild build;
    BeginIndexBuild(build, b, dir.Dos(""), false);
    for (const Given& g : keys) {
        std::string k = g.Key;
        AddKey(a, g.Ref, k);
        BuildKey(build, g.Ref, g.Key);
    }
    FinishIndexBuild(build);
    SetIndexBuildBudget(normal);
}

// Every page but the root and the last two of its level is full.
void ExpectFull(IndexFile& ix) {
    std::vector<std::vector<int>> levels;
    std::function<void(int32_t, size_t)> walk = [&](int32_t page, size_t depth) {
        PageCopy p = ReadIndexPage(ix, page);
        if (levels.size() <= depth) levels.resize(depth + 1);
        levels[depth].push_back(p.Count);
        if (p.LeftRef == 0) return;
        walk(p.LeftRef, depth + 1);
        for (int32_t r : p.PageRefs) walk(r, depth + 1);
    };
    if (ix.Root != 0) walk(ix.Root, 0);
    for (size_t d = 1; d < levels.size(); d++) {
        const std::vector<int>& counts = levels[d];
        for (size_t i = 0; i + 2 < counts.size(); i++) EXPECT_EQ(counts[i], 32) << "level " << d << " page " << i;
    }
}

// One random operation on both indexes; false after a failure.
bool SameStep(std::mt19937& rng, IndexFile& a, IndexFile& b, int keyLength, const std::vector<IndexEntry>& pool) {
    int op = (int)(rng() % 6);
    std::string key = SomeKey(rng, keyLength + 1);
    int32_t ref = 1 + (int32_t)(rng() % 40);
    if (!pool.empty() && rng() % 2 == 0) {
        const IndexEntry& e = pool[rng() % pool.size()];
        key = e.Key;
        if (rng() % 2 == 0) ref = e.Ref;
    }
    std::string ka = key, kb = key;
    int32_t ra = ref, rb = ref;
    bool oa, ob;
    switch (op) {
    case 0: AddKey(a, ref, ka); oa = OperationOk; AddKey(b, ref, kb); ob = OperationOk; break;
    case 1: DeleteKey(a, ra, ka); oa = OperationOk; DeleteKey(b, rb, kb); ob = OperationOk; break;
    case 2: FindKey(a, ra, ka); oa = OperationOk; FindKey(b, rb, kb); ob = OperationOk; break;
    case 3: SearchKey(a, ra, ka); oa = OperationOk; SearchKey(b, rb, kb); ob = OperationOk; break;
    case 4: NextKey(a, ra, ka); oa = OperationOk; NextKey(b, rb, kb); ob = OperationOk; break;
    default: ClearKey(a); ClearKey(b); return true;
    }
    EXPECT_EQ(oa, ob) << "operation " << op << " on " << IndexEntry{key, ref};
    EXPECT_EQ((IndexEntry{ka, ra}), (IndexEntry{kb, rb})) << "operation " << op << " on " << IndexEntry{key, ref};
    return oa == ob && ka == kb && ra == rb;
}

}  // namespace

TEST(EngineIndexBulk, BuildsTheEntriesAddKeyGivesAndAnswersAsItDoes) {
    for (const Shape& s : Shapes) {
        SCOPED_TRACE(s.Label);
        EngineScratch dir;
        IndexFile a, b;
        MakeIndex(a, dir.Dos("ADDED.IX"), s.KeyLength, s.Dup);
        MakeIndex(b, dir.Dos("BUILT.IX"), s.KeyLength, s.Dup);
        int64_t runsBefore = IndexBuildRuns();
        Fill(s, a, b, dir);
        if (s.Budget != 0) {
            EXPECT_GT(IndexBuildRuns(), runsBefore) << "the keys went through runs";
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File(KeySortName))) << "the work file is removed";

        std::vector<IndexEntry> added = IndexEntries(a);
        EXPECT_EQ(IndexEntries(b), added);
        IndexShape shape = CheckIndexTree(b);
        EXPECT_EQ(shape.Levels, s.Levels);
        EXPECT_EQ(shape.FreePages, 0);
        ExpectFull(b);

        // Closed and opened again: the root is in the header.
        CloseIndex(b);
        OpenIndex(b, dir.Dos("BUILT.IX"), s.KeyLength, s.Dup);
        ASSERT_TRUE(OperationOk);
        EXPECT_EQ(IndexEntries(b), added);

        std::mt19937 rng(77);
        for (int step = 0; step < 3000; step++)
            if (!SameStep(rng, a, b, s.KeyLength, added)) break;
        EXPECT_EQ(IndexEntries(b), IndexEntries(a));
        CheckIndexTree(b);
        CloseIndex(a);
        CloseIndex(b);
    }
}

// The rebuild's use: several builds open at once share the budget; one
// ends while the others still take keys; the roles of a key are ORed.
TEST(EngineIndexBulk, BuildsOpenTogetherShareTheBudget) {
    EngineScratch dir;
    size_t normal = IndexBuildBudget();
    SetIndexBuildBudget(3000);
    IndexFile a1, b1, a2, b2, a3, b3;
    MakeIndex(a1, dir.Dos("A1.IX"), 9, true);
    MakeIndex(b1, dir.Dos("B1.IX"), 9, true);
    MakeIndex(a2, dir.Dos("A2.IX"), 4, true);
    MakeIndex(b2, dir.Dos("B2.IX"), 4, true);
    MakeIndex(a3, dir.Dos("A3.IX"), 6, true);
    MakeIndex(b3, dir.Dos("B3.IX"), 6, true);
    IndexBuild one, two, roles;
    BeginIndexBuild(one, b1, dir.Dos(""), false);
    BeginIndexBuild(two, b2, dir.Dos(""), false);
    BeginIndexBuild(roles, b3, dir.Dos(""), true);
    std::mt19937 rng(3);
    // The roles as the rebuild adds them one by one: found, the role ORed
    // in; else added.
    auto addRole = [&](const std::string& key, int32_t role) {
        std::string k = key, copy = key;
        int32_t ref = 0;
        FindKey(a3, ref, k);
        if (OperationOk) ReplaceCurrentRef(a3, ref | role);
        else AddKey(a3, role, copy);
        BuildKey(roles, role, key);
    };
    for (int i = 0; i < 4000; i++) {
        std::string k = SomeKey(rng, 10);
        int32_t r = 1 + (int32_t)(rng() % 50);
        if (i < 2500) {
            std::string c = k;
            AddKey(a1, r, c);
            BuildKey(one, r, k);
        }
        if (i == 2500) FinishIndexBuild(one);
        std::string c = k;
        AddKey(a2, r, c);
        BuildKey(two, r, k);
        addRole(SomeKey(rng, 6), 1 << (rng() % 8));
    }
    EXPECT_TRUE(std::filesystem::exists(dir.File(KeySortName))) << "runs were written";
    FinishIndexBuild(two);
    FinishIndexBuild(roles);
    EXPECT_FALSE(std::filesystem::exists(dir.File(KeySortName)));
    SetIndexBuildBudget(normal);
    EXPECT_EQ(IndexEntries(b1), IndexEntries(a1));
    EXPECT_EQ(IndexEntries(b2), IndexEntries(a2));
    EXPECT_EQ(IndexEntries(b3), IndexEntries(a3));
    CheckIndexTree(b1);
    CheckIndexTree(b2);
    CheckIndexTree(b3);
    for (IndexFile* ix : {&a1, &b1, &a2, &b2, &a3, &b3}) CloseIndex(*ix);
}

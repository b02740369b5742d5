// Long random sequences of index operations on several indexes at once,
// checked against an in-memory model after every step, with the tree's
// shape checked as it goes and the contents checked after close and reopen.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>

#include "tests/support/engine_check.h"

namespace {

typedef std::pair<std::string, int32_t> Entry;

// The model of one index: its entries in order and the current position.
struct ModelIndex {
    std::string Name;
    int KeyLength;
    bool Dup;
    IndexFile Ix;
    std::set<Entry> Entries;   // without duplicates every key occurs once
    // The position: none, on an entry, or just before the place of a key.
    enum { None, At, Before } Pos = None;
    Entry PosEntry;

    std::set<Entry>::iterator FindByKey(const std::string& key) {
        auto it = Entries.lower_bound(Entry(key, INT32_MIN));
        return it != Entries.end() && it->first == key ? it : Entries.end();
    }
    // The entry NextKey would return.
    std::set<Entry>::iterator NextPos() {
        if (Pos == None) return Entries.begin();
        if (Pos == At) return Entries.upper_bound(PosEntry);
        return Entries.lower_bound(Entry(PosEntry.first, Dup ? 0 : INT32_MIN));
    }
};

class RandomIndexOps {
public:
    explicit RandomIndexOps(uint32_t seed) : Rng(seed) {}

    std::mt19937 Rng;
    EngineScratch Dir;
    std::vector<ModelIndex> Models;

    int Pick(int n) { return (int)(Rng() % (uint32_t)n); }

    void Open(const std::string& name, int keyLength, bool dup) {
        ModelIndex m;
        m.Name = name;
        m.KeyLength = keyLength;
        m.Dup = dup;
        Models.push_back(m);
        MakeIndex(Models.back().Ix, Dir.Dos(name), keyLength, dup);
        ASSERT_TRUE(OperationOk);
    }

    // Keys from a small alphabet so that they share prefixes, with bytes
    // above 127, of any length up to a little over the key length.
    std::string RandomKey(const ModelIndex& m) {
        static const char alphabet[] = {'A', 'B', 'C', 'a', '\x00', '\x7F', '\x80', '\xE9', '\xFF'};
        int len = Pick(m.KeyLength + 3);
        std::string k;
        int letters = m.KeyLength <= 2 ? 9 : 4 + Pick(5);
        for (int i = 0; i < len; i++) k += alphabet[Pick(letters)];
        return k;
    }
    // An existing entry, to make deletes and finds hit.
    std::optional<Entry> SomeEntry(const ModelIndex& m) {
        if (m.Entries.empty()) return std::nullopt;
        auto it = m.Entries.lower_bound(Entry(RandomKey(m), Pick(1000)));
        if (it == m.Entries.end()) it = m.Entries.begin();
        return *it;
    }
    int32_t RandomRef(const ModelIndex& m) {
        if (m.Dup) return 1 + Pick(40);                     // duplicate indexes hold positive references
        return Pick(4) == 0 ? -Pick(1000) : Pick(100000);
    }
    std::string Cut(const ModelIndex& m, std::string k) {
        if (k.size() > (size_t)m.KeyLength) k.resize((size_t)m.KeyLength);
        return k;
    }

    void Add(ModelIndex& m) {
        std::string key = RandomKey(m);
        int32_t ref = RandomRef(m);
        if (Pick(6) == 0) {
            if (auto e = SomeEntry(m)) {
                key = e->first;
                if (Pick(2)) ref = e->second;
            }
        }
        std::string cut = Cut(m, key);
        bool expect = m.Dup ? m.Entries.count(Entry(cut, ref)) == 0 : m.FindByKey(cut) == m.Entries.end();
        AddKey(m.Ix, ref, key);
        ASSERT_EQ(OperationOk, expect) << "add " << IndexEntry{cut, ref} << " to " << m.Name;
        ASSERT_EQ(key, cut) << "the key variable is cut";
        if (expect) m.Entries.insert(Entry(cut, ref));
        m.Pos = ModelIndex::None;
    }

    void Delete(ModelIndex& m) {
        std::string key;
        int32_t ref;
        std::optional<Entry> e = Pick(4) ? SomeEntry(m) : std::nullopt;
        if (e) {
            key = e->first;
            ref = m.Dup ? e->second : RandomRef(m);
        } else {
            key = RandomKey(m);
            ref = RandomRef(m);
        }
        std::string cut = Cut(m, key);
        auto it = m.Dup ? m.Entries.find(Entry(cut, ref)) : m.FindByKey(cut);
        int32_t got = ref;
        DeleteKey(m.Ix, got, key);
        ASSERT_EQ(OperationOk, it != m.Entries.end()) << "delete " << IndexEntry{cut, ref} << " from " << m.Name;
        if (it != m.Entries.end()) {
            ASSERT_EQ(got, it->second) << "reference of the removed entry";
            m.Entries.erase(it);
        }
        m.Pos = ModelIndex::None;
    }

    void CheckStep(ModelIndex& m, std::set<Entry>::iterator next, int32_t ref, const std::string& key,
                   const char* what) {
        if (next == m.Entries.end()) {
            ASSERT_FALSE(OperationOk) << what << " past the end of " << m.Name;
            m.Pos = ModelIndex::None;
        } else {
            ASSERT_TRUE(OperationOk) << what << " in " << m.Name;
            ASSERT_EQ((IndexEntry{key, ref}), (IndexEntry{next->first, next->second})) << what << " in " << m.Name;
            m.Pos = ModelIndex::At;
            m.PosEntry = *next;
        }
    }

    void Find(ModelIndex& m) {
        std::string key = Pick(2) && !m.Entries.empty() ? SomeEntry(m)->first : RandomKey(m);
        std::string cut = Cut(m, key);
        int32_t ref = -77;
        FindKey(m.Ix, ref, key);
        auto it = m.FindByKey(cut);
        if (it != m.Entries.end()) {
            ASSERT_TRUE(OperationOk) << "find " << IndexEntry{cut, 0} << " in " << m.Name;
            ASSERT_EQ(ref, it->second);
            ASSERT_EQ(key, cut);
            m.Pos = ModelIndex::At;
            m.PosEntry = *it;
            return;
        }
        ASSERT_FALSE(OperationOk) << "find " << IndexEntry{cut, 0} << " in " << m.Name;
        if (m.Dup) {
            // The failed find has stepped to the next greater entry.
            auto next = m.Entries.lower_bound(Entry(cut, 0));
            if (next == m.Entries.end()) {
                m.Pos = ModelIndex::None;
            } else {
                ASSERT_EQ((IndexEntry{key, ref}), (IndexEntry{next->first, next->second}));
                m.Pos = ModelIndex::At;
                m.PosEntry = *next;
            }
        } else {
            ASSERT_EQ(ref, -77) << "a failed find returns no reference";
            ASSERT_EQ(key, cut);
            m.Pos = ModelIndex::Before;
            m.PosEntry = Entry(cut, 0);
        }
    }

    void Search(ModelIndex& m) {
        std::string key = RandomKey(m);
        std::string cut = Cut(m, key);
        int32_t ref = 0;
        SearchKey(m.Ix, ref, key);
        auto next = m.Entries.lower_bound(Entry(cut, m.Dup ? 0 : INT32_MIN));
        CheckStep(m, next, ref, key, "search");
    }

    void Next(ModelIndex& m) {
        auto next = m.NextPos();
        int32_t ref = 0;
        std::string key;
        NextKey(m.Ix, ref, key);
        CheckStep(m, next, ref, key, "next");
    }

    void Reopen(ModelIndex& m) {
        CloseIndex(m.Ix);
        OpenIndex(m.Ix, Dir.Dos(m.Name), m.KeyLength, m.Dup);
        ASSERT_TRUE(OperationOk);
        m.Pos = ModelIndex::None;
        std::vector<IndexEntry> want;
        for (const Entry& e : m.Entries) want.push_back({e.first, e.second});
        ASSERT_EQ(IndexEntries(m.Ix), want) << m.Name << " after reopening";
        m.Pos = ModelIndex::None;
    }

    void Check(ModelIndex& m) {
        IndexShape shape = CheckIndexTree(m.Ix);
        ASSERT_EQ(shape.Entries, m.Entries.size()) << m.Name;
        ASSERT_FALSE(::testing::Test::HasFailure()) << m.Name;
        // The checker walked pages; the index's own position is unchanged,
        // but its pages now sit elsewhere in the cache, which is fine.
    }

    void Run(int steps, int addWeight) {
        for (int step = 0; step < steps; step++) {
            ModelIndex& m = Models[(size_t)Pick((int)Models.size())];
            int op = Pick(addWeight + 14);
            if (op < addWeight) Add(m);
            else if (op < addWeight + 5) Delete(m);
            else if (op < addWeight + 7) Find(m);
            else if (op < addWeight + 9) Search(m);
            else if (op < addWeight + 13) Next(m);
            else {
                ClearKey(m.Ix);
                m.Pos = ModelIndex::None;
            }
            if (::testing::Test::HasFatalFailure()) return;
            if (step % 2500 == 2499) {
                Check(m);
                if (::testing::Test::HasFatalFailure()) return;
            }
            if (step % 9000 == 8999) {
                Reopen(m);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }

    void CloseAll() {
        for (ModelIndex& m : Models) {
            Check(m);
            Reopen(m);
            Check(m);
            CloseIndex(m.Ix);
        }
    }
};

// Growing and shrinking phases with five indexes interleaved, so that the
// 64 cache slots are always short and dirty pages are written back all the
// time.
TEST(IndexRandom, MixedOperationsOnSeveralIndexesAgreeWithTheModel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomIndexOps r(seed);
        r.Open("NODUP9.IX", 9, false);
        r.Open("DUP5.IX", 5, true);
        r.Open("DUP1.IX", 1, true);
        r.Open("NODUP17.IX", 17, false);
        r.Open("NODUP2.IX", 2, false);
        r.Run(60000, 20);   // mostly adds: the trees grow to three levels
        if (HasFatalFailure()) return;
        r.Run(60000, 2);    // mostly deletes: pages merge and free up
        if (HasFatalFailure()) return;
        r.Run(30000, 8);    // balanced
        if (HasFatalFailure()) return;
        r.CloseAll();
    }
}

// Only deletes at the end: every tree empties completely through merges
// and borrowing from both neighbours, and every page goes to the free chain.
TEST(IndexRandom, DeletingEverythingLeavesAnEmptyTreeWithAllPagesFree) {
    RandomIndexOps r(7);
    r.Open("A.IX", 9, false);
    r.Open("B.IX", 4, true);
    r.Run(40000, 40);
    if (HasFatalFailure()) return;
    for (ModelIndex& m : r.Models) {
        std::vector<Entry> all(m.Entries.begin(), m.Entries.end());
        std::shuffle(all.begin(), all.end(), r.Rng);
        for (const Entry& e : all) {
            std::string key = e.first;
            int32_t ref = e.second;
            DeleteKey(m.Ix, ref, key);
            ASSERT_TRUE(OperationOk) << IndexEntry{e.first, e.second};
            ASSERT_EQ(ref, e.second);
        }
        m.Entries.clear();
        EXPECT_EQ(m.Ix.Root, 0);
        IndexShape shape = CheckIndexTree(m.Ix);
        EXPECT_EQ(shape.Pages, 0);
        EXPECT_EQ(shape.FreePages, RecordCount(m.Ix.Data) - 1);
    }
    r.CloseAll();
}

}  // namespace

// Engine test helpers: a scratch directory, file bytes, and a checker that
// walks an index's pages through the cache and verifies the tree's shape.
//
//     EngineScratch dir;                       // fresh /tmp/veng-XXXXXX
//     EngineScratch shared("VENG_X_DIR");      // the same in a death test's child
//     IndexFile ix;
//     MakeIndex(ix, dir.Dos("A.IX"), 9, true);
//     ...
//     IndexShape shape = CheckIndexTree(ix);   // adds failures on any fault
//     std::vector<IndexEntry> all = IndexEntries(ix);
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/indexfile.h"
#include "engine/recordfile.h"

inline void EngineReady() {
    if (ScratchBuffer == nullptr) InitEngine();
}

// A fresh scratch directory, removed at the end.  Given the name of an
// environment variable, the directory is shared with a death test's child:
// the child runs the test again from the start and finds the parent's
// directory in the variable, so the parent can look at what the child left
// there (and the child leaves no directory of its own behind).
struct EngineScratch {
    std::string Host;
    std::string Var;
    bool Owner = false;

    explicit EngineScratch(const char* sharedVar = nullptr) {
        EngineReady();
        if (sharedVar != nullptr) {
            Var = sharedVar;
            if (const char* inherited = getenv(sharedVar)) {
                Host = inherited;
                return;
            }
        }
        char tmpl[] = "/tmp/veng-XXXXXX";   // short: the engine keeps 66 characters of a name
        char* dir = mkdtemp(tmpl);
        if (dir == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory";
            return;
        }
        Host = dir;
        Owner = true;
        if (!Var.empty()) setenv(sharedVar, dir, 1);
    }
    ~EngineScratch() {
        if (!Owner) return;
        std::error_code ec;
        std::filesystem::remove_all(Host, ec);
        if (!Var.empty()) unsetenv(Var.c_str());
    }
    EngineScratch(const EngineScratch&) = delete;
    EngineScratch& operator=(const EngineScratch&) = delete;

    std::string File(const std::string& name) const { return Host + "/" + name; }
    // The DOS form of a file in the directory: C:\tmp\veng-XXXXXX\NAME.
    std::string Dos(const std::string& name) const {
        std::string p = "C:";
        for (char ch : Host) p += ch == '/' ? '\\' : ch;
        return p + "\\" + name;
    }
    std::string Bytes(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
    }
};

inline int32_t EngineGet32(const void* p) {
    const uint8_t* b = (const uint8_t*)p;
    return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
}
inline void EnginePut32(void* p, int32_t v) {
    uint8_t* b = (uint8_t*)p;
    for (int i = 0; i < 4; i++) b[i] = (uint8_t)((uint32_t)v >> (8 * i));
}
inline std::string EngineLe32(int32_t v) {
    std::string s(4, '\0');
    EnginePut32(&s[0], v);
    return s;
}

struct IndexEntry {
    std::string Key;
    int32_t Ref;
    bool operator==(const IndexEntry& o) const { return Key == o.Key && Ref == o.Ref; }
};
inline std::ostream& operator<<(std::ostream& os, const IndexEntry& e) {
    os << '"';
    for (unsigned char ch : e.Key) {
        if (ch >= 32 && ch < 127) os << ch;
        else os << "\\x" << "0123456789ABCDEF"[ch >> 4] << "0123456789ABCDEF"[ch & 15];
    }
    return os << "\"/" << e.Ref;
}

// One page as the cache holds it.
struct PageCopy {
    int Count;
    int32_t LeftRef;
    std::vector<IndexEntry> Items;
    std::vector<int32_t> PageRefs;
};
inline PageCopy ReadIndexPage(IndexFile& ix, int32_t page) {
    const uint8_t* img = IndexPageImage(ix, page);
    PageCopy p;
    p.Count = img[0];
    p.LeftRef = EngineGet32(img + 1);
    for (int i = 0; i < p.Count; i++) {
        const uint8_t* item = img + 5 + i * 26;
        p.Items.push_back({std::string((const char*)item + 9, item[8]), EngineGet32(item)});
        p.PageRefs.push_back(EngineGet32(item + 4));
    }
    return p;
}

// Order of entries in the index: by key, then (with duplicates) by reference.
inline bool EntryBefore(const IndexEntry& a, const IndexEntry& b, bool dup) {
    if (a.Key != b.Key) return a.Key < b.Key;
    return dup && a.Ref < b.Ref;
}

struct IndexShape {
    int Levels = 0;
    int Pages = 0;
    int FreePages = 0;
    size_t Entries = 0;
};

// Walks the tree and the free chain.  Adds a failure for: entries out of
// order, a page other than the root with fewer than 16 or more than 32
// items, leaves at different depths, a page reached twice, a free page in
// the tree, a page neither in the tree nor free, a free count that differs
// from the chain.
inline IndexShape CheckIndexTree(IndexFile& ix) {
    IndexShape shape;
    int32_t records = RecordCount(ix.Data);
    std::vector<char> seen((size_t)(records > 0 ? records : 1), 0);
    bool havePrev = false;
    IndexEntry prev;
    int leafDepth = -1;
    struct Walker {
        IndexFile& Ix;
        IndexShape& Shape;
        std::vector<char>& Seen;
        bool& HavePrev;
        IndexEntry& Prev;
        int& LeafDepth;
        int32_t Records;
        void Walk(int32_t page, int depth, bool isRoot) {
            if (page <= 0 || page >= Records) {
                ADD_FAILURE() << "page reference " << page << " outside the file";
                return;
            }
            if (Seen[page]) {
                ADD_FAILURE() << "page " << page << " reached twice";
                return;
            }
            Seen[page] = 1;
            Shape.Pages++;
            PageCopy p = ReadIndexPage(Ix, page);
            if (isRoot) {
                EXPECT_GE(p.Count, 1) << "root page " << page;
            } else {
                EXPECT_GE(p.Count, 16) << "page " << page;
            }
            EXPECT_LE(p.Count, 32) << "page " << page;
            bool leaf = p.LeftRef == 0;
            for (int32_t r : p.PageRefs) {
                EXPECT_EQ(r == 0, leaf) << "page " << page << " mixes leaf and subtree references";
            }
            if (leaf) {
                if (LeafDepth < 0) LeafDepth = depth;
                EXPECT_EQ(depth, LeafDepth) << "leaf " << page << " at another depth";
            }
            if (depth > 40) {
                ADD_FAILURE() << "tree too deep";
                return;
            }
            for (int i = 0; i <= p.Count; i++) {
                int32_t child = i == 0 ? p.LeftRef : p.PageRefs[(size_t)i - 1];
                if (i > 0) {
                    const IndexEntry& e = p.Items[(size_t)i - 1];
                    if (HavePrev) {
                        EXPECT_TRUE(EntryBefore(Prev, e, Ix.AllowDuplicates))
                            << Prev << " before " << e << " in page " << page;
                    }
                    EXPECT_LE(e.Key.size(), (size_t)Ix.KeyLength);
                    Prev = e;
                    HavePrev = true;
                    Shape.Entries++;
                }
                if (child != 0) {
                    // Re-read the page each time: the walk below may evict it.
                    Walk(child, depth + 1, false);
                }
            }
        }
    } walker{ix, shape, seen, havePrev, prev, leafDepth, records};
    if (ix.Root != 0) walker.Walk(ix.Root, 1, true);
    shape.Levels = leafDepth < 0 ? 0 : leafDepth;
    // The free chain: every link inside the file, no page in the tree.
    std::vector<uint8_t> buf((size_t)ix.Data.Unit);
    int32_t f = ix.Data.FirstFree;
    while (f != -1) {
        if (f <= 0 || f >= records) {
            ADD_FAILURE() << "free link " << f << " outside the file";
            break;
        }
        if (seen[f]) {
            ADD_FAILURE() << "free page " << f << " is in the tree or twice on the chain";
            break;
        }
        seen[f] = 2;
        shape.FreePages++;
        ReadRecord(ix.Data, f, buf.data());
        f = EngineGet32(buf.data());
    }
    EXPECT_EQ(shape.FreePages, ix.Data.FreeCount) << "free count";
    for (int32_t n = 1; n < records; n++) {
        EXPECT_NE(seen[n], 0) << "page " << n << " is lost";
    }
    return shape;
}

// Every entry in key order through NextKey (the position is cleared first).
inline std::vector<IndexEntry> IndexEntries(IndexFile& ix) {
    std::vector<IndexEntry> out;
    ClearKey(ix);
    int32_t ref = 0;
    std::string key;
    for (;;) {
        NextKey(ix, ref, key);
        if (!OperationOk) break;
        out.push_back({key, ref});
    }
    return out;
}

// Writes every entry of an index (the position cleared first) to out, a
// line "which|key in hex|ref" each; false when the walk gives more than
// `most` entries (pages that loop).
inline bool WriteEntryLines(IndexFile& ix, int which, std::ostream& out, long most) {
    ClearKey(ix);
    for (long n = 0;; n++) {
        int32_t ref = 0;
        std::string key;
        NextKey(ix, ref, key);
        if (!OperationOk) return true;
        if (n == most) return false;
        std::string hex;
        for (unsigned char c : key) {
            hex += "0123456789abcdef"[c >> 4];
            hex += "0123456789abcdef"[c & 15];
        }
        out << which << "|" << hex << "|" << ref << "\n";
    }
}

// A key of four bytes that sorts as the number.
inline std::string NumberKeyBytes(uint32_t n) {
    std::string k(4, '\0');
    for (int i = 0; i < 4; i++) k[(size_t)i] = (char)(n >> (24 - 8 * i));
    return k;
}

// ---- index files made byte by byte -----------------------------------------

struct CraftItem {
    std::string Key;
    int32_t Ref;
    int32_t PageRef;
};

// A record file header of the given record size.
inline std::string CraftHeader(int32_t firstFree, int32_t freeCount, int32_t rootRef, int recordSize) {
    std::string h = EngineLe32(firstFree) + EngineLe32(freeCount) + EngineLe32(rootRef);
    h += (char)(recordSize & 0xFF);
    h += (char)(recordSize >> 8);
    h.resize((size_t)recordSize, '\0');
    return h;
}

// A page as the file holds it: item slots of keyLength + 9 bytes; the
// unused bytes are fill.  count is written as given (it may differ from
// the number of items, to make damaged pages).
inline std::string CraftPage(int keyLength, int count, int32_t leftRef, const std::vector<CraftItem>& items,
                             char fill = '\0') {
    int slot = keyLength + 9;
    std::string page((size_t)(32 * keyLength + 293), fill);
    page[0] = (char)count;
    page.replace(1, 4, EngineLe32(leftRef));
    for (size_t i = 0; i < items.size() && i < 32; i++) {
        size_t at = 5 + i * (size_t)slot;
        page.replace(at, 4, EngineLe32(items[i].Ref));
        page.replace(at + 4, 4, EngineLe32(items[i].PageRef));
        page[at + 8] = (char)items[i].Key.size();
        page.replace(at + 9, items[i].Key.size(), items[i].Key);
    }
    return page;
}

// A whole index file: header, then pages 1, 2, ...
inline std::string CraftIndexFile(int keyLength, int32_t root, const std::vector<std::string>& pages,
                                  int32_t firstFree = -1, int32_t freeCount = 0) {
    std::string file = CraftHeader(firstFree, freeCount, root, 32 * keyLength + 293);
    for (const std::string& p : pages) file += p;
    return file;
}

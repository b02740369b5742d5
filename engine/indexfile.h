// B-tree index files: keys of at most 17 bytes mapped to 32-bit data
// references, in a B-tree of order 16 stored in a record file whose records
// are pages.  All open indexes share one least-recently-used cache of
// PageCacheSlots unpacked pages (more once a job grows it), found by a hash
// of index and page; pages changed in the cache go to the record layer
// (and its block cache, readcache.h) when their slot is reused or their
// index is closed, at the close in page order.  The file's bytes do not
// depend on the cache's size.
// This module owns the page cache.
//
// Page numbers are 32-bit and trees of any depth are read and written; the
// route to the current entry holds MaxPathDepth steps, which only a damaged
// file can exceed: a walk that would go deeper, or an add that would need a
// new level beyond it, ends the program through the engine's error report
// with ErrIndexTooDeep before anything has changed.  A cache slot belongs to
// its IndexFile and the descriptor it was filled from, so a handle reused
// without CloseIndex never sees or writes the old file's pages.
// ReplaceCurrentRef changes the data reference of an index's current entry
// in place (the route in IndexFile::Path says which); in an index with
// duplicates the new reference must keep the entry's place in the order.
#pragma once

#include <cstdint>
#include <string>

#include "engine/recordfile.h"

enum { MaxKeyLength = 17, PageItems = 32, MaxPathDepth = 12, PageCacheSlots = 1024, MaxPageCacheSlots = 8192 };

struct IndexPathStep {
    int32_t Page;
    int32_t Item;
};

struct IndexFile {
    RecordFile Data;
    bool AllowDuplicates = false;
    uint8_t KeyLength = 0;
    int32_t Root = 0;
    int32_t PathDepth = 0;   // 0 = no current position
    IndexPathStep Path[MaxPathDepth] = {};
};

void MakeIndex(IndexFile& ix, const std::string& name, int keyLength, bool allowDuplicates);
void OpenIndex(IndexFile& ix, const std::string& name, int keyLength, bool allowDuplicates);
void CloseIndex(IndexFile& ix);
void EraseIndex(IndexFile& ix);
void AddKey(IndexFile& ix, int32_t dataRef, std::string& key);
void DeleteKey(IndexFile& ix, int32_t& dataRef, std::string& key);
void FindKey(IndexFile& ix, int32_t& dataRef, std::string& key);
void SearchKey(IndexFile& ix, int32_t& dataRef, std::string& key);
void NextKey(IndexFile& ix, int32_t& dataRef, std::string& key);
void ClearKey(IndexFile& ix);
// Changes the data reference of the index's current entry: the one its
// last FindKey, SearchKey or NextKey returned.  Nothing changes when the
// index has no current position (after ClearKey, AddKey, DeleteKey or a
// search that found nothing).
void ReplaceCurrentRef(IndexFile& ix, int32_t dataRef);

// Allocates (once) and empties the page cache; part of InitEngine.  False
// when the memory cannot be had.
bool InitPageCache();
// Lets the cache hold up to slots pages (at most MaxPageCacheSlots) for
// the rest of the run: jobs that work on large indexes at random places
// (the import and its index rebuild) ask for more than PageCacheSlots.
void GrowPageCache(int slots);
// Checks and tools: the in-memory image of page n of the index (837 bytes:
// ItemCount, LeftRef, then 32 items of 26 bytes at 5 + (i - 1) * 26, each
// DataRef, PageRef, key length byte and key bytes), fetched through the
// cache.  Valid until the next operation on any index.
const uint8_t* IndexPageImage(IndexFile& ix, int32_t page);

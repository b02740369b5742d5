// The read cache of the record files: a fixed set of blocks of whole
// records, shared by every handle and kept by the file's device and inode,
// so that two handles of one file see the same bytes.
//
// A read the cache cannot wholly serve goes to the file, so a read past the
// end fails as it always did.  A write through the engine puts its bytes
// into every cached block it touches (or drops the block); creating,
// opening or changing a file other than through WriteRecord drops its
// blocks.  This module owns the blocks, their data and the counts.
#pragma once

#include <cstdint>

#include "engine/status.h"

struct RecordFile;

// Allocates (once) and empties the cache; part of InitEngine.  False when
// the memory cannot be had.
bool InitReadCache();
// Takes the file's identity (RecordFile::Device, Inode, Cached) for the
// cache and drops what the cache holds of an earlier file with that
// identity: a file just created, truncated or opened is read afresh.
void IdentifyCachedFile(RecordFile& f);
// Record n of a cached file, the block being read when it is not there;
// false when the file does not hold the whole record.
bool ReadCachedRecord(const RecordFile& f, RecordNumber n, void* buffer);
// Puts the bytes written at [at, at + len) into the file's cached blocks.
void UpdateCachedBlocks(const RecordFile& f, int64_t at, const uint8_t* bytes, int64_t len);
void DropFileBlocks(uint64_t device, uint64_t inode);
// Drops the blocks of the file open on fd: its bytes are about to change
// other than through WriteRecord.
void DropBlocksOfDescriptor(int fd);

// The read cache's counts since InitEngine, for tests and benchmarks:
// reads served from the cache, and blocks read from files.
struct ReadCacheCounts {
    int64_t Hits;
    int64_t BlockReads;
};
ReadCacheCounts ReadCacheStats();

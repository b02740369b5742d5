// The block cache of the record files: a fixed set of 8 KiB blocks of file
// bytes, shared by every handle and kept by the file's device and inode,
// so that two handles of one file see the same bytes.  It caches reads and
// holds writes (write-back).
//
// A read the cache cannot wholly serve goes to the file, so a read past the
// end fails as it always did.  A record written through the engine goes
// into the cache, not the file: reads see it at once, and the changed
// bytes reach the file later, in file order, adjacent blocks in one
// positioned write: when the cache is full of changes (the least recently
// used block is changed, and then every changed block is written), when
// the handle that changed them is closed, when the file is opened again or
// its bytes are about to be read or written other than through the engine
// (DropBlocksOfDescriptor; an open through the file platform, dosfile.h,
// tells the cache first: BlocksOfOpenedFile), and before a transaction's
// commit (WriteBackAllBlocks).  A write that fails then ends the program
// through the engine's error report, naming the file of the handle that
// changed the bytes, the first record of the write and "write".  A
// rollback drops the changes it covers unwritten.  Every change reaches
// the file through the file platform's write wrapper, so the journal keeps
// the old bytes at the time the write is made.
//
// Memory is fixed: the blocks, a staging buffer of the writes and the
// block table, allocated once.  This module owns the blocks, their data,
// the staging buffer and the counts.
#pragma once

#include <cstdint>

#include "engine/status.h"

struct RecordFile;

// Allocates (once) and empties the cache; part of InitEngine.  False when
// the memory cannot be had.  Changes still held are dropped.
bool InitReadCache();
// Takes the file's identity (RecordFile::Device, Inode, Cached) for the
// cache and drops what the cache holds of an earlier file with that
// identity: a file just created, truncated or opened is read afresh.  The
// changes of a file just created or truncated (made) are dropped unwritten,
// those of an open file are written first.
void IdentifyCachedFile(RecordFile& f, bool made);
// Record n of a cached file, the block being read when it is not there;
// false when the file (with what was written to it) does not hold the
// whole record.
bool ReadCachedRecord(const RecordFile& f, RecordNumber n, void* buffer);
// Keeps record n of a cached file in the cache.  0, or ErrReadPastEnd when
// the block's other bytes had to be read first and could not be.  Taking a
// block may write the cache's changes out (an error there ends the
// program through the error report).
int WriteCachedRecord(const RecordFile& f, RecordNumber n, const void* buffer);
// The size of a cached file in bytes, with what was written to it.
int64_t CachedFileSize(const RecordFile& f);
// The close of a handle: the changes made through its descriptor are
// written, and the file's blocks that hold no changes dropped.
void WriteBackDescriptor(const RecordFile& f);
// Drops every block of the file, changes unwritten: it was truncated, or
// put back by a rollback.
void DropFileBlocks(uint64_t device, uint64_t inode);
// Writes the changes of the file open on fd and drops its blocks: its
// bytes are about to be read or changed other than through WriteRecord.
void DropBlocksOfDescriptor(int fd);
// Called by the file platform after each open of a regular file: an open
// that truncated it drops its blocks unwritten; any other writes its
// changes, so that the opener finds them in the file.
void BlocksOfOpenedFile(uint64_t device, uint64_t inode, bool truncated);
// Writes every change the cache holds; 0, or the errno of the write that
// failed (the changes not written stay).  The commit runs it first.
int WriteBackAllBlocks();
// A rollback: the changes made through fd are dropped unwritten, with
// every block of its file.
void DropChangesOfDescriptor(int fd);
// Tests: the cache uses only its first `blocks` blocks (at least 2, at
// most its size; 0 for all) from now on.  Changes held are written first.
void SetCacheBlocks(int blocks);

// The cache's counts since InitEngine, for tests and benchmarks: reads
// served from the cache, blocks read from files, and positioned writes of
// changed bytes to files.
struct ReadCacheCounts {
    int64_t Hits;
    int64_t BlockReads;
    int64_t Writes;
};
ReadCacheCounts ReadCacheStats();

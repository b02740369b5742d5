// Spill: sorting and bit arrays larger than the memory a reader may use,
// kept in work files of the temporary directory (TMPDIR, else /tmp).
//
// A work file is unlinked as soon as it is made: it has no name, nothing
// outside the process sees it, and it goes with the process however that
// ends (the end of the job, Ctrl-C, a kill).  Owns the memory budget of
// the work (SetSpillBudget, the test seam that makes everything spill) and
// the failure flag: when a work file cannot be made, written or read, the
// spilled data is lost and SpillFailed says so; the caller gives up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes all sorters and bit arrays of one job may hold in memory;
// 0 puts back the default (8 MiB).  A budget of a few KiB makes every
// sorter spill runs and merge them in several passes.
void SetSpillBudget(size_t bytes);
size_t SpillBudget();

// Whether a work file failed since the last ResetSpillFailure, and the
// errno of the first failure.
bool SpillFailed();
int SpillError();
void ResetSpillFailure();

// A run of sorted records in a sorter's work file.
struct SortRun {
    int64_t At;       // byte offset
    int64_t Count;    // records
};

// One run being read in a merge: a buffer of its next records.
struct RunReader {
    SortRun Run;
    std::vector<uint8_t> Buf;
    size_t Pos, Have;     // records
    int64_t Read;         // records of the run read into Buf so far
};

// Fixed-size records put in any order and taken back in the order of
// their first KeySize bytes (memcmp): the caller writes its sort key
// first, big-endian, and makes it unique (records of equal keys come back
// in no fixed order).
// While everything fits in its share of the budget nothing is written.
struct Sorter {
    int Size = 0;                       // bytes of a record
    int KeySize = 0;                    // bytes of its sort key
    size_t Capacity = 0;                // records the buffer holds
    std::vector<uint8_t> Buf;
    size_t Have = 0;                    // records in Buf
    int Fd = -1;                        // work file, once a run is spilled
    int64_t End = 0;                    // its size
    std::vector<SortRun> Runs;
    std::vector<const uint8_t*> Order;  // in memory: the records in order
    size_t Next = 0;
    std::vector<RunReader> Readers;     // spilled: the final merge
    std::vector<int> Heap;
    bool Reading = false;
};

// share: the part of the budget this sorter takes (1 = all of it).
void SortBegin(Sorter& s, int recordSize, int keySize, double share);
void SortAdd(Sorter& s, const void* record);
// Ends the adding; SortNext then gives the records in order.
void SortDone(Sorter& s);
// The next record in order (valid until the next call), or nullptr.
const uint8_t* SortNext(Sorter& s);
void SortEnd(Sorter& s);

// An array of bits, all 0 at first, held in memory while it fits in its
// share of the budget and otherwise in a work file read and written
// through a few cached blocks.
struct WorkBits {
    int64_t Bytes = 0;
    int Fd = -1;
    int BlockSize = 0;
    std::vector<uint8_t> Mem;         // the whole array, or the cached blocks
    std::vector<int64_t> Slot;        // block held by each cache slot (-1: none)
    std::vector<uint8_t> Dirty;
};

void BitsBegin(WorkBits& b, int64_t bits, double share);
bool BitGet(WorkBits& b, int64_t i);
void BitSet(WorkBits& b, int64_t i);
void BitsEnd(WorkBits& b);

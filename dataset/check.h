// Integrity check of a data set: the five record files, the seven index
// files and the HISTORY notes of one directory, read byte by byte and
// compared with each other.
//
// Each record file: its header (record size, the unused header bytes), its
// size in whole records, its free chain (where it ends, loops, how many
// records it holds) and deleted records left off the chain.  Each index:
// its page tree (item counts, key lengths, the order of all entries, leaf
// depth, pages reached twice or never) and its free chain.  Index against
// records: every live record has the keys the database keeps for it, and
// no entry names a deleted, missing or different record.  Records against
// records: references beyond their files or to deleted records, records of
// the wrong kind, source chains that loop, the history, parent-link and
// marriage-count fields of PersonFlags.
//
// The check only reads: the files are opened read-only and never through
// the engine (whose close writes the header back), and every byte is taken
// as untrusted, so damage of any kind gives findings, never a crash or a
// hang.
#pragma once

#include <cstdio>
#include <string>

// Checks the data set in hostDir (a Linux directory); writes one line per
// finding to out (each "FILE: what is wrong", naming record or page numbers)
// and returns the number of findings.  mended, when given, receives how
// many of them reindex mends: those of the index files, which it writes
// anew, and what it derives again from the records (free chains, torn
// last records, the persons' back references, parent-link bits and
// marriage counts, work files of an ended job).  Also reported: a person's
// back reference that is not the last live record of its kind naming the
// person, and work files left in the directory.
//
// The memory used stays within a fixed budget whatever the size of the
// data set (dataset/spill.h, SetSpillBudget): what does not fit goes to
// nameless work files in TMPDIR (else /tmp), never to hostDir.  Returns
// -1, and writes no report, when a work file cannot be made, written or
// read (errno tells why).
int CheckDataSet(const std::string& hostDir, std::FILE* out, int* mended = nullptr);

// Repair of what a data set derives from its records, for reindex: the
// data files' free chains, a torn last record, and the persons' back
// references, parent-link bits and marriage counts.  Each step writes
// through the record files (and so through the journal of the open
// transaction) and leaves a file or record that was right byte for byte
// as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/recordfile.h"

// Cuts a data file (a Linux path) whose size is not a whole number of
// recordSize-byte records to its last whole record; the bytes cut (0 when
// none), or -1 with errno set when the file could not be cut.  A file
// shorter than its header is left alone.
int64_t CutTornRecord(const std::string& hostPath, int recordSize);
// Links every record of f whose Status is not 0 into the free chain, in
// ascending order, with FirstFree the first and FreeCount their number
// (-1 and 0 when there are none); the header is written at f's close.  A
// chain that already holds exactly those records, with a FreeCount that
// says so, is left as it is: the result is -1 then, else the number of
// records on the new chain.
int32_t RepairFreeChain(RecordFile& f);
// Gives every live person of the open data files the back references
// (christening, immigration, probate, burial), parent-link bit and
// marriage count that all live records of RECORDS.DTA and DEATHS.DTA give
// it, as the index rebuild derives them; the number of persons changed, or
// -1 when a work file of the temporary directory failed (SpillError tells
// why; the persons may then be partly mended, within the transaction).
// Memory is bounded: what the records give is sorted through spill.h.
int32_t RepairPersonLinks();
// A name in a data directory that only a job that ended on its way leaves
// there: WorkFileOfJob for the import's and rebuild's work files
// (PERSON.$$$, PLACE.$$$, GEDRef.$$$, PNOTES.$$$, INDEX<n>.$$$, and the
// sorted runs of the index builds, KEYSORT.$$$),
// WorkFileSetAside for a file the journal moved aside (VORNJ<n>.KEP),
// which is left over only when no journal is there.  Letters of either
// case.
enum { WorkFileNone, WorkFileOfJob, WorkFileSetAside };
int LeftWorkFileKind(const char* name);

// The person number of a note file name E<n>.VRN (no leading zeros,
// letters of either case), or 0.
int32_t HistoryFileNumber(const char* name);
// The note files in the HISTORY folder of the data directory hostDir
// ("HISTORY/E<n>.VRN") whose n is no live person of the open PERSONS.DTA.
std::vector<std::string> NotesOfNoPerson(const std::string& hostDir);

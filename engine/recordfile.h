// Record files: fixed-size record files with a free chain.
//
// Record 0 of a record file is the 14-byte header (FirstFree, FreeCount,
// RootRef, RecordSize) zero-padded to the record size; records 1 .. count-1
// hold data; a deleted record begins with the link to the next free one.
// Reads and writes of records go through the block cache (readcache.h):
// a record written is kept there and reaches the file with its neighbours
// in one positioned write, at the latest when the handle is closed (a file
// that is not a regular file is read and written record by record on the
// descriptor).  A failed step ends the program
// through the engine's error report (status.h).  The module holds no
// state of its own beyond the handles it is given (and
// OpenReadOnlyFallback).
//
// This header also brings in the engine's other modules (status, read
// cache, binary and text files), so that a user of several of them needs
// one include.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/binaryfile.h"
#include "engine/readcache.h"
#include "engine/status.h"
#include "engine/textfile.h"

struct RecordFile {
    int Fd = -1;         // -1 when not open
    char Name[81] = {};  // the name the file was opened under (at most 66 kept)
    int32_t FirstFree = 0;
    int32_t FreeCount = 0;
    int32_t RootRef = 0;
    int16_t RecordSize = 0;
    int32_t RecordCount = 0;
    // Bytes moved by each record transfer: the record size the file was
    // created or opened with (the header's RecordSize is kept as stored).
    int16_t Unit = 0;
    // The file's identity in the block cache; Cached is false for a file
    // that is not a regular file (its reads and writes go to the
    // descriptor).
    bool Cached = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    // Whether a record was written through the handle since it was opened
    // or created, and the header fields as they were read at the open:
    // CloseFile writes record 0 only when one of the two says the file
    // changed, so a file only read is left byte for byte as it was.
    bool Written = false;
    int32_t LoadedFirstFree = 0;
    int32_t LoadedFreeCount = 0;
    int32_t LoadedRootRef = 0;
    int16_t LoadedRecordSize = 0;
    // NewRecordNumber dropped the free chain since the open or create: a
    // FirstFree or a link that names no record of the file, or a record on
    // the chain that is in use.  The records of the chain are lost to
    // reuse; the header was damaged.
    bool ChainBroken = false;
};

void MakeFile(RecordFile& f, const std::string& name, int recordSize);
void OpenFile(RecordFile& f, const std::string& name, int recordSize);
// Writes the header back when the file changed through the handle (see
// RecordFile::Written), writes what the cache holds of the handle's
// changes and closes the file.
void CloseFile(RecordFile& f);
void ReadRecord(RecordFile& f, RecordNumber n, void* buffer);
void WriteRecord(RecordFile& f, RecordNumber n, const void* buffer);
void AddRecord(RecordFile& f, RecordNumber& n, const void* buffer);
void DeleteRecord(RecordFile& f, RecordNumber n);
// Takes a record number for a new record (free chain first) without
// writing.  A damaged chain is dropped (RecordFile::ChainBroken) and the
// record appended.
RecordNumber NewRecordNumber(RecordFile& f);
RecordNumber RecordCount(const RecordFile& f);
bool IsValidRecord(RecordNumber n, const RecordFile& f);
// Steps shared with the index files.  CreateRecordFile clears the handle,
// keeps the name and creates or truncates the file (returns 0 or the DOS
// error; the descriptor stays -1 on failure); WriteFreshHeader writes the
// header of an empty file.  OpenRecordFile clears the handle and opens an
// existing file, setting IoStatus and OperationOk; LoadHeader reads the
// header (a header record shorter than the unit is accepted when
// partialRecordOk, as long as its 14 bytes are there) and returns whether
// the whole record 0 was there.
int CreateRecordFile(RecordFile& f, const std::string& name, int unit);
void WriteFreshHeader(RecordFile& f, int recordSize);
int OpenRecordFile(RecordFile& f, const std::string& name, int unit);
// While set, OpenRecordFile (and so OpenFile and OpenIndex) opens a file
// that cannot be opened for writing (access denied, write protected) for
// reading only.  A reader that writes nothing sets it around its opening,
// so that a data set on a medium that cannot be written can still be read.
extern bool OpenReadOnlyFallback;
bool LoadHeader(RecordFile& f, bool partialRecordOk);

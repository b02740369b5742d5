// Run-time checked untyped binary files, and the steps they share with the
// text files (textfile.h).
//
// Every step after the open is checked: a failure is a run-time error
// naming the step and the file.  The open sets OpenResult (0 or the DOS
// error) instead.  Writes through these files first write and drop what
// the block cache holds of the file (readcache.h).  The module holds no
// state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/status.h"

// Open modes of OpenBinaryFile and OpenTextFile.
enum { ModeCreate = 1, ModeOpen = 2, ModeAppend = 3, ModeErase = 4 };

// Untyped binary file with a record size as unit of transfer.
struct BinaryFile {
    int Fd = -1;         // -1 when not open
    int RecSize = 1;
    std::string Name;
};
void OpenBinaryFile(BinaryFile& f, const std::string& name, int recSize, int mode);
// Reads up to count records; returns the number of whole records read.
int BlockRead(BinaryFile& f, void* buffer, int count);
void BlockWrite(BinaryFile& f, const void* buffer, int count);
void SeekBinary(BinaryFile& f, int64_t record);
int64_t BinaryFileSize(BinaryFile& f);
void CloseBinaryFile(BinaryFile& f);

// Steps shared with the text files.  The name a checked file keeps (at
// most 255 characters); the error number of a failed write for its errno;
// CheckedWrite writes all bytes to fd as one critical write, writing and
// dropping the file's cached blocks first, and returns 0 or the error
// number; CheckedWriteOfNewFile is the same without the look at the cache,
// for a file this handle made by an exclusive open (the cache holds
// nothing of it).
std::string CheckedFileName(const std::string& name);
int WriteErrorCode(int err);
int CheckedWrite(int fd, const char* p, size_t len);
int CheckedWriteOfNewFile(int fd, const char* p, size_t len);

// Record files: fixed-size record files with a free chain, the engine's
// status globals, its error report, and the run-time checked text and
// untyped files of the rest of the system.
//
// Record 0 of a record file is the 14-byte header (FirstFree, FreeCount,
// RootRef, RecordSize) zero-padded to the record size; records 1 .. count-1
// hold data; a deleted record begins with the link to the next free one.
// Each record write is one positioned write on the descriptor.  Reads go
// through the read cache: a fixed set of blocks of whole records, shared by
// every handle and kept by the file's device and inode, so that two handles
// of one file see the same bytes.  A write through the engine puts its bytes
// into every cached block it touches (or drops the block), creating or
// opening a file drops its blocks, and a read the cache cannot wholly serve
// goes to the file, so that a read past the end fails as it always did.
// The engine owns OperationOk, IoStatus, OpenResult, ErrorHandler,
// InErrorReport and ScratchBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef int32_t RecordNumber;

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
    // The file's identity in the read cache; Cached is false for a file
    // that is not a regular file (its reads go to the descriptor).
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
};

extern bool OperationOk;
extern int16_t IoStatus;
extern int16_t OpenResult;
typedef void (*ErrorProc)();
extern ErrorProc ErrorHandler;
extern bool InErrorReport;
enum { ScratchSize = 846 };
extern uint8_t* ScratchBuffer;

// Engine error numbers.
enum {
    ErrReadPastEnd = 100, ErrWriteFailed = 101, ErrRecordTooBig = 1000,
    ErrRecordTooSmall = 1001, ErrKeyTooLong = 1002, ErrIndexTooDeep = 1003,
    ErrIndexRecordSize = 1004, ErrNoMemory = 1005
};

void InitEngine();
// The allocator InitEngine takes its buffers from (std::malloc); a test may
// install one that fails to see the start-up memory report.
typedef void* (*EngineAllocator)(size_t size);
extern EngineAllocator EngineAlloc;
void MakeFile(RecordFile& f, const std::string& name, int recordSize);
void OpenFile(RecordFile& f, const std::string& name, int recordSize);
// Writes the header back when the file changed through the handle (see
// RecordFile::Written) and closes the file.
void CloseFile(RecordFile& f);
void ReadRecord(RecordFile& f, RecordNumber n, void* buffer);
void WriteRecord(RecordFile& f, RecordNumber n, const void* buffer);
void AddRecord(RecordFile& f, RecordNumber& n, const void* buffer);
void DeleteRecord(RecordFile& f, RecordNumber n);
// Takes a record number for a new record (free chain first) without writing.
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
// The read cache's counts since InitEngine, for tests and benchmarks:
// reads served from the cache, and blocks read from files.
struct ReadCacheCounts {
    int64_t Hits;
    int64_t BlockReads;
};
ReadCacheCounts ReadCacheStats();
// The engine's error report: never returns.
[[noreturn]] void EngineError(const char* fileName, RecordNumber n);

// Open modes of OpenBinaryFile and OpenTextFile.
enum { ModeCreate = 1, ModeOpen = 2, ModeAppend = 3, ModeErase = 4 };

// Untyped binary file with a record size as unit of transfer.  Every step
// after the open is checked: a failure is a run-time error.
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

// Buffered text file.  Lines end with CR LF on output.  On input a line ends
// at CR LF, CR or LF; Ctrl-Z or the physical end ends the file; a line
// longer than 255 bytes (or the length the reader asks for) is cut (the rest
// of the line is skipped).
struct TextFile {
    int Fd = -1;         // -1 when not open
    bool Writing = false;
    std::string Name;
    std::string Buffer;  // pending output, or input not yet consumed
    size_t BufferPos = 0;
    bool AtEnd = false;  // input: the physical end has been read into Buffer
};
void OpenTextFile(TextFile& f, const std::string& name, int mode);
// OpenTextFile(f, name, ModeOpen) of the file at hostPath, the Linux path
// of name found beforehand (from the entries of its directory): the
// components of name are not looked up again.
void OpenTextFileAt(TextFile& f, const std::string& name, const std::string& hostPath);
// False at the end of the file.
bool ReadTextLine(TextFile& f, std::string& line, size_t maxLength = 255);
bool TextEof(TextFile& f);
void RewindTextFile(TextFile& f);
void WriteTextRaw(TextFile& f, const std::string& text);
void WriteTextLine(TextFile& f, const std::string& text);
void CloseTextFile(TextFile& f);

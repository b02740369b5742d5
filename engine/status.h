// The engine's status and its error report.
//
// Every operation of a record or index file leaves its result in the
// status globals: OperationOk (whether a key or record was found, a file
// made), IoStatus (0 or the error number of the last step) and, for the
// checked binary and text files, OpenResult.  A step that fails beyond
// what its caller can handle ends the program through EngineError, which
// hands the error to the ErrorHandler the presenter installed and then
// ends with the error number.  ScratchBuffer is the one record-sized buffer
// the record and index files share for headers and packed pages.
//
// This module owns OperationOk, IoStatus, OpenResult, ErrorHandler,
// InErrorReport, ScratchBuffer and the engine's allocator, and InitEngine,
// which sets up every buffer of the engine (the scratch buffer, the read
// cache and the page cache).
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t RecordNumber;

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

// The characters of a file name the engine keeps (and reports).
enum { MaxEngineName = 66 };

void InitEngine();
// The allocator InitEngine takes its buffers from (std::malloc); a test may
// install one that fails to see the start-up memory report.
typedef void* (*EngineAllocator)(size_t size);
extern EngineAllocator EngineAlloc;

// The engine's error report: never returns.
[[noreturn]] void EngineError(const char* fileName, RecordNumber n);

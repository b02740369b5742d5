// The engine's status and its error report.
//
// Every operation of a record or index file leaves its result in the
// status globals: OperationOk (whether a key or record was found, a file
// made), IoStatus (0 or the error number of the last step) and, for the
// checked binary and text files, OpenResult.  A step that fails beyond
// what its caller can handle ends the program through EngineError, which
// hands the error over as data (EngineFault) to the ErrorHandler the
// presenter installed, before anything is drawn, and then ends with the
// error number.  The screens draw the report line (DrawEngineReport) and
// the fatal error screen; the command line prints one line from the data.
// With no handler installed the engine draws the report line itself.  ScratchBuffer is the one record-sized buffer
// the record and index files share for headers and packed pages.
//
// This module owns OperationOk, IoStatus, OpenResult, ErrorHandler,
// InErrorReport, ScratchBuffer and the engine's allocator, and InitEngine,
// which sets up every buffer of the engine (the scratch buffer, the read
// cache and the page cache).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef int32_t RecordNumber;

// An engine error as EngineError hands it to the ErrorHandler.
struct EngineFault {
    int Code;               // the error number, the program's exit code
    std::string File;       // the name as handed to the engine, at most MaxEngineName characters
    RecordNumber Record;    // the record (or index page) of the step that failed
    // What failed: "read", "write", "open", "create", "close", "add" (a
    // new record number), "search", "next", "insert" and "delete" (a walk
    // of an index too deep for its route), "start" (InitEngine).
    const char* Operation;
};

extern bool OperationOk;
extern int16_t IoStatus;
extern int16_t OpenResult;
typedef void (*ErrorProc)(const EngineFault& fault);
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

// The engine's error report, with IoStatus as the error number (the exit
// code the program already ends with, when there is one): the handler is
// called once (InErrorReport is set while it runs; a second error ends the
// program at once), then the program ends.  Never returns.
[[noreturn]] void EngineError(const char* fileName, RecordNumber n, const char* operation);
// The report line as the screens show it: a double line across row 6 and
// "ERROR in <file> at Record #<n>" after it on row 7, the rest of the row
// cleared.
void DrawEngineReport(const EngineFault& fault);

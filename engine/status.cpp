// The engine's status globals, InitEngine and the error report (see
// status.h).
#include "engine/status.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/process.h"
#include "engine/indexfile.h"
#include "engine/readcache.h"

// Sets up the engine's shared buffers and turns a failed step into the end of the program.
// InitEngine clears ErrorHandler, so a presenter installs its handler after that call. EngineError
// copies the failure into an EngineFault, passes it to the handler or draws it, then exits with
// IoStatus.
bool OperationOk = true;
int16_t IoStatus = 0;
int16_t OpenResult = 0;
ErrorProc ErrorHandler = nullptr;
bool InErrorReport = false;
uint8_t* ScratchBuffer = nullptr;
EngineAllocator EngineAlloc = std::malloc;

void InitEngine() {
    OperationOk = true;
    IoStatus = 0;
    ErrorHandler = nullptr;
    InErrorReport = false;
    // A repeated call keeps the buffer it already has.
    if (ScratchBuffer == nullptr) ScratchBuffer = (uint8_t*)EngineAlloc(ScratchSize);
    bool cache = ScratchBuffer != nullptr && InitReadCache();
    if (!cache || !InitPageCache()) {
        IoStatus = ErrNoMemory;
        EngineError("", 0, "start");
    }
    memset(ScratchBuffer, 0, ScratchSize);
}

void DrawEngineReport(const EngineFault& fault) {
    FullWindow();
    GotoXY(1, 6);
    // Eighty characters fill row 6, which carries the cursor to row 7 for the message.
    WriteText(std::string(80, (char)0xCD));
    WriteText("ERROR in " + fault.File + " at Record #" + std::to_string(fault.Record));
    ClearToEol();
}

void EngineError(const char* fileName, RecordNumber n, const char* operation) {
    // An exit code already set outranks IoStatus: with ExitCode 5 and IoStatus 100, 5 is reported.
    if (ExitCode != 0) IoStatus = (int16_t)ExitCode;
    // Stops a handler that itself fails from being entered again.
    if (InErrorReport) EndProgram(IoStatus, true);
    EngineFault fault;
    fault.Code = IoStatus;
    for (int i = 0; i < 81 && fileName[i] != 0; i++) fault.File += fileName[i];
    if (fault.File.size() > MaxEngineName) fault.File.resize(MaxEngineName);
    fault.Record = n;
    fault.Operation = operation;
    if (ExitCode == 0) ExitCode = IoStatus;
    if (ErrorHandler != nullptr) {
        InErrorReport = true;
        ErrorHandler(fault);
    } else {
        DrawEngineReport(fault);
    }
    EndProgram(IoStatus, true);
}

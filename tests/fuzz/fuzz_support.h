// Shared parts of the fuzz targets: the engine and the headless console set
// up once, ends of the program turned into an exception, scratch folders on
// the memory file system, and the clean-up after each run.
//
// The engine ends the program on a damaged file (its error report), and a
// failed write ends it with a run-time error.  For a fuzz target such an end
// is a normal outcome of a bad input: the end hook throws FuzzEnd, the
// target catches it, and FuzzCleanUp closes whatever the run left open and
// resets the engine's status so that the next run starts afresh.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "console/process.h"
#include "engine/recordfile.h"
#include "tests/support/open_fds.h"

struct FuzzEnd {
    int Code;
};

[[noreturn]] inline void FuzzEndHook(int code) { throw FuzzEnd{code}; }

// The descriptors open when a run starts; the ones a run adds are closed
// after it (an end in the middle of a run leaves its files open).
inline std::set<int> FuzzBaseFds;

// Called at the start of each run: sets up once, and notes the open
// descriptors (the fuzzer's own files among them) every time.
inline void FuzzSetUp() {
    static bool done = false;
    if (!done) {
        done = true;
        InitEngine();
        HeadlessStart();
        SetEndHook(FuzzEndHook);
    }
    FuzzBaseFds = OpenDescriptors();
}

inline void FuzzCleanUp() {
    for (int fd : OpenDescriptors())
        if (FuzzBaseFds.count(fd) == 0) close(fd);
    ErrorHandler = nullptr;
    InErrorReport = false;
    OperationOk = true;
    IoStatus = 0;
    OpenResult = 0;
    ExitCode = 0;
}

// A fresh folder on the memory file system, removed with its files when the
// run ends.  Short names: the engine keeps 66 characters of a path.
struct FuzzScratch {
    std::string Host;
    std::string Dos;
    FuzzScratch() {
        char tmpl[] = "/dev/shm/vfz-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) abort();
        Host = tmpl;
        Dos = "C:";
        for (char ch : Host) Dos += ch == '/' ? '\\' : ch;
        Dos += '\\';
    }
    ~FuzzScratch() {
        std::error_code ec;
        std::filesystem::remove_all(Host, ec);
    }
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;
    std::string File(const std::string& name) const { return Host + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
    }
};

// Stops the run with a report the fuzzer shows as a crash.
#define FUZZ_CHECK(cond)                                                          \
    do {                                                                          \
        if (!(cond)) {                                                            \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                              \
        }                                                                         \
    } while (0)

// Buffered text files (see textfile.h).  Input: Buffer holds the bytes
// read and not yet consumed from BufferPos on.  Output: Buffer holds the
// bytes not yet written.
#include "engine/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/process.h"
#include "engine/dosfile.h"
#include "engine/readcache.h"

enum { TextBufferSize = 65536, CtrlZ = 26, FileNotOpenForInput = 104, FileNotOpenForOutput = 105 };

// The write of output bytes: a file made by its open has no cached blocks
// to drop (CheckedWrite drops them for any other file).
static int WriteOut(TextFile& f, const char* p, size_t len) {
    return f.Made ? CheckedWriteOfNewFile(f.Fd, p, len) : CheckedWrite(f.Fd, p, len);
}

static void FlushText(TextFile& f) {
    if (f.Buffer.empty()) return;
    int code = WriteOut(f, f.Buffer.data(), f.Buffer.size());
    f.Buffer.clear();
    if (code != 0) RunTimeError(code, "write to " + f.Name);
}

// Puts an appended file's position on the first Ctrl-Z of its last 128
// bytes, so that text added later is not hidden behind the end mark.
static void DropEndMark(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
    off_t start = st.st_size > 128 ? st.st_size - 128 : 0;
    char tail[128];
    ssize_t got = DosPread(fd, tail, (size_t)(st.st_size - start), start);
    for (ssize_t i = 0; i < got; i++) {
        if (tail[i] == CtrlZ) {
            DropBlocksOfDescriptor(fd);
            BeginCriticalWrite();
            int rc = DosTruncate(fd, start + i);
            EndCriticalWrite();
            (void)rc;
            return;
        }
    }
}

// The first steps of every text file open: a file still open is closed
// (its pending output written), the name kept and the buffer emptied.
static void StartTextOpen(TextFile& f, const std::string& name, int mode) {
    if (f.Fd >= 0 && (mode == ModeCreate || mode == ModeOpen || mode == ModeAppend)) {
        if (f.Writing && !f.Buffer.empty()) WriteOut(f, f.Buffer.data(), f.Buffer.size());
        DosClose(f.Fd);
        f.Fd = -1;
    }
    f.Name = CheckedFileName(name);
    f.Buffer.clear();
    f.BufferPos = 0;
    f.AtEnd = false;
    f.BufferStart = 0;
    f.Made = false;
    OpenResult = 0;
}

// A text file opened for reading (without blocking, so that a named pipe
// with no writer does not hold the open): only a regular file (or NUL) is
// read; anything else is a file that cannot be found.  The descriptor is
// made blocking again for the reads.
static bool IsNulDevice(const struct stat& st) {
    struct stat nul;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &nul) == 0 && nul.st_rdev == st.st_rdev;
}

static void OpenInput(TextFile& f, const std::string& host, int& err) {
    struct stat st;
    f.Writing = false;
    f.Fd = DosOpenHost(host, O_RDONLY | O_NONBLOCK, 0, err, &st);
    if (f.Fd < 0) return;
    if (!S_ISREG(st.st_mode) && !IsNulDevice(st)) {
        DosClose(f.Fd);
        f.Fd = -1;
        err = DosFileNotFound;
        return;
    }
    // The only status flag of the open is O_NONBLOCK.
    fcntl(f.Fd, F_SETFL, 0);
}

static void OpenOutput(TextFile& f, const std::string& host, int mode, int& err) {
    f.Writing = true;
    if (mode == ModeCreate) {
        f.Fd = DosOpenHost(host, O_WRONLY | O_CREAT | O_TRUNC, 0666, err);
        if (f.Fd >= 0) DropBlocksOfDescriptor(f.Fd);
    } else {
        f.Fd = DosOpenHost(host, O_RDWR | O_APPEND, 0, err);
        if (f.Fd >= 0) {
            DropEndMark(f.Fd);
        } else if (err == DosAccessDenied) {
            f.Fd = DosOpenHost(host, O_WRONLY | O_APPEND, 0, err);
        }
    }
    if (f.Fd >= 0) f.Buffer.reserve(TextBufferSize);
}

static void OpenHostText(TextFile& f, const std::string& host, int mode, int& err) {
    if (mode == ModeOpen) OpenInput(f, host, err);
    else if (mode == ModeCreate || mode == ModeAppend) OpenOutput(f, host, mode, err);
}

void OpenTextFileAt(TextFile& f, const std::string& name, const std::string& hostPath, int mode) {
    StartTextOpen(f, name, mode);
    int err = 0;
    OpenHostText(f, hostPath, mode, err);
    OpenResult = (int16_t)err;
}

void CreateNewTextFileAt(TextFile& f, const std::string& name, const std::string& hostPath) {
    StartTextOpen(f, name, ModeCreate);
    int err = 0;
    f.Writing = true;
    f.Fd = DosOpenHost(hostPath, O_WRONLY | O_CREAT | O_EXCL, 0666, err);
    // DosOpenHost leaves errno as the open set it when the file exists.
    if (f.Fd < 0 && err == DosAccessDenied && errno == EEXIST) {
        err = 0;
        OpenOutput(f, hostPath, ModeCreate, err);
    } else if (f.Fd >= 0) {
        f.Made = true;
        f.Buffer.reserve(TextBufferSize);
    }
    OpenResult = (int16_t)err;
}

void OpenTextFile(TextFile& f, const std::string& name, int mode) {
    StartTextOpen(f, name, mode);
    int err = 0;
    if (mode == ModeErase) {
        err = DosErase(f.Name);
    } else if (mode == ModeCreate || mode == ModeOpen || mode == ModeAppend) {
        std::string host = HostPath(f.Name);
        if (host.empty()) {
            f.Writing = mode != ModeOpen;
            err = DosPathNotFound;
        } else {
            OpenHostText(f, host, mode, err);
        }
    }
    OpenResult = (int16_t)err;
}

static void CheckInput(TextFile& f, const char* what) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, std::string(what) + " " + f.Name);
    if (f.Writing) RunTimeError(FileNotOpenForInput, std::string(what) + " " + f.Name);
}

bool FillTextBuffer(TextFile& f) {
    if (f.BufferPos < f.Buffer.size()) return true;
    if (f.AtEnd) return false;
    f.BufferStart += (int64_t)f.Buffer.size();
    ssize_t got;
    if (f.Buffer.size() == TextBufferSize) {
        // The last read filled the buffer: the file is read in whole
        // blocks, straight into its buffer.
        do got = DosRead(f.Fd, &f.Buffer[0], TextBufferSize);
        while (got < 0 && errno == EINTR);
        if (got >= 0) f.Buffer.resize((size_t)got);
    } else {
        // Read into one block shared by all text files, so that a short
        // file costs a copy of its bytes and no clearing of a whole buffer.
        static char block[TextBufferSize];
        do got = DosRead(f.Fd, block, TextBufferSize);
        while (got < 0 && errno == EINTR);
        if (got >= 0) f.Buffer.assign(block, (size_t)got);
    }
    if (got < 0) {
        f.Buffer.clear();
        f.BufferPos = 0;
        RunTimeError(DosReadError, "read of " + f.Name);
    }
    f.BufferPos = 0;
    if (got == 0) f.AtEnd = true;
    return got > 0;
}

bool TextEof(TextFile& f) {
    CheckInput(f, "read of");
    return !FillTextBuffer(f) || f.Buffer[f.BufferPos] == CtrlZ;
}

size_t ReadTextBytes(TextFile& f, char* out, size_t n) {
    size_t got = 0;
    while (got < n && FillTextBuffer(f)) {
        size_t take = std::min(f.Buffer.size() - f.BufferPos, n - got);
        std::memcpy(out + got, f.Buffer.data() + f.BufferPos, take);
        f.BufferPos += take;
        got += take;
    }
    return got;
}

bool NextTextBlock(TextFile& f, const char*& data, size_t& n) {
    if (!FillTextBuffer(f)) return false;
    data = f.Buffer.data() + f.BufferPos;
    n = f.Buffer.size() - f.BufferPos;
    f.BufferPos = f.Buffer.size();
    return true;
}

int64_t TextReadPosition(const TextFile& f) {
    return f.BufferStart + (int64_t)f.BufferPos;
}

bool NextTextLine(TextFile& f, std::string& line, size_t maxLength) {
    line.clear();
    if (!FillTextBuffer(f) || f.Buffer[f.BufferPos] == CtrlZ) return false;
    for (;;) {
        if (!FillTextBuffer(f)) return true;
        const char* data = f.Buffer.data();
        size_t end = f.Buffer.size();
        size_t pos = f.BufferPos;
        while (pos < end && data[pos] != '\r' && data[pos] != '\n' && data[pos] != CtrlZ) pos++;
        size_t room = maxLength - line.size();
        size_t take = pos - f.BufferPos;
        line.append(data + f.BufferPos, take < room ? take : room);
        f.BufferPos = pos;
        if (pos == end) continue;
        char ch = data[pos];
        if (ch == CtrlZ) return true;
        f.BufferPos++;
        if (ch == '\r' && FillTextBuffer(f) && f.Buffer[f.BufferPos] == '\n') f.BufferPos++;
        return true;
    }
}

bool ReadTextLine(TextFile& f, std::string& line, size_t maxLength) {
    CheckInput(f, "read of");
    return NextTextLine(f, line, maxLength);
}

void RewindTextFile(TextFile& f) {
    CheckInput(f, "reset of");
    if (lseek(f.Fd, 0, SEEK_SET) < 0) RunTimeError(DosReadError, "reset of " + f.Name);
    f.Buffer.clear();
    f.BufferPos = 0;
    f.AtEnd = false;
    f.BufferStart = 0;
}

void WriteTextRaw(TextFile& f, const std::string& text) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "write to " + f.Name);
    if (!f.Writing) RunTimeError(FileNotOpenForOutput, "write to " + f.Name);
    if (f.Buffer.size() + text.size() > TextBufferSize) FlushText(f);
    if (text.size() >= TextBufferSize) {
        int code = WriteOut(f, text.data(), text.size());
        if (code != 0) RunTimeError(code, "write to " + f.Name);
        return;
    }
    f.Buffer += text;
}

void WriteTextLine(TextFile& f, const std::string& text) {
    // A line that fits in the buffer is put there at once, as the two
    // writes below would put it.
    if (f.Fd >= 0 && f.Writing && f.Buffer.size() + text.size() + 2 <= TextBufferSize) {
        f.Buffer += text;
        f.Buffer += "\r\n";
        return;
    }
    WriteTextRaw(f, text);
    WriteTextRaw(f, "\r\n");
}

void CloseTextFile(TextFile& f) {
    if (f.Fd < 0) RunTimeError(DosFileNotOpen, "close of " + f.Name);
    if (f.Writing) FlushText(f);
    int rc = DosClose(f.Fd);
    int err = errno;
    f.Fd = -1;
    f.Buffer.clear();
    f.BufferPos = 0;
    f.AtEnd = false;
    f.Made = false;
    if (rc != 0 && err != EINTR) RunTimeError(WriteErrorCode(err), "close of " + f.Name);
}

// Rollback journal (see journal.h).
//
// The journal file: a header (magic, version, the directory's real path,
// checksum), then entries, each
//     u32 payload length, u8 kind, 3 zero bytes, payload, u32 checksum
// the checksum taken over the entry's first bytes and payload, seeded with
// the entry's number, so that an entry moved or left from another journal
// does not pass.  Numbers are little-endian.  The kinds:
//     File   u32 id, u64 size, name      a file that existed, and its size
//     Block  u32 id, u64 offset, bytes   old bytes of that file
//     Rename u16 length, from, to        undone by renaming to back to from
//     Create name                        undone by removing it
//     MakeDir name                       undone by removing the folder
//     List   folder, names (0 after each) the folder's files at the start
//     Undone u32 entry number            that name entry was undone
// Names are relative to the data directory: "PERSONS.DTA" or
// "HISTORY/E12.VRN".
#include "engine/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/process.h"
#include "engine/binaryfile.h"
#include "engine/byteorder.h"
#include "engine/dosfile.h"
#include "engine/readcache.h"

bool JournalActive = false;
bool JournalDeferMessage = false;
const char* const JournalName = "VORN.JNL";

static const char Magic[8] = {'V', 'O', 'R', 'N', 'J', 'N', 'L', 0x1A};
enum : uint32_t { JournalVersion = 1 };
enum { BlockSize = 4096, EntryHead = 8, MaxEntry = 1 << 26, MaxIdentity = 4096, ManyFiles = 64, NoteBlockBits = 4096 };
enum EntryKind : uint8_t {
    KindFile = 1, KindBlock, KindRename, KindCreate, KindMakeDir, KindList, KindUndone
};

// What is known of a file touched by the transaction.
struct JournalFile {
    bool Created = false;   // made by the transaction: nothing to keep of it
    bool Logged = false;    // its File entry is written
    uint32_t Id = 0;
    std::string Name;       // where it was when the transaction began
    int64_t Size = 0;       // its size then
    std::set<int64_t> SavedBlocks;
};

// A descriptor's File when it is on a note file known by MadeNotes, and
// when it is not watched.
enum { MadeNoteFile = -2, NotWatched = -1 };

struct JournalFd {
    int File = NotWatched;  // index into Files, or as above
    bool Dead = false;      // its file was rolled back
    std::string Host;       // the path it was opened under
};

static struct {
    bool Open = false;
    std::string DirHost;    // the data directory as the wrappers see it
    std::string Identity;   // its real path, kept in the header
    int Fd = -1;            // the journal
    int64_t End = 0;        // where the next entry goes
    uint32_t Entries = 0;
    bool Unsynced = false;
    bool InOpen = false;    // the entry is written for an open
    bool OpenCreates = false;  // the open being made creates its file
    int KeepCount = 0;
    std::vector<JournalFile> Files;
    std::map<std::pair<uint64_t, uint64_t>, size_t> ByInode;
    std::vector<JournalFd> Fds;
    std::set<std::string> Touched;   // host paths to flush at the commit
    bool SyncAll = false;            // more than ManyFiles: the commit flushes their file system
    // Note files "HISTORY/E<n>.VRN" made by the transaction (a large import
    // makes one for most of its persons): one bit for each n, in blocks of
    // NoteBlockBits numbers, instead of an entry in Files each.  A rollback
    // removes them by the HISTORY list of the start.
    std::map<uint32_t, std::vector<uint64_t>> MadeNotes;
    std::vector<std::string> Kept;   // host paths of the files moved aside
} J;
// The rollback's exit step is registered once per process.
static bool ExitStepSet = false;

static JournalCounts Counts;

static double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

JournalCounts JournalStats() { return Counts; }

static std::string Message;
// The directory of the last job committed whose end was not told yet.
static std::string CommittedDir;
static RecoverResult BeginRecovered = RecoverNothing;
static std::string BeginMessage;

const std::string& LastJournalMessage() { return Message; }
RecoverResult RecoveredAtBegin() { return BeginRecovered; }
const std::string& RecoveryMessage() { return BeginMessage; }

// ---- small helpers -----------------------------------------------------------

static uint32_t Crc32(uint32_t seed, const uint8_t* p, size_t n) {
    static uint32_t table[256];
    if (table[1] == 0)
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    uint32_t c = ~seed;
    for (size_t i = 0; i < n; i++) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

// The journal's numbers are little-endian, appended to an entry or read
// from one with the engine's byte order helpers.
static void Put32(std::string& s, uint32_t v) {
    uint8_t b[4];
    PutLe32(b, (int32_t)v);
    s.append((const char*)b, 4);
}
static void Put64(std::string& s, uint64_t v) {
    Put32(s, (uint32_t)v);
    Put32(s, (uint32_t)(v >> 32));
}
static uint32_t Get32(const uint8_t* p) { return (uint32_t)GetLe32(p); }
static uint64_t Get64(const uint8_t* p) { return (uint64_t)Get32(p) | (uint64_t)Get32(p + 4) << 32; }

static bool Exists(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

static void SyncDir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

static bool IsHistoryName(const std::string& name) {
    if (name.size() != 7) return false;
    for (size_t i = 0; i < 7; i++)
        if ((char)toupper((unsigned char)name[i]) != "HISTORY"[i]) return false;
    return true;
}

// The name of hostPath relative to the data directory when it is in the
// directory or its HISTORY folder; empty otherwise.
static std::string InScope(const std::string& dirHost, const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    std::string parent = slash == std::string::npos ? std::string() : hostPath.substr(0, slash);
    std::string leaf = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return std::string();
    if (parent == dirHost) return leaf;
    if (parent.size() > dirHost.size() + 1 && parent.compare(0, dirHost.size(), dirHost) == 0 &&
        parent[dirHost.size()] == '/') {
        std::string sub = parent.substr(dirHost.size() + 1);
        if (sub.find('/') == std::string::npos && IsHistoryName(sub)) return sub + "/" + leaf;
    }
    return std::string();
}

// A name read from a journal: one or two components, the first of two a
// HISTORY folder, none empty, "." or "..".
static bool SaneName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.find('\0') != std::string::npos) return false;
    size_t slash = name.find('/');
    std::string first = slash == std::string::npos ? name : name.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    auto ok = [](const std::string& c) { return !c.empty() && c != "." && c != ".."; };
    if (!ok(first)) return false;
    if (slash == std::string::npos) return true;
    return IsHistoryName(first) && ok(rest) && rest.find('/') == std::string::npos;
}

static bool IsKeepName(const char* name) {
    size_t n = strlen(name);
    if (n < 10 || strncmp(name, "VORNJ", 5) != 0 || strcmp(name + n - 4, ".KEP") != 0) return false;
    for (size_t i = 5; i < n - 4; i++)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Files moved aside by a transaction that was committed but whose end was
// cut short: no journal names them any more.
static void RemoveStrayKeeps(const std::string& dirHost) {
    DIR* d = opendir(dirHost.c_str());
    if (d == nullptr) return;
    std::vector<std::string> stray;
    while (struct dirent* e = readdir(d))
        if (IsKeepName(e->d_name)) stray.push_back(dirHost + "/" + e->d_name);
    closedir(d);
    for (const std::string& s : stray) unlink(s.c_str());
}

static std::string RealDir(const std::string& dirHost) {
    char* real = realpath(dirHost.c_str(), nullptr);
    std::string s = real != nullptr ? real : dirHost;
    free(real);
    return s;
}

static std::string DirHostOf(const std::string& dosDir) {
    std::string host = HostPath(dosDir);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
}

// ---- writing the journal -----------------------------------------------------

// The errno a failed journal write is reported with: the job's write
// failed for want of room, or on a medium that cannot be written.
static int JournalErrno(int err) { return err == EROFS ? EROFS : ENOSPC; }

// The seam: a journal write made for an open counts as part of that
// create, any other as a write.
static bool JournalOpFails() {
    if (!FileSeamActive) return false;
    return J.InOpen ? FileOpFails(FileOpCreate) : FileWriteFails(J.Fd);
}

// Writes n bytes at the journal's offset at; false (errno set) when a
// write fails.
static bool WriteJournalAt(off_t at, const char* p, size_t n) {
    while (n > 0) {
        ssize_t put = pwrite(J.Fd, p, n, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        p += put;
        n -= (size_t)put;
        at += put;
    }
    return true;
}

// An entry that could not be written whole is cut off again.
static int FailAppend() {
    int err = errno;
    if (ftruncate(J.Fd, (off_t)J.End) != 0) {
    }
    errno = J.InOpen ? err : JournalErrno(err);
    return -1;
}

static void EntryHeadOf(char head[EntryHead], uint8_t kind, uint32_t size) {
    std::string h;
    Put32(h, size);
    h += (char)kind;
    h.append(3, '\0');
    std::memcpy(head, h.data(), EntryHead);
}

// The entry is written: the journal's end moves past it.
static void EntryWritten(int64_t bytes, double started) {
    Counts.Bytes += bytes;
    Counts.Entries++;
    J.End += bytes;
    J.Entries++;
    J.Unsynced = true;
    Counts.JournalSeconds += Now() - started;
}

static int Append(uint8_t kind, const std::string& payload) {
    char head[EntryHead];
    EntryHeadOf(head, kind, (uint32_t)payload.size());
    uint32_t crc = Crc32(J.Entries, (const uint8_t*)head, EntryHead);
    crc = Crc32(crc, (const uint8_t*)payload.data(), payload.size());
    std::string tail;
    Put32(tail, crc);
    if (JournalOpFails()) {
        if (!J.InOpen) errno = JournalErrno(errno);
        return -1;
    }
    double started = Now();
    off_t at = (off_t)J.End;
    if (!WriteJournalAt(at, head, EntryHead) || !WriteJournalAt(at + EntryHead, payload.data(), payload.size()) ||
        !WriteJournalAt(at + EntryHead + (off_t)payload.size(), tail.data(), 4))
        return FailAppend();
    EntryWritten(EntryHead + (int64_t)payload.size() + 4, started);
    return 0;
}

// The bytes of the names in a folder, each with its ending zero byte.
static int64_t ListedBytes(const std::string& dir) {
    int64_t size = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            size_t n = strlen(e->d_name);
            bool dots = (n == 1 && e->d_name[0] == '.') || (n == 2 && strcmp(e->d_name, "..") == 0);
            if (!dots) size += (int64_t)n + 1;
        }
        closedir(d);
    }
    return size;
}

// The List entry of the HISTORY folder: its name and then every name in
// it, each ended by a zero byte.  The folder is read twice: once for the
// entry's size, which its head gives first, and once for the names, which
// go to the journal a block at a time with the checksum taken as they
// go, so that a folder of many notes costs no memory of its size.  (A
// folder that changed between the two readings fails the entry.)  An
// entry cut short by a crash is a torn last entry, as any other.
static int AppendList(const std::string& dirHost, const std::string& folder) {
    std::string dir = dirHost + "/" + folder;
    int64_t size = (int64_t)folder.size() + 1 + ListedBytes(dir);
    if (size > MaxEntry) {
        errno = EFBIG;
        if (!J.InOpen) errno = JournalErrno(errno);
        return -1;
    }
    if (JournalOpFails()) {
        if (!J.InOpen) errno = JournalErrno(errno);
        return -1;
    }
    double started = Now();
    char head[EntryHead];
    EntryHeadOf(head, KindList, (uint32_t)size);
    uint32_t crc = Crc32(J.Entries, (const uint8_t*)head, EntryHead);
    off_t at = (off_t)J.End;
    if (!WriteJournalAt(at, head, EntryHead)) return FailAppend();
    off_t body = at + EntryHead;
    std::string block = folder + '\0';
    int64_t written = 0;
    bool ok = true;
    auto put = [&]() {
        if (written + (int64_t)block.size() > size) {
            errno = EAGAIN;
            return false;
        }
        crc = Crc32(crc, (const uint8_t*)block.data(), block.size());
        bool done = WriteJournalAt(body + (off_t)written, block.data(), block.size());
        written += (int64_t)block.size();
        block.clear();
        return done;
    };
    if (DIR* d = opendir(dir.c_str())) {
        while (ok) {
            struct dirent* e = readdir(d);
            if (e == nullptr) break;
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            block += name + '\0';
            if (block.size() >= 65536) ok = put();
        }
        closedir(d);
    }
    if (ok) ok = put();
    if (ok && written != size) {
        errno = EAGAIN;
        ok = false;
    }
    if (!ok) return FailAppend();
    std::string tail;
    Put32(tail, crc);
    if (!WriteJournalAt(body + (off_t)size, tail.data(), 4)) return FailAppend();
    EntryWritten(EntryHead + size + 4, started);
    return 0;
}

static int SyncJournal() {
    if (!J.Unsynced) return 0;
    double started = Now();
    Counts.Syncs++;
    if (JournalOpFails() || DosFsync(J.Fd) != 0) {
        if (!J.InOpen) errno = JournalErrno(errno);
        return -1;
    }
    J.Unsynced = false;
    Counts.JournalSeconds += Now() - started;
    return 0;
}

static std::string NamePayload(const std::string& name) { return name; }

static std::string RenamePayload(const std::string& from, const std::string& to) {
    std::string p;
    p += (char)(from.size() & 0xFF);
    p += (char)((from.size() >> 8) & 0xFF);
    return p + from + to;
}

// ---- the files of the transaction --------------------------------------------

static int FileOf(const struct stat& st, const std::string& name) {
    auto key = std::make_pair((uint64_t)st.st_dev, (uint64_t)st.st_ino);
    auto it = J.ByInode.find(key);
    if (it != J.ByInode.end()) return (int)it->second;
    JournalFile f;
    f.Id = (uint32_t)J.Files.size() + 1;
    f.Name = name;
    J.Files.push_back(f);
    J.ByInode[key] = J.Files.size() - 1;
    return (int)J.Files.size() - 1;
}

// A file written or made, to be flushed at the commit: by its name while
// they are few, else with its whole file system.
static void TouchFile(const std::string& host) {
    if (J.SyncAll) return;
    J.Touched.insert(host);
    if (J.Touched.size() > ManyFiles) {
        J.SyncAll = true;
        J.Touched.clear();
    }
}

static void MarkCreated(const std::string& host, const std::string& name) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return;
    J.Files[(size_t)FileOf(st, name)].Created = true;
    TouchFile(host);
}

// ---- the note files made ---------------------------------------------------------

// n of a name "HISTORY/E<n>.VRN" written just so (as the import makes its
// note files: no leading zero, n from 1 to INT32_MAX), else 0.
static uint32_t NoteNumber(const std::string& name) {
    static const char head[] = "HISTORY/E";
    const size_t headLen = sizeof head - 1;
    if (name.size() < headLen + 5 || name.compare(0, headLen, head) != 0) return 0;
    if (name.compare(name.size() - 4, 4, ".VRN") != 0) return 0;
    size_t digits = name.size() - headLen - 4;
    if (digits > 10 || name[headLen] == '0') return 0;
    uint64_t n = 0;
    for (size_t i = headLen; i < headLen + digits; i++) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (uint64_t)(name[i] - '0');
    }
    return n <= INT32_MAX ? (uint32_t)n : 0;
}

static bool MadeNote(uint32_t n) {
    if (n == 0) return false;
    auto it = J.MadeNotes.find(n / NoteBlockBits);
    if (it == J.MadeNotes.end()) return false;
    uint32_t bit = n % NoteBlockBits;
    return (it->second[bit / 64] >> (bit % 64) & 1) != 0;
}

static void SetMadeNote(uint32_t n, bool made) {
    if (n == 0 || (!made && !MadeNote(n))) return;
    std::vector<uint64_t>& block = J.MadeNotes[n / NoteBlockBits];
    if (block.empty()) block.assign(NoteBlockBits / 64, 0);
    uint32_t bit = n % NoteBlockBits;
    if (made) block[bit / 64] |= (uint64_t)1 << (bit % 64);
    else block[bit / 64] &= ~((uint64_t)1 << (bit % 64));
}

static bool IsHistoryFile(const std::string& name) { return name.find('/') != std::string::npos; }

// Records that a file is made at name: the HISTORY folder's files are
// covered by the list of the start.
static int LogCreate(const std::string& name) {
    if (IsHistoryFile(name)) return 0;
    return Append(KindCreate, NamePayload(name));
}

static std::string NextKeepName() {
    for (;;) {
        char buf[32];
        snprintf(buf, sizeof buf, "VORNJ%05d.KEP", ++J.KeepCount);
        if (!Exists(J.DirHost + "/" + buf)) return buf;
    }
}

// The file at name (an original) is about to go: it is moved aside.
static int KeepAside(const std::string& host, const std::string& name, const struct stat& st) {
    FileOf(st, name);
    std::string keep = NextKeepName();
    if (Append(KindRename, RenamePayload(name, keep)) != 0 || SyncJournal() != 0) return -1;
    std::string keepHost = J.DirHost + "/" + keep;
    if (rename(host.c_str(), keepHost.c_str()) != 0) return -1;
    J.Kept.push_back(keepHost);
    return 0;
}

// Whether the file at host (name in the data directory) existed before the
// transaction (st filled).
static bool IsOriginal(const std::string& host, const std::string& name, struct stat& st) {
    if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto it = J.ByInode.find(std::make_pair((uint64_t)st.st_dev, (uint64_t)st.st_ino));
    if (it != J.ByInode.end()) return !J.Files[it->second].Created;
    return !MadeNote(NoteNumber(name));
}

// ---- the wrappers' side --------------------------------------------------------

int JournalBeforeOpen(const std::string& host, int flags) {
    J.OpenCreates = false;
    if (!J.Open || !(flags & (O_CREAT | O_TRUNC))) return 0;
    EndIfTerminationPending();
    std::string name = InScope(J.DirHost, host);
    if (name.empty()) return 0;
    // A note file made by an exclusive open is covered by the HISTORY list
    // of the start, and an open that fails has changed nothing: it needs
    // no look.
    if ((flags & O_CREAT) && (flags & O_EXCL) && NoteNumber(name) != 0) {
        J.OpenCreates = true;
        return 0;
    }
    J.InOpen = true;
    int rc = 0;
    struct stat st;
    bool exists = lstat(host.c_str(), &st) == 0;
    if (exists && (flags & O_TRUNC) && !(flags & O_EXCL) && IsOriginal(host, name, st)) {
        rc = KeepAside(host, name, st);
        exists = false;
    }
    if (rc == 0 && !exists && (flags & O_CREAT)) {
        rc = LogCreate(name);
        J.OpenCreates = true;
    }
    if (rc == 0) rc = SyncJournal();
    J.InOpen = false;
    return rc;
}

void JournalAfterOpen(int fd, const std::string& host, int flags) {
    bool creates = J.OpenCreates;
    J.OpenCreates = false;
    if (!J.Open || fd < 0) return;
    std::string name = InScope(J.DirHost, host);
    if (name.empty()) return;
    // A note file made by this open, or under a number the transaction
    // made (a file moved there from elsewhere clears the number): nothing
    // of it is kept, and it needs no look.
    uint32_t note = NoteNumber(name);
    if (note != 0 && (creates || MadeNote(note))) {
        SetMadeNote(note, true);
        if (creates) TouchFile(host);
        if ((flags & O_ACCMODE) == O_RDONLY) return;
        if ((size_t)fd >= J.Fds.size()) J.Fds.resize((size_t)fd + 1);
        J.Fds[(size_t)fd] = JournalFd{MadeNoteFile, false, host};
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    int file = FileOf(st, name);
    if (creates) {
        J.Files[(size_t)file].Created = true;
        TouchFile(host);
    }
    if ((flags & O_ACCMODE) == O_RDONLY) return;
    if ((size_t)fd >= J.Fds.size()) J.Fds.resize((size_t)fd + 1);
    J.Fds[(size_t)fd] = JournalFd{file, false, host};
}

void JournalClosed(int fd) {
    if (fd >= 0 && (size_t)fd < J.Fds.size()) J.Fds[(size_t)fd] = JournalFd{};
}

// Saves the blocks of file f that [from, to) overlaps below its old size.
static int SaveBlocks(JournalFile& f, int fd, int64_t from, int64_t to) {
    if (to > f.Size) to = f.Size;
    if (from < 0) from = 0;
    if (from >= to) return 0;
    static uint8_t block[BlockSize];
    for (int64_t b = from / BlockSize; b * BlockSize < to; b++) {
        if (f.SavedBlocks.count(b)) continue;
        int64_t at = b * BlockSize;
        int64_t room = f.Size - at;
        size_t len = room < (int64_t)BlockSize ? (size_t)room : (size_t)BlockSize;
        ssize_t got = pread(fd, block, len, (off_t)at);
        if (got != (ssize_t)len) {
            errno = EIO;
            return -1;
        }
        std::string p;
        Put32(p, f.Id);
        Put64(p, (uint64_t)at);
        p.append((const char*)block, len);
        if (Append(KindBlock, p) != 0) return -1;
        f.SavedBlocks.insert(b);
    }
    return 0;
}

int JournalBeforeWrite(int fd, off_t at, size_t len, bool truncate) {
    if (fd < 0 || (size_t)fd >= J.Fds.size()) return 0;
    JournalFd& s = J.Fds[(size_t)fd];
    if (s.Dead) return 1;
    if (!J.Open || s.File == NotWatched) return 0;
    EndIfTerminationPending();
    TouchFile(s.Host);
    if (s.File == MadeNoteFile) return 0;
    JournalFile& f = J.Files[(size_t)s.File];
    if (f.Created) return 0;
    struct stat st;
    if (!f.Logged) {
        if (fstat(fd, &st) != 0) return -1;
        f.Size = (int64_t)st.st_size;
        std::string p;
        Put32(p, f.Id);
        Put64(p, (uint64_t)f.Size);
        p += f.Name;
        if (Append(KindFile, p) != 0) return -1;
        f.Logged = true;
    }
    int64_t from, to;
    if (truncate) {
        from = (int64_t)at;
        to = f.Size;
    } else {
        if (at < 0) {
            int fl = fcntl(fd, F_GETFL);
            if (fl >= 0 && (fl & O_APPEND)) at = fstat(fd, &st) == 0 ? st.st_size : 0;
            else at = lseek(fd, 0, SEEK_CUR);
        }
        from = (int64_t)at;
        to = from + (int64_t)len;
    }
    if (SaveBlocks(f, fd, from, to) != 0) return -1;
    return SyncJournal();
}

int JournalRename(const std::string& fromHost, const std::string& toHost) {
    if (!J.Open) return rename(fromHost.c_str(), toHost.c_str());
    EndIfTerminationPending();
    std::string from = InScope(J.DirHost, fromHost), to = InScope(J.DirHost, toHost);
    if (from.empty() && to.empty()) return rename(fromHost.c_str(), toHost.c_str());
    struct stat src;
    if (lstat(fromHost.c_str(), &src) != 0) return -1;
    struct stat st;
    if (!to.empty() && IsOriginal(toHost, to, st) && KeepAside(toHost, to, st) != 0) return -1;
    bool original = !from.empty() && IsOriginal(fromHost, from, st);
    int rc;
    if (original) {
        FileOf(src, from);
        rc = Append(KindRename, RenamePayload(from, to.empty() ? fromHost : to));
    } else {
        rc = to.empty() ? 0 : LogCreate(to);
    }
    if (rc != 0 || SyncJournal() != 0) return -1;
    if (rename(fromHost.c_str(), toHost.c_str()) != 0) return -1;
    if (!original) SetMadeNote(NoteNumber(from), false);
    else SetMadeNote(NoteNumber(to), false);
    if (!to.empty()) {
        TouchFile(toHost);
        if (!original) MarkCreated(toHost, to);
    }
    return 0;
}

int JournalUnlink(const std::string& host) {
    if (!J.Open) return unlink(host.c_str());
    EndIfTerminationPending();
    std::string name = InScope(J.DirHost, host);
    struct stat st;
    if (name.empty() || !IsOriginal(host, name, st)) {
        int rc = unlink(host.c_str());
        if (rc == 0) SetMadeNote(NoteNumber(name), false);
        return rc;
    }
    return KeepAside(host, name, st);
}

int JournalMakeDir(const std::string& host) {
    if (!J.Open || Exists(host)) return mkdir(host.c_str(), 0777);
    std::string name = InScope(J.DirHost, host + "/x");
    if (name.empty()) return mkdir(host.c_str(), 0777);
    name = name.substr(0, name.size() - 2);
    if (Append(KindMakeDir, NamePayload(name)) != 0 || SyncJournal() != 0) return -1;
    return mkdir(host.c_str(), 0777);
}

// ---- reading a journal -----------------------------------------------------------

struct JournalEntry {
    uint8_t Kind = 0;
    std::string Payload;
};

enum ReadResult { ReadOk, ReadNone, ReadForeign, ReadDamaged };

static std::string ReadWhole(const std::string& path, bool& found) {
    std::string bytes;
    found = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return bytes;
    found = true;
    char buf[65536];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buf, (size_t)got);
    }
    close(fd);
    return bytes;
}

// Reads the journal of dirHost; why tells what was wrong.
static ReadResult ReadJournal(const std::string& dirHost, std::vector<JournalEntry>& entries, std::string& why) {
    bool found;
    std::string b = ReadWhole(dirHost + "/" + JournalName, found);
    if (!found) return ReadNone;
    const uint8_t* p = (const uint8_t*)b.data();
    size_t n = b.size();
    // A journal cut short inside its header: nothing was changed after it.
    if (n < 20 && memcmp(b.data(), Magic, n < 8 ? n : 8) == 0) return ReadOk;
    if (n < 8 || memcmp(p, Magic, 8) != 0) {
        why = "it is not a journal of this program";
        return ReadForeign;
    }
    if (Get32(p + 8) != JournalVersion) {
        why = "it was written by another version of the program";
        return ReadForeign;
    }
    uint32_t idLen = Get32(p + 12);
    if (idLen > MaxIdentity) {
        why = "its header is damaged";
        return ReadDamaged;
    }
    size_t headEnd = 16 + (size_t)idLen + 4;
    if (n < headEnd) return ReadOk;
    if (Crc32(0, p, headEnd - 4) != Get32(p + headEnd - 4)) {
        why = "its header is damaged";
        return ReadDamaged;
    }
    std::string identity(b.data() + 16, idLen);
    if (identity != RealDir(dirHost)) {
        why = "it belongs to the data set in " + identity;
        return ReadForeign;
    }
    size_t at = headEnd;
    while (at < n) {
        if (n - at < EntryHead + 4) break;  // torn
        uint32_t len = Get32(p + at);
        bool fits = len <= MaxEntry && n - at - EntryHead - 4 >= len;
        if (!fits) {
            if (len <= MaxEntry) break;  // torn: its end never reached the disk
            why = "entry " + std::to_string(entries.size() + 1) + " is damaged";
            return ReadDamaged;
        }
        size_t total = EntryHead + (size_t)len;
        bool sound = Crc32((uint32_t)entries.size(), p + at, total) == Get32(p + at + total);
        bool last = at + total + 4 == n;
        if (!sound) {
            if (last) break;  // torn
            why = "entry " + std::to_string(entries.size() + 1) + " is damaged";
            return ReadDamaged;
        }
        JournalEntry e;
        e.Kind = p[at + 4];
        e.Payload.assign(b.data() + at + EntryHead, len);
        entries.push_back(e);
        at += total + 4;
    }
    return ReadOk;
}

// ---- rolling back -----------------------------------------------------------------

struct RollbackPlan {
    std::map<uint32_t, std::pair<std::string, int64_t>> Files;  // id: name, size
    std::vector<std::pair<uint32_t, std::pair<int64_t, size_t>>> Blocks;  // id, offset, entry
    std::set<size_t> Undone;
    std::vector<std::string> Listed;
    bool HasList = false, MadeHistory = false;
    std::string HistoryName;
};

static bool SplitRename(const std::string& p, std::string& from, std::string& to) {
    if (p.size() < 2) return false;
    size_t len = (uint8_t)p[0] | (size_t)(uint8_t)p[1] << 8;
    if (p.size() < 2 + len) return false;
    from = p.substr(2, len);
    to = p.substr(2 + len);
    return SaneName(from) && SaneName(to);
}

// Checks every entry; false (why set) for one that does not make sense.
static bool MakePlan(const std::vector<JournalEntry>& entries, RollbackPlan& plan, std::string& why) {
    for (size_t i = 0; i < entries.size(); i++) {
        const JournalEntry& e = entries[i];
        const std::string& p = e.Payload;
        const uint8_t* u = (const uint8_t*)p.data();
        bool ok = true;
        switch (e.Kind) {
        case KindFile: {
            ok = p.size() > 12 && SaneName(p.substr(12)) && plan.Files.count(Get32(u)) == 0 &&
                 Get64(u + 4) <= (uint64_t)INT64_MAX;
            if (ok) plan.Files[Get32(u)] = {p.substr(12), (int64_t)Get64(u + 4)};
            break;
        }
        case KindBlock: {
            ok = p.size() > 12 && p.size() - 12 <= BlockSize && plan.Files.count(Get32(u)) == 1;
            if (ok) {
                uint64_t off = Get64(u + 4);
                ok = off % BlockSize == 0 && off + (p.size() - 12) <= (uint64_t)plan.Files[Get32(u)].second;
            }
            if (ok) plan.Blocks.push_back({Get32(u), {(int64_t)Get64(u + 4), i}});
            break;
        }
        case KindRename: {
            std::string from, to;
            ok = SplitRename(p, from, to);
            break;
        }
        case KindCreate: ok = SaneName(p); break;
        case KindMakeDir:
            ok = SaneName(p) && p.find('/') == std::string::npos && IsHistoryName(p);
            if (ok) {
                plan.MadeHistory = true;
                plan.HistoryName = p;
            }
            break;
        case KindList: {
            size_t z = p.find('\0');
            ok = z != std::string::npos && IsHistoryName(p.substr(0, z)) && !plan.HasList;
            if (ok) {
                plan.HasList = true;
                plan.HistoryName = p.substr(0, z);
                size_t at = z + 1;
                while (ok && at < p.size()) {
                    size_t end = p.find('\0', at);
                    ok = end != std::string::npos;
                    if (ok) plan.Listed.push_back(p.substr(at, end - at));
                    at = end + 1;
                }
            }
            break;
        }
        case KindUndone:
            ok = p.size() == 4 && Get32(u) < i &&
                 (entries[Get32(u)].Kind == KindRename || entries[Get32(u)].Kind == KindCreate);
            if (ok) plan.Undone.insert(Get32(u));
            break;
        default: ok = false;
        }
        if (!ok) {
            why = "entry " + std::to_string(i + 1) + " does not make sense";
            return false;
        }
    }
    return true;
}

// Marks name entry i undone in the journal at jfd (end at *end).
static void MarkUndone(int jfd, int64_t& end, uint32_t count, size_t i) {
    std::string payload;
    Put32(payload, (uint32_t)i);
    std::string e;
    Put32(e, 4);
    e += (char)KindUndone;
    e.append(3, '\0');
    e += payload;
    Put32(e, Crc32(count, (const uint8_t*)e.data(), e.size()));
    if (pwrite(jfd, e.data(), e.size(), (off_t)end) == (ssize_t)e.size()) end += (int64_t)e.size();
    fsync(jfd);
}

static bool PutBackContents(const std::string& dirHost, const std::vector<JournalEntry>& entries, const RollbackPlan& plan,
                            std::string& why) {
    for (const auto& [id, file] : plan.Files) {
        std::string host = dirHost + "/" + file.first;
        int fd = open(host.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            why = file.first + ": " + strerror(errno);
            return false;
        }
        bool ok = true;
        for (const auto& b : plan.Blocks) {
            if (b.first != id) continue;
            const std::string& p = entries[b.second.second].Payload;
            ok = ok && pwrite(fd, p.data() + 12, p.size() - 12, (off_t)b.second.first) == (ssize_t)(p.size() - 12);
        }
        ok = ok && ftruncate(fd, (off_t)file.second) == 0 && fsync(fd) == 0;
        struct stat st;
        if (fstat(fd, &st) == 0) DropFileBlocks((uint64_t)st.st_dev, (uint64_t)st.st_ino);
        if (!ok) why = file.first + ": " + strerror(errno);
        close(fd);
        if (!ok) return false;
    }
    return true;
}

// Removes the HISTORY folder's files that were not there at the start,
// and the folder itself when the transaction made it.
static void PutBackHistory(const std::string& dirHost, const RollbackPlan& plan) {
    if (!plan.HasList && !plan.MadeHistory) return;
    std::string dir = dirHost + "/" + plan.HistoryName;
    std::set<std::string> listed(plan.Listed.begin(), plan.Listed.end());
    DIR* d = opendir(dir.c_str());
    if (d != nullptr) {
        std::vector<std::string> extra;
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || listed.count(name)) continue;
            struct stat st;
            if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) extra.push_back(name);
        }
        closedir(d);
        for (const std::string& name : extra) unlink((dir + "/" + name).c_str());
        SyncDir(dir);
    }
    if (plan.MadeHistory) rmdir(dir.c_str());
}

// Rolls back the journal of dirHost; the message is set.
static RecoverResult RollBackDir(const std::string& dirHost) {
    std::vector<JournalEntry> entries;
    std::string why;
    ReadResult read = ReadJournal(dirHost, entries, why);
    if (read == ReadNone) return RecoverNothing;
    std::string where = dirHost + "/" + JournalName;
    RollbackPlan plan;
    if (read != ReadOk || !MakePlan(entries, plan, why)) {
        Message = "the journal " + where + " was not used: " + why + "; the data set was left as it is";
        return RecoverRefused;
    }
    int jfd = open(where.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat jst;
    int64_t end = jfd >= 0 && fstat(jfd, &jst) == 0 ? (int64_t)jst.st_size : 0;
    uint32_t count = (uint32_t)entries.size();
    // The names first, from the last change back.
    for (size_t k = entries.size(); k-- > 0;) {
        const JournalEntry& e = entries[k];
        if ((e.Kind != KindRename && e.Kind != KindCreate) || plan.Undone.count(k)) continue;
        if (e.Kind == KindRename) {
            std::string from, to;
            SplitRename(e.Payload, from, to);
            std::string toHost = dirHost + "/" + to, fromHost = dirHost + "/" + from;
            if (Exists(toHost) && rename(toHost.c_str(), fromHost.c_str()) != 0) {
                why = to + ": " + strerror(errno);
                break;
            }
        } else {
            std::string host = dirHost + "/" + e.Payload;
            if (unlink(host.c_str()) != 0 && errno != ENOENT) {
                why = e.Payload + ": " + strerror(errno);
                break;
            }
        }
        SyncDir(dirHost);
        if (!plan.HistoryName.empty()) SyncDir(dirHost + "/" + plan.HistoryName);
        if (jfd >= 0) MarkUndone(jfd, end, count++, k);
    }
    if (jfd >= 0) close(jfd);
    bool ok = why.empty() && PutBackContents(dirHost, entries, plan, why);
    if (!ok) {
        Message = "the data set in " + dirHost + " could not be put back (" + why + "); the journal " + where +
                  " is kept and the next command tries again";
        return RecoverFailed;
    }
    PutBackHistory(dirHost, plan);
    SyncDir(dirHost);
    unlink(where.c_str());
    SyncDir(dirHost);
    RemoveStrayKeeps(dirHost);
    Message = "the data set in " + dirHost + " was put back as it was before the job that did not finish";
    return RecoverRolledBack;
}

// ---- the transaction ---------------------------------------------------------------

static std::string PendingExitMessage;

static void Tell(const std::string& text) {
    if (JournalDeferMessage) {
        PendingExitMessage = text;
        return;
    }
    fprintf(stderr, "f-vorn: %s\n", text.c_str());
    fflush(stderr);
}

void TellJournalMessage() { Tell(Message); }

void JournalExitMessage() {
    if (PendingExitMessage.empty()) return;
    fprintf(stderr, "f-vorn: %s\n", PendingExitMessage.c_str());
    fflush(stderr);
    PendingExitMessage.clear();
}

// The exit step: a transaction still open at an end of the program is
// rolled back.
static void RollbackAtExit() {
    if (!J.Open) {
        if (!CommittedDir.empty())
            Tell("the job was complete when the program was stopped: the data set in " + CommittedDir +
                 " holds all of it");
        CommittedDir.clear();
        return;
    }
    RollbackTransaction();
    Tell(Message);
}

static void ForgetTransaction() {
    J.Open = false;
    if (J.Fd >= 0) close(J.Fd);
    J.Fd = -1;
    J.Files.clear();
    J.ByInode.clear();
    J.Touched.clear();
    J.SyncAll = false;
    J.MadeNotes.clear();
    J.Kept.clear();
    bool dead = false;
    for (JournalFd& s : J.Fds) {
        if (s.File != NotWatched && s.Dead) dead = true;
        else s = JournalFd{};
    }
    JournalActive = dead;
    HoldTermination(false);
}

// The HISTORY folder's name in dirHost, or empty.
static std::string HistoryFolder(const std::string& dirHost) {
    DIR* d = opendir(dirHost.c_str());
    if (d == nullptr) return std::string();
    std::string found;
    while (struct dirent* e = readdir(d))
        if (IsHistoryName(e->d_name) && (found.empty() || strcmp(e->d_name, "HISTORY") == 0)) found = e->d_name;
    closedir(d);
    return found;
}


int BeginTransaction(const std::string& dosDir) {
    if (J.Open) RollbackTransaction();
    CommittedDir.clear();
    std::string dirHost = DirHostOf(dosDir);
    BeginRecovered = RecoverDataSet(dosDir);
    BeginMessage = BeginRecovered == RecoverNothing ? std::string() : Message;
    RemoveStrayKeeps(dirHost);
    if (Exists(dirHost + "/" + JournalName)) return DosAccessDenied;  // refused: left as it is
    J = {};
    J.DirHost = dirHost;
    J.Identity = RealDir(dirHost);
    std::string path = dirHost + "/" + JournalName;
    if (FileSeamActive && FileOpFails(FileOpCreate)) return DosError(errno);
    J.Fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (J.Fd < 0) return DosError(errno);
    std::string head(Magic, 8);
    Put32(head, JournalVersion);
    Put32(head, (uint32_t)J.Identity.size());
    head += J.Identity;
    Put32(head, Crc32(0, (const uint8_t*)head.data(), head.size()));
    int err = 0;
    if ((FileSeamActive && FileWriteFails(J.Fd)) ||
        pwrite(J.Fd, head.data(), head.size(), 0) != (ssize_t)head.size())
        err = errno != 0 ? errno : ENOSPC;
    J.End = (int64_t)head.size();
    J.Unsynced = true;
    J.Open = true;
    std::string folder = HistoryFolder(dirHost);
    if (err == 0 && !folder.empty() && AppendList(dirHost, folder) != 0) err = errno;
    if (err == 0 && SyncJournal() != 0) err = errno;
    if (err == 0) SyncDir(dirHost);
    if (err != 0) {
        J.Open = false;
        close(J.Fd);
        J.Fd = -1;
        unlink(path.c_str());
        return DosError(JournalErrno(err));
    }
    JournalActive = true;
    HoldTermination(true);
    if (!ExitStepSet) {
        RegisterExitStep(RollbackAtExit);
        ExitStepSet = true;
    }
    return 0;
}

bool TransactionOpen() { return J.Open; }

static int Commit();

int CommitTransaction() {
    double started = Now();
    int rc = Commit();
    Counts.CommitSeconds += Now() - started;
    return rc;
}

static int Commit() {
    if (!J.Open) return 0;
    // The changes the block cache still holds reach the files first (their
    // old bytes into the journal on the way).
    if (int err = WriteBackAllBlocks(); err != 0) return WriteErrorCode(err);
    // Every file written or made, then the folders: then the journal goes.
    // Many files (the notes of a large import) are flushed with their file
    // system at once.
    if (J.SyncAll) {
        int fd = open(J.DirHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int rc = fd < 0 || (FileSeamActive && FileWriteFails(fd)) ? -1 : DosSyncFs(fd);
        int err = errno;
        if (fd >= 0) close(fd);
        if (rc != 0) return WriteErrorCode(err);
        J.Touched.clear();
    }
    for (const std::string& host : J.Touched) {
        int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        int rc = (FileSeamActive && FileWriteFails(fd)) ? -1 : DosFsync(fd);
        int err = errno;
        close(fd);
        if (rc != 0) return WriteErrorCode(err);
    }
    std::string folder = HistoryFolder(J.DirHost);
    if (!folder.empty()) SyncDir(J.DirHost + "/" + folder);
    SyncDir(J.DirHost);
    if (FileSeamActive && FileWriteFails(J.Fd)) return WriteErrorCode(errno);
    std::string path = J.DirHost + "/" + JournalName;
    if (unlink(path.c_str()) != 0) return WriteErrorCode(errno);
    SyncDir(J.DirHost);
    for (const std::string& k : J.Kept) unlink(k.c_str());
    // Until the job has told its end (JobEndTold), an end of the program
    // says that the job was complete: a signal that came while it was being
    // made lasting ends the program as soon as the hold is let go.
    CommittedDir = J.DirHost;
    ForgetTransaction();
    return 0;
}

void JobEndTold() { CommittedDir.clear(); }

bool RollbackTransaction() {
    if (!J.Open) return true;
    // The descriptors still open on the files write nothing more, and what
    // the block cache holds of their changes is dropped unwritten.
    for (size_t fd = 0; fd < J.Fds.size(); fd++) {
        if (J.Fds[fd].File == NotWatched) continue;
        J.Fds[fd].Dead = true;
        DropChangesOfDescriptor((int)fd);
    }
    if (J.Fd >= 0) {
        fsync(J.Fd);
        close(J.Fd);
        J.Fd = -1;
    }
    std::string dir = J.DirHost;
    RecoverResult r = RollBackDir(dir);
    if (r == RecoverRolledBack) Message = "the data set in " + dir + " was put back as it was before the job";
    ForgetTransaction();
    return r == RecoverRolledBack || r == RecoverNothing;
}

RecoverResult RecoverDataSet(const std::string& dosDir) {
    std::string dirHost = DirHostOf(dosDir);
    if (J.Open && J.DirHost == dirHost) {
        RollbackTransaction();
        return RecoverRolledBack;
    }
    return RollBackDir(dirHost);
}

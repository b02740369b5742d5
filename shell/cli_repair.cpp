// The check and reindex commands: the integrity report of a data set, and
// the seven index files written anew from the data files.
//
// Reindex builds the new index files in a work directory inside the data
// directory, with the index rebuild of the import as for a new data set
// (every live record from 1 gives its keys), and only when all seven are
// complete puts them in place of the old ones.  Before that it mends what
// is derived from the records (dataset/repair.h): free chains, the
// persons' back references and counts, a torn last record, the work files
// of an ended job; a data set that was sound keeps its data files byte for
// byte.  The whole job is one transaction.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "dataset/check.h"
#include "dataset/dataset.h"
#include "dataset/rebuild.h"
#include "dataset/repair.h"
#include "dataset/spill.h"
#include "engine/dosfile.h"
#include "engine/indexfile.h"
#include "engine/journal.h"
#include "engine/recordfile.h"
#include "shell/cli.h"

static const char* const CheckHelp =
    "Usage: f-vorn check DATADIR\n"
    "\n"
    "Reads the data files, index files and HISTORY notes of DATADIR and reports\n"
    "every inconsistency found, one line each, then a summary line.  Changes\n"
    "nothing.  Exit code 0 when the data set is sound, 1 otherwise.\n";

static const char* const ReindexHelp =
    "Usage: f-vorn reindex DATADIR\n"
    "\n"
    "Writes the seven index files of DATADIR anew from its data files, as a\n"
    "finished import builds them for a new data set.  The old index files stay in\n"
    "place until all new ones are complete.  What the data files derive from their\n"
    "records is brought back on the way, one line each: the free chains, a torn\n"
    "last record, the persons' back references, parent-link bits and marriage\n"
    "counts, and the work files of a job that ended on its way are removed.\n"
    "A sound data set's data files are left byte for byte as they were.\n";

// The longest index name plus the work directory's name ("vorn-XXXXXX\").
enum { LongestIndexName = 12, WorkDirNameLen = 12 };

int CheckCommand(const std::vector<std::string>& argv) {
    CommandSyntax syntax{"check", CheckHelp, 1, {}, {}};
    CliArgs args;
    int parsed = ParseCommand(syntax, argv, args);
    if (parsed >= 0) return parsed;
    std::string dataHost = AbsolutePath(args.Positional[0]);
    if (!IsDirectory(dataHost)) return CliFail(args.Positional[0] + ": no such directory");
    // A journal of a job that did not end is rolled back first: the data
    // set is then checked as it was before that job.
    RecoverResult recovered = RecoverDataSet(DosDirOf(dataHost));
    if (recovered != RecoverNothing) {
        printf("%s: %s\n", args.Positional[0].c_str(), LastJournalMessage().c_str());
        fflush(stdout);
    }
    int mended = 0;
    int findings = CheckDataSet(dataHost, stdout, &mended);
    if (findings < 0) {
        const char* tmp = getenv("TMPDIR");
        return CliFail(std::string("the check's work files in ") + (tmp != nullptr && *tmp ? tmp : "/tmp") +
                       " could not be written: " + strerror(errno));
    }
    if (recovered == RecoverRefused || recovered == RecoverFailed) findings++;
    if (findings == 0)
        printf("%s: the data set is sound\n", args.Positional[0].c_str());
    else
        printf("%s: %d finding%s\n", args.Positional[0].c_str(), findings, findings == 1 ? "" : "s");
    if (mended > 0)
        printf("f-vorn reindex %s mends %s%d of these findings\n", args.Positional[0].c_str(),
               mended == findings ? "all " : "", mended);
    fflush(stdout);
    return findings == 0 ? ExitOk : ExitError;
}

// Record 0 of each data file as it was before the rebuild.  The engine's
// close writes a header back; one that comes out different (a header
// whose unused bytes were not zero) is put back as it was.
struct SavedHeader {
    std::string Host;
    std::string Bytes;
};

static bool ReadHeaderBytes(const std::string& host, size_t size, std::string& bytes) {
    int err = 0;
    int fd = DosOpenHost(host, O_RDONLY, 0, err);
    if (fd < 0) return false;
    bytes.assign(size, '\0');
    ssize_t got = DosPread(fd, &bytes[0], size, 0);
    DosClose(fd);
    if (got < 0) return false;
    bytes.resize((size_t)got);
    return true;
}

static void RestoreHeader(const SavedHeader& h) {
    std::string now;
    if (!ReadHeaderBytes(h.Host, h.Bytes.size(), now) || now == h.Bytes) return;
    int err = 0;
    int fd = DosOpenHost(h.Host, O_WRONLY, 0, err);
    if (fd < 0) return;
    if (DosPwrite(fd, h.Bytes.data(), h.Bytes.size(), 0) != (ssize_t)h.Bytes.size())
        CliMessage(h.Host + ": could not put the header back: " + strerror(errno));
    DosClose(fd);
}

static int64_t RecordsToIndex = 0;
// The record the rebuild reported last.
static int64_t RecordIndexed = 0;

static void ReindexProgress(ProgressState& s) {
    s.Phase = "Indexing records";
    s.Done = RecordIndexed;
}

// The rebuild's port: only its progress is used.
static void RebuildProgress(const JobProgress& p) {
    if (p.Phase != PhaseRebuilding) return;
    RecordIndexed = p.Done;
    TickProgress();
}
static bool AsProposed(PlaceForm&) { return true; }
static int FirstPlacement(const std::string&) { return 1; }
static bool NeverCancel() { return false; }
static void NoResult(const JobResult&) {}
static const JobPort ReindexPort = {RebuildProgress, AsProposed, FirstPlacement, NeverCancel, NoResult};

// The work files of an ended job in the data directory: the names of
// the import's and rebuild's, and how many files the journal set aside
// (counted only when no journal is there; BeginTransaction removes them).
static void LeftWorkFiles(const std::string& dataHost, std::vector<std::string>& names, int& setAside) {
    names.clear();
    setAside = 0;
    bool journal = IsRegularFile(dataHost + "/" + JournalName);
    DIR* d = opendir(dataHost.c_str());
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d)) {
        int kind = LeftWorkFileKind(e->d_name);
        if (kind == WorkFileOfJob) names.push_back(e->d_name);
        if (kind == WorkFileSetAside && !journal) setAside++;
    }
    closedir(d);
}

static void Tell(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

int ReindexCommand(const std::vector<std::string>& argv) {
    CommandSyntax syntax{"reindex", ReindexHelp, 1, {}, {}};
    CliArgs args;
    int parsed = ParseCommand(syntax, argv, args);
    if (parsed >= 0) return parsed;
    const std::string& given = args.Positional[0];
    std::string dataHost = AbsolutePath(given);
    if (!IsDirectory(dataHost)) return CliFail(given + ": no such directory");
    std::string problem = DosPathProblem(dataHost, WorkDirNameLen + LongestIndexName);
    if (!problem.empty()) return CliFail(problem);
    std::string dataDos = DosDirOf(dataHost);
    for (int i = 0; i < DataFileCount; i++)
        if (!IsRegularFile(HostPath(dataDos + DataFileNames[i])))
            return CliFail(given + ": " + DataFileNames[i] + " is missing; there is no data set to index");

    std::vector<std::string> workFiles;
    int setAside = 0;
    LeftWorkFiles(dataHost, workFiles, setAside);

    CliStartup();
    // One transaction: a journal left by a job that did not end is rolled
    // back, and any end before the commit puts the data set back.
    if (BeginTransaction(dataDos) != 0)
        return CliFail(given + ": " + (RecoveryMessage().empty() ? std::string("cannot write the journal ") +
                                                                        JournalName + ": " + strerror(errno)
                                                                  : RecoveryMessage()));
    if (RecoveredAtBegin() != RecoverNothing) CliMessage(RecoveryMessage());
    if (setAside > 0)
        Tell(std::to_string(setAside) + " file" + (setAside == 1 ? "" : "s") +
               " set aside by an ended job removed (VORNJ<n>.KEP)");
    for (const std::string& name : workFiles) {
        if (DosErase(dataDos + name) != 0) return CliFail(HostPath(dataDos + name) + ": cannot be removed");
        Tell(name + ": work file of an ended job removed");
    }
    for (int i = 0; i < DataFileCount; i++) {
        std::string host = HostPath(dataDos + DataFileNames[i]);
        int64_t cut = CutTornRecord(host, DataRecordSizes[i]);
        if (cut < 0) return CliFail(host + ": " + strerror(errno));
        if (cut > 0)
            Tell(std::string(DataFileNames[i]) + ": torn last record cut off (" + std::to_string(cut) + " bytes)");
    }
    SavedHeader headers[DataFileCount];
    for (int i = 0; i < DataFileCount; i++) {
        headers[i].Host = HostPath(dataDos + DataFileNames[i]);
        if (!ReadHeaderBytes(headers[i].Host, (size_t)DataRecordSizes[i], headers[i].Bytes))
            return CliFail(headers[i].Host + ": " + strerror(errno));
    }
    std::string work = MakeWorkDir(dataHost);
    if (work.empty()) return CliFail(given + ": cannot make a work directory: " + strerror(errno));
    SetInterruptMode(InterruptEnds);
    SetProgress(ReindexProgress);

    OperationOk = true;
    OpenDataFiles(dataDos);
    if (!OperationOk) {
        for (int i = 0; i < DataFileCount; i++)
            if (DataFiles[i].Fd < 0) return CliFail(headers[i].Host + ": cannot be opened as a data file");
    }
    for (int i = 0; i < DataFileCount; i++) {
        int32_t freed = RepairFreeChain(DataFiles[i]);
        if (freed >= 0)
            Tell(std::string(DataFileNames[i]) + ": free chain rebuilt from the records (" + std::to_string(freed) +
                   " free record" + (freed == 1 ? "" : "s") + ")");
        // The header is put back as it was but for the chain's two fields.
        if (headers[i].Bytes.size() < 8) continue;
        PutLe32((uint8_t*)&headers[i].Bytes[0], DataFiles[i].FirstFree);
        PutLe32((uint8_t*)&headers[i].Bytes[4], DataFiles[i].FreeCount);
    }
    int32_t persons = RepairPersonLinks();
    if (persons < 0)
        return CliFail(std::string("the temporary directory: a work file failed (") + strerror(SpillError()) + ")");
    if (persons > 0)
        Tell(std::string(DataFileNames[FilePersons]) + ": back references, parent-link bits and marriage counts of " +
               std::to_string(persons) + " person" + (persons == 1 ? "" : "s") + " mended");
    for (const std::string& name : NotesOfNoPerson(dataHost)) Tell(name + ": names no person; left as it is");
    RecordsToIndex = 0;
    ClearAddedRecords();
    for (int i = 0; i < DataFileCount; i++) {
        StartRecord[i] = RecordCount(DataFiles[i]);
        RecordsToIndex += RecordCount(DataFiles[i]) - 1;
    }
    RecordIndexed = 0;
    RebuildIndexesInto(DosDirOf(work), false, ReindexPort);
    CloseDataFiles();
    for (const SavedHeader& h : headers) RestoreHeader(h);
    SetProgress(nullptr);

    // All seven are complete: they take the old ones' places.
    SetInterruptMode(InterruptDeferred);
    for (int i = 0; i < IndexFileCount; i++) {
        std::string from = work + "/" + IndexFileNames[i];
        std::string to = HostPath(dataDos + IndexFileNames[i]);
        if (DosRename(from, to) != 0) return CliFail(to + ": " + strerror(errno));
    }
    RemoveWorkDir(work);
    int err = CommitTransaction();
    if (err != 0) return CliFail(given + ": the new index files could not be flushed (error " + std::to_string(err) + ")");
    char line[200];
    snprintf(line, sizeof line, "%d index files written from %lld records in %.1f seconds", (int)IndexFileCount,
             (long long)RecordsToIndex, ElapsedSeconds());
    CliMessage(line);
    JobEndTold();
    return ExitOk;
}

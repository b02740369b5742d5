// The export command: the data set of a directory as one GEDCOM file.
//
// The export writes into a work directory of its own (FAMI.$$$, VORN.$$$
// and the GEDCOM file being written); only the finished file is moved to
// its name, so no partial file ever stands there, and --force replaces an
// old file in one step.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "dataset/dataset.h"
#include "dataset/port.h"
#include "engine/dosfile.h"
#include "export/export.h"
#include "shell/cli.h"

static const char* const ExportHelp =
    "Usage: f-vorn export DATADIR FILE.GED [--suppress-living] [--county-suffix] [--classic] [--force]\n"
    "                     [--submitter FILE]\n"
    "\n"
    "Writes the data set of DATADIR as the GEDCOM file FILE.GED, as the export of\n"
    "the main menu does.  The submitter comes from SUBMIT.VRN in the current\n"
    "directory when it is there (it is never made; without it the submitter is\n"
    "empty); the header's 1 DEST line names the file without its directory.\n"
    "FILE.GED - writes the file to standard output (1 DEST VORN.GED).\n"
    "\n"
    "  --submitter FILE   the submitter from FILE (a SUBMIT.VRN of the export menu)\n"
    "  --suppress-living  leave out death details whose date contains \"Living\"\n"
    "  --county-suffix    add \"Co.\" to the county names\n"
    "  --classic          the file as the program has always written it: code page\n"
    "                     437 under 1 CHAR ASCII, no GEDC, 0 SUBM, FATH, MOTH and TBS\n"
    "                     tags, titles inside the name, no cemetery without a place\n"
    "  --force            replace FILE.GED when it exists\n";

static const char* const StdoutDest = "VORN.GED";
static const char* const WorkOutputName = "OUT.GED";
static const char* const SubmitterFileName = "SUBMIT.VRN";
enum { FamilyIndexNameLen = 8, LongestDataName = 12, SubmitterBytes = 366 };

// The command line's side of the export's port: the latest progress and
// the result, kept for the progress line and the summary.
static JobProgress LatestProgress = {};
static bool ProgressReported = false;
static JobResult ExportResult = {};

// The progress line, drawn from the latest progress the export reported.
static void ExportProgress(ProgressState& s) {
    const JobProgress& p = LatestProgress;
    if (!ProgressReported) {
        s.Phase = "Opening";
        return;
    }
    switch (p.Phase) {
    case PhaseFamilies:
        s.Phase = "Families";
        s.Done = p.Families;
        break;
    case PhasePersons:
        // Records 1 to RecordCount - 1 are the persons.
        s.Phase = "Persons";
        s.Done = p.Done;
        s.Total = p.Total > 0 ? p.Total - 1 : 0;
        s.Counts = std::to_string(p.Families) + " families";
        break;
    case PhaseAppending:
        s.Phase = "Appending the families";
        break;
    default:
        s.Phase = "Opening";
        break;
    }
}

static void CliExportProgress(const JobProgress& progress) {
    LatestProgress = progress;
    ProgressReported = true;
    TickProgress();
}

static void CliExportFinished(const JobResult& result) { ExportResult = result; }

static const JobPort CliExportPort = {CliExportProgress, nullptr, nullptr, nullptr, CliExportFinished};

// Compares device and inode, so links and other spellings of a path are recognised too. A file
// that does not exist matches nothing.
static bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Needs a path with a slash in it, as AbsolutePath gives: "/a/b.ged" gives "/a", and "/b.ged"
// gives "/" rather than an empty string.
static std::string ParentDir(const std::string& hostFile) {
    size_t slash = hostFile.find_last_of('/');
    return slash == 0 ? "/" : hostFile.substr(0, slash);
}

// True when writing the file would destroy or garble the data being
// exported: a data or index file, the submitter file, or a file in the
// HISTORY folder (where it would be read as a person's note).
static bool FileOfDataSet(const std::string& target, const std::string& dataDos, const std::string& submitter) {
    for (int i = 0; i < DataFileCount; i++)
        if (SameFile(target, HostPath(dataDos + DataFileNames[i]))) return true;
    for (int i = 0; i < IndexFileCount; i++)
        if (SameFile(target, HostPath(dataDos + IndexFileNames[i]))) return true;
    if (SameFile(target, submitter)) return true;
    return SameFile(ParentDir(target), HostPath(dataDos + "HISTORY"));
}

// The first 366 bytes of a submitter file (a shorter file as far as it
// goes).  A missing file is no error when it need not be there (SUBMIT.VRN
// of the current directory): the bytes are then empty, which the export
// takes as a zero-filled file.  Returns the error text, or empty.
static std::string ReadSubmitter(const std::string& given, bool mustExist, std::string& bytes) {
    bytes.clear();
    std::string host = AbsolutePath(given);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        if (errno == ENOENT && !mustExist) return std::string();
        return given + ": " + strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) return given + ": not a regular file";
    int err = 0;
    int fd = DosOpenHost(host, O_RDONLY, 0, err);
    if (fd < 0) return given + ": " + strerror(errno);
    char buf[SubmitterBytes];
    std::string problem;
    while (bytes.size() < sizeof buf) {
        ssize_t got = DosRead(fd, buf, sizeof buf - bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = given + ": " + strerror(errno);
        if (got <= 0) break;
        bytes.append(buf, (size_t)got);
    }
    DosClose(fd);
    return problem;
}

// A work directory whose DOS form leaves room for the work file names.
static std::string ExportWorkDir() {
    // A relative TMPDIR is ignored. /tmp is tried next when TMPDIR is unset, its path is too long
    // or no directory can be made in it.
    const char* tmp = getenv("TMPDIR");
    std::string parents[2] = {tmp && tmp[0] == '/' ? AbsolutePath(tmp) : std::string(), "/tmp"};
    for (const std::string& parent : parents) {
        // 12 is a separator plus the 11 characters of "vorn-XXXXXX". For /tmp the sum is 7 for
        // "C:\tmp\" plus 12 plus 8, or 27 characters.
        if (parent.empty() || !DosPathProblem(parent, 12 + FamilyIndexNameLen).empty()) continue;
        std::string dir = MakeWorkDir(parent);
        if (!dir.empty()) return dir;
    }
    return std::string();
}

static bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t put = DosWrite(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        // A write may take only part of the data, hence the loop. A result of 0 counts as failure,
        // or the loop might never end.
        if (put <= 0) return false;
        p += put;
        n -= (size_t)put;
    }
    return true;
}

// Copies a file into an open descriptor; the error text, or empty.
static std::string CopyInto(const std::string& from, int to) {
    int err = 0;
    int in = DosOpenHost(from, O_RDONLY, 0, err);
    if (in < 0) return from + ": " + strerror(errno);
    char buf[65536];
    std::string problem;
    for (;;) {
        ssize_t got = DosRead(in, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = from + ": " + strerror(errno);
            break;
        }
        if (got == 0) break;
        if (!WriteAll(to, buf, (size_t)got)) {
            // Names no file, unlike the read errors, because the callers put the target or
            // "standard output" in front.
            problem = strerror(errno);
            break;
        }
    }
    DosClose(in);
    return problem;
}

// Makes a new file named prefix + a number of its own; the descriptor, or
// -1 (errno set) when none can be made.
static int MakeFileBeside(const std::string& prefix, std::string& name) {
    for (int i = 0; i < 1000; i++) {
        name = prefix + std::to_string(getpid()) + "." + std::to_string(i);
        int err = 0;
        // O_EXCL makes the call fail when the name is taken, so another file is never opened or
        // overwritten. Mode 0600 keeps the unfinished copy private until PlaceOutput sets the
        // final mode.
        int fd = DosOpenHost(name, O_RDWR | O_CREAT | O_EXCL, 0600, err);
        // Only a name already taken leads to the next number; any other error would recur, so it
        // is returned at once with errno intact.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Moves the finished file to its name: a rename, or, across file systems,
// a copy beside the target that is then renamed.
static std::string PlaceOutput(const std::string& finished, const std::string& target, bool force) {
    // ExportCommand tested this before the export ran; the target may have appeared in the
    // meantime.
    if (!force && access(target.c_str(), F_OK) == 0) return target + ": the file exists (--force replaces it)";
    if (rename(finished.c_str(), target.c_str()) == 0) return std::string();
    if (errno != EXDEV) return target + ": " + strerror(errno);
    std::string dir = ParentDir(target);
    std::string base = target.substr(target.find_last_of('/') + 1);
    std::string temp;
    // The copy lies in the target's own directory so that the last rename stays within one file
    // system. For /d/a.ged and process 1234 the first name tried is /d/.a.ged.1234.0.
    int fd = MakeFileBeside(dir + (dir == "/" ? "." : "/.") + base + ".", temp);
    if (fd < 0) return target + ": " + strerror(errno);
    // Watched only after the exclusive open succeeded, so the exit step can remove just a file
    // made here.
    WatchFile(temp);
    std::string problem = CopyInto(finished, fd);
    // umask can be read only by setting it, so the old value is put back at once. With a mask of
    // 022 the file gets mode 0644, like any newly created file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (problem.empty() && fsync(fd) != 0) problem = strerror(errno);
    // Closes in every case, since a close can report a late write error, but an earlier problem
    // keeps its message.
    if (DosClose(fd) != 0 && problem.empty()) problem = strerror(errno);
    if (problem.empty() && rename(temp.c_str(), target.c_str()) != 0) problem = strerror(errno);
    if (!problem.empty()) return target + ": " + problem;
    KeepFile(temp);
    return std::string();
}

int ExportCommand(const std::vector<std::string>& argv) {
    CommandSyntax syntax{"export", ExportHelp, 2, {"--suppress-living", "--county-suffix", "--classic", "--force"},
                         {"--submitter"}};
    CliArgs args;
    int parsed = ParseCommand(syntax, argv, args);
    if (parsed >= 0) return parsed;

    std::string dataHost = AbsolutePath(args.Positional[0]);
    if (!IsDirectory(dataHost)) return CliFail(args.Positional[0] + ": no such directory");
    std::string problem = DosPathProblem(dataHost, LongestDataName);
    if (!problem.empty()) return CliFail(problem);
    std::string dataDos = DosDirOf(dataHost);

    std::string submitterName = SubmitterFileName, submitter;
    bool submitterGiven = OptionValue(args, "--submitter", submitterName);
    if (submitterName.empty()) return CliUsage("export", "--submitter needs a file name");
    problem = ReadSubmitter(submitterName, submitterGiven, submitter);
    if (!problem.empty()) return CliFail(problem);

    bool toStdout = args.Positional[1] == "-";
    bool force = HasFlag(args, "--force");
    std::string target, dest = StdoutDest;
    if (!toStdout) {
        target = AbsolutePath(args.Positional[1]);
        dest = target.substr(target.find_last_of('/') + 1);
        if (!IsDirectory(ParentDir(target))) return CliFail(args.Positional[1] + ": no such directory " + ParentDir(target));
        if (IsDirectory(target)) return CliFail(args.Positional[1] + ": is a directory");
        if (access(target.c_str(), F_OK) == 0 && !force)
            return CliFail(args.Positional[1] + ": the file exists (--force replaces it)");
        if (FileOfDataSet(target, dataDos, AbsolutePath(submitterName)))
            return CliFail(args.Positional[1] + ": is a file of the data set being exported");
    }

    CliStartup();
    std::string work = ExportWorkDir();
    if (work.empty()) return CliFail("cannot make a work directory in the temporary directory");
    ProgressReported = false;
    SetProgress(ExportProgress);
    SetInterruptMode(InterruptEnds);
    ExportOutcome outcome = ExportGedcomWithSubmitter(dataDos, DosDirOf(work), WorkOutputName, dest,
                                                      HasFlag(args, "--suppress-living"),
                                                      HasFlag(args, "--county-suffix"), HasFlag(args, "--classic"),
                                                      CliExportPort, submitter);
    SetProgress(nullptr);
    switch (outcome) {
    case ExportCompleted: break;
    case ExportNoPersons:
        return CliFail(args.Positional[0] + ": no data set (PERSONS.DTA cannot be opened)");
    case ExportIncomplete:
        return CliFail(args.Positional[0] + ": the data set is incomplete (a data file, Person.IXC, Marry.IXN "
                                            "or Spouse.IX# cannot be opened)");
    case ExportNoWorkFile: return CliFail(work + ": cannot create the work file VORN.$$$");
    case ExportNoOutput: return CliFail(work + ": cannot create the output file");
    }

    SetInterruptMode(InterruptDeferred);
    std::string finished = work + "/" + WorkOutputName;
    if (toStdout) {
        problem = CopyInto(finished, STDOUT_FILENO);
        if (!problem.empty()) return CliFail("standard output: " + problem);
    } else {
        problem = PlaceOutput(finished, target, force);
        if (!problem.empty()) return CliFail(problem);
    }
    RemoveWorkDir(work);
    char line[200];
    const JobResult& r = ExportResult;
    snprintf(line, sizeof line, "%lld persons, %ld families, %lld bytes written to %s in %.1f seconds",
             (long long)r.PersonsWritten, (long)r.FamiliesWritten, (long long)r.BytesWritten,
             toStdout ? "standard output" : args.Positional[1].c_str(), ElapsedSeconds());
    CliMessage(line);
    return ExitOk;
}

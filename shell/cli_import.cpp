// The import and answers commands: a GEDCOM file added to a data set, with
// the place and title questions answered from a file; and the list of
// those questions with their proposals, as such a file.
//
// The answer file is tab-separated, one question a line under a header
// line: kind (place, cemetery or title), the text as the import sees it
// (underscores replaced when asked for, spaces trimmed), the form's fields
// (cemetery name, city, county, state), foreign (Y or N) and, for a title,
// its placement (1 to 4).  Nothing is quoted; a tab in a text is written as
// \t and a backslash as \\.  The file is UTF-8: the texts, code page 437 in
// the data set, are written as UTF-8 and read back as the import reads a
// UTF-8 GEDCOM file (DecodeLine).
//
// An import with an answer file first runs the transfer into a scratch
// data set, as the answers command does, to know the questions the file
// asks: answers that match none of them are reported before anything is
// written to the data set.  The scratch run asks exactly what the real
// one asks, with no second reading of the file to keep in step with the
// transfer: it is the import's own transfer in its questions-only mode
// (ImportSettings::QuestionsOnly), which stores what the questions read
// back and leaves out the history notes, the log lines, the citation
// chains, the index rebuild and the transaction.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/cp437.h"
#include "dataset/dataset.h"
#include "engine/dosfile.h"
#include "engine/journal.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "shell/cli.h"

static const char* const ImportHelp =
    "Usage: f-vorn import FILE.GED DATADIR [--underscores] [--strip-bangs] [--answers FILE]\n"
    "                     [--ignore-unmatched] [--title-placement N] [--append]\n"
    "\n"
    "Adds the individuals and families of FILE.GED to the data set of DATADIR (made\n"
    "when there is none; the directory is made when its parent exists), as the\n"
    "import of the main menu does, and rebuilds its indexes.  Lines that cannot be\n"
    "stored are listed in DATADIR/VORN.LOG.  FILE.GED - reads the GEDCOM file from\n"
    "standard input (copied to a work file first).  A file whose first line is no\n"
    "\"0 HEAD\" line is refused.\n"
    "\n"
    "  --underscores          replace underscores in names and places with spaces\n"
    "  --strip-bangs          strip leading \"!\" from history note lines\n"
    "  --answers FILE         settle places and titles as FILE (UTF-8) says (see\n"
    "                         answers); answers that match no question of FILE.GED\n"
    "                         are listed and stop the import before it writes\n"
    "  --ignore-unmatched     list such answers and import without them\n"
    "  --title-placement N    titles not in FILE: 1 before the given names, 2 after\n"
    "                         them, 3 before the surname, 4 after it (default 1)\n"
    "  --append               add to a data set that already holds persons\n"
    "\n"
    "Places not in FILE are stored as the place form proposes them.  Ctrl-C stops\n"
    "the transfer and puts the data set back as it was before (exit code 130);\n"
    "so does any error, and an import that was killed is undone by the next command.\n";

static const char* const AnswersHelp =
    "Usage: f-vorn answers FILE.GED [--underscores] > answers.tsv\n"
    "\n"
    "Writes every question an import of FILE.GED asks (each distinct place, each\n"
    "distinct cemetery place, each distinct title), in file order, with the\n"
    "proposed answer, as a tab-separated UTF-8 file with a header line.  Edit it\n"
    "and give it back with import --answers; give --underscores as the import\n"
    "will.  FILE.GED - reads the GEDCOM file from standard input.\n"
    "\n"
    "Columns: kind (place, cemetery, title), text, cemetery, city, county, state,\n"
    "foreign (Y/N), placement (titles, 1 to 4).  A foreign place has state X and\n"
    "the country in the county column.  Tabs in texts are written as \\t and\n"
    "backslashes as \\\\.\n";

static const char* const AnswerHeader = "kind\ttext\tcemetery\tcity\tcounty\tstate\tforeign\tplacement";
static const char* const StdinCopyName = "INPUT.GED";
// The lengths of the form's fields (CemeteryLen, CityLen, CountyLen,
// StateLen) are the import's.
enum { AnswerColumns = 8, PersonRecordSize = 146, LongestDataName = 12, OpenNameLen = 255, UnmatchedShown = 10 };

struct Answer {
    std::string Kind;   // "place", "cemetery" or "title"
    std::string Text;   // code page 437, as the import sees it
    std::string Cemetery, City, County, State;
    bool Foreign = false;
    int Placement = 0;
    int Line = 0;            // in the answer file
    std::string FileText;    // the text as the file gives it (UTF-8), for messages
};

// ---- the answer file -------------------------------------------------------

static std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        // The backslash must be doubled as well, or a text that really holds a backslash and a t
        // would come back as a tab.
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// Reverses Escape. It fails on a backslash at the end or before any other character, and out then
// holds only the part decoded so far. Since out is cleared first, it must not be the same string
// as s.
static bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (i + 1 >= s.size()) return false;
        // The escaped character is consumed here, so the second backslash of a pair is not taken
        // for the start of a new escape: two backslashes and a t give one backslash and a t.
        char next = s[++i];
        if (next == '\\') out += '\\';
        else if (next == 't') out += '\t';
        else return false;
    }
    return true;
}

// A code page 437 text as UTF-8: ASCII as it is (controls included, so that
// they come back as they were), the upper half by its Unicode character.
static std::string ToFileText(const std::string& text) {
    std::string out;
    for (char ch : text) {
        uint8_t b = (uint8_t)ch;
        if (b < 0x80) {
            out += ch;
            continue;
        }
        out += Cp437ToUtf8(std::string(1, ch));
    }
    return out;
}

// A UTF-8 text of the file in code page 437, as the import turns the text
// of a UTF-8 GEDCOM file into it.
static std::string FromFileText(const std::string& text) {
    if (Import.Charset != CharsetUtf8) SetInputCharset(CharsetUtf8);
    std::string out;
    DecodeLine(text.data(), text.size(), std::string::npos, out);
    return out;
}

static std::string AnswerLine(const Answer& a) {
    std::vector<std::string> f(AnswerColumns);
    f[0] = a.Kind;
    f[1] = Escape(ToFileText(a.Text));
    if (a.Kind == "title") {
        f[7] = std::to_string(a.Placement);
    } else {
        f[2] = Escape(ToFileText(a.Cemetery));
        f[3] = Escape(ToFileText(a.City));
        f[4] = Escape(ToFileText(a.County));
        f[5] = Escape(ToFileText(a.State));
        f[6] = a.Foreign ? "Y" : "N";
    }
    std::string line = f[0];
    for (int i = 1; i < AnswerColumns; i++) line += "\t" + f[i];
    return line;
}

// No kind contains a tab, so the first tab ends the kind and two different pairs cannot give the
// same key. One text may therefore have separate answers as a place, a cemetery and a title.
static std::string AnswerKey(const std::string& kind, const std::string& text) { return kind + '\t' + text; }

// Filled by LoadAnswers before the import starts and then only looked up by the question
// callbacks. Without --answers it stays empty and every question gets its default.
static std::map<std::string, Answer> Answers;

// Returns the problem, or empty. On success fields holds exactly eight entries; with too many
// columns it is left unpadded. Even an empty line gives one field, so fields[0] exists.
static std::string SplitFields(const std::string& line, std::vector<std::string>& fields) {
    fields.clear();
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    // A spreadsheet may leave out empty fields at the end of a line.
    if (fields.size() > AnswerColumns) return "more than " + std::to_string(AnswerColumns) + " columns";
    // Filling up does not excuse a needed field: a title line cut after its text gets an empty
    // placement, which ParseAnswer refuses.
    fields.resize(AnswerColumns);
    return std::string();
}

// The length is counted in bytes, so a letter that UTF-8 writes in two bytes counts twice. A text
// of exactly max passes: 35 bytes fit a cemetery name, 36 do not.
static std::string CheckLength(const std::string& column, const std::string& text, size_t max) {
    if (text.size() <= max) return std::string();
    return column + " longer than " + std::to_string(max) + " characters";
}

// One line of the answer file; the problem, or empty.
static std::string ParseAnswer(const std::string& line, Answer& a) {
    std::vector<std::string> f;
    std::string problem = SplitFields(line, f);
    if (!problem.empty()) return problem;
    a.Kind = f[0];
    if (a.Kind != "place" && a.Kind != "cemetery" && a.Kind != "title")
        return "kind is \"" + f[0] + "\", not place, cemetery or title";
    const char* names[] = {"", "text", "cemetery", "city", "county", "state"};
    std::string* targets[] = {nullptr, &a.Text, &a.Cemetery, &a.City, &a.County, &a.State};
    for (int i = 1; i <= 5; i++) {
        if (!Unescape(f[i], *targets[i])) return std::string(names[i]) + ": a backslash not followed by \\ or t";
        if (i == 1) a.FileText = *targets[i];
        *targets[i] = FromFileText(*targets[i]);
    }
    if (a.Text.empty()) return "no text";
    if (a.Kind == "title") {
        if (f[7].size() != 1 || f[7][0] < '1' || f[7][0] > '4') return "placement is not 1, 2, 3 or 4";
        a.Placement = f[7][0] - '0';
        return std::string();
    }
    std::string foreign = f[6];
    if (foreign == "Y" || foreign == "y") a.Foreign = true;
    else if (foreign == "N" || foreign == "n") a.Foreign = false;
    else return "foreign is not Y or N";
    if (a.Kind == "place" && !a.Cemetery.empty()) return "a cemetery name for a place that is no cemetery";
    if (a.Foreign) a.State = "X";
    for (std::string* s : {&a.Cemetery, &a.City, &a.County, &a.State})
        if (s->find('\t') != std::string::npos) return "a tab in a field";
    problem = CheckLength("cemetery", a.Cemetery, CemeteryLen);
    if (problem.empty()) problem = CheckLength("city", a.City, CityLen);
    if (problem.empty()) problem = CheckLength("county", a.County, CountyLen);
    if (problem.empty()) problem = CheckLength("state", a.State, StateLen);
    return problem;
}

// Hands the bytes of a file to take block by block, through the file
// wrappers; 0 when the whole file was read, -1 when it cannot be opened
// (errno set), 1 when a read failed (after the blocks before it).
static int ReadBlocks(const std::string& hostFile, const std::function<void(const char*, size_t)>& take) {
    int err = 0;
    int fd = DosOpenHost(hostFile, O_RDONLY, 0, err);
    if (fd < 0) return -1;
    // Static, which keeps 64 KB off the stack. The bytes are valid only until take returns, and
    // take must not call ReadBlocks itself, or the inner call would overwrite the block being
    // worked on.
    static char buf[65536];
    ssize_t got;
    for (;;) {
        got = DosRead(fd, buf, sizeof buf);
        // A signal that arrives during the read is no read error; the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        take(buf, (size_t)got);
    }
    DosClose(fd);
    return got == 0 ? 0 : 1;
}

// Reads the answer file; the error text, or empty.
static std::string LoadAnswers(const std::string& name) {
    std::string text;
    int read = ReadBlocks(name, [&](const char* p, size_t n) { text.append(p, n); });
    if (read < 0) return name + ": " + strerror(errno);
    if (read > 0) return name + ": read error";
    // A spreadsheet may put a byte order mark before the header.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int lineNumber = 0;
    bool header = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        lineNumber++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string where = name + " line " + std::to_string(lineNumber) + ": ";
        if (!header) {
            std::vector<std::string> f;
            SplitFields(line, f);
            std::string joined = f[0];
            for (int i = 1; i < AnswerColumns; i++) joined += "\t" + f[i];
            if (joined != AnswerHeader) return where + "not the header line of an answer file";
            header = true;
            continue;
        }
        Answer a;
        a.Line = lineNumber;
        std::string problem = ParseAnswer(line, a);
        if (!problem.empty()) return where + problem;
        std::string key = AnswerKey(a.Kind == "title" ? "title" : a.Kind, a.Text);
        if (Answers.count(key)) return where + "a second answer for " + a.Kind + " " + a.FileText;
        Answers[key] = a;
    }
    if (!header) return name + ": empty (no header line)";
    return std::string();
}

// ---- the questions ---------------------------------------------------------

static int DefaultPlacement = 1;

// A place in the answers fills the form as the user would have, Alt-F
// included; any other place keeps the proposal.
static bool SettleFromAnswers(PlaceForm& form) {
    auto it = Answers.find(AnswerKey(form.Cemetery ? "cemetery" : "place", form.Text));
    if (it == Answers.end()) return true;
    const Answer& a = it->second;
    if (form.Cemetery) form.CemeteryName = a.Cemetery;
    form.City = a.City;
    form.County = a.County;
    form.State = a.State;
    form.Foreign = a.Foreign;
    return true;
}

static int PlacementFromAnswers(const std::string& title) {
    auto it = Answers.find(AnswerKey("title", title));
    return it == Answers.end() ? DefaultPlacement : it->second.Placement;
}


// The answers command: every question with its proposal, accepted.
static std::vector<Answer> Recorded;

static bool RecordPlace(PlaceForm& form) {
    Answer a;
    a.Kind = form.Cemetery ? "cemetery" : "place";
    a.Text = form.Text;
    a.Cemetery = form.Cemetery ? form.CemeteryName : std::string();
    a.City = form.City;
    a.County = form.County;
    a.State = form.State;
    a.Foreign = form.Foreign;
    Recorded.push_back(a);
    return true;
}

// AnswersCommand has no placement option, so the value recorded is the initial default of 1.
static int RecordTitle(const std::string& title) {
    Answer a;
    a.Kind = "title";
    a.Text = title;
    a.Placement = DefaultPlacement;
    Recorded.push_back(a);
    return DefaultPlacement;
}


// ---- the port ----------------------------------------------------------------

volatile std::sig_atomic_t ImportInterrupted = 0;

// What the job reported last, and its result.
static JobProgress LastProgress = {PhaseReading, 0, 0, 0, 0, 0, 0};
static JobResult Result = {};

static void CliImportProgress(const JobProgress& p) {
    if (p.Phase != PhaseReading && p.Phase != PhaseRebuilding) return;
    LastProgress = p;
    TickProgress();
}

static bool CliCancelRequested() { return ImportInterrupted != 0; }

static void CliImportFinished(const JobResult& r) { Result = r; }

// The progress line, from what the job reported.
static const char* ReadingPhase = "Reading";

static void ImportProgress(ProgressState& s) {
    const JobProgress& p = LastProgress;
    if (p.Phase == PhaseReading) {
        s.Phase = ReadingPhase;
        s.Done = p.Done;
        s.Total = p.Total;
        s.Bytes = true;
        s.Counts = "line " + std::to_string(p.Line) + ", " + std::to_string(p.Person) + " persons, " +
                   std::to_string(p.Families) + " families";
    } else {
        s.Phase = "Rebuilding the indexes";
        s.Done = p.Done;
    }
}

// The place and title questions answered from the answer file.
static const JobPort AnswerPort = {CliImportProgress, SettleFromAnswers, PlacementFromAnswers, CliCancelRequested,
                                   CliImportFinished};
// The answers command: every question recorded with its proposal.
static const JobPort RecordingPort = {CliImportProgress, RecordPlace, RecordTitle, CliCancelRequested,
                                      CliImportFinished};

// ---- shared steps ----------------------------------------------------------

// A work directory under $TMPDIR (or /tmp) whose DOS form leaves room for
// the longest name put in it; empty when none can be made.
static std::string TempWorkDir() {
    const char* tmp = getenv("TMPDIR");
    for (std::string parent : {tmp && tmp[0] == '/' ? AbsolutePath(tmp) : std::string(), std::string("/tmp")}) {
        if (parent.empty() || !DosPathProblem(parent, 12 + LongestDataName).empty()) continue;
        std::string work = MakeWorkDir(parent);
        if (!work.empty()) return work;
    }
    return std::string();
}

// Standard input copied into a work file; the error text, or empty.
static std::string CopyStdin(std::string& host) {
    std::string work = TempWorkDir();
    if (work.empty()) return "cannot make a work directory in the temporary directory";
    host = work + "/" + StdinCopyName;
    int err = 0;
    int fd = DosOpenHost(host, O_WRONLY | O_CREAT | O_EXCL, 0600, err);
    if (fd < 0) return host + ": " + strerror(errno);
    static char buf[65536];
    std::string problem;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = std::string("standard input: ") + strerror(errno);
        if (got <= 0) break;
        const char* p = buf;
        size_t left = (size_t)got;
        while (left > 0 && problem.empty()) {
            ssize_t put = DosWrite(fd, p, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) problem = host + ": " + strerror(errno);
            else p += put, left -= (size_t)put;
        }
        if (!problem.empty()) break;
    }
    if (DosClose(fd) != 0 && problem.empty()) problem = host + ": " + strerror(errno);
    return problem;
}

// The GEDCOM file argument: a readable regular file whose DOS form the
// engine can open and which starts as a GEDCOM file ("-": standard input,
// copied to a work file first).  shown is the name for messages.  Returns
// the error text, or empty.
static std::string CheckGedcomFile(const std::string& given, std::string& host, std::string& shown) {
    shown = given;
    if (given == "-") {
        shown = "standard input";
        std::string problem = CopyStdin(host);
        if (!problem.empty()) return problem;
    } else {
        host = AbsolutePath(given);
    }
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return given + ": " + strerror(errno);
    if (!S_ISREG(st.st_mode)) return given + ": not a regular file";
    if (access(host.c_str(), R_OK) != 0) return given + ": " + strerror(errno);
    if (host.find('\\') != std::string::npos) return given + ": a path that holds a backslash cannot be used";
    if (DosFileOf(host).size() > OpenNameLen) return given + ": the path is too long";
    if (!StartsAsGedcom(host))
        return shown + ": not a GEDCOM file (its first line is no \"0 HEAD\" line)";
    return std::string();
}

// A cancelled import falls under default and gives an empty text, so a caller that must tell it
// from success has to test for it first.
static std::string OutcomeProblem(ImportOutcome outcome, const std::string& data, const std::string& gedcom) {
    switch (outcome) {
    case ImportNoDataFiles:
        return data + ": the data files cannot be opened or created (data files without PERSONS.DTA are "
                      "never emptied)";
    case ImportNoHistoryDir: return data + ": cannot create the HISTORY subdirectory";
    case ImportNoGedcomFile: return gedcom + ": cannot be opened";
    case ImportNoLog: return data + ": cannot create VORN.LOG";
    default: return std::string();
    }
}

// The transfer into a scratch data set in a work directory, questions
// only, with every question recorded (Recorded) as the form proposes it.
// The work directory goes at every end: here, or in the exit steps when
// Ctrl-C or an error ends the program.  Returns the error text, or empty.
static std::string ScratchRun(const std::string& gedHost, const std::string& shown, bool underscores) {
    std::string work = TempWorkDir();
    if (work.empty()) return "cannot make a work directory in the temporary directory";
    SetProgress(ImportProgress);
    SetInterruptMode(InterruptEnds);
    ImportSettings settings{underscores, false, /*QuestionsOnly=*/true};
    ImportInterrupted = 0;
    Recorded.clear();
    ImportOutcome outcome = ImportGedcom(DosDirOf(work), DosFileOf(gedHost), settings, RecordingPort);
    SetProgress(nullptr);
    SetInterruptMode(InterruptDeferred);
    RemoveWorkDir(work);
    return OutcomeProblem(outcome, "the work directory", shown);
}

// The answers that match no question the scratch run recorded, in the
// order of the answer file.
static std::vector<const Answer*> UnmatchedAnswers() {
    std::map<std::string, bool> asked;
    for (const Answer& q : Recorded) asked[AnswerKey(q.Kind, q.Text)] = true;
    std::vector<const Answer*> unmatched;
    for (const auto& entry : Answers)
        if (!asked.count(entry.first)) unmatched.push_back(&entry.second);
    std::sort(unmatched.begin(), unmatched.end(), [](const Answer* a, const Answer* b) { return a->Line < b->Line; });
    return unmatched;
}

// ---- import ----------------------------------------------------------------

// The second summary line: the tags of the lines not stored, most frequent
// first, the first ten named ("not stored: 11607 RIN, 8038 _UID, ... and 4
// more").
enum { NotStoredShown = 10 };
static std::string NotStoredLine(const JobResult& r) {
    std::string line = "not stored:";
    for (int i = 0; i < r.NotStoredTags && i < NotStoredShown; i++)
        line += std::string(i == 0 ? " " : ", ") + std::to_string(r.NotStored[i].Count) + " " + r.NotStored[i].Tag;
    if (r.NotStoredTags > NotStoredShown) line += " and " + std::to_string(r.NotStoredTags - NotStoredShown) + " more";
    return line;
}

int ImportCommand(const std::vector<std::string>& argv) {
    CommandSyntax syntax{"import", ImportHelp, 2, {"--underscores", "--strip-bangs", "--append", "--ignore-unmatched"},
                         {"--answers", "--title-placement"}};
    CliArgs args;
    int parsed = ParseCommand(syntax, argv, args);
    if (parsed >= 0) return parsed;
    std::string value;
    if (OptionValue(args, "--title-placement", value)) {
        if (value.size() != 1 || value[0] < '1' || value[0] > '4')
            return CliUsage("import", "--title-placement must be 1, 2, 3 or 4, not " + value);
        DefaultPlacement = value[0] - '0';
    }
    std::string answersName;
    bool withAnswers = OptionValue(args, "--answers", answersName);
    if (HasFlag(args, "--ignore-unmatched") && !withAnswers)
        return CliUsage("import", "--ignore-unmatched needs --answers");

    // The work files (standard input's copy, the scratch data set) are
    // removed at every end from here on.
    CliStartup();
    std::string gedHost, gedShown;
    std::string problem = CheckGedcomFile(args.Positional[0], gedHost, gedShown);
    if (!problem.empty()) return CliFail(problem);
    const std::string& dataGiven = args.Positional[1];
    std::string dataHost = AbsolutePath(dataGiven);
    bool makeDataDir = false;
    struct stat st;
    if (stat(dataHost.c_str(), &st) != 0) {
        std::string parent = dataHost.substr(0, dataHost.find_last_of('/'));
        if (parent.empty()) parent = "/";
        if (errno != ENOENT) return CliFail(dataGiven + ": " + strerror(errno));
        if (!IsDirectory(parent))
            return CliFail(dataGiven + ": no such directory, and none can be made (no directory " + parent + ")");
        makeDataDir = true;
    } else if (!S_ISDIR(st.st_mode)) {
        return CliFail(dataGiven + ": not a directory");
    }
    problem = DosPathProblem(dataHost, LongestDataName);
    if (!problem.empty()) return CliFail(problem);
    std::string dataDos = DosDirOf(dataHost);
    if (withAnswers) {
        problem = LoadAnswers(answersName);
        if (!problem.empty()) return CliFail(problem);
    }
    std::string personsHost = HostPath(dataDos + DataFileNames[FilePersons]);
    if (!makeDataDir && stat(personsHost.c_str(), &st) == 0 && st.st_size / PersonRecordSize > 1 &&
        !HasFlag(args, "--append"))
        return CliFail(dataGiven +
                       ": the data set already holds persons; keep a backup copy and give --append to add to it");

    if (withAnswers) {
        ReadingPhase = "Matching the answers";
        problem = ScratchRun(gedHost, gedShown, HasFlag(args, "--underscores"));
        ReadingPhase = "Reading";
        if (!problem.empty()) return CliFail(problem);
        std::vector<const Answer*> unmatched = UnmatchedAnswers();
        for (size_t i = 0; i < unmatched.size() && i < UnmatchedShown; i++)
            CliMessage(answersName + " line " + std::to_string(unmatched[i]->Line) + ": " + unmatched[i]->Kind +
                       " \"" + unmatched[i]->FileText + "\" matches no question of " + gedShown);
        if (unmatched.size() > UnmatchedShown)
            CliMessage(answersName + ": " + std::to_string(unmatched.size() - UnmatchedShown) +
                       " more answers match no question");
        if (!unmatched.empty()) {
            std::string count = std::to_string(unmatched.size()) +
                                (unmatched.size() == 1 ? " answer matches" : " answers match");
            if (!HasFlag(args, "--ignore-unmatched"))
                return CliFail(answersName + ": " + count + " no question of " + gedShown +
                               "; nothing was imported (--ignore-unmatched imports without them)");
            CliMessage(answersName + ": " + count + " no question of " + gedShown + " and " +
                       (unmatched.size() == 1 ? "is" : "are") + " ignored");
        }
    }

    if (makeDataDir && mkdir(dataHost.c_str(), 0777) != 0 && errno != EEXIST)
        return CliFail(dataGiven + ": cannot make the directory: " + strerror(errno));
    SetProgress(ImportProgress);
    SetInterruptMode(InterruptStopsImport);
    ImportSettings settings{HasFlag(args, "--underscores"), HasFlag(args, "--strip-bangs")};
    ImportInterrupted = 0;
    ImportOutcome outcome = ImportGedcom(dataDos, DosFileOf(gedHost), settings, AnswerPort);
    SetInterruptMode(InterruptDeferred);
    SetProgress(nullptr);
    if (RecoveredAtBegin() != RecoverNothing) CliMessage(RecoveryMessage());
    if (outcome == ImportCancelled) {
        CliMessage("stopped by Ctrl-C: the transfer was cancelled and the data set in " + dataGiven +
                   " was put back as it was before the import");
        return ExitCancelled;
    }
    problem = OutcomeProblem(outcome, dataGiven, gedShown);
    if (!problem.empty()) return CliFail(problem);

    char line[300];
    snprintf(line, sizeof line,
             "%lld persons, %ld families, %lld lines refused, %lld dates stored as text (see VORN.LOG), "
             "%s text, %lld characters replaced, %.1f seconds",
             (long long)Result.PersonsStored, (long)Result.FamiliesRead, (long long)Result.LinesRefused,
             (long long)Result.TextDates, Result.Charset, (long long)Result.CharactersReplaced, ElapsedSeconds());
    CliMessage(line);
    if (Result.NotStoredTags > 0) CliMessage(NotStoredLine(Result));
    JobEndTold();
    if (outcome == ImportChainDropped)
        return CliFail(HostPath(dataDos + Result.DamagedFile) +
                       ": the chain of free records could not be followed and was dropped; the new records were "
                       "added at the end of the file");
    return ExitOk;
}

// ---- answers ---------------------------------------------------------------

int AnswersCommand(const std::vector<std::string>& argv) {
    CommandSyntax syntax{"answers", AnswersHelp, 1, {"--underscores"}, {}};
    CliArgs args;
    int parsed = ParseCommand(syntax, argv, args);
    if (parsed >= 0) return parsed;

    CliStartup();
    std::string gedHost, gedShown;
    std::string problem = CheckGedcomFile(args.Positional[0], gedHost, gedShown);
    if (!problem.empty()) return CliFail(problem);
    // The import's transfer into a scratch data set, so that the proposals
    // are the ones the form would show, state memory and foreign mode
    // included.
    problem = ScratchRun(gedHost, gedShown, HasFlag(args, "--underscores"));
    if (!problem.empty()) return CliFail(problem);

    std::string out = std::string(AnswerHeader) + "\n";
    int places = 0, cemeteries = 0, titles = 0;
    for (const Answer& a : Recorded) {
        out += AnswerLine(a) + "\n";
        if (a.Kind == "place") places++;
        else if (a.Kind == "cemetery") cemeteries++;
        else titles++;
    }
    if (fwrite(out.data(), 1, out.size(), stdout) != out.size() || fflush(stdout) != 0)
        return CliFail(std::string("standard output: ") + strerror(errno));
    char line[160];
    snprintf(line, sizeof line, "%d places, %d cemetery places, %d titles, %.1f seconds", places, cemeteries, titles,
             ElapsedSeconds());
    CliMessage(line);
    return ExitOk;
}

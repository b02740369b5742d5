// Benchmark of the import's core, without a terminal: ImportGedcom on the
// headless console, places accepted as proposed and every title placed
// before the given names, on GEDCOM files of 10,000 and 100,000 persons.
//
// Each file is made once per size, outside the timing: a generated data
// set (families, events, places, sources, notes, HISTORY files) exported
// with the export's own writers into one file, as the export driver
// orders it (header, INDI records, FAM records, trailer).  Every iteration
// imports it into a fresh empty directory; the time includes the index
// rebuild at the end of the transfer.
//
// The index rebuild is timed apart as well: the imported data set's five
// data files are opened again and RebuildIndexes runs as for a new data
// set, every index file made anew and filled from record 1 of every file.
// That is the whole rebuild the import does for a new data set, without
// the transfer.  (It also gives the persons their back references and
// marriage counts once more; the data set is thrown away afterwards.)
//
// BM_ImportUtf8 imports the same file written in UTF-8 without a CHAR
// line: the character set is then found by reading the whole file once
// more, and every line with a letter beyond ASCII is decoded.  Beside
// BM_Import it shows what the reading of today's files costs (the pass for
// the SOUR and NOTE records before the transfer runs for both).
//
// BM_ImportAppend imports the file into a copy of the data set its first
// import made (the copy made outside the timing): every record is added to
// files that existed before, so the rollback journal keeps the old bytes
// of every block the import changes.
//
// Counters: persons/s and lines/s of the whole import, the rebuild's
// seconds, the seconds of the reader's start (the character set settled
// and the pass for the SOUR and NOTE records) and their share of the
// import, the journal's bytes, syncs and seconds (its writes and syncs)
// and the commit's seconds (every file flushed) with their shares of the
// import, and the peak resident memory of the process (getrusage) after
// each size: the sizes run from small to large, so a peak that does not
// grow from one size to the next is a flat one.  The data set and the GEDCOM file are made
// by a child process, so that the generator's and the export's memory do
// not count in the import's peak.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/headless.h"
#include "dataset/dataset.h"
#include "dataset/rebuild.h"
#include "engine/journal.h"
#include "engine/recordfile.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "tests/support/export_generator.h"
#include "tests/support/import_gedcom.h"

struct BenchFile {
    std::string HostDir;   // holds the data set, the GEDCOM file and the imports
    std::string Gedcom;    // DOS path of the GEDCOM file
    int32_t Persons;
    int64_t Lines;
};

static BenchFile MakeBenchFile(int32_t persons) {
    char tmpl[] = "/tmp/vbi-XXXXXX";
    BenchFile f;
    f.HostDir = mkdtemp(tmpl);
    f.Persons = 0;
    f.Lines = 0;
    std::string set = f.HostDir + "/set";
    pid_t pid = fork();
    if (pid == 0) {
        HeadlessStart();
        GenerateDataSet(set, persons, 12345);
        GedcomFileResult r = GedcomFileOf(GedcomDosDir(set), f.HostDir, "BENCH.GED", false, false, true);
        _exit(r.Ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(set, ec);
    f.Gedcom = GedcomDosDir(f.HostDir) + "BENCH.GED";
    // Counted a line at a time: the file is never held in memory.
    std::ifstream in(f.HostDir + "/BENCH.GED", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        f.Lines++;
        if (line.compare(0, 4, "0 @I") == 0) f.Persons++;
    }
    return f;
}

static long PeakKilobytes() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

static double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Remakes every index of the data set in dataDos from record 1.
static double RebuildOnce(const std::string& dataDos) {
    OperationOk = true;
    OpenDataFiles(dataDos);
    if (!OperationOk) return -1;
    DataPath = dataDos;
    ClearAddedRecords();
    for (int i = 0; i < DataFileCount; i++) StartRecord[i] = 1;
    auto start = std::chrono::steady_clock::now();
    RebuildIndexes(dataDos, false, ProposedAnswers);
    double s = Seconds(start);
    for (int i = 0; i < DataFileCount; i++) CloseFile(DataFiles[i]);
    return s;
}

// The bench file in UTF-8, its CHAR line left out, as BENCHU.GED beside it.
static bool RewriteAsUtf8(BenchFile& f) {
    std::ifstream in(f.HostDir + "/BENCH.GED", std::ios::binary);
    std::ofstream out(f.HostDir + "/BENCHU.GED", std::ios::binary | std::ios::trunc);
    std::string line, utf8;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "1 CHAR") == 0) continue;
        utf8.resize(line.size() * 3 + 4);
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_convert("UTF-8", "ibm-437", &utf8[0], (int32_t)utf8.size(), line.data(),
                                 (int32_t)line.size(), &status);
        if (U_FAILURE(status)) return false;
        out.write(utf8.data(), n);
        out.put('\n');
    }
    f.Gedcom = GedcomDosDir(f.HostDir) + "BENCHU.GED";
    return (bool)out;
}

static void CopyTree(const std::string& from, const std::string& to) {
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

static void ImportRuns(benchmark::State& state, bool utf8, bool append = false) {
    if (ScratchBuffer == nullptr) InitEngine();
    HeadlessStart();
    BenchFile f = MakeBenchFile((int32_t)state.range(0));
    if (utf8 && !RewriteAsUtf8(f)) state.SkipWithError("the UTF-8 copy could not be written");
    ProposedTitlePlacement = 1;
    ImportSettings settings{false, false};
    double rebuildSeconds = 0, startSeconds = 0, importSeconds = 0;
    int runs = 0;
    bool ok = true;
    std::string base = f.HostDir + "/base";
    if (append) {
        std::filesystem::create_directory(base);
        ok = ImportGedcom(GedcomDosDir(base), f.Gedcom, settings, ProposedAnswers) == ImportCompleted;
    }
    JournalCounts journalBefore = JournalStats();
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = f.HostDir + "/run" + std::to_string(runs);
        if (append)
            CopyTree(base, dir);
        else
            std::filesystem::create_directory(dir);
        std::string dos = GedcomDosDir(dir);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        ok = ok && ImportGedcom(dos, f.Gedcom, settings, ProposedAnswers) == ImportCompleted;
        state.PauseTiming();
        importSeconds += Seconds(start);
        startSeconds += Import.Reader.StartSeconds;
        double s = append ? 0 : RebuildOnce(dos);
        if (s < 0) ok = false;
        rebuildSeconds += s;
        runs++;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        state.ResumeTiming();
    }
    if (!ok) state.SkipWithError("the import did not complete");
    state.counters["persons"] = f.Persons;
    state.counters["lines"] = (double)f.Lines;
    state.counters["persons_per_s"] =
        benchmark::Counter((double)f.Persons, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["lines_per_s"] =
        benchmark::Counter((double)f.Lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rebuild_s"] = runs > 0 ? rebuildSeconds / runs : 0;
    state.counters["reader_start_s"] = runs > 0 ? startSeconds / runs : 0;
    state.counters["reader_start_share"] = importSeconds > 0 ? startSeconds / importSeconds : 0;
    JournalCounts journal = JournalStats();
    double journalSeconds = journal.JournalSeconds - journalBefore.JournalSeconds;
    double commitSeconds = journal.CommitSeconds - journalBefore.CommitSeconds;
    state.counters["journal_kb"] = runs > 0 ? (double)(journal.Bytes - journalBefore.Bytes) / 1024 / runs : 0;
    state.counters["journal_syncs"] = runs > 0 ? (double)(journal.Syncs - journalBefore.Syncs) / runs : 0;
    state.counters["journal_share"] = importSeconds > 0 ? journalSeconds / importSeconds : 0;
    state.counters["commit_share"] = importSeconds > 0 ? commitSeconds / importSeconds : 0;
    state.counters["peak_rss_kb"] = (double)PeakKilobytes();
    state.counters["replaced_chars"] = (double)Import.Counts.ReplacedCharacters;
    std::error_code ec;
    std::filesystem::remove_all(f.HostDir, ec);
}

static void BM_Import(benchmark::State& state) { ImportRuns(state, false); }
static void BM_ImportUtf8(benchmark::State& state) { ImportRuns(state, true); }
static void BM_ImportAppend(benchmark::State& state) { ImportRuns(state, false, true); }

BENCHMARK(BM_Import)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportAppend)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportUtf8)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

// Benchmark of the export's core: the family pass into VORN.$$$ and the
// individual records into the output file, on generated data sets of
// 10,000 and 100,000 persons (and 1,000,000 when VORN_BENCH_MILLION is set
// in the environment), without a terminal.  Reports persons per second,
// the seconds of one export, the share of it spent in the system, and the
// peak resident memory of the process after each size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "dataset/dataset.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "export/export_internal.h"
#include "tests/support/export_generator.h"

struct BenchData {
    std::string HostDir;
    std::string DosDir;
    int32_t Persons;
};

static std::string DosForm(const std::string& hostDir) {
    std::string p = "C:";
    for (char ch : hostDir) p += ch == '/' ? '\\' : ch;
    if (p.back() != '\\') p += '\\';
    return p;
}

// The data set is written by a child process, so that the generator's own
// memory does not count in the export's peak.
static BenchData MakeData(int32_t persons) {
    char tmpl[] = "/tmp/vbx-XXXXXX";
    BenchData d;
    d.HostDir = mkdtemp(tmpl);
    d.DosDir = DosForm(d.HostDir);
    d.Persons = persons;
    pid_t pid = fork();
    if (pid == 0) {
        GenerateDataSet(d.HostDir, persons, 12345);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::create_directory(d.HostDir + "/out");
    return d;
}

static long PeakKilobytes() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// User and system seconds the process has used.
static void CpuSeconds(double& user, double& system) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    user = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1e6;
    system = (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec / 1e6;
}

static double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Time spent in the family pass and in the individual pass.
static double FamilySeconds, PersonSeconds;

// One export of the data set, as the export driver runs it after its
// dialogues.
static int32_t ExportOnce(const BenchData& d) {
    std::string out = d.DosDir + "out\\";
    ResetExportJob();
    OperationOk = true;
    OpenDataFiles(d.DosDir);
    OpenParentIndex(d.DosDir);
    OpenMarriageIndex(d.DosDir);
    OpenSpouseIndex(d.DosDir);
    if (!OperationOk) return -1;
    int32_t persons = RecordCount(DataFiles[FilePersons]) - 1;
    MakeIndex(Export.FamilyIndex, out + "FAMI.$$$", 8, true);
    auto start = std::chrono::steady_clock::now();
    GedcomOpen(out + "VORN.$$$");
    WriteFamilies();
    GedcomWrite("0 TRLR");
    GedcomClose();
    FamilySeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    GedcomOpen(out + "VORN.GED");
    WriteHeaderAndPersons("VORN.GED");   // closes the output, erases FAMI.$$$
    PersonSeconds += Seconds(start);
    CloseIndex(DataIndexes[IndexParent]);
    CloseIndex(DataIndexes[IndexMarry]);
    CloseIndex(DataIndexes[IndexSpouse]);
    for (int i = 0; i < DataFileCount; i++) CloseFile(DataFiles[i]);
    return persons;
}

static void BM_Export(benchmark::State& state) {
    if (ScratchBuffer == nullptr) InitEngine();
    BenchData d = MakeData((int32_t)state.range(0));
    int32_t persons = 0;
    FamilySeconds = PersonSeconds = 0;
    double user0, system0, user1, system1;
    CpuSeconds(user0, system0);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) persons = ExportOnce(d);
    double wall = Seconds(start);
    CpuSeconds(user1, system1);
    if (persons < 0) state.SkipWithError("data set did not open");
    double cpu = (user1 - user0) + (system1 - system0);
    state.counters["export_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
    state.counters["system_share"] = cpu > 0 ? (system1 - system0) / cpu : 0;
    state.counters["persons"] = persons;
    state.counters["persons_per_s"] =
        benchmark::Counter((double)persons, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["family_pass_s"] = benchmark::Counter(FamilySeconds, benchmark::Counter::kAvgIterations);
    state.counters["person_pass_s"] = benchmark::Counter(PersonSeconds, benchmark::Counter::kAvgIterations);
    state.counters["peak_rss_kb"] = (double)PeakKilobytes();
    std::error_code ec;
    std::filesystem::remove_all(d.HostDir, ec);
}

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_Export", BM_Export)
        ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
    if (getenv("VORN_BENCH_MILLION") != nullptr)
        benchmark::RegisterBenchmark("BM_Export", BM_Export)
            ->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

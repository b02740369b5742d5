// Benchmarks of the record and index engine: AddKey with ascending and
// with random keys, the same random keys built by sorting (indexbuild.h), FindKey, and a whole NextKey scan, at 100,000 and
// 1,000,000 keys of 9 and 15 bytes; AddRecord and ReadRecord on a data file
// of person-sized records.  Files live in a scratch directory under /tmp.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/headless.h"
#include "engine/indexbuild.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"

namespace {

// The directory is made on the first call and its path kept in the static, so every later call
// returns the same one. main also calls this at the end to learn what to remove.
std::string ScratchDir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/vbe-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir;
}

// A scratch directory /tmp/vbe-abc123 and the name ADD.IX give C:\tmp\vbe-abc123\ADD.IX. An empty
// name leaves the directory with its trailing backslash, the form BM_BuildRandom passes on.
std::string DosName(const std::string& name) {
    std::string p = "C:";
    for (char ch : ScratchDir()) p += ch == '/' ? '\\' : ch;
    return p + "\\" + name;
}

// Each benchmark calls this before its timed loop; a ScratchBuffer already set means the engine is
// up, and the start is skipped.
void EngineOnce() {
    if (ScratchBuffer == nullptr) {
        HeadlessStart(4);
        InitEngine();
    }
}

// Keys numbered 0 .. count-1: ascending as big-endian numbers, padded with
// a fixed tail to the key length.
std::vector<std::string> AscendingKeys(int count, int keyLength) {
    std::vector<std::string> keys;
    keys.reserve((size_t)count);
    for (int i = 0; i < count; i++) {
        std::string k((size_t)keyLength, 'x');
        // The most significant byte goes first, so comparing unsigned bytes orders the keys as
        // their numbers: 258 becomes 00 00 01 02 and sorts after 00 00 00 FF. The key length must
        // be at least 4.
        for (int b = 0; b < 4; b++) k[(size_t)b] = (char)((uint32_t)i >> (24 - 8 * b));
        keys.push_back(k);
    }
    return keys;
}

// The first four bytes keep each key's number, so the keys stay distinct even where the random
// letters coincide. Only the tail from byte 4 and the order of the list are random, and the seed
// fixes both.
std::vector<std::string> RandomKeys(int count, int keyLength, uint32_t seed) {
    std::vector<std::string> keys = AscendingKeys(count, keyLength);
    std::mt19937 rng(seed);
    for (std::string& k : keys)
        for (size_t b = 4; b < k.size(); b++) k[b] = (char)('A' + rng() % 26);
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

// The library may call a benchmark function several times while it settles the iteration count;
// the cache spares making the keys again. A std::map does not move its elements, so a returned
// reference outlives later insertions.
const std::vector<std::string>& Keys(bool random, int count, int keyLength) {
    static std::map<std::tuple<bool, int, int>, std::vector<std::string>> cache;
    auto id = std::make_tuple(random, count, keyLength);
    auto it = cache.find(id);
    if (it == cache.end())
        it = cache.emplace(id, random ? RandomKeys(count, keyLength, 7) : AscendingKeys(count, keyLength)).first;
    return it->second;
}

// Key i gets reference i + 1, so references run from 1 to the number of keys. The index is left
// open for the caller to close.
void BuildIndex(IndexFile& ix, const std::string& name, const std::vector<std::string>& keys, int keyLength) {
    MakeIndex(ix, DosName(name), keyLength, false);
    std::string k;
    for (size_t i = 0; i < keys.size(); i++) {
        // AddKey gets a copy, so the cached list stays as it is for the next run.
        k = keys[i];
        AddKey(ix, (int32_t)i + 1, k);
    }
}

// The time covers making, filling and closing the index, which each iteration does anew under the
// same name.
void AddKeys(benchmark::State& state, bool random) {
    EngineOnce();
    int count = (int)state.range(0), keyLength = (int)state.range(1);
    const std::vector<std::string>& keys = Keys(random, count, keyLength);
    for (auto _ : state) {
        IndexFile ix;
        BuildIndex(ix, "ADD.IX", keys, keyLength);
        CloseIndex(ix);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_AddKeyAscending(benchmark::State& state) { AddKeys(state, false); }
void BM_AddKeyRandom(benchmark::State& state) { AddKeys(state, true); }

// The random keys of BM_AddKeyRandom into an index built by sorting, with
// the normal budget (its runs in the scratch directory).
void BM_BuildRandom(benchmark::State& state) {
    EngineOnce();
    int count = (int)state.range(0), keyLength = (int)state.range(1);
    const std::vector<std::string>& keys = Keys(true, count, keyLength);
    for (auto _ : state) {
        IndexFile ix;
        MakeIndex(ix, DosName("BUILT.IX"), keyLength, false);
        IndexBuild b;
        BeginIndexBuild(b, ix, DosName(""), false);
        // The same references as in BuildIndex, so both ways of building take in the same pairs of
        // key and reference.
        for (size_t i = 0; i < keys.size(); i++) BuildKey(b, (int32_t)i + 1, keys[i]);
        FinishIndexBuild(b);
        CloseIndex(ix);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The index with count random keys, made once per size.
IndexFile& ReadyIndex(int count, int keyLength) {
    // The indexes stay open between benchmarks, so BM_FindKey and BM_NextKeyScan share one per
    // size and pay for its building outside their timed loops.
    static std::map<std::pair<int, int>, IndexFile> open;
    auto id = std::make_pair(count, keyLength);
    auto it = open.find(id);
    if (it == open.end()) {
        it = open.emplace(id, IndexFile()).first;
        std::string name = "R" + std::to_string(count) + "_" + std::to_string(keyLength) + ".IX";
        BuildIndex(it->second, name, Keys(true, count, keyLength), keyLength);
        CloseIndex(it->second);
        OpenIndex(it->second, DosName(name), keyLength, false);
    }
    return it->second;
}

void BM_FindKey(benchmark::State& state) {
    EngineOnce();
    int count = (int)state.range(0), keyLength = (int)state.range(1);
    IndexFile& ix = ReadyIndex(count, keyLength);
    const std::vector<std::string>& keys = Keys(true, count, keyLength);
    std::mt19937 rng(3);
    std::string k;
    int32_t ref = 0;
    int64_t found = 0;
    for (auto _ : state) {
        k = keys[rng() % (uint32_t)count];
        FindKey(ix, ref, k);
        // Adds one for each hit. Every key looked up comes from the list the index was built from,
        // so the sum must equal the iterations.
        found += OperationOk;
    }
    if (found != state.iterations()) state.SkipWithError("a key was not found");
    state.SetItemsProcessed(state.iterations());
}

void BM_NextKeyScan(benchmark::State& state) {
    EngineOnce();
    int count = (int)state.range(0), keyLength = (int)state.range(1);
    IndexFile& ix = ReadyIndex(count, keyLength);
    std::string k;
    int32_t ref = 0;
    for (auto _ : state) {
        // Each iteration scans from the start again; without this, the second would go on from
        // where the first ended.
        ClearKey(ix);
        int64_t n = 0;
        for (;;) {
            NextKey(ix, ref, k);
            if (!OperationOk) break;
            n++;
        }
        if (n != count) state.SkipWithError("the scan missed entries");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

enum { PersonSize = 146 };

void BM_AddRecord(benchmark::State& state) {
    EngineOnce();
    int count = (int)state.range(0);
    uint8_t record[PersonSize] = {};
    for (auto _ : state) {
        RecordFile f;
        MakeFile(f, DosName("ADD.DTA"), PersonSize);
        RecordNumber n;
        for (int i = 0; i < count; i++) {
            // Varies one byte with the low eight bits of i, so record 256 has 0 there again.
            record[10] = (uint8_t)i;
            AddRecord(f, n, record);
        }
        CloseFile(f);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * count * PersonSize);
}

void BM_ReadRecord(benchmark::State& state) {
    EngineOnce();
    int count = (int)state.range(0);
    static RecordFile f;
    static int made = 0;
    // The file outlives the call and is remade only for another count, so the random and the
    // sequential run read the same one.
    if (made != count) {
        if (made != 0) CloseFile(f);
        MakeFile(f, DosName("READ.DTA"), PersonSize);
        uint8_t record[PersonSize] = {};
        RecordNumber n;
        for (int i = 0; i < count; i++) AddRecord(f, n, record);
        made = count;
    }
    std::mt19937 rng(5);
    uint8_t buf[PersonSize];
    bool sequential = state.range(1) != 0;
    RecordNumber next = 1;
    for (auto _ : state) {
        // Record numbers start at 1: the remainder 0 to count - 1 becomes 1 to count.
        RecordNumber n = sequential ? next : 1 + (RecordNumber)(rng() % (uint32_t)count);
        ReadRecord(f, n, buf);
        // Wraps from the last record to the first, as there may be more iterations than records.
        next = next == count ? 1 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * PersonSize);
}

// Gives four runs, with count as range(0) and key length as range(1): both lengths at 100,000
// keys, then both at 1,000,000.
void KeyArgs(benchmark::internal::Benchmark* b) {
    for (int count : {100000, 1000000})
        for (int keyLength : {9, 15}) b->Args({count, keyLength});
}

}  // namespace

BENCHMARK(BM_AddKeyAscending)->Apply(KeyArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddKeyRandom)->Apply(KeyArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRandom)->Apply(KeyArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKey)->Apply(KeyArgs);
BENCHMARK(BM_NextKeyScan)->Apply(KeyArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRecord)->Arg(100000)->Unit(benchmark::kMillisecond);
// The second argument picks the order of reading: 0 random, 1 sequential.
BENCHMARK(BM_ReadRecord)->Args({100000, 0})->Args({100000, 1});

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // Runs after the last benchmark, since the shared index and record files live in this
    // directory. With the error code passed, a failed removal does not throw.
    std::filesystem::remove_all(ScratchDir(), ec);
    return 0;
}

// Fuzz target: the export on damaged data sets.  A small data set is
// generated once; each run writes a copy of it (data files, index files,
// HISTORY files) into a fresh folder, damages the copy as the input says
// and exports it.
//
// The input is a list of edits of five bytes and their data:
//     file, operation, offset (2 bytes, little-endian), length, data...
// file picks one of the data set's files (in name order); the operation
// overwrites bytes at the offset, truncates the file there, writes a
// 32-bit number (a record reference: free chains and index pages that
// point back), or appends the data.  Offsets wrap at the file's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>
#include <unistd.h>

#include "export/export.h"
#include "export/export_internal.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/export_generator.h"

struct BaseFile {
    std::string Name;   // relative to the data set's folder
    std::string Bytes;
};
static std::vector<BaseFile> Base;

static void ReadBase(const std::string& dir) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Base.push_back({std::filesystem::relative(e.path(), dir).string(), bytes});
    }
    std::sort(Base.begin(), Base.end(), [](const BaseFile& a, const BaseFile& b) { return a.Name < b.Name; });
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    FuzzScratch base;
    const char* persons = getenv("VORN_FUZZ_PERSONS");
    GenerateDataSet(base.Host, persons ? atoi(persons) : 12, 7);
    ReadBase(base.Host);
    FuzzCleanUp();
    return 0;
}

static void ApplyEdits(std::vector<BaseFile>& files, const uint8_t* p, size_t size) {
    size_t at = 0;
    while (at + 5 <= size) {
        BaseFile& f = files[p[at] % files.size()];
        int op = p[at + 1] & 3;
        size_t offset = (size_t)p[at + 2] | (size_t)p[at + 3] << 8;
        size_t len = p[at + 4];
        at += 5;
        len = std::min(len, size - at);
        const char* data = (const char*)p + at;
        at += len;
        std::string& b = f.Bytes;
        switch (op) {
        case 0:
            if (b.empty()) break;
            offset %= b.size();
            b.replace(offset, std::min(len, b.size() - offset), data, std::min(len, b.size() - offset));
            break;
        case 1:
            b.resize(offset % (b.size() + 1));
            break;
        case 2: {
            if (b.size() < 4) break;
            offset %= b.size() - 3;
            uint32_t v = 0;
            memcpy(&v, data, std::min(len, (size_t)4));
            memcpy(&b[offset], &v, 4);
            break;
        }
        default:
            b.append(data, len);
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzSetUp();
    HeadlessStart();
    std::vector<BaseFile> files = Base;
    ApplyEdits(files, bytes, size);
    FuzzScratch data, work;
    std::filesystem::create_directory(data.Host + "/HISTORY");
    for (const BaseFile& f : files) data.Write(f.Name, f.Bytes);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) abort();
    if (chdir(work.Host.c_str()) != 0) abort();
    try {
        ExportGedcom(data.Dos, work.Dos, "OUT.GED", "OUT.GED", (size & 1) != 0, (size & 2) != 0, (size & 4) != 0,
                     ExportQuietPort);
    } catch (const FuzzEnd&) {
        GedcomAbandon();   // its descriptor goes with the run's others
    } catch (const HeadlessOutOfKeys&) {
        GedcomAbandon();
    }
    FuzzCleanUp();
    if (chdir(cwd) != 0) abort();
    return 0;
}

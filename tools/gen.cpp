// vorn-gen DIR PERSONS [SEED]: writes a data set of about PERSONS person
// records into the directory DIR (made when missing), with its seven index
// files and HISTORY notes, for trying and timing the export on large data.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/export_generator.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: vorn-gen DIR PERSONS [SEED]\n");
        return 2;
    }
    char* end = nullptr;
    long persons = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || persons < 0 || persons > 5000000) {
        std::fprintf(stderr, "vorn-gen: PERSONS must be a number from 0 to 5000000\n");
        return 2;
    }
    unsigned long seed = 1;
    if (argc == 4) {
        seed = std::strtoul(argv[3], &end, 10);
        if (*end != '\0') {
            std::fprintf(stderr, "vorn-gen: SEED must be a number\n");
            return 2;
        }
    }
    // The engine keeps 66 characters of a file name: "C:", the directory,
    // a backslash and the longest file name of the data set must fit.
    std::error_code ec;
    std::string abs = std::filesystem::absolute(argv[1], ec).lexically_normal().string();
    if (ec || 2 + abs.size() + 1 + std::string("Location.IX#").size() > 66) {
        std::fprintf(stderr, "vorn-gen: the path of DIR is too long for the data set (at most 51 characters)\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    GeneratedCounts c = GenerateDataSet(argv[1], (int32_t)persons, (uint32_t)seed);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d person records (%d deleted), %d marriages, %d couples by spouse links only, "
                "%d parent links, %d history files in %.2f s\n",
                c.Persons, c.DeletedPersons, c.Marriages, c.SpouseOnlyCouples, c.ParentLinks,
                c.HistoryFiles, secs);
    return 0;
}

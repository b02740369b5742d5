// The import over inputs at the edges, at full size: a GEDCOM file of one
// line of 1 GB (zero bytes, and text), 10 million short lines, and an
// import into a PERSONS.DTA of 2 GB.  Each runs in a child process; the tool
// prints its time, peak memory and how it ended.  The tests run the same
// cases smaller (tests/import_limits.cpp).
//
//     bench-limits [FOLDER]      (default /dev/shm; needs about 2 GB there
//                                 for the 1 GB text file)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "console/headless.h"
#include "console/process.h"
#include "engine/recordfile.h"
#include "import/import.h"
#include "tests/support/big_file.h"

static std::string DosPath(const std::string& host) {
    std::string p = "C:";
    for (char ch : host) p += ch == '/' ? '\\' : ch;
    if (p.back() != '\\') p += '\\';
    return p;
}

// Imports gedcom into the data set of folder data in a child; prints the
// outcome.
static void Run(const char* name, const std::string& data, const std::string& gedcom) {
    auto t0 = std::chrono::steady_clock::now();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        InitEngine();
        HeadlessStart();
        for (int i = 0; i < 64; i++) HeadlessKeysAfterPolls(" ", 4000000);
        ImportOutcome o = ImportGedcom(DosPath(data), DosPath(std::filesystem::path(gedcom).parent_path()) +
                                                          std::filesystem::path(gedcom).filename().string(),
                                       ImportSettings{false, false}, ProposedAnswers);
        _exit(o == ImportCompleted ? 0 : 50 + (int)o);
    }
    int status = 0;
    struct rusage ru = {};
    wait4(pid, &status, 0, &ru);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("%-36s %-7s %3d  %8.2f s  peak %7ld KB\n", name, WIFEXITED(status) ? "exit" : "signal",
           WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), s, ru.ru_maxrss);
}

int main(int argc, char** argv) {
    std::string top = argc > 1 ? argv[1] : "/dev/shm";
    char tmpl[4096];
    snprintf(tmpl, sizeof tmpl, "%s/vbl-XXXXXX", top.c_str());
    if (mkdtemp(tmpl) == nullptr) {
        perror(tmpl);
        return 1;
    }
    std::string dir = tmpl;
    const off_t M = 1 << 20;
    struct Case {
        const char* Name;
        std::string Head, Block;
        off_t Size;
    } cases[] = {
        {"one line of 1 GB, zero bytes", "0 HEAD\r\n1 NOTE ", "", 1024 * M},
        {"one line of 1 GB of text", "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME ", "abcdefgh", 1024 * M},
        {"10 million blank lines", "0 HEAD\r\n", "\n", 10 * M},
        {"10 million CONT lines", "0 HEAD\r\n0 @I1@ INDI\r\n1 NOTE x\r\n", "2 CONT\r\n", 80 * M},
        {"10 million refused lines", "0 HEAD\r\n0 @I1@ INDI\r\n", "1 XXXX\r\n", 80 * M},
    };
    for (const Case& c : cases) {
        std::string data = dir + "/data", ged = dir + "/BIG.GED";
        std::filesystem::create_directory(data);
        if (!WriteBigFile(ged, c.Head, c.Block, c.Size)) {
            printf("%-36s cannot write the input\n", c.Name);
        } else {
            Run(c.Name, data, ged);
        }
        std::filesystem::remove_all(data);
        std::filesystem::remove(ged);
    }
    // An import into a data set whose PERSONS.DTA is 2 GB of zero records.
    {
        std::string data = dir + "/data", ged = dir + "/SMALL.GED";
        std::filesystem::create_directory(data);
        FILE* f = fopen(ged.c_str(), "wb");
        fputs("0 HEAD\r\n0 @I1@ INDI\r\n1 NAME John /Smith/\r\n1 FAMS @F1@\r\n0 @I2@ INDI\r\n1 NAME Mary /Jones/\r\n"
              "1 FAMS @F1@\r\n0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n0 TRLR\r\n",
              f);
        fclose(f);
        Run("small import into a new data set", data, ged);
        std::string persons = data + "/PERSONS.DTA";
        char header[146];
        int fd = open(persons.c_str(), O_RDONLY);
        bool ok = fd >= 0 && read(fd, header, sizeof header) == (ssize_t)sizeof header;
        if (fd >= 0) close(fd);
        if (ok && WriteBigFile(persons, std::string(header, sizeof header), "", ((off_t)2 << 30) / 146 * 146))
            Run("import into a 2 GB PERSONS.DTA", data, ged);
        std::filesystem::remove_all(data);
    }
    std::filesystem::remove_all(dir);
    return 0;
}

// Runs the program's command line for the tests: f-vorn with arguments, no
// terminal (stdin from /dev/null, stdout and stderr into files), in a
// working directory of the test's choice.
//
//     CliResult r = RunCli({"export", data.Host, out.File("VORN.GED")}, cwd.Host);
//     EXPECT_EQ(r.Code, 0) << r.Err;
//
// StartCli starts it without waiting (for the Ctrl-C tests); FinishCli
// waits and collects.  RunCliWithInput gives the child's stdin the bytes
// of a file instead.  TMPDIR of the child is the scratch folder's "tmp",
// so a test can see that no work directory is left behind.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/tmux.h"

struct CliResult {
    int Code = -1;          // exit code; 128 + signal when a signal ended it
    std::string Out, Err;
};

struct CliRun {
    ScratchDir Io;
    pid_t Pid = -1;
    std::string Stdin = "/dev/null";   // the file the child reads as stdin

    CliRun() { std::filesystem::create_directory(TmpDir()); }
    std::string TmpDir() const { return Io.File("tmp"); }
    // The entries left in the child's TMPDIR.
    std::vector<std::string> TmpEntries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(TmpDir(), ec))
            names.push_back(e.path().filename().string());
        return names;
    }

    void Start(const std::vector<std::string>& args, const std::string& cwd) {
        std::string binary = VornBinary();
        std::string out = Io.File("stdout"), err = Io.File("stderr"), tmp = TmpDir();
        Pid = fork();
        if (Pid != 0) return;
        int in = open(Stdin.c_str(), O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }

    CliResult Finish() {
        CliResult r;
        int status = 0;
        while (waitpid(Pid, &status, 0) < 0)
            if (errno != EINTR) return r;
        r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.Out = FixtureReadFile(Io.File("stdout"));
        r.Err = FixtureReadFile(Io.File("stderr"));
        return r;
    }
};

inline CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd) {
    CliRun run;
    run.Start(args, cwd);
    CliResult r = run.Finish();
    EXPECT_TRUE(run.TmpEntries().empty()) << "work directory left in TMPDIR";
    return r;
}

inline CliResult RunCliWithInput(const std::vector<std::string>& args, const std::string& cwd,
                                 const std::string& input) {
    CliRun run;
    run.Stdin = run.Io.File("stdin");
    FixtureWriteFile(run.Stdin, input);
    run.Start(args, cwd);
    CliResult r = run.Finish();
    EXPECT_TRUE(run.TmpEntries().empty()) << "work directory left in TMPDIR";
    return r;
}

// Every regular file under a directory, by its path below it, with its
// bytes.
inline std::vector<std::pair<std::string, std::string>> TreeFiles(const std::string& hostDir) {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(hostDir, ec))
        if (e.is_regular_file())
            files.push_back({std::filesystem::relative(e.path(), hostDir).string(), FixtureReadFile(e.path().string())});
    std::sort(files.begin(), files.end());
    return files;
}

// The names that differ between two trees (missing on either side, or
// other bytes); empty when they are equal.
inline std::vector<std::string> TreeDifferences(const std::string& a, const std::string& b) {
    std::vector<std::pair<std::string, std::string>> fa = TreeFiles(a), fb = TreeFiles(b);
    std::vector<std::string> diff;
    size_t i = 0, j = 0;
    while (i < fa.size() || j < fb.size()) {
        if (j >= fb.size() || (i < fa.size() && fa[i].first < fb[j].first)) {
            diff.push_back(fa[i++].first + " only in the first");
        } else if (i >= fa.size() || fb[j].first < fa[i].first) {
            diff.push_back(fb[j++].first + " only in the second");
        } else {
            if (fa[i].second != fb[j].second) diff.push_back(fa[i].first + " differs");
            i++;
            j++;
        }
    }
    return diff;
}

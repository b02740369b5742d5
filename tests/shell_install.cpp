// What is installed and packaged: the install tree and its modes, the
// version of the project() line in --version and the package, the man page
// (renders cleanly, names every command and option of the help texts) and
// the bash completion (offers the commands, each command's options, and
// directories or files for the arguments).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"
#include "tests/support/tmux.h"

namespace {

struct ShellResult {
    int Code = -1;
    std::string Out, Err;
};

// Runs a shell command line in cwd, stdout and stderr into files.
ShellResult RunShell(const std::string& command, const std::string& cwd) {
    ScratchDir io;
    std::string line = "cd " + ShellQuote(cwd) + " && { " + command + "; } </dev/null >" +
                       ShellQuote(io.File("out")) + " 2>" + ShellQuote(io.File("err"));
    int status = std::system(line.c_str());
    ShellResult r;
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = FixtureReadFile(io.File("out"));
    r.Err = FixtureReadFile(io.File("err"));
    return r;
}

bool HaveTool(const std::string& name) { return RunShell("command -v " + name, "/").Code == 0; }

std::string BinaryDir() {
    std::string binary = VornBinary();
    return binary.substr(0, binary.rfind('/'));
}

// The version of the project() line of CMakeLists.txt.
std::string ProjectVersion() {
    std::string cmake = FixtureReadFile(std::string(VORN_SOURCE_DIR) + "/CMakeLists.txt");
    const std::string head = "\nproject(f_vorn VERSION ";
    size_t at = cmake.find(head);
    if (at == std::string::npos) return "?";
    at += head.size();
    size_t end = cmake.find_first_not_of("0123456789.", at);
    return end == at || end == std::string::npos ? "?" : cmake.substr(at, end - at);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::set<std::string> LineSet(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    return std::set<std::string>(lines.begin(), lines.end());
}

// The commands listed under "Commands:" in f-vorn --help.
std::vector<std::string> HelpCommands() {
    ShellResult r = RunShell(ShellQuote(VornBinary()) + " --help", "/");
    std::vector<std::string> commands;
    bool inList = false;
    for (const std::string& line : Lines(r.Out)) {
        if (line == "Commands:") {
            inList = true;
        } else if (inList) {
            if (line.empty()) break;
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return commands;
}

// The options of f-vorn COMMAND --help: the [--name] of its usage lines.
std::set<std::string> HelpOptions(const std::string& command) {
    ShellResult r = RunShell(ShellQuote(VornBinary()) + " " + command + " --help", "/");
    std::set<std::string> options;
    for (size_t at = r.Out.find("[--"); at != std::string::npos; at = r.Out.find("[--", at + 1)) {
        size_t end = r.Out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 3);
        options.insert(r.Out.substr(at + 1, end - at - 1));
    }
    return options;
}

// Every regular file under dir with its mode, by its path inside dir; and
// whatever else is there that is neither a file nor a directory.
std::map<std::string, unsigned> FilesUnder(const std::string& dir, std::vector<std::string>& others) {
    std::map<std::string, unsigned> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string rel = std::filesystem::relative(e.path(), dir).string();
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode))
            files[rel] = st.st_mode & 07777;
        else if (!S_ISDIR(st.st_mode))
            others.push_back(rel);
    }
    return files;
}

const std::map<std::string, unsigned> InstalledFiles = {
    {"bin/f-vorn", 0755},
    {"share/man/man1/f-vorn.1", 0644},
    {"share/bash-completion/completions/f-vorn", 0644},
    {"share/zsh/vendor-completions/_f-vorn", 0644},
};

TEST(Install, PutsTheProgramManPageAndCompletionsUnderThePrefixAndNothingElse) {
    ScratchDir prefix;
    ShellResult r = RunShell(ShellQuote(VORN_CMAKE) + " --install " + ShellQuote(BinaryDir()) + " --prefix " +
                                 ShellQuote(prefix.Host),
                             "/");
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    std::vector<std::string> others;
    EXPECT_EQ(FilesUnder(prefix.Host, others), InstalledFiles);
    EXPECT_EQ(others, std::vector<std::string>());
    // The files are the ones of the sources and the build.
    EXPECT_EQ(FixtureReadFile(prefix.File("bin/f-vorn")), FixtureReadFile(VornBinary()));
    EXPECT_EQ(FixtureReadFile(prefix.File("share/bash-completion/completions/f-vorn")),
              FixtureReadFile(std::string(VORN_SOURCE_DIR) + "/tools/completion/f-vorn.bash"));
    EXPECT_EQ(FixtureReadFile(prefix.File("share/zsh/vendor-completions/_f-vorn")),
              FixtureReadFile(std::string(VORN_SOURCE_DIR) + "/tools/completion/_f-vorn"));
    r = RunShell(ShellQuote(prefix.File("bin/f-vorn")) + " --version", "/");
    EXPECT_EQ(r.Out, "f-vorn " + ProjectVersion() + "\n");
}

TEST(Install, VersionIsTheProjectsInTheProgramAndTheManPage) {
    std::string version = ProjectVersion();
    ASSERT_NE(version, "?");
    ShellResult r = RunShell(ShellQuote(VornBinary()) + " --version", "/");
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Out, "f-vorn " + version + "\n");
    std::string man = FixtureReadFile(BinaryDir() + "/f-vorn.1");
    EXPECT_NE(man.find(".TH F-VORN 1 \"\" \"f-vorn " + version + "\""), std::string::npos);
}

// The man page as man shows it, in a UTF-8 locale, 80 columns wide.
ShellResult RenderManPage() {
    return RunShell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + ShellQuote(BinaryDir() + "/f-vorn.1"), "/");
}

TEST(ManPage, RendersWithoutWarnings) {
    if (!HaveTool("man")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
    ShellResult r = RenderManPage();
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_NE(r.Out.find("NAME"), std::string::npos);
}

// Each option shown as typed (ASCII hyphens, so that it can be copied),
// each command with its arguments, and the sections a reader looks for.
TEST(ManPage, TellsEveryCommandAndOptionOfTheHelpTexts) {
    if (!HaveTool("man")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
    // Spaces and line ends as one space: man fills the lines.
    std::string text;
    for (char c : RenderManPage().Out) {
        if (c == '\n') c = ' ';
        if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    }
    std::vector<std::string> commands = HelpCommands();
    ASSERT_EQ(commands.size(), 5u);
    for (const std::string& command : commands) {
        EXPECT_NE(text.find("f-vorn " + command + " "), std::string::npos) << command;
        for (const std::string& option : HelpOptions(command))
            EXPECT_NE(text.find(option), std::string::npos) << command << " " << option;
    }
    // "-" where "\-" was meant shows as a hyphen that cannot be typed.
    EXPECT_EQ(text.find("\u2010\u2010"), std::string::npos);
    for (const char* item : {"--version", "THE SCREENS", "FILES", "EXIT STATUS", "EXAMPLES", "HISTORY", "VORN.LOG",
                             "SUBMIT.VRN", "Alt-F", "F10", "Ctrl-C", "130"})
        EXPECT_NE(text.find(item), std::string::npos) << item;
}

// What the completion offers for the words of a command line, the last one
// being completed, in cwd: bash with the completion file sourced and the
// function it registered for f-vorn called as readline calls it.
std::set<std::string> Complete(const std::vector<std::string>& words, const std::string& cwd) {
    std::string array;
    for (const std::string& w : words) array += " " + ShellQuote(w);
    std::string script =
        "source " + ShellQuote(std::string(VORN_SOURCE_DIR) + "/tools/completion/f-vorn.bash") + "\n" +
        "fn=$(complete -p f-vorn | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')\n"
        "COMP_WORDS=(" + array + ")\n"
        "COMP_CWORD=" + std::to_string(words.size() - 1) + "\n"
        "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
        "COMP_POINT=${#COMP_LINE}\n"
        "\"$fn\" f-vorn \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\" || exit 3\n"
        "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done\n";
    ShellResult r = RunShell("bash --norc --noprofile -c " + ShellQuote(script), cwd);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    return LineSet(r.Out);
}

TEST(BashCompletion, OffersTheCommandsOfTheHelp) {
    ScratchDir cwd;
    std::set<std::string> expected = {"--help", "--version"};
    for (const std::string& c : HelpCommands()) expected.insert(c);
    EXPECT_EQ(Complete({"f-vorn", ""}, cwd.Host), expected);
    EXPECT_EQ(Complete({"f-vorn", "re"}, cwd.Host), std::set<std::string>({"reindex"}));
    EXPECT_EQ(Complete({"f-vorn", "--v"}, cwd.Host), std::set<std::string>({"--version"}));
}

TEST(BashCompletion, OffersEachCommandsOptionsAsItsHelpNamesThem) {
    ScratchDir cwd;
    for (const std::string& command : HelpCommands()) {
        std::set<std::string> expected = HelpOptions(command);
        expected.insert("--help");
        EXPECT_EQ(Complete({"f-vorn", command, "--"}, cwd.Host), expected) << command;
        // Also after the arguments.
        EXPECT_EQ(Complete({"f-vorn", command, "a", "b", "--"}, cwd.Host), expected) << command;
    }
    EXPECT_EQ(Complete({"f-vorn", "export", "--c"}, cwd.Host),
              std::set<std::string>({"--county-suffix", "--classic"}));
}

// Directories where a command wants DATADIR, files (and directories on the
// way to them) where it wants a file, nothing past the last argument; the
// values of --answers and --title-placement are not arguments.
TEST(BashCompletion, OffersDirectoriesOrFilesAsEachArgumentWants) {
    ScratchDir cwd;
    std::filesystem::create_directory(cwd.File("family"));
    FixtureWriteFile(cwd.File("tree.ged"), "0 HEAD\n");
    const std::set<std::string> dirs = {"family"}, files = {"family", "tree.ged"}, none;
    struct Case {
        std::vector<std::string> Words;
        std::set<std::string> Expected;
    } cases[] = {
        {{"f-vorn", "export", ""}, dirs},
        {{"f-vorn", "export", "family", ""}, files},
        {{"f-vorn", "export", "family", "x.ged", ""}, none},
        {{"f-vorn", "export", "--classic", "family", "--force", ""}, files},
        {{"f-vorn", "import", ""}, files},
        {{"f-vorn", "import", "tree.ged", ""}, dirs},
        {{"f-vorn", "import", "--answers", "a.tsv", "tree.ged", ""}, dirs},
        {{"f-vorn", "import", "--answers", "=", "a.tsv", ""}, files},
        {{"f-vorn", "import", "--answers", "t"}, {"tree.ged"}},
        {{"f-vorn", "import", "--title-placement", "2", ""}, files},
        {{"f-vorn", "import", "--title-placement", ""}, {"1", "2", "3", "4"}},
        {{"f-vorn", "import", "--title-placement", "=", ""}, {"1", "2", "3", "4"}},
        {{"f-vorn", "import", "tree.ged", "family", ""}, none},
        {{"f-vorn", "import", "--", "--x", ""}, dirs},
        {{"f-vorn", "answers", "t"}, {"tree.ged"}},
        {{"f-vorn", "answers", "tree.ged", ""}, none},
        {{"f-vorn", "check", ""}, dirs},
        {{"f-vorn", "reindex", "fa"}, dirs},
        {{"f-vorn", "convert", ""}, none},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& w : c.Words) line += w + " ";
        EXPECT_EQ(Complete(c.Words, cwd.Host), c.Expected) << line;
    }
}

TEST(Package, DebianPackageHoldsTheInstallTreeAndDependsOnRunTimeLibrariesOnly) {
    if (!HaveTool("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    ScratchDir out;
    // cpack reads the build directory's CPackConfig.cmake and installs the
    // built project; it writes only below -B.
    ShellResult r = RunShell(ShellQuote(VORN_CPACK) + " -G DEB -B " + ShellQuote(out.Host), BinaryDir());
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    std::string arch = RunShell("dpkg --print-architecture", "/").Out;
    if (!arch.empty() && arch.back() == '\n') arch.pop_back();
    std::string deb = out.File("f-vorn_" + ProjectVersion() + "_" + arch + ".deb");
    ASSERT_TRUE(std::filesystem::exists(deb)) << r.Out;

    // The files with their modes, under /usr.
    r = RunShell("dpkg-deb -c " + ShellQuote(deb), "/");
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::map<std::string, std::string> listed;
    for (const std::string& line : Lines(r.Out)) {
        if (line.empty() || line[0] != '-') continue;
        listed[line.substr(line.rfind(' ') + 1)] = line.substr(0, 10);
    }
    std::map<std::string, std::string> expected;
    for (const auto& f : InstalledFiles) expected["./usr/" + f.first] = f.second == 0755 ? "-rwxr-xr-x" : "-rw-r--r--";
    EXPECT_EQ(listed, expected);

    r = RunShell("dpkg-deb -f " + ShellQuote(deb) + " Package Version Depends", "/");
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("Package: f-vorn\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Version: " + ProjectVersion() + "\n"), std::string::npos) << r.Out;
    size_t at = r.Out.find("Depends: ");
    ASSERT_NE(at, std::string::npos) << r.Out;
    std::string depends = r.Out.substr(at + 9, r.Out.find('\n', at) - at - 9);
    // The package names, without their versions.
    std::set<std::string> packages;
    std::istringstream list(depends);
    for (std::string item; std::getline(list, item, ',');) {
        size_t start = item.find_first_not_of(' ');
        if (start != std::string::npos) packages.insert(item.substr(start, item.find(' ', start) - start));
    }
    EXPECT_EQ(packages.count("libncursesw6"), 1u) << depends;
    bool icu = false;
    for (const std::string& p : packages)
        icu = icu || (p.size() > 6 && p.compare(0, 6, "libicu") == 0 &&
                      p.find_first_not_of("0123456789", 6) == std::string::npos);
    EXPECT_TRUE(icu) << depends;
    // Every dependency is a run-time package, and one that this machine
    // has (the -dev packages the build needs bring them).
    for (const std::string& package : packages) {
        EXPECT_EQ(package.find("-dev"), std::string::npos) << depends;
        ShellResult q = RunShell("dpkg-query -W -f='${Status}' " + ShellQuote(package), "/");
        EXPECT_NE(q.Out.find("install ok installed"), std::string::npos) << package;
    }

    // The packaged program runs.
    ScratchDir root;
    ASSERT_EQ(RunShell("dpkg-deb -x " + ShellQuote(deb) + " " + ShellQuote(root.Host), "/").Code, 0);
    r = RunShell(ShellQuote(root.File("usr/bin/f-vorn")) + " --version", "/");
    EXPECT_EQ(r.Out, "f-vorn " + ProjectVersion() + "\n");
}

}  // namespace

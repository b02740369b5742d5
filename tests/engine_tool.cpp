// The vorn-index tool: apply and dump against a model, and bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "tests/support/engine_check.h"

namespace {

// vorn-index next to the test program.
std::string ToolPath() {
    char buf[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length. On
    // failure the path is empty, and the fixture then finds nothing to run and skips the tests.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string self(buf, (size_t)n);
    return self.substr(0, self.find_last_of('/') + 1) + "vorn-index";
}

struct ToolRun {
    int Exit;
    std::string Out, Err;
};

// Runs the tool through the shell with its three streams in files of the scratch directory. Paths
// are not quoted, so they must hold no blanks or shell characters. Exit is -1 when the tool did
// not end by itself.
ToolRun RunTool(EngineScratch& dir, const std::string& args, const std::string& input) {
    dir.Write("in.txt", input);
    std::string cmd = ToolPath() + " " + args + " < " + dir.File("in.txt") + " > " + dir.File("out.txt") +
                      " 2> " + dir.File("err.txt");
    int status = system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.Bytes("out.txt"), dir.Bytes("err.txt")};
}

std::string Hex(const std::string& key) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would give a negative index into the digits for
    // bytes from 80 up.
    for (unsigned char ch : key) {
        out += digits[ch >> 4];
        out += digits[ch & 15];
    }
    return out;
}

class IndexTool : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (access(ToolPath().c_str(), X_OK) != 0) GTEST_SKIP() << "vorn-index is not built";
    }
};

TEST_F(IndexTool, ApplyAndDumpAgreeWithAModel) {
    for (bool dup : {false, true}) {
        SCOPED_TRACE(dup ? "dup" : "nodup");
        EngineScratch dir;
        std::mt19937 rng(dup ? 11 : 12);
        // The set's order is the order the dump must have: keys compared as unsigned bytes, a
        // shorter key before its extensions, then the reference number.
        std::set<std::pair<std::string, int32_t>> model;
        std::string input, expect;
        for (int i = 0; i < 6000; i++) {
            std::string key;
            // Lengths 0 to 5 are cut to 4, so empty keys occur and full ones come up twice as
            // often as any other length.
            int len = (int)(rng() % 6);
            for (int j = 0; j < len; j++) key += (char)("AB\x80\xFF"[rng() % 4]);
            key.resize(std::min<size_t>(key.size(), 4));   // the tool's key length below
            int32_t ref = (int32_t)(rng() % 50) + 1;
            bool add = rng() % 3 != 0;
            input += std::string(add ? "add " : "del ") + Hex(key) + " " + std::to_string(ref) + "\n";
            // Without duplicates the key alone decides, so "del 41 9" removes an entry added as
            // "add 41 7". With duplicates key and reference must both match.
            auto same = [&](const std::pair<std::string, int32_t>& e) { return e.first == key && (!dup || e.second == ref); };
            auto it = std::find_if(model.begin(), model.end(), same);
            if (add) {
                expect += it == model.end() ? "1\n" : "0\n";
                if (it == model.end()) model.insert({key, ref});
            } else {
                expect += it != model.end() ? "1\n" : "0\n";
                if (it != model.end()) model.erase(it);
            }
        }
        std::string mode = dup ? " 4 dup" : " 4 nodup";
        ToolRun r = RunTool(dir, "apply " + dir.File("T.IX") + mode, input);
        EXPECT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(r.Out, expect);
        std::string dump;
        for (const auto& e : model) dump += Hex(e.first) + " " + std::to_string(e.second) + "\n";
        r = RunTool(dir, "dump " + dir.File("T.IX") + mode, "");
        EXPECT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(r.Out, dump);
        // Right output does not prove a sound tree, so the engine opens the same file and its
        // structure is checked too.
        IndexFile ix;
        OpenIndex(ix, dir.Dos("T.IX"), 4, dup);
        ASSERT_TRUE(OperationOk);
        CheckIndexTree(ix);
        CloseIndex(ix);
    }
}

TEST_F(IndexTool, BadLinesStopWithAMessageAndKeepWhatWasApplied) {
    // One blank separates the fields, and two blanks in a row mean an empty field. That makes "add
    // 5" valid with an empty key, while "add  41  1" has too many fields.
    const char* bad[] = {"add 4 1", "add 4G 1", "put 41 1", "add 41", "add 41 1 2", "del 41 x",
                         "add 41 99999999999", "add  41  1"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        EngineScratch dir;
        ToolRun r = RunTool(dir, "apply " + dir.File("B.IX") + " 5 nodup", "add 4142 7\n\n" + std::string(line) + "\nadd 43 1\n");
        EXPECT_EQ(r.Exit, 2);
        EXPECT_EQ(r.Out, "1\n");
        EXPECT_NE(r.Err.find("line 3"), std::string::npos) << r.Err;
        r = RunTool(dir, "dump " + dir.File("B.IX") + " 5 nodup", "");
        EXPECT_EQ(r.Out, "4142 7\n");
    }
}

TEST_F(IndexTool, ArgumentsAndMissingFiles) {
    EngineScratch dir;
    // Exit 1 stands for a file that is not there, and dumping must not create it. Wrong arguments
    // give 2.
    EXPECT_EQ(RunTool(dir, "dump " + dir.File("NONE.IX") + " 5 nodup", "").Exit, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("NONE.IX")));
    for (const char* args : {"", "dump", "list X 5 dup", "dump X 18 dup", "dump X 0 dup", "dump X 5 maybe"}) {
        EXPECT_EQ(RunTool(dir, args, "").Exit, 2) << args;
    }
    // An empty key is written as nothing.
    ToolRun r = RunTool(dir, "apply " + dir.File("E.IX") + " 2 nodup", "add  5\n");
    EXPECT_EQ(r.Out, "1\n");
    EXPECT_EQ(RunTool(dir, "dump " + dir.File("E.IX") + " 2 nodup", "").Out, " 5\n");
    // A key length other than the file's: the engine's report and 1004.
    r = RunTool(dir, "dump " + dir.File("E.IX") + " 3 nodup", "");
    // A process status keeps only the low 8 bits: 1004 is 3 * 256 + 236, so the shell sees 236.
    EXPECT_EQ(r.Exit, 1004 & 0xFF);
    EXPECT_NE(r.Err.find("ERROR in E.IX at Record #0"), std::string::npos) << r.Err;
}

}  // namespace

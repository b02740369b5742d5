// Fault walks of the screens' export: a small data set (with deleted
// records and HISTORY notes) is exported over an existing GEDCOM file of
// the chosen name while one file operation fails, for every read, write,
// create and close the export does, with each of ENOSPC, EIO, EACCES and
// EROFS.  Whatever fails:
//   - the run ends with the report due: the engine's report and its exit
//     code, the run-time error, or the "UNABLE TO CREATE" screen for a
//     file the export could not make; a run that shows the completion
//     message has written the file a clean export writes, byte for byte;
//   - the exit steps ran before the program ended;
//   - the data set is byte for byte as it was, and the output folder holds
//     only the file of the chosen name, either the old one or the complete
//     new one: no work file and no part of the new file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "export/export.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"
#include "tests/support/fault_run.h"
#include "tests/support/forwarding_backend.h"

namespace fs = std::filesystem;

namespace {

const std::string OldFile = "0 HEAD\r\n1 NOTE the old file\r\n0 TRLR\r\n";
const std::string OutputName = "VORN.GED";
const char* const CompleteText = "The transfer from ROD ADUZEZ VORN PLUS to GEDCOM is complete.";
const char* const UnableText = "UNABLE TO CREATE";

// Which of the export's last two messages the screen showed while the
// export waited for a key.
enum { SawComplete = 1, SawUnable = 2 };

// The headless backend with a look at the screen before every key read.
class WaitWatch : public ForwardingBackend {
public:
    int Seen = 0;

    int ReadKeyByte() override {
        for (int row = 1; row <= ScreenRows; row++) {
            std::string text = ScreenRowText(row);
            if (text.find(CompleteText) != std::string::npos) Seen |= SawComplete;
            if (text.find(UnableText) != std::string::npos) Seen |= SawUnable;
        }
        return Inner->ReadKeyByte();
    }
};

WaitWatch Watch;

// A scratch folder named in capitals and digits only, with the folders
// DATA, OUT and CWD in it.  The dialogues give paths in capitals, and a
// name that matches them as it is, is found without a look through every
// entry of /tmp.
struct CapitalDir {
    std::string Host;
    CapitalDir() {
        for (int i = 0; i < 1000 && Host.empty(); i++) {
            std::string dir = "/tmp/VFW" + std::to_string(getpid()) + "-" + std::to_string(i);
            if (mkdir(dir.c_str(), 0700) == 0) Host = dir;
        }
        if (Host.empty()) {
            ADD_FAILURE() << "cannot make a scratch folder";
            return;
        }
        for (const char* sub : {"DATA", "OUT", "CWD"}) fs::create_directory(Host + "/" + sub);
    }
    ~CapitalDir() {
        std::error_code ec;
        if (!Host.empty()) fs::remove_all(Host, ec);
    }
    CapitalDir(const CapitalDir&) = delete;
    CapitalDir& operator=(const CapitalDir&) = delete;
};

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ExportWalk {
    CapitalDir Dir;
    std::string Data = Dir.Host + "/DATA", Out = Dir.Host + "/OUT", Cwd = Dir.Host + "/CWD";
    std::string Keys, Submitter, Fresh;
    std::map<std::string, std::string> Before;
    long Counts[FileOpKinds] = {0, 0, 0, 0};
    // Whether a file of the chosen name is there before the export (it is
    // then overwritten); without one the export tries the name first by
    // making the file and removing it again.
    bool OldThere = true;

    explicit ExportWalk(bool oldThere) : OldThere(oldThere) {}

    void Make() {
        GenerateDataSet(Data, 300, 5);
        Before = FixtureTreeFiles(Data);
        // Menu, data set, output folder, the name as proposed, overwrite,
        // the options and the go, and the key for the last message.
        Keys = "c" + ("c" + Data + "\r") + ("c" + Out + "\r") + "\r" + (OldThere ? "y" : "") + "nny" + " ";
        // SUBMIT.VRN as the first export makes it.
        Prepare();
        fs::remove(Cwd + "/SUBMIT.VRN");
        FaultRun clean = RunFaultJob([this] { Setup(); }, Job, FileOpRead, 0, 0);
        ASSERT_TRUE(clean.Problem.empty()) << clean.Problem;
        ASSERT_TRUE(clean.Returned) << clean;
        ASSERT_EQ(clean.Outcome, SawComplete) << clean.Screen;
        EXPECT_EQ(clean.FdsLeft, 0);
        Submitter = FixtureReadFile(Cwd + "/SUBMIT.VRN");
        ASSERT_EQ(Submitter.size(), 366u);
        ASSERT_EQ(Entries(Out), std::vector<std::string>{OutputName});
        Fresh = FixtureReadFile(Out + "/" + OutputName);
        ASSERT_NE(Fresh, OldFile);
        ASSERT_GT(Fresh.size(), 2000u);
        // The counts of the walk are those of an export that finds
        // SUBMIT.VRN, as every run of the walk does.
        Prepare();
        clean = RunFaultJob([this] { Setup(); }, Job, FileOpRead, 0, 0);
        ASSERT_EQ(clean.Outcome, SawComplete);
        ASSERT_EQ(FixtureReadFile(Out + "/" + OutputName), Fresh);
        ASSERT_EQ(FixtureTreeFiles(Data), Before);
        for (int k = 0; k < FileOpKinds; k++) Counts[k] = clean.Counts[k];
    }

    void Prepare() {
        std::error_code ec;
        for (const std::string& name : Entries(Out)) fs::remove_all(Out + "/" + name, ec);
        if (OldThere) FixtureWriteFile(Out + "/" + OutputName, OldFile);
        if (!Submitter.empty()) FixtureWriteFile(Cwd + "/SUBMIT.VRN", Submitter);
    }

    void Setup() {
        if (chdir(Cwd.c_str()) != 0) _exit(93);
        ExportScreenStart();
        InitEngine();
        Watch.Inner = GetConsoleBackend();
        Watch.Seen = 0;
        SetConsoleBackend(&Watch);
        HeadlessKeys(Keys);
    }

    static int Job() {
        RunExport();
        return Watch.Seen;
    }

    std::string Check(const FaultRun& r, FileOp op, int err) {
        bool complete = false;
        if (r.Returned) {
            if (r.Outcome == SawComplete) {
                complete = true;
            } else if (r.Outcome != SawUnable || op != FileOpCreate) {
                return "returned without the report due (seen " + std::to_string(r.Outcome) + ")";
            }
            if (r.FdsLeft != 0) return std::to_string(r.FdsLeft) + " descriptors left open";
        } else {
            std::string why = CheckFailureEnd(r, op, err);
            if (!why.empty()) return why;
        }
        if (FixtureTreeFiles(Data) != Before) return "the data set changed";
        std::vector<std::string> names = Entries(Out);
        if (names.empty() && !OldThere && !complete) return std::string();
        if (names != std::vector<std::string>{OutputName}) {
            std::string list;
            for (const std::string& n : names) list += " " + n;
            return "the output folder holds" + (list.empty() ? std::string(" nothing") : list);
        }
        std::string now = FixtureReadFile(Out + "/" + OutputName);
        if (complete && now != Fresh) return "reported as complete, but the file differs from a clean export's";
        if (now != Fresh && (!OldThere || now != OldFile)) return "a part of the new file stands under " + OutputName;
        return std::string();
    }

    void Walk(FileOp op, long limit) {
        ASSERT_GT(Counts[op], 0) << "the export did no " << FileOpName(op);
        FaultWalk walk = WalkFaults(
            op, Counts[op], limit, [this] { Prepare(); }, [this] { Setup(); }, Job,
            [this](const FaultRun& r, FileOp o, int err) { return Check(r, o, err); });
        std::printf("export: %ld of %ld %ss made to fail, %ld runs\n", walk.Points, Counts[op], FileOpName(op),
                    walk.Runs);
        EXPECT_TRUE(walk.Failures.empty()) << WalkReport(walk);
    }
};

// Each kind of operation, every one of it made to fail in turn.
class ExportFaultWalk : public testing::TestWithParam<FileOp> {};

TEST_P(ExportFaultWalk, EveryFailureIsReportedAndLeavesNoPartialFile) {
    ExportWalk w(true);
    ASSERT_NO_FATAL_FAILURE(w.Make());
    w.Walk(GetParam(), 80);
}

INSTANTIATE_TEST_SUITE_P(Operations, ExportFaultWalk,
                         testing::Values(FileOpRead, FileOpWrite, FileOpCreate, FileOpClose),
                         [](const testing::TestParamInfo<FileOp>& i) { return std::string(FileOpName(i.param)); });

// A new name is tried by making the file: its create and close fail too.
TEST(ExportFaultWalkNewName, NothingIsLeftWhenACreateOrCloseFails) {
    ExportWalk w(false);
    ASSERT_NO_FATAL_FAILURE(w.Make());
    w.Walk(FileOpCreate, 80);
    w.Walk(FileOpClose, 80);
}

}  // namespace

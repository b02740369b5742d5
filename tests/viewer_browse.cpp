// The GEDCOM viewer on the headless console: line arithmetic on files with
// CR LF, LF and CR line ends, the menu keys, the close question and the
// question after a name that cannot be opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "viewer/viewer.h"
#include "tests/support/forwarding_backend.h"
#include "tests/support/open_fds.h"

namespace {

const uint8_t High = 0x0B, Normal = 0x0D, Prompt = 0x70;
const std::string MenuWithoutFile = "Select :    F)ile name,    Q)uit? ";
const std::string MenuWithFile = "Select :    F)ile name,    L)ine number,    Q)uit? ";
const std::string CloseQuestion = "Do you wish to close the current file (Y/N)? ";
const std::string NotFoundQuestion = "OOPS! CANNOT FIND A FILE WITH THAT NAME - TRY AGAIN (Y/N)? ";

// A temporary directory for the files to view, removed with its files.
struct ScratchDir {
    std::string Path;
    ScratchDir() {
        char name[] = "/tmp/vornview.XXXXXX";
        Path = mkdtemp(name) ? name : "";
    }
    ~ScratchDir() {
        if (Path.empty()) return;
        if (DIR* d = opendir(Path.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') {
                    std::string p = Path + "/" + e->d_name;
                    if (remove(p.c_str()) != 0) rmdir(p.c_str());
                }
            closedir(d);
        }
        rmdir(Path.c_str());
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path + "/" + name, std::ios::binary) << bytes;
        return bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

std::string LineText(int n) { return "1 NAME Person" + std::to_string(n) + " /Family/"; }

// A file of `lines` numbered lines with the given line end.
std::string NumberedLines(int lines, const std::string& end, bool finalEnd = true,
                          const std::string& trailer = "") {
    std::string s;
    for (int n = 1; n <= lines; n++) {
        s += LineText(n);
        if (n < lines || finalEnd) s += end;
    }
    return s + trailer;
}

typedef std::vector<uint8_t> Shot;

// Keeps a copy of the screen each time the program reads a key byte, so a
// test can look at the screen as it was when the program asked for the key
// at a given place of the script.  Everything else is the headless console.
class ScreenRecorder : public ForwardingBackend {
public:
    std::vector<Shot> Shots;

    int ReadKeyByte() override {
        Shots.emplace_back(ScreenMem, ScreenMem + ScreenBytes);
        return Inner->ReadKeyByte();
    }
};

std::string ShotRow(const Shot& shot, int row) {
    std::string s;
    for (int c = 1; c <= 80; c++) s += (char)shot[(size_t)((row - 1) * 160 + (c - 1) * 2)];
    return s;
}

uint8_t ShotAttr(const Shot& shot, int col, int row) {
    return shot[(size_t)((row - 1) * 160 + (col - 1) * 2 + 1)];
}

std::string Padded(const std::string& s) { return s + std::string(s.size() < 80 ? 80 - s.size() : 0, ' '); }

// One run of the viewer: the keys of the script, with marks at the places
// whose screens the test looks at.
struct ViewerRun {
    std::string Keys;
    std::vector<size_t> Marks;
    ScreenRecorder Recorder;
    std::string Dir;

    explicit ViewerRun(const std::string& dir) : Dir(dir) {}
    ViewerRun& Add(const std::string& keys) {
        Keys += keys;
        return *this;
    }
    // The screen when the program reads the next key of the script.
    int Mark() {
        Marks.push_back(Keys.size());
        return (int)Marks.size() - 1;
    }
    // F, the drive and directory, and the name of the file.
    ViewerRun& Open(const std::string& name) { return Add("FC" + Dir + "\r" + name + "\r"); }
    // L and the answer to "Line number :".
    ViewerRun& Line(const std::string& answer) { return Add("L" + answer + "\r"); }

    void Run() {
        HeadlessStart(4);
        HighColor = High;
        NormalColor = Normal;
        PromptColor = Prompt;
        TextAttr = High;
        HeadlessKeys(Keys);
        Recorder.Inner = GetConsoleBackend();
        SetConsoleBackend(&Recorder);
        try {
            ViewGedcomFile();
        } catch (HeadlessOutOfKeys&) {
            SetConsoleBackend(Recorder.Inner);
            throw;
        }
        SetConsoleBackend(Recorder.Inner);
    }
    const Shot& At(int mark) const {
        static const Shot none(ScreenBytes, 0);
        size_t i = Marks[(size_t)mark];
        return i < Recorder.Shots.size() ? Recorder.Shots[i] : none;
    }
};

int Beeps() {
    int n = 0;
    for (const HeadlessEvent& e : HeadlessEvents())
        if (e.Kind == 'S' && e.Value == 768) n++;
    return n;
}

// A request for a line and what it must show: lines First to Last with
// Target highlighted, or the refusal when First is 0.
struct Request {
    std::string Answer;
    int First, Last, Target;
};

struct LineCase {
    const char* Name;
    int Lines;
    std::vector<Request> Requests;
};

// Checks the view window after a request.  The first request writes from
// the window's top; later ones write from its last row, so the old lines
// scroll up and the new ones end on row 22.
void ExpectShown(const Shot& shot, const Request& r, bool first, const std::string& what) {
    int count = r.First == 0 ? 1 : r.Last - r.First + 1;
    int top = first ? 3 : 23 - count;
    if (r.First == 0) {
        EXPECT_EQ(ShotRow(shot, top), Padded("CANNOT VIEW THAT LINE NUMBER")) << what;
        EXPECT_EQ(ShotAttr(shot, 1, top), High) << what;
    } else {
        for (int n = r.First; n <= r.Last; n++) {
            int row = top + n - r.First;
            EXPECT_EQ(ShotRow(shot, row), Padded("#" + std::to_string(n) + " " + LineText(n)))
                << what << ", row " << row;
            EXPECT_EQ(ShotAttr(shot, 1, row), n == r.Target ? High : Normal) << what << ", line " << n;
        }
    }
    // Below the new lines nothing is left: neither "One moment ..." nor,
    // on a first request, anything else.
    for (int row = top + count; row <= (first ? 23 : top + count); row++)
        EXPECT_EQ(ShotRow(shot, row), std::string(80, ' ')) << what << ", row " << row;
}

struct Ending {
    const char* Name;
    std::string End;
    bool FinalEnd;
    std::string Trailer;
};

TEST(Viewer, ShowsTheLinesAroundTheWantedLine) {
    const LineCase cases[] = {
        {"line 100, then 50 by rewinding", 1000, {{"100", 91, 110, 100}, {"50", 41, 60, 50}}},
        {"forward without rewinding", 1000,
         {{"100", 91, 110, 100}, {"115", 111, 125, 115}, {"300", 291, 310, 300}, {"310", 301, 320, 310}}},
        {"the start of the file", 1000,
         {{"", 1, 15, 0}, {"9", 1, 15, 9}, {"10", 1, 20, 10}, {"11", 2, 21, 11}, {"1", 1, 15, 1}}},
        {"line 5 of a 3-line file", 3, {{"5", 1, 3, 5}}},
        {"beyond the end", 30, {{"50", 0, 0, 50}, {"45", 0, 0, 45}, {"20", 11, 30, 20}}},
        {"inside the last ten lines", 30, {{"25", 16, 30, 25}, {"35", 0, 0, 35}, {"28", 19, 30, 28}}},
        {"nine beyond the last line", 30, {{"39", 30, 30, 39}}},
        {"ten beyond the last line", 30, {{"40", 0, 0, 40}}},
        {"the last line", 30, {{"30", 21, 30, 30}}},
        {"an empty file", 0, {{"", 0, 0, 0}}},
    };
    const Ending endings[] = {
        {"CR LF", "\r\n", true, ""},
        {"LF", "\n", true, ""},
        {"CR", "\r", true, ""},
        {"CR LF and Ctrl-Z", "\r\n", true, "\x1A"},
        {"CR LF, Ctrl-Z and text after it", "\r\n", true, "\x1A" "1 NOTE after the end\r\n2 CONT more\r\n"},
        {"LF, last line without an end", "\n", false, ""},
        {"CR, last line ended by Ctrl-Z", "\r", false, "\x1A"},
    };
    ScratchDir dir;
    ASSERT_FALSE(dir.Path.empty());
    for (const Ending& e : endings) {
        for (const LineCase& c : cases) {
            std::string what = std::string(e.Name) + ": " + c.Name;
            std::string bytes = dir.Write("VIEW.GED", NumberedLines(c.Lines, e.End, e.FinalEnd, e.Trailer));
            int fds = OpenDescriptorCount();
            ViewerRun run(dir.Path);
            run.Open("VIEW.GED");
            std::vector<int> marks;
            for (const Request& r : c.Requests) {
                run.Line(r.Answer);
                marks.push_back(run.Mark());
            }
            run.Add("Q");
            run.Run();
            for (size_t i = 0; i < c.Requests.size(); i++)
                ExpectShown(run.At(marks[i]), c.Requests[i], i == 0, what + ", request " + c.Requests[i].Answer);
            EXPECT_EQ(HeadlessPendingKeys(), 0) << what;
            EXPECT_EQ(OpenDescriptorCount(), fds) << what;
            EXPECT_EQ(dir.Read("VIEW.GED"), bytes) << what;
        }
    }
}

TEST(Viewer, CutsLinesLongerThan255Characters) {
    ScratchDir dir;
    dir.Write("LONG.GED", std::string(300, 'A') + "\r\n" + "0 TRLR\r\n");
    ViewerRun run(dir.Path);
    run.Open("LONG.GED").Line("");
    int shown = run.Mark();
    run.Add("Q").Run();
    const Shot& s = run.At(shown);
    // "#1 " and 255 characters wrap over rows 3 to 6.
    std::string rows = ShotRow(s, 3) + ShotRow(s, 4) + ShotRow(s, 5) + ShotRow(s, 6);
    EXPECT_EQ(rows, "#1 " + std::string(255, 'A') + std::string(320 - 258, ' '));
    EXPECT_EQ(ShotRow(s, 7), Padded("#2 0 TRLR"));
    EXPECT_EQ(ShotRow(s, 8), std::string(80, ' '));
}

// How the lines of a file are shown: the file's lines (CR LF added) and
// the screen bytes of each after "#n ".
struct CharsetCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<std::string> Shown;
};

TEST(Viewer, ShowsUtf8TextAsItsCodePageGlyphs) {
    const std::string jose = "1 NAME Jos\xC3\xA9 /M\xC3\xBCller/";   // as UTF-8
    const std::string joseShown = "1 NAME Jos\x82 /M\x81ller/";        // as code page 437
    const CharsetCase cases[] = {
        {"byte order mark", {"\xEF\xBB\xBF" "0 HEAD", jose}, {"0 HEAD", joseShown}},
        {"CHAR line; a stray byte is shown as it is",
         {"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NOTE caf\x82", jose},
         {"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NOTE caf\x82", joseShown}},
        {"CHAR line in lower case", {"0 HEAD", "1 CHAR utf-8", "1 NOTE \xC2\xBD"}, {"0 HEAD", "1 CHAR utf-8", "1 NOTE \xAB"}},
        {"valid UTF-8 without a mark", {"0 HEAD", "1 CHAR ASCII", jose}, {"0 HEAD", "1 CHAR ASCII", joseShown}},
        {"code page 437 text stays as it is",
         {"0 HEAD", "1 NAME Jos\x82 /M\x81ller/", "1 NOTE \xC3\xA9"},
         {"0 HEAD", "1 NAME Jos\x82 /M\x81ller/", "1 NOTE \xC3\xA9"}},
        {"a CHAR line below the header does not count",
         {"0 HEAD", "0 @I1@ INDI", "1 CHAR UTF-8", "1 NOTE caf\x82", "1 NOTE \xC3\xA9"},
         {"0 HEAD", "0 @I1@ INDI", "1 CHAR UTF-8", "1 NOTE caf\x82", "1 NOTE \xC3\xA9"}},
        {"characters without a glyph",
         {"\xEF\xBB\xBF" "1 NAME \xC5\x81ukasz", "1 NOTE 5 \xE2\x82\xAC \xF0\x9F\x98\x80", "1 NOTE \xE2\x96\x91\xCE\xB1"},
         {"1 NAME ?ukasz", "1 NOTE 5 ? ?", "1 NOTE \xB0\xE0"}},
        {"overlong and surrogate forms are no UTF-8",
         {"0 HEAD", "1 CHAR UTF-8", "1 NOTE \xC0\xAF \xED\xA0\x80"},
         {"0 HEAD", "1 CHAR UTF-8", "1 NOTE \xC0\xAF \xED\xA0\x80"}},
    };
    ScratchDir dir;
    for (const CharsetCase& c : cases) {
        std::string bytes;
        for (const std::string& l : c.Lines) bytes += l + "\r\n";
        dir.Write("VIEW.GED", bytes);
        ViewerRun run(dir.Path);
        run.Open("VIEW.GED").Line("");
        int shown = run.Mark();
        run.Add("Q").Run();
        for (size_t i = 0; i < c.Shown.size(); i++)
            EXPECT_EQ(ShotRow(run.At(shown), 3 + (int)i), Padded("#" + std::to_string(i + 1) + " " + c.Shown[i]))
                << c.Name << ", line " << i + 1;
        EXPECT_EQ(dir.Read("VIEW.GED"), bytes) << c.Name;
    }
}

// A file that starts with ASCII only is judged line by line, however far in
// a line comes; a long UTF-8 line is cut to 255 characters, not bytes.
TEST(Viewer, JudgesEachLineOfAFileThatStartsWithAsciiOnly) {
    ScratchDir dir;
    std::string bytes;
    for (int n = 1; n <= 3000; n++) bytes += LineText(n) + "\r\n";
    bytes += "1 NAME Jos\xC3\xA9\r\n1 NAME Jos\x82\r\n";
    std::string longLine;
    for (int i = 0; i < 300; i++) longLine += "\xC3\xA9";
    bytes += longLine + "\r\n0 TRLR\r\n";
    dir.Write("VIEW.GED", bytes);
    ViewerRun run(dir.Path);
    run.Open("VIEW.GED").Line("3001");
    int shown = run.Mark();
    run.Add("Q").Run();
    const Shot& s = run.At(shown);
    // Lines 2992 to 3000 on rows 3 to 11, then the three lines that matter.
    EXPECT_EQ(ShotRow(s, 12), Padded("#3001 1 NAME Jos\x82"));
    EXPECT_EQ(ShotRow(s, 13), Padded("#3002 1 NAME Jos\x82"));
    std::string rows = ShotRow(s, 14) + ShotRow(s, 15) + ShotRow(s, 16) + ShotRow(s, 17);
    EXPECT_EQ(rows, "#3003 " + std::string(255, '\x82') + std::string(320 - 261, ' '));
    EXPECT_EQ(ShotRow(s, 18), Padded("#3004 0 TRLR"));
}

TEST(Viewer, MenuWithoutAFileRefusesLineNumbers) {
    ScratchDir dir;
    ViewerRun run(dir.Path);
    int menu = run.Mark();
    run.Add("L");
    int again = run.Mark();
    run.Add("lQ");
    run.Run();
    EXPECT_EQ(ShotRow(run.At(menu), 25), Padded(MenuWithoutFile));
    EXPECT_EQ(ShotRow(run.At(again), 25), Padded(MenuWithoutFile));
    EXPECT_EQ(Beeps(), 2);
    EXPECT_EQ(HeadlessPendingKeys(), 0);
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(WindowBottom(), 25);
}

TEST(Viewer, KeysThatLeaveTheViewerCloseTheFile) {
    const std::string keys[] = {"Q", "q", "\x1B", "\x1A", ExtKey(ScanF10)};
    ScratchDir dir;
    dir.Write("VIEW.GED", NumberedLines(50, "\r\n"));
    for (const std::string& key : keys) {
        for (bool withFile : {false, true}) {
            int fds = OpenDescriptorCount();
            ViewerRun run(dir.Path);
            if (withFile) run.Open("VIEW.GED").Line("20");
            run.Add(key).Run();
            EXPECT_EQ(HeadlessPendingKeys(), 0) << (int)key.back();
            EXPECT_EQ(Beeps(), 0) << (int)key.back();
            EXPECT_EQ(OpenDescriptorCount(), fds) << (int)key.back();
            EXPECT_EQ(WindowTop(), 1);
            EXPECT_EQ(WindowBottom(), 25);
        }
    }
}

TEST(Viewer, OtherExtendedKeysOnlyShowTheMenuAgain) {
    ScratchDir dir;
    dir.Write("VIEW.GED", NumberedLines(50, "\r\n"));
    ViewerRun run(dir.Path);
    run.Open("VIEW.GED");
    std::vector<int> marks;
    for (int scan : {(int)ScanAltX, (int)ScanF1, (int)ScanUp, (int)ScanAltF}) {
        run.Add(ExtKey(scan));
        marks.push_back(run.Mark());
    }
    // The file is still open: L works.
    run.Line("30");
    int shown = run.Mark();
    run.Add("Q").Run();
    for (int m : marks) EXPECT_EQ(ShotRow(run.At(m), 25), Padded(MenuWithFile));
    EXPECT_EQ(Beeps(), 0);
    ExpectShown(run.At(shown), {"30", 21, 40, 30}, true, "after the extended keys");
}

TEST(Viewer, AsksTheNameOfTheFileUnderTheDirectoryDialogue) {
    ScratchDir dir;
    dir.Write("VIEW.GED", NumberedLines(5, "\r\n"));
    ViewerRun run(dir.Path);
    run.Add("FC" + dir.Path + "\r");
    int name = run.Mark();
    run.Add("VIEW.GED\r");
    int menu = run.Mark();
    run.Add("L");
    int number = run.Mark();
    run.Add("\rQ");
    run.Run();

    const Shot& s = run.At(name);
    EXPECT_NE(ShotRow(s, 12).find(" GEDCOM FILE TO VIEW "), std::string::npos);
    std::string question = "What is the full name of the GEDCOM file?";
    EXPECT_EQ(ShotRow(s, 14).substr(12, question.size()), question);
    // The name field of 12 characters starts at column 55.
    EXPECT_EQ(ShotRow(s, 14).substr(12 + question.size(), 55 - 13 - question.size() + 12),
              std::string(55 - 13 - question.size(), ' ') + std::string(12, '_'));
    for (int col = 13; col < 13 + (int)question.size(); col++) EXPECT_EQ(ShotAttr(s, col, 14), Prompt) << col;
    for (int row = 15; row <= 17; row++) EXPECT_EQ(ShotRow(s, row), std::string(80, ' ')) << row;

    // Once the file is open the dialogue is cleared away and L is offered.
    for (int row = 3; row <= 23; row++) EXPECT_EQ(ShotRow(run.At(menu), row), std::string(80, ' ')) << row;
    EXPECT_EQ(ShotRow(run.At(menu), 25), Padded(MenuWithFile));
    EXPECT_EQ(ShotRow(run.At(number), 25), Padded("Select :    Line number :______"));
}

TEST(Viewer, CloseQuestionKeepsOrClosesTheFile) {
    ScratchDir dir;
    dir.Write("FIRST.GED", NumberedLines(1000, "\r\n"));
    dir.Write("OTHER.GED", "0 HEAD\r\n1 CHAR ASCII\r\n0 TRLR\r\n");
    int fds = OpenDescriptorCount();
    ViewerRun run(dir.Path);
    run.Open("FIRST.GED").Line("100").Add("F");
    int question = run.Mark();
    run.Add("N");
    int kept = run.Mark();
    // N changed nothing: the next request goes on from line 110.
    run.Line("115");
    int forward = run.Mark();
    run.Add("F");
    run.Add("Y");
    int dialogue = run.Mark();
    run.Add("C" + dir.Path + "\rOTHER.GED\r").Line("");
    int other = run.Mark();
    run.Add("Q").Run();

    const Shot& q = run.At(question);
    EXPECT_EQ(ShotRow(q, 25), Padded(CloseQuestion));
    for (int row = 3; row <= 23; row++) EXPECT_EQ(ShotRow(q, row), std::string(80, ' ')) << row;
    EXPECT_EQ(ShotRow(run.At(kept), 25), Padded(MenuWithFile));
    ExpectShown(run.At(forward), {"115", 111, 125, 115}, false, "after N");
    EXPECT_NE(ShotRow(run.At(dialogue), 12).find(" GEDCOM FILE TO VIEW "), std::string::npos);
    const Shot& o = run.At(other);
    EXPECT_EQ(ShotRow(o, 3), Padded("#1 0 HEAD"));
    EXPECT_EQ(ShotRow(o, 4), Padded("#2 1 CHAR ASCII"));
    EXPECT_EQ(ShotRow(o, 5), Padded("#3 0 TRLR"));
    EXPECT_EQ(ShotRow(o, 6), std::string(80, ' '));
    // Each F on an open file sounded the error beep before its question.
    EXPECT_EQ(Beeps(), 2);
    EXPECT_EQ(OpenDescriptorCount(), fds);
}

TEST(Viewer, NameThatCannotBeOpenedAsksToTryAgain) {
    ScratchDir dir;
    dir.Write("VIEW.GED", NumberedLines(50, "\r\n"));
    mkdir((dir.Path + "/SUBDIR").c_str(), 0700);
    // A named pipe without a writer would hold the open for ever, and a
    // link to /dev/zero would never end: neither is a file to view.
    mkfifo((dir.Path + "/PIPE.GED").c_str(), 0600);
    ASSERT_EQ(symlink("/dev/zero", (dir.Path + "/ZERO.GED").c_str()), 0);
    for (const std::string bad : {"NOSUCH.GED", "", "SUBDIR", "PIPE.GED", "ZERO.GED"}) {
        int fds = OpenDescriptorCount();
        ViewerRun run(dir.Path);
        run.Add("FC" + dir.Path + "\r" + bad + "\r");
        int oops = run.Mark();
        run.Add("Y");
        int retry = run.Mark();
        run.Add("VIEW.GED\r");
        int opened = run.Mark();
        run.Line("1").Add("F");
        run.Add("Y").Add("C" + dir.Path + "\r" + bad + "\r" + "N");
        int gaveUp = run.Mark();
        run.Add("L");
        int refused = run.Mark();
        run.Add("Q").Run();

        const Shot& s = run.At(oops);
        EXPECT_EQ(ShotRow(s, 16), Padded(std::string(11, ' ') + NotFoundQuestion)) << bad;
        EXPECT_EQ(ShotRow(run.At(retry), 15), std::string(80, ' ')) << bad;
        EXPECT_EQ(ShotRow(run.At(retry), 16), std::string(80, ' ')) << bad;
        EXPECT_EQ(ShotRow(run.At(retry), 14).substr(54, 12), std::string(12, '_')) << bad;
        EXPECT_EQ(ShotRow(run.At(opened), 25), Padded(MenuWithFile)) << bad;
        // After N the menu comes back without a file, and L is refused.
        EXPECT_EQ(ShotRow(run.At(gaveUp), 25), Padded(MenuWithoutFile)) << bad;
        for (int row = 3; row <= 23; row++)
            EXPECT_EQ(ShotRow(run.At(gaveUp), row), std::string(80, ' ')) << bad << ", row " << row;
        EXPECT_EQ(ShotRow(run.At(refused), 25), Padded(MenuWithoutFile)) << bad;
        // Two names not found, one close question, one refused L.
        EXPECT_EQ(Beeps(), 4) << bad;
        EXPECT_EQ(HeadlessPendingKeys(), 0) << bad;
        EXPECT_EQ(OpenDescriptorCount(), fds) << bad;
    }
}

}  // namespace

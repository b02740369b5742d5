// GEDCOM viewer: pages through any text file by line number.  The file is
// read forward line by line; a request for a line at or before the last
// line read starts again from the beginning.  The file is never changed.
//
// A UTF-8 file (a byte order mark, a "CHAR UTF-8" line in its header, or
// valid UTF-8 with bytes above 127 in its first part) is shown with each
// character as its code page 437 glyph, "?" where the code page has none.
// A file whose first part is all ASCII is judged line by line: a line
// that is valid UTF-8 with bytes above 127 is shown so, any other as its
// bytes.
#include "viewer/viewer.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/drivedir.h"
#include "console/fieldedit.h"
#include "console/prompts.h"
#include "engine/recordfile.h"

// The viewer's state, from entering the viewer to leaving it.
static TextFile ViewFile;
static bool FileOpen = false;
static int32_t LinesRead = 0;
static int32_t TargetLine = 0;
// How the file's bytes are shown: as code page 437 bytes, as UTF-8, or
// line by line as whichever fits.
enum ViewCharset { ViewBytes, ViewUtf8, ViewEachLine };
static ViewCharset Charset = ViewBytes;
static bool ByteOrderMark = false;

enum {
    ViewTop = 3, ViewBottom = 23, NameCol = 55, NameRow = 14, NameLen = 12,
    NumberCol = 26, NumberLen = 6, ShortView = 15, LongView = 20, LinesBefore = 10,
    // Lines skipped between two chances for the terminal to show progress.
    SkipBatch = 4096,
    // The characters shown of a line; a UTF-8 line is read up to four
    // bytes for each.
    ShownChars = 255, Utf8LineBytes = 4 * ShownChars,
    // How much of the file's start is looked at to judge its bytes.
    SniffLines = 2000, SniffBytes = 256 * 1024
};

static KeySet EditTerminators() {
    return MakeKeySet(std::string(1, (char)KeyEnter) + std::string(1, (char)KeyCtrlZ));
}

// ---- UTF-8 ------------------------------------------------------------------

// The length of the valid UTF-8 sequence at text[i] and its character
// (ASCII is a sequence of one); 0 when the bytes there are none.  A
// sequence cut off by the end of the text counts as valid when cutEnd.
static size_t Utf8Sequence(const std::string& text, size_t i, uint32_t& cp, bool cutEnd) {
    uint8_t b = (uint8_t)text[i];
    size_t len;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) len = 2, min = 0x80, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, min = 0x800, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, min = 0x10000, cp = b & 0x07;
    else return 0;
    for (size_t k = 1; k < len; k++) {
        if (i + k >= text.size()) return cutEnd ? text.size() - i : 0;
        uint8_t c = (uint8_t)text[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

enum { TextAscii, TextUtf8, TextOther };

// Whether a text is all ASCII, valid UTF-8 with bytes above 127, or
// neither.
static int TextKind(const std::string& text, bool cutEnd) {
    int kind = TextAscii;
    uint32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t len = Utf8Sequence(text, i, cp, cutEnd);
        if (len == 0) return TextOther;
        if (len > 1 || cp >= 0x80) kind = TextUtf8;
        i += len;
    }
    return kind;
}

// The screen's bytes of a UTF-8 line, at most ShownChars of them; a byte
// that starts no valid sequence is shown as it is.
static std::string Utf8ToScreen(const std::string& text) {
    std::string shown;
    uint32_t cp;
    for (size_t i = 0; i < text.size() && shown.size() < ShownChars;) {
        size_t len = Utf8Sequence(text, i, cp, false);
        if (len == 0) {
            shown += text[i++];
            continue;
        }
        i += len;
        if (cp < 0x80) {
            shown += (char)cp;
            continue;
        }
        int code = Cp437FromUnicode(cp);
        shown += code < 0 ? '?' : (char)code;
    }
    return shown;
}

// True for a header line "1 CHAR UTF-8" (spaces around and any case).
static bool Utf8CharLine(const std::string& line) {
    std::string words;
    for (char ch : line) words += ch >= 'a' && ch <= 'z' ? (char)(ch - 32) : ch;
    size_t start = words.find_first_not_of(' ');
    if (start == std::string::npos || words.compare(start, 2, "1 ") != 0) return false;
    size_t tag = words.find_first_not_of(' ', start + 2);
    if (tag == std::string::npos || words.compare(tag, 5, "CHAR ") != 0) return false;
    size_t value = words.find_first_not_of(' ', tag + 5);
    size_t end = words.find_last_not_of(' ');
    return value != std::string::npos && words.substr(value, end - value + 1) == "UTF-8";
}

// Judges the bytes of the file just opened from its first part, then
// rewinds it.
static void JudgeCharset() {
    std::string line;
    bool first = true, inHeader = false, charLine = false, utf8 = false, other = false;
    size_t bytes = 0;
    ByteOrderMark = false;
    for (int n = 0; n < SniffLines && bytes < SniffBytes && ReadTextLine(ViewFile, line, Utf8LineBytes); n++) {
        bytes += line.size() + 1;
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            ByteOrderMark = true;
            line.erase(0, 3);
        }
        if (first) inHeader = line.compare(0, 6, "0 HEAD") == 0;
        else if (line.compare(0, 2, "0 ") == 0) inHeader = false;
        first = false;
        if (inHeader && Utf8CharLine(line)) charLine = true;
        int kind = TextKind(line, line.size() == Utf8LineBytes);
        if (kind == TextUtf8) utf8 = true;
        if (kind == TextOther) other = true;
    }
    RewindTextFile(ViewFile);
    if (ByteOrderMark || charLine) Charset = ViewUtf8;
    else if (other) Charset = ViewBytes;
    else Charset = utf8 ? ViewUtf8 : ViewEachLine;
}

static void CloseViewFile() {
    if (FileOpen) CloseTextFile(ViewFile);
    FileOpen = false;
    LinesRead = 0;
}

// Opens the named file for reading (the file platform refuses a
// directory like a file that does not exist).
static bool OpenViewFile(const std::string& name) {
    ViewFile.Fd = -1;
    OpenTextFile(ViewFile, name, ModeOpen);
    if (OpenResult != 0) return false;
    JudgeCharset();
    return true;
}

// F: the close question when a file is open, then the directory and the
// name of the file to view.
static void ChooseFile() {
    ClearRows(3, 23);
    if (FileOpen) {
        ErrorBeep();
        if (AskKey("Do you wish to close the current file (Y/N)", 1, 25, MakeKeySet("NY")) == 'N')
            return;
    }
    CloseViewFile();

    char drive;
    std::string path;
    SelectDriveDir(drive, path, 12, "GEDCOM FILE TO VIEW");
    ClearRows(13, 17);
    uint8_t attr = TextAttr;
    TextAttr = PromptColor;
    WriteAt("What is the full name of the GEDCOM file?", 13, 14);
    TextAttr = HighColor;

    bool opened = false;
    for (;;) {
        std::string name;
        char key;
        EditField(name, NameLen, NameCol, NameRow, EditTerminators(), key, false);
        opened = OpenViewFile(path + name);
        if (opened) break;
        ErrorBeep();
        char answer = AskKey("OOPS! CANNOT FIND A FILE WITH THAT NAME - TRY AGAIN (Y/N)", 12, 16,
                             MakeKeySet("NY"));
        ClearRows(15, 16);
        if (answer == 'N') break;
    }
    TextAttr = attr;
    FileOpen = opened;
    ClearRows(3, 23);
}

// Shows one more line of the file, highlighted when it is the wanted one.
static void ShowNextLine() {
    if (TextEof(ViewFile)) return;
    std::string line;
    LinesRead++;
    ReadTextLine(ViewFile, line, Charset == ViewBytes ? ShownChars : Utf8LineBytes);
    if (LinesRead == 1 && ByteOrderMark && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (Charset == ViewUtf8 || (Charset == ViewEachLine && TextKind(line, line.size() == Utf8LineBytes) == TextUtf8))
        line = Utf8ToScreen(line);
    else if (line.size() > ShownChars)
        line.resize(ShownChars);
    TextAttr = LinesRead == TargetLine ? HighColor : NormalColor;
    WriteLine("#" + std::to_string(LinesRead) + " " + line);
}

// L: asks for a line number and shows the lines around it.
static void ShowLines() {
    TargetLine = 0;
    GotoXY(13, 25);
    ClearToEol();
    WriteText("Line number :");
    char key;
    EditNumber(TargetLine, NumberLen, NumberCol, 25, EditTerminators(), key);
    if (TargetLine < 0) TargetLine = 0;

    SetWindow(1, ViewTop, ScreenCols, ViewBottom);
    // After earlier lines the new ones start on the window's last row, so
    // the old ones scroll up.
    if (LinesRead != 0) GotoXY(1, ViewBottom - ViewTop + 1);
    if (LinesRead >= TargetLine) {
        RewindTextFile(ViewFile);
        LinesRead = 0;
    }
    WriteText("One moment ...");
    TextAttr = NormalColor;

    std::string skipped;
    while (TargetLine - LinesRead > LinesBefore && !TextEof(ViewFile)) {
        ReadTextLine(ViewFile, skipped);
        LinesRead++;
        if (LinesRead % SkipBatch == 0) PresentScreen();
    }
    GotoXY(1, CursorY());
    ClearToEol();

    if (TextEof(ViewFile)) {
        TextAttr = HighColor;
        WriteLine("CANNOT VIEW THAT LINE NUMBER");
    } else {
        int count = TargetLine - LinesRead < LinesBefore ? ShortView : LongView;
        for (int i = 0; i < count; i++) ShowNextLine();
    }
    TextAttr = HighColor;
}

void ViewGedcomFile() {
    CloseViewFile();
    TargetLine = 0;
    for (;;) {
        FullWindow();
        KeySet allowed = MakeKeySet(std::string("FQ\x1B\x1A") + std::string(1, '\0'));
        if (FileOpen) allowed.set('L');
        const char* prompt = FileOpen ? "Select :    F)ile name,    L)ine number,    Q)uit"
                                      : "Select :    F)ile name,    Q)uit";
        char key = AskKey(prompt, 1, 25, allowed);
        if (key == 0) {
            if ((ReadKey() & 0xFF) != ScanF10) continue;
            key = KeyCtrlZ;
        }
        switch (key) {
        case 'F':
            ChooseFile();
            break;
        case 'L':
            ShowLines();
            break;
        default:
            CloseViewFile();
            FullWindow();
            return;
        }
    }
}

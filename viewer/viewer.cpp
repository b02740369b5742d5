// GEDCOM viewer: pages through any text file by line number.  The file is
// read forward line by line; a request for a line at or before the last
// line read starts again from the beginning.  The file is never changed.
#include "viewer/viewer.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/drivedir.h"
#include "console/fieldedit.h"
#include "console/prompts.h"
#include "engine/recordfile.h"

// The viewer's state, from entering the viewer to leaving it.
static TextFile ViewFile;
static bool FileOpen = false;
static int32_t LinesRead = 0;
static int32_t TargetLine = 0;

enum {
    ViewTop = 3, ViewBottom = 23, NameCol = 55, NameRow = 14, NameLen = 12,
    NumberCol = 26, NumberLen = 6, ShortView = 15, LongView = 20, LinesBefore = 10,
    // Lines skipped between two chances for the terminal to show progress.
    SkipBatch = 4096
};

static KeySet EditTerminators() {
    return MakeKeySet(std::string(1, (char)KeyEnter) + std::string(1, (char)KeyCtrlZ));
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
    return OpenResult == 0;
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
    ReadTextLine(ViewFile, line);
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

// The import's screens: the import menu, the choice of the data set and of
// the GEDCOM file with its options, the status screen with the line number
// (row 1) and the person and family counters (row 3), the place form, the
// title question, the cancel dialogue and the messages at the end.  They
// are the screens' JobPort (ScreenPort) and RunImport, which runs the
// import's steps (driver.cpp) between its dialogues.
//
// Owns what the status screen shows: the line and the counters last drawn.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "console/console.h"
#include "console/drivedir.h"
#include "console/fieldedit.h"
#include "console/process.h"
#include "console/prompts.h"
#include "dataset/dataset.h"
#include "dataset/rebuild.h"
#include "engine/dosfile.h"
#include "engine/journal.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "text/text.h"

static const char* const MenuPrompt =
    "Select :   C)onvert a GEDCOM format file to ROD ADUZEZ VORN PLUS,    Q)uit";
static const char* const DataSetTitle = "ROD ADUZEZ VORN PLUS DATA FILES";
static const char* const GedcomTitle = "THE GEDCOM FILE TO BE CONVERTED";
static const char* const BackupQuestion = "Do you have a backup copy of these FAMILY VORN PLUS files (Y/N)";
static const char* const NameQuestion = "What is the full name of the GEDCOM file?";
static const char* const NotFoundQuestion = "OOPS! CANNOT FIND A FILE WITH THAT NAME - TRY AGAIN (Y/N)";
static const char* const NotGedcomQuestion = "OOPS! THAT FILE IS NOT A GEDCOM FILE - TRY AGAIN (Y/N)";
static const char* const TooLongQuestion =
    "OOPS! THAT NAME IS TOO LONG (66 CHARACTERS WITH ITS PATH) - TRY AGAIN (Y/N)";
static const char* const UnderscoreQuestion =
    "For Names and Locations, should I replace underscore marks with spaces (Y/N)";
static const char* const BangQuestion = "For History Notes, should I strip any leading \"!\" that occur (Y/N)";
static const char* const ReadyQuestion = "OK, we're ready to roll. Continue (Y/N)";
static const char* const CancelMessage = "TRANSFER CANCELLED - THE FILES ARE AS THEY WERE BEFORE - PRESS A KEY";
// After a journal left by an import that did not end was rolled back.
static const char* const RolledBackMessage = "THE UNFINISHED IMPORT WAS UNDONE - THE FILES ARE AS BEFORE - PRESS A KEY";
static const char* const CompleteMessage =
    "The GEDCOM to FAMILY VORN PLUS conversion is complete. Press a key ...";
// After a completion over a damaged chain of free records: the file's name
// follows.
static const char* const ChainDroppedMessage = "Complete, but the free record chain of ";

// The name field keeps its 12 cells and scrolls a longer name; the whole
// name (directory and file name) may have the 66 characters the engine
// keeps of a name handed to it.
enum { GedcomNameWidth = 12, GedcomNameLen = 80, EngineNameLen = 66, NameCol = 55, QuestionRow = 16 };


// The rows under the form's hint row while a question waits: the F9 key
// (row 21) and the command line's list of every question (row 22).
enum { RestHintRow = 21, AnswersHintRow = 22, RestQuestionRow = 24 };
static const char* const RestHint = " F9 stores all the rest as proposed ";
static const char* const AnswersHint = "f-vorn answers FILE.GED lists them all for a spreadsheet";
static const char* const RestQuestion = "Store this and every later place and title as proposed (Y/N)";
static const char* const RestTitleHint = " 1 - 4 places this and every later title ";

// "Place 12 of 684" at the right of the line below the form (row 19): which
// question this is of those the file asks, as the pass before the transfer
// counted them.
static void ShowQuestionNumber(const char* kind) {
    Import.Screens.QuestionsAsked++;
    int64_t total = std::max(Import.Questions.Total, Import.Screens.QuestionsAsked);
    std::string text = std::string(" ") + kind + " " + std::to_string(Import.Screens.QuestionsAsked) + " of " +
                       std::to_string(total) + " ";
    PutText(std::string(80, (char)0xC4), 1, 19, HighColor);
    PutText(text, 81 - (int)text.size(), 19, PromptColor);
}

static char Ask(const std::string& prompt, int col, int row, const KeySet& allowed) {
    FlushKeys();
    return AskKey(prompt, col, row, allowed);
}

static void ShowRestHints() {
    PutText(RestHint, 1, RestHintRow, PromptColor);
    PutText(AnswersHint, 1, AnswersHintRow, NormalColor);
}

static void ClearRestHints() {
    PutText(std::string(80, ' '), 1, RestHintRow, NormalColor);
    PutText(std::string(80, ' '), 1, AnswersHintRow, NormalColor);
}

// The question after F9, on the free row above the status screen's last
// line; the row comes back as it was.  True on Y.
static bool ConfirmRest() {
    uint8_t saved[ScreenCols * 2];
    int offset = (RestQuestionRow - 1) * ScreenCols * 2;
    SaveCells(offset, saved, ScreenCols);
    uint8_t savedAttr = TextAttr;
    int col = CursorX(), row = CursorY();
    TextAttr = PromptColor;
    ShortBeep();
    bool yes = Ask(RestQuestion, 1, RestQuestionRow, MakeKeySet("NY")) == 'Y';
    TextAttr = savedAttr;
    RestoreCells(saved, offset, ScreenCols);
    GotoXY(col, row);
    return yes;
}

// ---- the data set ----------------------------------------------------------

static void ShowNoHistoryDir() {
    HideCursor();
    ClearRows(3, 23);
    WriteText("\a\a\a");
    PutCentered(" UNABLE TO CREATE A HISTORY SUBDIRECTORY IN ", 12, PromptColor);
    PutCentered(" " + DataPath + " ", 13, PromptColor);
    PutCentered(" FIX THE PROBLEM BEFORE TRYING TO CONTINUE. PRESS A KEY ... ", 14, PromptColor);
    DataPath.clear();
    WaitKey();
    ShowCursor();
}

// The closing of the data set: the work area cleared and "Closing all data
// files." at the middle of the screen while the files are closed.
static void ShowClosing() {
    ClearRows(3, 23);
    GotoXY(29, 13);
    TextAttr = HighColor;
    WriteLine("Closing all data files.");
}

static void CloseScreenDataSet() {
    ShowClosing();
    CloseImportDataFiles();
}

[[noreturn]] static void ShowUnableToOpen() {
    ClearWindow();
    WriteLine();
    WriteText("\a\a\aUnable to open data files.");
    WriteLine();
    EndProgram(0, true);
}

// The data set dialogue; false when the user goes back to the main menu.
static bool OpenImportDataSet() {
    char drive;
    SelectDriveDir(drive, DataPath, 12, DataSetTitle);
    BeginImportTransaction();
    if (RecoveredAtBegin() == RecoverRolledBack) {
        ClearRows(3, 23);
        ShowMessageAndWait(RolledBackMessage);
    }
    if (!MakeHistoryDir()) {
        RollbackTransaction();
        ShowNoHistoryDir();
        return false;
    }
    PersonsState persons = OpenPersonsFile();
    if (persons == PersonsUnusable) ShowUnableToOpen();
    if (persons == PersonsOpenedOk && RecordCount(DataFiles[FilePersons]) > 1) {
        ClearRows(3, 23);
        ShortBeep();
        if (Ask(BackupQuestion, 9, 13, MakeKeySet("NY")) == 'N') {
            AbandonImport();
            DataPath.clear();
            return false;
        }
    }
    if (!OpenRestOfDataSet(persons == PersonsMissing)) ShowUnableToOpen();
    return true;
}

// ---- the GEDCOM file -------------------------------------------------------

enum { GedcomCheckBytes = 65536 };

// The text of the head of a file with its byte order mark left out: UTF-16
// code units as one character each (those beyond ASCII as 0x80), any other
// set byte for byte, since the words of a GEDCOM line are ASCII in all of
// them.
static std::string HeadText(const std::string& head, bool complete) {
    int skip = 0;
    bool decided = true;
    GedcomCharset set = CharsetOfHead(head, complete, skip, decided);
    if (set != CharsetUtf16Le && set != CharsetUtf16Be) return head.substr((size_t)skip);
    std::string text;
    for (size_t i = (size_t)skip; i + 1 < head.size(); i += 2) {
        unsigned lo = (uint8_t)head[i], hi = (uint8_t)head[i + 1];
        unsigned unit = set == CharsetUtf16Le ? lo | hi << 8 : hi | lo << 8;
        text += unit < 0x80 ? (char)unit : (char)0x80;
    }
    return text;
}

static bool Blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
static bool LineEnd(char ch) { return ch == '\r' || ch == '\n' || ch == '\x1A'; }

bool StartsAsGedcom(const std::string& hostPath) {
    int err = 0;
    int fd = DosOpenHost(hostPath, O_RDONLY, 0, err);
    if (fd < 0) return false;
    std::string head(GedcomCheckBytes, '\0');
    size_t got = 0;
    bool failed = false;
    while (got < head.size()) {
        ssize_t n = DosRead(fd, &head[got], head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += (size_t)n;
    }
    DosClose(fd);
    if (failed) return false;
    head.resize(got);
    std::string text = HeadText(head, got < GedcomCheckBytes);
    // The first line that is not blank: a level of zeros, a space, an id
    // "@...@" perhaps, and the tag HEAD alone.
    size_t i = 0, n = text.size();
    while (i < n && Blank(text[i])) i++;
    size_t start = i;
    while (i < n && text[i] == '0') i++;
    if (i == start || i - start > 7 || i == n || text[i] != ' ') return false;
    while (i < n && text[i] == ' ') i++;
    if (i < n && text[i] == '@') {
        size_t at = text.find('@', i + 1);
        if (at == std::string::npos || at == i + 1) return false;
        for (size_t k = i; k < at; k++)
            if (LineEnd(text[k])) return false;
        i = at + 1;
        while (i < n && text[i] == ' ') i++;
    }
    if (text.compare(i, 4, "HEAD") != 0) return false;
    i += 4;
    return i == n || text[i] == ' ' || text[i] == '\t' || LineEnd(text[i]);
}

static void ChooseGedcomFile() {
    ClearRows(3, 23);
    char drive;
    SelectDriveDir(drive, Import.GedcomPath, 12, GedcomTitle);
    ClearRows(13, 17);
    PutText(NameQuestion, 13, 14, PromptColor);
    KeySet terminators = MakeKeySet(std::string(1, (char)KeyEnter) + std::string(1, (char)FieldKeyF10));
    bool open = false;
    for (;;) {
        std::string name;
        char key;
        EditFieldScrolled(name, GedcomNameLen, GedcomNameWidth, NameCol, 14, terminators, key, false);
        std::string whole = Import.GedcomPath + name;
        const char* question = NotFoundQuestion;
        int col = 12;
        if ((int)whole.size() > EngineNameLen) {
            question = TooLongQuestion;
            col = 3;
        } else {
            open = OpenGedcomFile(whole);
            if (open && !StartsAsGedcom(HostPath(whole))) {
                CloseTextFile(Import.GedcomFile);
                open = false;
                question = NotGedcomQuestion;
            }
        }
        if (open) break;
        ErrorBeep();
        char answer = Ask(question, col, QuestionRow, MakeKeySet("NY"));
        ClearRows(15, 16);
        if (answer == 'N') break;
    }
    if (!open) {
        Import.GedcomPath.clear();
        return;
    }
    BlankRow(25);
    ClearRows(3, 23);
    KeySet yesNo = MakeKeySet("NY");
    ShortBeep();
    Import.ReplaceUnderscores = Ask(UnderscoreQuestion, 1, 13, yesNo) == 'Y';
    ClearRows(13, 13);
    ShortBeep();
    Import.StripLeadingBangs = Ask(BangQuestion, 7, 13, yesNo) == 'Y';
    ClearRows(13, 13);
    ShortBeep();
    if (Ask(ReadyQuestion, 20, 13, yesNo) == 'N') {
        HideCursor();
        CloseGedcomAndLog();
        Import.GedcomPath.clear();
    } else if (!CreateLog()) {
        // Made only now, so that an import given up leaves an old log as it was.
        CloseTextFile(Import.GedcomFile);
        Import.GedcomPath.clear();
    }
    Import.LineNumber = 0;
}

// ---- the status screen -------------------------------------------------------

// A counter of row 3 (persons at column 26, families at 43), right-aligned
// in five positions.
static void ShowCounter(int32_t n, int col) {
    std::string s = std::to_string(n);
    if (s.size() < 5) s.insert(0, 5 - s.size(), ' ');
    PutText(s, col, 3, PromptColor);
}

static void DrawStatusScreen() {
    HideCursor();
    ClearRows(3, 23);
    std::string line(80, (char)0xC4);
    PutText("Line ", 68, 1, HighColor);
    PutText(std::string(6, ' '), 26, 3, PromptColor);
    PutText("Persons", 32, 3, NormalColor);
    PutText(std::string(6, ' '), 43, 3, PromptColor);
    PutText("Families", 49, 3, NormalColor);
    PutText(line, 1, 4, HighColor);
    PutText(line, 1, 14, HighColor);
    PutText(line, 1, 15, HighColor);
    PutText(line, 1, 19, HighColor);
    for (int n = 1; n <= 9; n++) PutText("Field " + std::to_string(n) + " :", 3, n + 4, NormalColor);
    PutText("City :", 6, 16, NormalColor);
    PutText("County :", 4, 17, NormalColor);
    PutText("State :", 5, 18, NormalColor);
    PutText("ALT F)oreign toggles Foreign Country entry ON/OFF.", 31, 20, PromptColor);
    PutText("Press CTRL-C to cancel the transfer.", 1, 23, PromptColor);
    PutText("ALT 1 - 9 (NOT on the keypad) inserts a Field's contents at the cursor position.", 1, 25,
            PromptColor);
}

static void ScreenProgress(const JobProgress& p) {
    if (p.Phase >= PhaseRebuildStart && p.Phase <= PhaseRebuildPassEnd) {
        ShowRebuildProgress(p);
        return;
    }
    if (p.Phase != PhaseReading) return;
    if (p.Line == 0) {
        DrawStatusScreen();
        TextAttr = NormalColor;
        Import.Screens.Shown = {0, 0, 0};
        Import.Screens.QuestionsAsked = Import.Screens.TitlesAsked = 0;
        Import.Screens.Rest = {false, 0};
        return;
    }
    if (p.Line != Import.Screens.Shown.Line) {
        Import.Screens.Shown.Line = p.Line;
        PutText(NumberText((int32_t)p.Line), 73, 1, HighColor);
        PresentScreen();
    }
    if (p.Person != Import.Screens.Shown.Person) {
        Import.Screens.Shown.Person = p.Person;
        ShowCounter((int32_t)p.Person, 26);
    }
    if (p.Families != Import.Screens.Shown.Families) {
        Import.Screens.Shown.Families = p.Families;
        ShowCounter((int32_t)p.Families, 43);
    }
}

// ---- cancelling ------------------------------------------------------------

// The cancel dialogue; ctrlC tells which key opened it.  True on two Y
// answers: the transfer is to stop.
static bool CancelDialog(bool ctrlC) {
    const int FirstRow = 12, Rows = 3;
    uint8_t saved[Rows * ScreenCols * 2];
    ErrorBeep();
    FlushKeys();
    SaveCells((FirstRow - 1) * ScreenCols * 2, saved, Rows * ScreenCols);
    std::string line(ScreenCols, (char)0xCD);
    PutText(line, 1, 12, HighColor);
    PutText(line, 1, 14, HighColor);
    std::string key = ctrlC ? "CTRL-C" : "<ESC>";
    KeySet yesNo = MakeKeySet("NY");
    bool cancelled = false;
    char answer = AskKey("AHA! You pressed " + key + "! Cancel the transfer and undo the import (Y/N)", 1, 13,
                         yesNo);
    if (answer == 'Y') {
        WriteText("\a\a\a");
        TextAttr = PromptColor;
        FlushKeys();
        answer = AskKey("These FAMILY VORN PLUS files will be put back as they were!! Sure (Y/N)", 1, 13,
                        yesNo);
        TextAttr = HighColor;
        cancelled = answer == 'Y';
    }
    RestoreCells(saved, (FirstRow - 1) * ScreenCols * 2, Rows * ScreenCols);
    return cancelled;
}

// Ctrl-C or Esc waiting opens the dialogue; any other key is dropped.
static bool ScreenCancelRequested() {
    if (!KeyPressed()) return false;
    int key = ReadKey();
    if (key != 3 && key != KeyEsc) {
        FlushKeys();
        return false;
    }
    return CancelDialog(key == 3);
}

// ---- the title question ------------------------------------------------------

enum { TitleKeyRest = 9 };

// "Select :  1,  2,  3,  4" on row 20: 1 to 4, or TitleKeyRest for F9
// when rest allows it.
static int ReadTitleKey(bool rest) {
    for (;;) {
        GotoXY(1, 20);
        WriteText("Select :  1,  2,  3,  4? ");
        ClearToEol();
        int key = ReadKey();
        if (key >= '1' && key <= '4') {
            WriteChar((char)key);
            return key - '0';
        }
        if (key == 0 && (ReadKey() & 0xFF) == ScanF9 && rest) return TitleKeyRest;
        ErrorBeep();
        if (key == 0)
            while (KeyPressed()) ReadKey();
    }
}

// The rows of the question: the title (empty: the placement of every later
// title), the four placements, and below them the hints while F9 can still
// be pressed.  Returns 1 to 4.
static int AskPlacement(const std::string& title) {
    const int FirstRow = 15, Rows = 8;
    uint8_t saved[Rows * ScreenCols * 2];
    SaveCells((FirstRow - 1) * ScreenCols * 2, saved, Rows * ScreenCols);
    ClearRows(15, 18);
    if (title.empty()) {
        PutText("Store every later Title", 15, 15, NormalColor);
    } else {
        PutText("Store this Title --> ", 15, 15, NormalColor);
        PutText(title, 37, 15, HighColor);
    }
    PutText("1) Before the GIVEN Name           3) Before the SURNAME", 11, 16, NormalColor);
    PutText("2) After  the GIVEN Name           4) After  the SURNAME", 11, 17, NormalColor);
    bool rest = !title.empty();
    if (rest) {
        ShowQuestionNumber("Title");
        ShowRestHints();
    }
    ShowCursor();
    FlushKeys();
    int key;
    for (;;) {
        key = ReadTitleKey(rest);
        if (key != TitleKeyRest) break;
        HideCursor();
        if (ConfirmRest()) {
            // The answer to this question is the one of every later title.
            Import.Screens.Rest.On = true;
            rest = false;
            ClearRestHints();
            PutText(RestTitleHint, 1, RestHintRow, PromptColor);
        }
        ShowCursor();
    }
    HideCursor();
    RestoreCells(saved, (FirstRow - 1) * ScreenCols * 2, Rows * ScreenCols);
    return key;
}

// The title question: where the title goes in the name (1 to 4).  After
// F9 every title takes the placement chosen then.
static int AskTitlePlacement(const std::string& title) {
    if (!Import.Screens.Rest.On) {
        Import.Screens.TitlesAsked++;
        int placement = AskPlacement(title);
        if (Import.Screens.Rest.On) Import.Screens.Rest.TitlePlacement = placement;
        return placement;
    }
    // Chosen with F9 in a place form, or here when the count of the file's
    // titles told of none still to come.
    if (Import.Screens.Rest.TitlePlacement == 0) Import.Screens.Rest.TitlePlacement = AskPlacement("");
    return Import.Screens.Rest.TitlePlacement;
}

// ---- the form on the status screen -----------------------------------------

// Field numbers; field f is edited on row f + 14.
enum { FieldCemetery = 1, FieldCity, FieldCounty, FieldState };
enum { FormCol = 12, FirstPartRow = 5, LastPartRow = 13, HintRow = 20, FormWidth = 69 };

static const int FieldLength[] = {0, CemeteryLen, CityLen, CountyLen, StateLen};

static int FieldRow(int field) { return field + 14; }
static int FirstField(const PlaceForm& form) { return form.Cemetery ? FieldCemetery : FieldCity; }
// The foreign form has no state field.
static int LastField(const PlaceForm& form) { return form.Foreign ? FieldCounty : FieldState; }

static std::string& FieldText(PlaceForm& form, int field) {
    switch (field) {
    case FieldCemetery: return form.CemeteryName;
    case FieldCity: return form.City;
    case FieldCounty: return form.County;
    default: return form.State;
    }
}

// The row above the fields (the cemetery field, or a line) and the parts.
static void DrawFormFrame(const PlaceForm& form) {
    if (form.Cemetery)
        PutText(" Cemetery :" + std::string(36, ' ') + "<- DO NOT ADD \"CEM\" TO THE NAME  ", 1, 15,
                NormalColor);
    else
        PutText(std::string(80, (char)0xC4), 1, 15, HighColor);
    for (int i = 0; i < PlacePartCount && i < MaxParts; i++)
        PutText(PlaceParts[i], FormCol, FirstPartRow + i, HighColor);
}

static void ClearFormRows(const PlaceForm& form) {
    for (int row = FieldRow(FirstField(form)); row <= FieldRow(FieldState); row++)
        PutText(std::string(FormWidth, ' '), FormCol, row, HighColor);
}

// The mark beside the city of a proposal that lost text: the fields
// cannot hold the place whole.
static const char* const CutMark = "*CUT*";
enum { CutMarkCol = 75 };

// The fields' texts; the foreign form shows no state.
static void ShowFields(const PlaceForm& form) {
    if (form.Cemetery) PutText(form.CemeteryName, FormCol, FieldRow(FieldCemetery), HighColor);
    PutText(form.City, FormCol, FieldRow(FieldCity), HighColor);
    if (form.Cut) PutText(CutMark, CutMarkCol, FieldRow(FieldCity), PromptColor);
    PutText(form.County, FormCol, FieldRow(FieldCounty), HighColor);
    if (!form.Foreign) PutText(form.State, FormCol, FieldRow(FieldState), HighColor);
}

// The foreign form: the county field holds the country, and the mark
// stands where the state was.
static void ShowForeignForm(const PlaceForm& form) {
    ClearFormRows(form);
    ShowFields(form);
    PutText("Country :", 3, 17, NormalColor);
    PutText("***FOREIGN LOCATION***", 3, 18, PromptColor);
}

static void ShowNormalLabels() {
    PutText(" County :", 3, 17, NormalColor);
    PutText("  State :              ", 3, 18, NormalColor);
}

// Alt-F: the fields laid out anew from the parts, the other way.
static void ToggleForeign(PlaceForm& form) {
    form.Foreign = !form.Foreign;
    // The mode carries to the next place at once, as the form shows it.
    Import.Places.ForeignMode = form.Foreign;
    if (form.Foreign) {
        PlaceForeignLayout(form);
        ShowForeignForm(form);
    } else {
        ShowNormalLabels();
        PlaceNormalLayout(form);
        ClearFormRows(form);
        ShowFields(form);
    }
}

enum { AnswerEdit, AnswerStore, AnswerCancel, AnswerRest };

// Edits the fields from the current one until F10, or until Enter has
// gone from the last field round to the first (AnswerStore); AnswerCancel
// when the user cancelled the transfer, AnswerRest on F9 confirmed.
static int EditFields(PlaceForm& form, int& current) {
    static const int keys[] = {3, FieldKeyUp, FieldKeyPgDn, FieldKeyPgUp, KeyEnter,
                               FieldKeyDown, FieldKeyF10, FieldKeyAltF, FieldKeyF9};
    KeySet terminators;
    for (int k : keys) terminators.set((size_t)k);
    int first = FirstField(form);
    for (;;) {
        char key;
        EditField(FieldText(form, current), FieldLength[current], FormCol, FieldRow(current), terminators, key,
                  false);
        if (current == FieldState) {
            UpcaseInPlace(form.State);
            PutText(form.State, FormCol, FieldRow(FieldState), HighColor);
        }
        int k = (uint8_t)key;
        switch (k) {
        case KeyEnter:
        case FieldKeyDown: current = current >= LastField(form) ? first : current + 1; break;
        case FieldKeyUp: current = current <= first ? LastField(form) : current - 1; break;
        case FieldKeyPgUp: current = first; break;
        case FieldKeyPgDn: current = LastField(form); break;
        case FieldKeyAltF:
            ToggleForeign(form);
            if (current > LastField(form)) current = first;
            break;
        case 3:
            if (CancelDialog(true)) return AnswerCancel;
            break;
        case FieldKeyF9:
            if (ConfirmRest()) return AnswerRest;
            break;
        }
        if (k == FieldKeyF10 || (k == KeyEnter && current == first)) return AnswerStore;
    }
}

// E)dit, or F10 to store; Ctrl-C opens the cancel dialogue, F9 the
// question of the rest.
static int AskStoreOrEdit() {
    for (;;) {
        int k = ReadKey() & 0xFF;
        if (k == 0) {
            int scan = ReadKey() & 0xFF;
            if (scan == ScanF10) return AnswerStore;
            if (scan == ScanF9 && ConfirmRest()) return AnswerRest;
        } else if (k == 'E' || k == 'e') {
            return AnswerEdit;
        } else if (k == 3 && CancelDialog(true)) {
            return AnswerCancel;
        }
    }
}

// Takes the place off the screen once it is stored.
static void ClearForm(const PlaceForm& form) {
    for (int row = FirstPartRow; row <= LastPartRow; row++)
        PutText(std::string(PartLen, ' '), FormCol, row, HighColor);
    ClearFormRows(form);
    ShowNormalLabels();
    HideCursor();
}

// After F9 the places of the file are settled as proposed and the form
// is not shown again.
static bool PlaceFormOnScreen(PlaceForm& form) {
    if (Import.Screens.Rest.On) return true;
    // The proposal, which F9 stores whatever was typed.
    const PlaceForm proposal = form;
    bool proposedForeign = Import.Places.ForeignMode;
    DrawFormFrame(form);
    ShowQuestionNumber("Place");
    ShowRestHints();
    if (form.Foreign)
        ShowForeignForm(form);
    else
        ShowFields(form);
    FlushKeys();
    uint8_t savedAttr = TextAttr;
    TextAttr = HighColor;
    int current = FirstField(form);
    int answer = AnswerCancel;
    for (;;) {
        PutText(" F10 to finish ", 1, HintRow, PromptColor);
        PutAttr(9, 16, HintRow, 0);
        PutAttr(50, 31, HintRow, PromptColor);
        ShowCursor();
        answer = EditFields(form, current);
        HideCursor();
        if (answer == AnswerStore) {
            PutText(" E)dit, or ", 1, HintRow, PromptColor);
            PutText("F10 to store ", 12, HintRow, (uint8_t)(PromptColor + 128));
            PutAttr(50, 31, HintRow, 0);
            answer = AskStoreOrEdit();
        }
        if (answer == AnswerCancel) break;
        if (answer == AnswerRest) {
            form = proposal;
            Import.Places.ForeignMode = proposedForeign;
            Import.Screens.Rest.On = true;
            PutAttr(50, 31, HintRow, 0);
        }
        if (answer != AnswerEdit) ClearForm(form);
        PutText(std::string(24, ' '), 1, HintRow, NormalColor);
        if (answer != AnswerEdit) break;
    }
    ClearRestHints();
    TextAttr = savedAttr;
    // Titles still to come take their placement now, asked once.
    if (answer == AnswerRest && Import.Questions.Titles > Import.Screens.TitlesAsked) Import.Screens.Rest.TitlePlacement = AskPlacement("");
    return answer != AnswerCancel;
}

// ---- the end -----------------------------------------------------------------

// What a completed transfer stored and left out, under the closing
// message: each count right-aligned to column 30 as the status screen's
// counters stand, its words from column 32.
static void ShowCompletionCounts(const JobResult& r) {
    const struct {
        int64_t Count;
        const char* Words;
    } rows[] = {
        {r.PersonsStored, "Persons"},
        {r.FamiliesRead, "Families"},
        {r.LinesRefused, "Lines not stored (see VORN.LOG)"},
        {r.TextDates, "Dates stored as text"},
        {r.CharactersReplaced, "Characters replaced"},
    };
    int row = 15;
    for (const auto& c : rows) {
        std::string n = std::to_string(c.Count);
        PutText(n, 31 - (int)n.size(), row, PromptColor);
        PutText(c.Words, 32, row, NormalColor);
        row++;
    }
}

// The status screen's end: the cursor back, the line number gone.
static void ScreenFinished(const JobResult&) {
    ShowCursor();
    PutText(std::string(13, ' '), 68, 1, HighColor);
}

const JobPort ScreenPort = {ScreenProgress, PlaceFormOnScreen, AskTitlePlacement, ScreenCancelRequested,
                            ScreenFinished};

// The end of a transfer: files closed, work files removed, the indexes
// rebuilt unless the user cancelled, the data set closed, the message.
static void FinishScreenImport() {
    CloseGedcomAndLog();
    RemoveWorkFiles();
    BlankRow(25);
    bool cancelled = Import.TransferCancelled;
    if (!cancelled) {
        TextAttr = NormalColor;
        ClearRows(3, 23);
        GotoXY(1, 4);
        RebuildIndexes(DataPath, Import.HadPersons, ScreenPort);
    }
    CloseScreenDataSet();
    ImportOutcome outcome = TransferOutcome();
    EndImportTransaction(outcome);
    JobResult result = ImportResult(outcome);
    if (!cancelled) ShowCompletionCounts(result);
    if (outcome == ImportChainDropped)
        ShowMessageAndWait(ChainDroppedMessage + std::string(DataFileNames[Import.Counts.ChainDroppedFile]) +
                           " was damaged. Press a key");
    else
        ShowMessageAndWait(cancelled ? CancelMessage : CompleteMessage);
    JobEndTold();
    Import.Port->Finished(result);
}

void RunImport() {
    ResetImportJob();
    Import.Port = &ScreenPort;
    if (Ask(MenuPrompt, 1, 25, MakeKeySet("\x1B" "CQ")) != 'C') return;
    if (!OpenImportDataSet()) return;
    ChooseGedcomFile();
    if (Import.GedcomPath.empty()) {
        // Given up after the data set was opened: the directory as it was.
        ShowClosing();
        AbandonImport();
        PutText(std::string(13, ' '), 68, 1, HighColor);
        return;
    }
    RunTransfer();
    FinishScreenImport();
}

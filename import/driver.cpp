// The import driver: the import menu, the choice and opening of the data
// set, the work files, the GEDCOM file dialogue with its options, the
// status screen, the record loop and the end of the transfer.
//
// Owns the import's state (the options, the counters, the end and cancel
// flags) and its record of what is open or made: the data set, PNotes.IXN
// (of an existing data set: its work copy PNOTES.$$$, which replaces it at
// the end), the work files PERSON.$$$, PLACE.$$$ and GEDRef.$$$, the GEDCOM
// file and VORN.LOG.  Every way out of an import closes and removes what
// that record lists.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "console/console.h"
#include "console/drivedir.h"
#include "console/fieldedit.h"
#include "console/process.h"
#include "console/prompts.h"
#include "dataset/dataset.h"
#include "dataset/rebuild.h"
#include "engine/dosfile.h"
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
static const char* const UnderscoreQuestion =
    "For Names and Locations, should I replace underscore marks with spaces (Y/N)";
static const char* const BangQuestion = "For History Notes, should I strip any leading \"!\" that occur (Y/N)";
static const char* const ReadyQuestion = "OK, we're ready to roll. Continue (Y/N)";
static const char* const CancelMessage = "CANCELLING TRANSFER - THE NEW FILES WILL BE CORRUPTED - PRESS A KEY";
static const char* const CompleteMessage =
    "The GEDCOM to FAMILY VORN PLUS conversion is complete. Press a key ...";
static const char* const IdIndexName = "PERSON.$$$";
static const char* const ChoiceIndexName = "PLACE.$$$";
static const char* const ReferenceFileName = "GEDRef.$$$";
// The work copy of an existing PNotes.IXN (see OpenRestOfDataSet).
static const char* const NotesCopyName = "PNOTES.$$$";
static const char* const LogName = "VORN.LOG";

enum { GedcomNameLen = 12, IdKeyLength = 11, ChoiceKeyLength = 17, ReferenceRecordSize = 256 };

volatile std::sig_atomic_t ImportStopRequested = 0;

ImportJob Import;
TextFile GedcomFile;

static bool AcceptProposal(PlaceForm&) { return true; }
static int FixedPlacement(const std::string&) { return ProposedTitlePlacement; }

int ProposedTitlePlacement = 1;
const ImportQuestions ScreenQuestions = {PlaceFormOnScreen, AskTitlePlacement};
const ImportQuestions ProposedAnswers = {AcceptProposal, FixedPlacement};

void ResetImportJob() {
    Import = ImportJob{};
    ClearAddedRecords();
}

void AddDataRecord(int file, RecordNumber& n, const void* buffer) {
    AddRecord(DataFiles[file], n, buffer);
    NoteAddedRecord(file, n);
}

static char Ask(const std::string& prompt, int col, int row, const KeySet& allowed) {
    FlushKeys();
    return AskKey(prompt, col, row, allowed);
}

static bool HostFileExists(const std::string& dosPath) {
    struct stat st;
    return stat(HostPath(dosPath).c_str(), &st) == 0;
}

// ---- the data set ----------------------------------------------------------

// Makes the HISTORY subdirectory; true when it is there.
static bool MakeHistoryDir() {
    std::string dir = DataPath + "HISTORY";
    return DosMakeDir(dir) == 0 || DosIsDirectory(dir);
}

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

// Opens PERSONS.DTA as an existing file.  A file that exists but cannot be
// opened is never created anew over the data it holds.
enum PersonsState { PersonsOpenedOk, PersonsMissing, PersonsUnusable };
static PersonsState OpenPersonsFile() {
    OpenFile(DataFiles[FilePersons], DataPath + DataFileNames[FilePersons], DataRecordSizes[FilePersons]);
    if (OperationOk) {
        Import.Made.DataFile[FilePersons] = true;
        return PersonsOpenedOk;
    }
    DataFiles[FilePersons].Fd = -1;
    return HostFileExists(DataPath + DataFileNames[FilePersons]) ? PersonsUnusable : PersonsMissing;
}

// Opens (existing data set) or creates (new one) the data files after
// PERSONS.DTA, PNotes.IXN and the work files, each only while everything
// before succeeded.  PERSONS.DTA is open already unless newFiles.
static bool OpenRestOfDataSet(bool newFiles) {
    if (newFiles) {
        // Data files without PERSONS.DTA are someone's data: they are not
        // emptied to make a new data set.
        for (int i = FileNotes; i < DataFileCount; i++)
            if (HostFileExists(DataPath + DataFileNames[i])) return false;
        MakeFile(DataFiles[FilePersons], DataPath + DataFileNames[FilePersons], DataRecordSizes[FilePersons]);
        if (!OperationOk) return false;
        Import.Made.DataFile[FilePersons] = true;
    }
    Import.HadPersons = RecordCount(DataFiles[FilePersons]) > 1;
    StartRecord[FilePersons] = RecordCount(DataFiles[FilePersons]);
    for (int i = FileNotes; i < DataFileCount; i++) {
        if (newFiles)
            MakeFile(DataFiles[i], DataPath + DataFileNames[i], DataRecordSizes[i]);
        else
            OpenFile(DataFiles[i], DataPath + DataFileNames[i], DataRecordSizes[i]);
        if (!OperationOk) return false;
        Import.Made.DataFile[i] = true;
        StartRecord[i] = RecordCount(DataFiles[i]);
    }
    IndexFile& notes = DataIndexes[IndexNotes];
    std::string notesName = DataPath + IndexFileNames[IndexNotes];
    if (newFiles) {
        MakeIndex(notes, notesName, IndexKeyLengths[IndexNotes], true);
    } else {
        // The texts go into a work copy of the existing index, which takes
        // its place when the transfer ends: pages written back in place
        // and cut short (a full disk) would lose entries it held.
        Import.Made.NotesCopy = CopyIndexFile(notesName, DataPath + NotesCopyName);
        OperationOk = Import.Made.NotesCopy;
        if (OperationOk) OpenIndex(notes, DataPath + NotesCopyName, IndexKeyLengths[IndexNotes], true);
    }
    if (!OperationOk) return false;
    Import.Made.NotesIndex = true;
    MakeIndex(Import.IdIndex, DataPath + IdIndexName, IdKeyLength, false);
    if (!OperationOk) return false;
    Import.Made.IdIndex = true;
    MakeIndex(Import.ChoiceIndex, DataPath + ChoiceIndexName, ChoiceKeyLength, true);
    if (!OperationOk) return false;
    Import.Made.ChoiceIndex = true;
    MakeFile(Import.ReferenceFile, DataPath + ReferenceFileName, ReferenceRecordSize);
    if (!OperationOk) return false;
    Import.Made.ReferenceFile = true;
    return true;
}

static void EraseWorkFile(const std::string& name) {
    int err = DosErase(name);
    if (err != 0 && err != DosFileNotFound) RunTimeError(err, name);
}

// Closes PNotes.IXN (its work copy taking its place) and closes and
// erases the three work files, as far as they were made.
static void RemoveWorkFiles() {
    if (Import.Made.NotesIndex) {
        CloseIndex(DataIndexes[IndexNotes]);
        Import.Made.NotesIndex = false;
    }
    if (Import.Made.NotesCopy) {
        std::string name = DataPath + IndexFileNames[IndexNotes];
        std::string from = HostPath(DataPath + NotesCopyName), to = HostPath(name);
        if (rename(from.c_str(), to.c_str()) != 0) RunTimeError(DosError(errno), "rename of " + name);
        Import.Made.NotesCopy = false;
    }
    if (Import.Made.IdIndex) {
        EraseIndex(Import.IdIndex);
        Import.Made.IdIndex = false;
    }
    if (Import.Made.ChoiceIndex) {
        EraseIndex(Import.ChoiceIndex);
        Import.Made.ChoiceIndex = false;
    }
    if (Import.Made.ReferenceFile) {
        CloseFile(Import.ReferenceFile);
        EraseWorkFile(DataPath + ReferenceFileName);
        Import.Made.ReferenceFile = false;
    }
}

static void CloseImportDataFiles() {
    for (int i = 0; i < DataFileCount; i++) {
        if (Import.Made.DataFile[i]) CloseFile(DataFiles[i]);
        Import.Made.DataFile[i] = false;
    }
}

// The closing of the data set: the work area cleared and "Closing all data
// files." at the middle of the screen while the files are closed.
static void CloseImportDataSet() {
    ClearRows(3, 23);
    GotoXY(29, 13);
    TextAttr = HighColor;
    WriteLine("Closing all data files.");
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
    if (!MakeHistoryDir()) {
        ShowNoHistoryDir();
        return false;
    }
    PersonsState persons = OpenPersonsFile();
    if (persons == PersonsUnusable) ShowUnableToOpen();
    if (persons == PersonsOpenedOk && RecordCount(DataFiles[FilePersons]) > 1) {
        ClearRows(3, 23);
        ShortBeep();
        if (Ask(BackupQuestion, 9, 13, MakeKeySet("NY")) == 'N') {
            CloseImportDataFiles();
            DataPath.clear();
            return false;
        }
    }
    if (!OpenRestOfDataSet(persons == PersonsMissing)) ShowUnableToOpen();
    return true;
}

// ---- the GEDCOM file -------------------------------------------------------

// Opens a GEDCOM file for reading; only a regular file is taken, so that a
// directory, a pipe or a device is "not found" instead of a read error or
// a wait for ever.
static bool OpenGedcomFile(const std::string& name) {
    struct stat st;
    if (stat(HostPath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    OpenTextFile(GedcomFile, name, ModeOpen);
    return OpenResult == 0;
}

static bool CreateLog() {
    OpenTextFile(Import.Log, DataPath + LogName, ModeCreate);
    return OpenResult == 0;
}

static void CloseGedcomAndLog() {
    if (GedcomFile.Fd >= 0) CloseTextFile(GedcomFile);
    if (Import.Log.Fd >= 0) CloseTextFile(Import.Log);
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
        EditField(name, GedcomNameLen, 55, 14, terminators, key, false);
        open = OpenGedcomFile(Import.GedcomPath + name);
        if (open) break;
        ErrorBeep();
        char answer = Ask(NotFoundQuestion, 12, 16, MakeKeySet("NY"));
        ClearRows(15, 16);
        if (answer == 'N') break;
    }
    if (!open) {
        Import.GedcomPath.clear();
        return;
    }
    if (!CreateLog()) {
        CloseTextFile(GedcomFile);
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
    }
    Import.LineNumber = 0;
}

// ---- the transfer ----------------------------------------------------------

void ShowCounter(int32_t n, int col) {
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

// Lines met where no record handler takes them: refused up to the next
// level-0 line or the end.
static void RefuseUnknownRecord() {
    do RefuseAndRead();
    while (!Import.InputEnded && Import.Line.Valid && Import.Line.Level != 0);
}

// Lines of a header or submitter record: read up to the next level-0 line.
static void SkipRecord() {
    do NextGedcomLine();
    while (!Import.InputEnded && Import.Line.Level != 0);
}

static void RunTransfer() {
    // The work indexes and the rebuild's indexes are used at random places.
    GrowPageCache(MaxPageCacheSlots);
    DrawStatusScreen();
    TextAttr = NormalColor;
    StartLineReader();
    BeginHistoryFiles();
    while (!Import.InputEnded) {
        NextGedcomLine();
        while (Import.Line.Valid) {
            if (Import.Line.Level != 0) {
                RefuseUnknownRecord();
            } else if (Import.Line.TagCode == TagINDI && Import.Line.Tag == "INDI") {
                StoreIndividual();
            } else if (Import.Line.TagCode == TagFAM && Import.Line.Tag == "FAM") {
                StoreFamily();
            } else if (Import.Line.Tag == "HEAD" || Import.Line.Tag == "SUBM") {
                SkipRecord();
            } else if (Import.Line.Tag == "TRLR") {
                Import.InputEnded = true;
                Import.Line.Valid = false;
            } else {
                RefuseUnknownRecord();
            }
            if (Import.TransferCancelled) return;
        }
    }
}

// The end of a transfer: files closed, work files removed, the indexes
// rebuilt unless the user cancelled, the data set closed.
static void FinishImport(bool interactive) {
    CloseGedcomAndLog();
    RemoveWorkFiles();
    BlankRow(25);
    if (Import.TransferCancelled) {
        CloseImportDataSet();
        if (interactive) ShowMessageAndWait(CancelMessage);
    } else {
        TextAttr = NormalColor;
        ClearRows(3, 23);
        GotoXY(1, 4);
        RebuildIndexes(DataPath, Import.HadPersons);
        CloseImportDataSet();
        if (interactive) ShowMessageAndWait(CompleteMessage);
    }
    ShowCursor();
    PutText(std::string(13, ' '), 68, 1, HighColor);
}

// An import given up after the data set was opened.
static void AbandonImport() {
    RemoveWorkFiles();
    CloseImportDataSet();
    PutText(std::string(13, ' '), 68, 1, HighColor);
}

void RunImport() {
    ResetImportJob();
    if (Ask(MenuPrompt, 1, 25, MakeKeySet("\x1B" "CQ")) != 'C') return;
    if (!OpenImportDataSet()) return;
    Import.Questions = &ScreenQuestions;
    ChooseGedcomFile();
    if (Import.GedcomPath.empty()) {
        AbandonImport();
        return;
    }
    RunTransfer();
    FinishImport(true);
}

ImportOutcome ImportGedcom(const std::string& dataPath, const std::string& gedcomFile,
                           const ImportSettings& settings, const ImportQuestions& questions) {
    ResetImportJob();
    DataPath = dataPath;
    if (!MakeHistoryDir()) return ImportNoHistoryDir;
    PersonsState persons = OpenPersonsFile();
    if (persons == PersonsUnusable || !OpenRestOfDataSet(persons == PersonsMissing)) {
        RemoveWorkFiles();
        CloseImportDataFiles();
        return ImportNoDataFiles;
    }
    if (!OpenGedcomFile(gedcomFile)) {
        AbandonImport();
        return ImportNoGedcomFile;
    }
    if (!CreateLog()) {
        CloseTextFile(GedcomFile);
        AbandonImport();
        return ImportNoLog;
    }
    Import.ReplaceUnderscores = settings.ReplaceUnderscores;
    Import.StripLeadingBangs = settings.StripLeadingBangs;
    Import.Questions = &questions;
    Import.LineNumber = 0;
    RunTransfer();
    bool cancelled = Import.TransferCancelled;
    FinishImport(false);
    Import.Questions = &ScreenQuestions;
    return cancelled ? ImportCancelled : ImportCompleted;
}

// The export driver: the export menu, the choice and opening of the data
// set, the output file dialogue, the options, and the order of the passes
// that turn the data set into one GEDCOM file.
//
// The driver's record of what the current export has open or made (the
// data set, the work files FAMI.$$$ and VORN.$$$ and the directory they
// were made in) is the job's (ExportJob).  Every way out of an export
// closes and removes what that record lists, so an abandoned export leaves
// nothing behind.
#include <fcntl.h>
#include <stdio.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/drivedir.h"
#include "console/fieldedit.h"
#include "console/process.h"
#include "console/prompts.h"
#include "dataset/dataset.h"
#include "engine/dosfile.h"
#include "engine/journal.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "export/export.h"
#include "export/export_internal.h"

static const char* const MenuPrompt =
    "Select :   C)onvert TFV+ files to GEDCOM format,    S)ubmitter,    Q)uit";
static const char* const DataSetTitle = "ROD ADUZEZ VORN PLUS DATA FILES";
static const char* const OutputTitle = "SPACE FOR THE GEDCOM FILE";
static const char* const NoDataFiles = "Oops! No complete data files for ROD ADUZEZ VORN PLUS are in";
static const char* const AnotherDirQuestion = "Do you wish to select another Drive/Directory (Y/N)";
static const char* const ProblemsLine1 =
    "--- THERE ARE PROBLEMS OPENING ALL ROD ADUZEZ VORN PLUS DATA FILES IN ---";
static const char* const ProblemsLine2 = "--- YOU MUST FIX THESE PROBLEMS BEFORE CONTINUING ---";
static const char* const NameQuestion = "What would you like to name the GEDCOM file?";
static const char* const OverwriteQuestion = "OOPS! THAT FILE ALREADY EXISTS - OVERWRITE IT (Y/N)";
static const char* const AnotherNameQuestion = "USE ANOTHER FILE NAME";
static const char* const TooLongQuestion =
    "OOPS! THAT NAME IS TOO LONG (66 CHARACTERS WITH ITS PATH) - TRY AGAIN (Y/N)";
static const char* const LivingQuestion =
    "Do you wish to suppress Death info when its date contains \"Living\" (Y/N)";
static const char* const CountyQuestion = "Do you wish to add \"Co.\" to the County names (Y/N)";
static const char* const ReadyQuestion = "OK, we're ready to roll. Continue (Y/N)";
static const char* const FamilyIndexName = "FAMI.$$$";
static const char* const FamilyTextName = "VORN.$$$";
// The GEDCOM file is written under this name in the output folder and
// takes the chosen name only when it is complete.
static const char* const PartialName = "GEDCOM.$$$";
static const char* const SubmitterFileName = "SUBMIT.VRN";

// The name field keeps its 12 cells and scrolls a longer name; the whole
// name (directory and file name) may have the 66 characters the engine
// keeps of a name handed to it.
enum { OutputNameWidth = 12, OutputNameLen = 80, NameCol = 57, NameRow = 14, CopyBlock = 65536, EngineNameLen = 66 };

// The exit step that removes a partial export is registered once for the
// run, by the first export.
static bool ExitStepSet = false;

static KeySet YesNo() { return MakeKeySet("NY"); }

// A one-key question; keys typed before it was asked are dropped first.
static char Ask(const std::string& prompt, int col, int row, const KeySet& allowed) {
    FlushKeys();
    return AskKey(prompt, col, row, allowed);
}

// Erases a file the export made.  A file already gone is no failure; any
// other failure is a run-time error.
static void EraseWorkFile(const std::string& name) {
    int err = DosErase(name);
    if (err != 0 && err != DosFileNotFound) RunTimeError(err, name);
}

// Closes and removes FAMI.$$$ and VORN.$$$ as far as they were made.
static void RemoveWorkFiles() {
    if (Export.FamilyIndexMade) {
        EraseIndex(Export.FamilyIndex);
        Export.FamilyIndexMade = false;
    }
    if (Export.FamilyTextMade) {
        GedcomClose();
        EraseWorkFile(Export.WorkPath + FamilyTextName);
        Export.FamilyTextMade = false;
    }
}

// ---- export menu ---------------------------------------------------------

bool ExportMenu() {
    LoadSubmitter();
    DrawSubmitterBlock();
    char key;
    for (;;) {
        key = Ask(MenuPrompt, 1, 25, MakeKeySet("\x1B" "CQS"));
        if (key != 'S') break;
        EditSubmitter();
    }
    SaveSubmitter();
    if (key == 'C') return true;
    ClearRows(3, 23);
    return false;
}

// ---- data set ------------------------------------------------------------

// Opens the five data files and the three indexes the export reads, each
// only when everything before it opened.  Returns true when all are open.
// The export writes nothing into them: a file that cannot be opened for
// writing (a read-only medium, an archive) is opened for reading.
bool OpenExportDataSet(const std::string& dataPath) {
    // An import that did not end is undone before anything is read.
    if (RecoverDataSet(dataPath) != RecoverNothing) TellJournalMessage();
    OpenReadOnlyFallback = true;
    OpenDataFiles(dataPath);
    if (OperationOk) OpenParentIndex(dataPath);
    if (OperationOk) OpenMarriageIndex(dataPath);
    if (OperationOk) OpenSpouseIndex(dataPath);
    OpenReadOnlyFallback = false;
    return OperationOk;
}

// PERSONS.DTA opened but a later file did not: the message stays on the
// screen (and is repeated on stderr) and the program ends.
[[noreturn]] static void ShowIncompleteDataSet() {
    TextAttr = NormalColor;
    ClearWindow();
    WriteText("\a\a\a");
    PutCentered(ProblemsLine1, 12, NormalColor);
    PutCentered(DataPath, 13, HighColor);
    PutCentered(ProblemsLine2, 14, NormalColor);
    EndProgram(0, true);
}

bool ChooseDataSet() {
    for (;;) {
        ClearRows(3, 23);
        char drive;
        SelectDriveDir(drive, DataPath, 12, DataSetTitle);
        if (OpenExportDataSet(DataPath)) {
            Export.DataSetOpen = true;
            return true;
        }
        if (PersonsOpened) ShowIncompleteDataSet();
        ErrorBeep();
        ClearRows(3, 23);
        PutCentered(NoDataFiles, 12, NormalColor);
        PutCentered(DataPath, 13, HighColor);
        char key = Ask(AnotherDirQuestion, 14, 14, YesNo());
        ClearRows(12, 16);
        if (key == 'N') return false;
    }
}

// ---- output file ---------------------------------------------------------

// True when the file exists and can be opened for appending.
static bool OutputExists(const std::string& name) {
    int err = 0;
    int fd = DosOpen(name, O_WRONLY | O_APPEND, 0, err);
    if (fd < 0) return false;
    DosClose(fd);
    return true;
}

static bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(HostPath(a).c_str(), &sa) != 0 || stat(HostPath(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The directory a file lies in (Linux path).
static std::string HostDirOf(const std::string& name) {
    std::string host = HostPath(name);
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
}

// True when the name is one of the files the export reads or works with
// while the output file is written: the data set with its HISTORY notes,
// the work files and the submitter file.  Writing the GEDCOM file over one
// of them (or, in the HISTORY folder, beside them, where it would be read
// as a person's note) would destroy or garble the data being exported, so
// such a name cannot be used for the output.
static bool FileInUse(const std::string& name) {
    if (SameFile(name, Export.WorkPath + FamilyIndexName) || SameFile(name, Export.WorkPath + FamilyTextName) ||
        SameFile(name, Export.WorkPath + PartialName) ||
        SameFile(name, SubmitterFileName))
        return true;
    struct stat sd, sh;
    if (stat(HostDirOf(name).c_str(), &sd) == 0 && stat(HostPath(DataPath + "HISTORY").c_str(), &sh) == 0 &&
        sd.st_dev == sh.st_dev && sd.st_ino == sh.st_ino)
        return true;
    for (int i = 0; i < DataFileCount; i++)
        if (SameFile(name, DataPath + DataFileNames[i])) return true;
    for (int i = 0; i < IndexFileCount; i++)
        if (SameFile(name, DataPath + IndexFileNames[i])) return true;
    return false;
}

// Whether the output file can be written, found without emptying a file
// that exists: the old file keeps its contents until the export really
// starts, so a user who stops at the last question still has it.  A file
// made only for the test is removed again.
static bool OutputUsable(const std::string& name) {
    if (FileInUse(name)) return false;
    int err = 0;
    int fd = DosOpen(name, O_WRONLY, 0, err);
    if (fd >= 0) {
        DosClose(fd);
        return true;
    }
    if (err != DosFileNotFound) return false;
    fd = DosOpen(name, O_WRONLY | O_CREAT | O_EXCL, 0666, err);
    if (fd < 0) return false;
    DosClose(fd);
    EraseWorkFile(name);
    return true;
}

// The name dialogue; returns false when the user abandons the export.
static bool AskOutputName() {
    KeySet terminators = MakeKeySet(std::string(1, (char)KeyEnter) + std::string(1, (char)KeyCtrlZ));
    Export.OutputName = "VORN.GED";
    for (;;) {
        char key;
        EditFieldScrolled(Export.OutputName, OutputNameLen, OutputNameWidth, NameCol, NameRow, terminators, key,
                          false);
        bool accepted = true;
        if ((Export.OutputPath + Export.OutputName).size() > EngineNameLen) {
            // The name stays in the field, to be shortened.
            ErrorBeep();
            char answer = Ask(TooLongQuestion, 3, 16, YesNo());
            ClearRows(15, 16);
            if (answer == 'N') return false;
            accepted = false;
        } else if (OutputExists(Export.OutputPath + Export.OutputName)) {
            ErrorBeep();
            char answer = Ask(OverwriteQuestion, 14, 16, YesNo());
            ClearRows(15, 16);
            if (answer == 'N') {
                answer = Ask(AnotherNameQuestion, 30, 16, YesNo());
                ClearRows(15, 16);
                if (answer == 'N') return false;
                Export.OutputName.clear();
                accepted = false;
            }
        }
        ClearRows(15, 16);
        if (accepted) return true;
    }
}

void ChooseOutputFile() {
    ClearRows(3, 23);
    char drive;
    SelectDriveDir(drive, Export.OutputPath, 12, OutputTitle);
    ClearRows(13, 17);
    PutText(NameQuestion, 12, 14, PromptColor);
    if (!AskOutputName()) {
        Export.OutputPath.clear();
        return;
    }
    Export.WorkPath = Export.OutputPath;
    // The engine keeps 66 characters of a file name: in a directory whose
    // path is longer than that allows, the family index would be made
    // under a cut name, over whatever file bears it.
    if ((Export.OutputPath + FamilyIndexName).size() > EngineNameLen) {
        ShowUnableToCreate(FamilyIndexName);
        return;
    }
    // Noted before it is made: a write that fails while it is made ends
    // the program, and the exit step then removes what stands of it.
    Export.FamilyIndexMade = true;
    MakeIndex(Export.FamilyIndex, Export.OutputPath + FamilyIndexName, 8, true);
    GedcomOpen(Export.OutputPath + FamilyTextName);
    if (OpenResult != 0) {
        RemoveWorkFiles();
        ShowUnableToCreate(FamilyTextName);
        return;
    }
    Export.FamilyTextMade = true;
    if (!OutputUsable(Export.OutputPath + Export.OutputName)) {
        RemoveWorkFiles();
        ShowUnableToCreate(Export.OutputName);
    }
}

// The work area and the prompt row are cleared; the title and the frame
// lines stay for the rest of the run.
void ShowUnableToCreate(const std::string& name) {
    ClearRows(3, 23);
    ClearRows(25, 25);
    PutCentered("UNABLE TO CREATE", 12, HighColor);
    PutCentered(Export.OutputPath + name, 13, HighColor);
    GotoXY(33, 14);
    WriteText("\a\aPRESS A KEY ... ");
    Export.OutputPath.clear();
    WaitKey();
}

// ---- options -------------------------------------------------------------

bool AskExportOptions() {
    BlankRow(25);
    ClearRows(12, 18);
    ShortBeep();
    Export.SuppressLivingDeaths = Ask(LivingQuestion, 1, 13, YesNo()) == 'Y';
    ShortBeep();
    Export.AddCountySuffix = Ask(CountyQuestion, 1, 15, YesNo()) == 'Y';
    ShortBeep();
    char go = Ask(ReadyQuestion, 1, 17, YesNo());
    HideCursor();
    ClearRows(12, 17);
    return go == 'Y';
}

// ---- the end of the export -----------------------------------------------

void AppendFamilyRecords() {
    ReportAppending();
    std::string textName = Export.OutputPath + FamilyTextName;
    std::string outName = Export.OutputPath + (Export.PartialMade ? PartialName : Export.OutputName);
    BinaryFile in = {-1, 1, std::string()};
    BinaryFile out = {-1, 1, std::string()};
    OpenBinaryFile(in, textName, 1, ModeOpen);
    if (OpenResult != 0) RunTimeError(OpenResult, textName);
    OpenBinaryFile(out, outName, 1, ModeOpen);
    if (OpenResult != 0) RunTimeError(OpenResult, outName);
    int64_t size = BinaryFileSize(out);
    SeekBinary(out, size);
    static uint8_t block[CopyBlock];
    for (;;) {
        int got = BlockRead(in, block, CopyBlock);
        if (got <= 0) break;
        BlockWrite(out, block, got);
        size += got;
    }
    Export.BytesWritten = size;
    CloseBinaryFile(in);
    EraseWorkFile(textName);
    Export.FamilyTextMade = false;
    // "UTF-8" has as many letters as "ASCII": the header keeps its size.
    if (!Export.Classic && GedcomWroteUtf8()) {
        SeekBinary(out, Export.CharValueOffset);
        BlockWrite(out, "UTF-8", 5);
    }
    CloseBinaryFile(out);
}

void CloseExportFiles() {
    ClearRows(3, 23);
    GotoXY(29, 13);
    if (!Export.DataSetOpen) return;
    CloseDataFiles();
    CloseIndex(DataIndexes[IndexParent]);
    CloseIndex(DataIndexes[IndexMarry]);
    CloseIndex(DataIndexes[IndexSpouse]);
    Export.DataSetOpen = false;
}

// Every way out after the data set was opened closes it, and every way out
// after the work files were made removes them.
// An export that ends any other way than complete (an engine or run-time
// error, a signal) leaves neither its work files nor a partial GEDCOM file;
// a file of the chosen name is untouched until the new one is complete.
static void RemovePartialExport() {
    if (Export.WorkPath.empty()) return;
    if (Export.PartialMade) DosErase(Export.WorkPath + PartialName);
    if (Export.FamilyTextMade) DosErase(Export.WorkPath + FamilyTextName);
    if (Export.FamilyIndexMade) DosErase(Export.WorkPath + FamilyIndexName);
    Export.PartialMade = Export.FamilyTextMade = Export.FamilyIndexMade = false;
}

// Gives the complete file its chosen name.
static void NamePartialFile() {
    std::string from = HostPath(Export.OutputPath + PartialName);
    std::string to = HostPath(Export.OutputPath + Export.OutputName);
    if (rename(from.c_str(), to.c_str()) != 0)
        RunTimeError(DosError(errno), "rename of " + Export.OutputPath + PartialName);
    Export.PartialMade = false;
}

void RunExport() {
    ResetExportJob();
    if (!ExitStepSet) {
        RegisterExitStep(RemovePartialExport);
        ExitStepSet = true;
    }
    if (!ExportMenu()) return;
    if (!ChooseDataSet()) return;
    ChooseOutputFile();
    if (Export.OutputPath.empty()) {
        CloseExportFiles();
        return;
    }
    if (!AskExportOptions()) {
        RemoveWorkFiles();
        CloseExportFiles();
        return;
    }
    BeginGedcomJob(false);
    WriteFamilies();
    GedcomWrite("0 TRLR");
    GedcomClose();

    GedcomOpen(Export.OutputPath + PartialName);
    if (OpenResult != 0) {
        RemoveWorkFiles();
        ShowUnableToCreate(Export.OutputName);
        CloseExportFiles();
        ReportExportEnd(ExportNoOutput);
        return;
    }
    Export.PartialMade = true;
    WriteHeaderAndPersons(Export.OutputName);
    Export.FamilyIndexMade = false;
    AppendFamilyRecords();
    NamePartialFile();
    CloseExportFiles();
    ReportExportEnd(ExportCompleted);
}

// The import driver: the opening of the data set and the work files, the
// record loop, the end of the transfer and its result, ImportGedcom.  The
// screens (screens.cpp) run the same steps between their dialogues.
//
// Owns the job (Import, import_internal.h), set anew by ResetImportJob at
// the start of every import, and in it the record of what is open or made: the data set, PNotes.IXN
// (of an existing data set: its work copy PNOTES.$$$, which replaces it at
// the end), the work files PERSON.$$$, PLACE.$$$ and GEDRef.$$$, the GEDCOM
// file and VORN.LOG.  Every way out of an import closes and removes what
// that record lists.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/process.h"
#include "dataset/dataset.h"
#include "dataset/rebuild.h"
#include "engine/dosfile.h"
#include "engine/journal.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "text/text.h"

static const char* const IdIndexName = "PERSON.$$$";
static const char* const ChoiceIndexName = "PLACE.$$$";
static const char* const ReferenceFileName = "GEDRef.$$$";
// The work copy of an existing PNotes.IXN (see OpenRestOfDataSet).
static const char* const NotesCopyName = "PNOTES.$$$";
static const char* const LogName = "VORN.LOG";

enum { GedcomNameLen = 12, IdKeyLength = 11, ChoiceKeyLength = 17, ReferenceRecordSize = 256 };

ImportJob Import;

static void NoProgress(const JobProgress&) {}
static bool AcceptProposal(PlaceForm&) { return true; }
static int FixedPlacement(const std::string&) { return ProposedTitlePlacement; }
static bool NeverCancel() { return false; }
static void NoResult(const JobResult&) {}

int ProposedTitlePlacement = 1;
const JobPort ProposedAnswers = {NoProgress, AcceptProposal, FixedPlacement, NeverCancel, NoResult};

void ResetImportJob() {
    Import = ImportJob{};
    ClearAddedRecords();
}

void AddDataRecord(int file, RecordNumber& n, const void* buffer) {
    AddRecord(DataFiles[file], n, buffer);
    NoteAddedRecord(file, n);
}

static bool HostFileExists(const std::string& dosPath) {
    struct stat st;
    return stat(HostPath(dosPath).c_str(), &st) == 0;
}

// ---- the data set ----------------------------------------------------------

bool MakeHistoryDir() {
    std::string dir = DataPath + "HISTORY";
    if (DosMakeDir(dir) != 0) return DosIsDirectory(dir);
    Import.Made.HistoryDir = true;
    return true;
}

PersonsState OpenPersonsFile() {
    OpenFile(DataFiles[FilePersons], DataPath + DataFileNames[FilePersons], DataRecordSizes[FilePersons]);
    if (OperationOk) {
        Import.Made.DataFile[FilePersons] = true;
        return PersonsOpenedOk;
    }
    DataFiles[FilePersons].Fd = -1;
    return HostFileExists(DataPath + DataFileNames[FilePersons]) ? PersonsUnusable : PersonsMissing;
}

bool OpenRestOfDataSet(bool newFiles) {
    if (newFiles) {
        // Data files without PERSONS.DTA are someone's data: they are not
        // emptied to make a new data set.
        for (int i = FileNotes; i < DataFileCount; i++)
            if (HostFileExists(DataPath + DataFileNames[i])) return false;
        MakeFile(DataFiles[FilePersons], DataPath + DataFileNames[FilePersons], DataRecordSizes[FilePersons]);
        if (!OperationOk) return false;
        Import.Made.DataFile[FilePersons] = true;
        Import.Made.NewDataSet = true;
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

void RemoveWorkFiles() {
    if (Import.Made.NotesIndex) {
        CloseIndex(DataIndexes[IndexNotes]);
        Import.Made.NotesIndex = false;
    }
    if (Import.Made.NotesCopy) {
        std::string name = DataPath + IndexFileNames[IndexNotes];
        std::string from = HostPath(DataPath + NotesCopyName), to = HostPath(name);
        if (DosRename(from, to) != 0) RunTimeError(DosError(errno), "rename of " + name);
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

void CloseImportDataFiles() {
    for (int i = 0; i < DataFileCount; i++) {
        if (Import.Made.DataFile[i] && DataFiles[i].ChainBroken && Import.Counts.ChainDroppedFile < 0)
            Import.Counts.ChainDroppedFile = i;
        if (Import.Made.DataFile[i]) CloseFile(DataFiles[i]);
        Import.Made.DataFile[i] = false;
    }
}

// An import given up before its transfer: the GEDCOM file closed, the work
// files removed, the data set closed and the transaction rolled back, so
// that the data directory is as it was (a data set and a HISTORY folder
// that the import made are gone again).
void AbandonImport() {
    CloseGedcomAndLog();
    RemoveWorkFiles();
    CloseImportDataFiles();
    RollbackTransaction();
}

// ---- the transaction ---------------------------------------------------------

// The import is one transaction over the data set's directory (journal.h):
// a journal that cannot be made ends the program before anything changed.
void BeginImportTransaction() {
    int err = BeginTransaction(DataPath);
    if (err == 0) return;
    std::string why = RecoveredAtBegin() == RecoverNothing ? std::string() : " (" + RecoveryMessage() + ")";
    RunTimeError(err, "create of " + DataPath + JournalName + why);
}

// A finished import is committed, any other end rolled back.
void EndImportTransaction(ImportOutcome outcome) {
    if (outcome == ImportCompleted || outcome == ImportChainDropped) {
        int err = CommitTransaction();
        if (err != 0) RunTimeError(err, "flush of " + DataPath);
    } else {
        RollbackTransaction();
    }
}

// ---- the GEDCOM file -------------------------------------------------------

// Opens a GEDCOM file for reading; only a regular file is taken, so that a
// directory, a pipe or a device is "not found" instead of a read error or
// a wait for ever.
bool OpenGedcomFile(const std::string& name) {
    struct stat st;
    if (stat(HostPath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    OpenTextFile(Import.GedcomFile, name, ModeOpen);
    Import.GedcomSize = (int64_t)st.st_size;
    return OpenResult == 0;
}

bool CreateLog() {
    OpenTextFile(Import.Log, DataPath + LogName, ModeCreate);
    return OpenResult == 0;
}

void CloseGedcomAndLog() {
    if (Import.GedcomFile.Fd >= 0) CloseTextFile(Import.GedcomFile);
    if (Import.Log.Fd >= 0) CloseTextFile(Import.Log);
}

// ---- the transfer ----------------------------------------------------------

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

void ReportProgress() {
    JobProgress p{PhaseReading, GedcomBytesRead(), Import.GedcomSize, Import.LineNumber, Import.Counts.ShownPerson,
                  Import.Counts.Families, 0};
    Import.Port->Progress(p);
}

void RunTransfer() {
    // The work indexes and the rebuild's indexes are used at random places.
    GrowPageCache(MaxPageCacheSlots);
    ReportProgress();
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
            } else if (Import.Line.Tag == "HEAD") {
                ReadHeaderRecord();
            } else if (Import.Line.Tag == "SUBM") {
                SkipRecord();
            } else if (Import.Line.Tag == "TRLR") {
                Import.InputEnded = true;
                Import.Line.Valid = false;
            } else {
                RefuseUnknownRecord();
            }
            if (Import.TransferCancelled) break;
        }
        if (Import.TransferCancelled) break;
    }
    Import.Counts.BytesRead = GedcomBytesRead();
}

ImportOutcome TransferOutcome() {
    if (Import.TransferCancelled) return ImportCancelled;
    return Import.Counts.ChainDroppedFile >= 0 ? ImportChainDropped : ImportCompleted;
}

JobResult ImportResult(ImportOutcome outcome) {
    JobResult r{};
    r.Outcome = outcome;
    r.PersonsStored = Import.Counts.PersonsStored;
    r.FamiliesRead = Import.Counts.Families;
    r.LinesRefused = Import.Counts.LinesRefused;
    r.TextDates = Import.Counts.TextDates;
    r.CharactersReplaced = Import.Counts.ReplacedCharacters;
    r.BytesRead = Import.Counts.BytesRead;
    r.Charset = CharsetName(Import.Charset);
    int damaged = Import.Counts.ChainDroppedFile;
    r.DamagedFile = damaged >= 0 ? DataFileNames[damaged] : nullptr;
    SortNotStored();
    r.NotStored = Import.NotStored.Sorted.data();
    r.NotStoredTags = (int)Import.NotStored.Sorted.size();
    return r;
}

void FinishJob(ImportOutcome outcome) { Import.Port->Finished(ImportResult(outcome)); }

// The end of a transfer without the screens: files closed, work files
// removed, the indexes rebuilt unless it was cancelled, the data set closed.
static ImportOutcome EndTransfer() {
    CloseGedcomAndLog();
    RemoveWorkFiles();
    bool cancelled = Import.TransferCancelled;
    // Nothing reads the questions' scratch data set: it needs no indexes.
    if (!cancelled && !Import.QuestionsOnly) RebuildIndexes(DataPath, Import.HadPersons, *Import.Port);
    CloseImportDataFiles();
    return TransferOutcome();
}

// The steps up to the transfer; ImportCompleted when it can start.  The
// GEDCOM file is opened first: a file that cannot be opened leaves the
// data directory as it was.
static ImportOutcome OpenForImport(const std::string& gedcomFile) {
    if (!OpenGedcomFile(gedcomFile)) return ImportNoGedcomFile;
    ImportOutcome problem = ImportCompleted;
    if (!MakeHistoryDir()) {
        problem = ImportNoHistoryDir;
    } else {
        PersonsState persons = OpenPersonsFile();
        if (persons == PersonsUnusable || !OpenRestOfDataSet(persons == PersonsMissing))
            problem = ImportNoDataFiles;
        else if (!CreateLog())
            problem = ImportNoLog;
    }
    if (problem != ImportCompleted) {
        CloseGedcomAndLog();
        RemoveWorkFiles();
        CloseImportDataFiles();
    }
    return problem;
}

ImportOutcome ImportGedcom(const std::string& dataPath, const std::string& gedcomFile,
                           const ImportSettings& settings, const JobPort& port) {
    ResetImportJob();
    Import.Port = &port;
    Import.ReplaceUnderscores = settings.ReplaceUnderscores;
    Import.StripLeadingBangs = settings.StripLeadingBangs;
    Import.QuestionsOnly = settings.QuestionsOnly;
    DataPath = dataPath;
    // The questions' scratch data set is removed at every end, finished or
    // not: nothing of it is to be kept or put back.
    if (!Import.QuestionsOnly) BeginImportTransaction();
    ImportOutcome outcome = OpenForImport(gedcomFile);
    if (outcome == ImportCompleted) {
        RunTransfer();
        outcome = EndTransfer();
    }
    if (!Import.QuestionsOnly) EndImportTransaction(outcome);
    FinishJob(outcome);
    return outcome;
}

// Internal interface of the export: the job's state shared by the driver,
// the header and submitter, the individual records and the family pass.
//
// Owns ExportJob, the one record of the export job's state.  Every export
// (RunExport and ExportGedcom) starts with ResetExportJob, so nothing of
// one export reaches the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/indexfile.h"
#include "engine/recordfile.h"

// Event details: the texts of one event, overwritten by every load.
struct EventDetailTexts {
    std::string Date1Text;   // at most 32
    std::string Date2Text;   // at most 32
    std::string PlaceText;   // at most 90
    std::string StateText;   // at most 2
    std::string CountyText;  // at most 20
    std::string CityText;    // at most 60
    std::string NoteText;    // at most 60
};

// A slot of the source table (ExportJob.SourceTable): one citation of the
// person being written.
enum { MaxSources = 21, SourceTopics = 8 };
struct SourceSlot {
    std::string Text;
    int Topic;
    int32_t Record;   // DEATHS.DTA record the citation came from
};

// The family links of the individual pass: two cursors through FamilyIndex
// that only move forward (see BeginFamilyLinks in families.cpp).
struct LinkCursor {
    bool Started;        // the cursor was put on its first entry
    bool Valid;          // an entry is current
    std::string Key;     // the current entry's key ...
    int32_t Ref;         // ... and data reference
    int32_t Depth;       // the cursor's route through the index tree
    IndexPathStep Path[MaxPathDepth];
};
struct FamilyLinkWalks {
    bool Active;          // between BeginFamilyLinks and EndFamilyLinks
    int32_t LastPerson;   // the person whose links were written last
    LinkCursor Child;     // through the child keys 0 + P
    LinkCursor Couple;    // through the couple keys P + Q
};

// The HISTORY directory during WritePersons (see BeginHistoryNotes in
// events.cpp).  Notes holds, by person number, every note file's entry.
struct HistoryNote {
    int32_t Person;
    bool Exact;         // an entry has the name exactly as written
    bool operator<(const HistoryNote& o) const { return Person < o.Person; }
};
struct HistoryDirectory {
    bool Active;        // between BeginHistoryNotes and EndHistoryNotes
    bool Exists;        // the data set has a HISTORY directory
    bool Listed;        // Notes holds the directory's note files
    std::string Host;   // the directory's Linux path
    std::vector<HistoryNote> Notes;
};

// The screens' side of the port (screens.cpp): the progress lines and the
// message at the end, drawn as the screens always drew them.
struct JobPort;   // dataset/port.h
extern const JobPort ExportScreensPort;

// The state of one export job.
struct ExportJob {
    // ---- the presenter ----
    // Where the passes report their progress and the job its end; the
    // screens' port unless the caller of the export gave another.
    const JobPort* Port = &ExportScreensPort;

    // ---- the files and the options chosen ----
    std::string OutputPath;            // drive and directory of the output file (empty: export abandoned)
    std::string OutputName;            // the output file's name
    bool SuppressLivingDeaths = false; // no death details when the date says "Living"
    bool AddCountySuffix = false;      // " Co." (" Par." in LA) after the county names
    // The form of the file, set by BeginGedcomJob.  The classic file is
    // the one the program has always written: code page 437 under
    // "1 CHAR ASCII", no GEDC block, "0 SUBM", FATH, MOTH and TBS, titles
    // inside the name, no cemetery without a place.  The other (the
    // default) is the file today's readers take whole: text above 127 in
    // UTF-8, the GEDC block and a submitter reference, the own tags _FATH
    // and _MOTH, the tombstone as an EVEN of its own, titles on TITL
    // lines, empty name parts where the classic file has "???", the
    // event's own date first in MARR and DIV blocks, and every cemetery
    // written.
    bool Classic = false;

    // ---- what the screens' export has open or made (driver.cpp) ----
    // Every way out of an export closes and removes what is listed here.
    bool DataSetOpen = false;          // the data set's files and three indexes
    bool FamilyIndexMade = false;      // FAMI.$$$
    bool FamilyTextMade = false;       // VORN.$$$
    std::string WorkPath;              // directory of FAMI.$$$, VORN.$$$ and GEDCOM.$$$
    bool PartialMade = false;          // GEDCOM.$$$ is being written

    // ---- GedcomOut (gedcom_out.cpp) ----
    // The file GEDCOM lines go to: the family text VORN.$$$ during the
    // family pass, the output file during the individual pass.
    TextFile GedcomFile;
    int64_t GedcomBytes = 0;           // bytes written into GedcomFile since it was opened
    bool Utf8Written = false;          // a line of this job was written with UTF-8 characters
    // The offset in the output file of the value of the header's CHAR
    // line, set by WriteHeaderAndPersons; AppendFamilyRecords turns
    // "ASCII" into "UTF-8" there when the job wrote UTF-8.
    int64_t CharValueOffset = 0;

    // ---- the family pass (families.cpp) ----
    IndexFile FamilyIndex = {};        // FAMI.$$$: couple keys and child keys -> family numbers
    int32_t FamilyCount = 0;           // families written so far (the last family number)
    int32_t ProgressCount = 1;         // the next number of the family pass's counter
    FamilyLinkWalks Links = {};        // the FAMC and FAMS cursors of the individual pass

    // ---- the person being written (events.cpp) ----
    EventDetailTexts EventDetails;     // the texts of the event being written
    // The citations of the person in chain order, slots 1 to SourceCount,
    // and which topics (1 to 8) are present.
    SourceSlot SourceTable[MaxSources + 1] = {};
    int SourceCount = 0;
    bool SourceKindPresent[SourceTopics + 1] = {};
    HistoryDirectory History = {};     // the HISTORY directory, read once

    // ---- the counts handed to the port at the end ----
    int64_t PersonsWritten = 0;        // INDI records written
    int64_t BytesWritten = 0;          // bytes of the finished GEDCOM file
};
// The export job under way.  Handlers reach the job's state here.
extern ExportJob Export;

// Forgets everything of the previous job: closes a GedcomOut left open
// and starts the job afresh, reporting to the screens' port.
void ResetExportJob();
// The progress of the passes, reported to the job's port: Done 0 as a pass
// begins, then the pass's counter (PhaseFamilies), the record being
// written out of the person file's RecordCount (PhasePersons); Families is
// the families written so far.
void ReportFamiliesProgress(int64_t done);
void ReportPersonsProgress(int64_t done, int64_t total);
void ReportAppending();
// Hands the outcome and the job's counts to the job's port.
void ReportExportEnd(int outcome);

// GedcomOut: the one text output of every GEDCOM writer.  GedcomOpen
// closes a GedcomOut still open and leaves the outcome in OpenResult
// (0: created).
void GedcomOpen(const std::string& name);   // creates (empties) the file
void GedcomWrite(const std::string& line);  // writes the line and CR LF
void GedcomClose();
// Forgets the output file without writing what its buffer holds, for a
// harness in which an end of the program does not end the process (the
// descriptor is the harness's to close).
void GedcomAbandon();
// Bytes written into the file GedcomOut has open.
int64_t GedcomOffset();
// Starts an export job in the classic form or not; no UTF-8 written yet.
void BeginGedcomJob(bool classic);
// True once a line of this job was written with UTF-8 characters (the
// header must then say so).
bool GedcomWroteUtf8();

// Driver steps of RunExport.
bool ExportMenu();
bool ChooseDataSet();
// Opens the data files and the three indexes the export reads from dataPath
// (DataPath set), reading only where a file cannot be written; true when
// all are open.
bool OpenExportDataSet(const std::string& dataPath);
void ChooseOutputFile();
bool AskExportOptions();
void ShowUnableToCreate(const std::string& name);
void AppendFamilyRecords();
void CloseExportFiles();

// Header and submitter.  SubmitterData holds SUBMIT.VRN while the export
// menu is shown: six length-prefixed texts of 60 characters (name, address
// lines 1 to 4, comment), 61 bytes each.  It is the menu's, not a job's:
// one buffer for the run, loaded from the file at every menu, and the
// header reads the file itself.
enum { SubmitterFieldSize = 61, SubmitterFields = 6, SubmitterSize = 366 };
extern uint8_t SubmitterData[SubmitterSize];
void LoadSubmitter();
void DrawSubmitterBlock();
void EditSubmitter();
void SaveSubmitter();
// SUBMIT.VRN of the current directory as it is on disk (366 bytes, a short
// file padded with zeros); false when the file cannot be opened.
bool ReadSubmitterFile(uint8_t* data);
// The header, with the submitter record of SUBMIT.VRN when the file can be
// opened, and the individual records; closes the output.
void WriteHeaderAndPersons(const std::string& outputName);
// The same with the submitter given as 366 bytes of a submitter file, or
// none (nullptr).
void WriteHeaderAndPersonsWith(const std::string& outputName, const uint8_t* submitter);

// Individual records.
void WritePersons();
// Family records.
void WriteFamilies();
void WriteFamilyLinks(int32_t person);
// Around a pass of WriteFamilyLinks over persons in rising order (while
// FamilyIndex does not change): FamilyIndex is read in order once instead
// of being searched for every person.
void BeginFamilyLinks();
void EndFamilyLinks();

// Place text: the place of an event as "city,county,state"; also sets the
// StateText, CountyText and CityText of Export.EventDetails.
std::string BuildPlaceText(int32_t cityRec, int32_t countyRec, const std::string& state);

std::string ReadNoteText(int32_t rec);
std::string ReadCountyName(int32_t rec);
bool LoadEventDetails(int32_t date1, int32_t date2, const std::string& state,
                      int32_t countyRec, int32_t cityRec, int32_t noteRec);
void WriteEventDetails(int level);
void LoadSources(int32_t firstRec);
bool HasSources(int topic);
void WriteSources(int topic, int level);
// The name for a NAME line: given names, then the surname between
// slashes, '@' as '|', '/' as '\'.  ExportName, the classic file's, keeps
// the titles in the name without their brackets, writes no slashes when
// there is no surname and "???" for a missing part.  ExportNameAndTitle,
// the default form's, takes the «...» sections out and gives their
// insides in title; a missing part is empty ("John//", "/Smith/", "//").
// ExportStoneName is the default form's name on a tombstone: the titles
// kept without their brackets, missing parts empty.
std::string ExportName(const std::string& name);
std::string ExportNameAndTitle(const std::string& name, std::string& title);
std::string ExportStoneName(const std::string& name);
// True when rec is a live RECORDS.DTA record of that kind (kind 4, the
// ordinances, writes nothing here: WriteLdsOrdinances writes them).
bool WriteSecondaryEvent(int32_t rec, int kind);
void WriteLdsOrdinances(int32_t rec);
void WriteBurial(int32_t rec);
void WriteHistoryNotes(int32_t person);
// Around a pass of WriteHistoryNotes over many persons: the HISTORY
// directory is read once, so that a person without a note file costs no
// look at the disk.
void BeginHistoryNotes();
void EndHistoryNotes();


// Internal interface of the export: the job's state shared by the driver,
// the header and submitter, the individual records and the family pass.
#pragma once

#include <cstdint>
#include <string>

#include "engine/indexfile.h"
#include "engine/recordfile.h"

// Drive and directory of the output file (empty: export abandoned) and the
// output file's name.
extern std::string OutputPath;
extern std::string OutputName;
extern bool SuppressLivingDeaths;
extern bool AddCountySuffix;
// FAMI.$$$: couple keys and child keys -> family numbers.
extern IndexFile FamilyIndex;

// The form of the file, set for the whole job by BeginGedcomJob.  The
// classic file is the one the program has always written: code page 437
// under "1 CHAR ASCII", no GEDC block, "0 SUBM", FATH, MOTH and TBS, titles
// inside the name, no cemetery without a place.  The other (the default)
// is the file today's readers take whole: text above 127 in UTF-8, the
// GEDC block and a submitter reference, the own tags _FATH, _MOTH and _TBS,
// titles on TITL lines, and every cemetery written.
extern bool ClassicExport;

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
// lines 1 to 4, comment), 61 bytes each.
enum { SubmitterFieldSize = 61, SubmitterFields = 6, SubmitterSize = 366 };
extern uint8_t SubmitterData[SubmitterSize];
void LoadSubmitter();
void DrawSubmitterBlock();
void EditSubmitter();
void SaveSubmitter();
void WriteHeaderAndPersons(const std::string& outputName);
// The offset in the output file of the value of the header's CHAR line,
// set by WriteHeaderAndPersons; AppendFamilyRecords turns "ASCII" into
// "UTF-8" there when the job wrote UTF-8.
extern int64_t CharValueOffset;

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
// StateText, CountyText and CityText of EventDetails.
std::string BuildPlaceText(int32_t cityRec, int32_t countyRec, const std::string& state);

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
extern EventDetailTexts EventDetails;

// Source table: the citations of one person in chain order, slots 1 to
// SourceCount, and which topics (1 to 8) are present.
enum { MaxSources = 21, SourceTopics = 8 };
struct SourceSlot {
    std::string Text;
    int Topic;
    int32_t Record;   // DEATHS.DTA record the citation came from
};
extern SourceSlot SourceTable[MaxSources + 1];
extern int SourceCount;
extern bool SourceKindPresent[SourceTopics + 1];

std::string ReadNoteText(int32_t rec);
std::string ReadCountyName(int32_t rec);
bool LoadEventDetails(int32_t date1, int32_t date2, const std::string& state,
                      int32_t countyRec, int32_t cityRec, int32_t noteRec);
void WriteEventDetails(int level);
void LoadSources(int32_t firstRec);
bool HasSources(int topic);
void WriteSources(int topic, int level);
// The name for a NAME line: given names, then the surname between
// slashes (none when there is no surname), '@' as '|', '/' as '\'.
// ExportName keeps the titles in the name without their brackets;
// ExportNameAndTitle takes the «...» sections out and gives their insides
// in title.
std::string ExportName(const std::string& name);
std::string ExportNameAndTitle(const std::string& name, std::string& title);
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

// Families written so far by WriteFamilies (the last family number).
extern int32_t FamilyCount;

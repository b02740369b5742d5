// GEDCOM export: the data set of one directory written as one GEDCOM file.
//
// Owns the export job's state (ExportJob, export_internal.h): OutputPath
// and OutputName, the options, the family index FAMI.$$$, GedcomOut (the
// one text output every GEDCOM writer of the export writes into) and the
// port the job reports to; DataPath of the chosen data set is the data set
// module's.
#pragma once

#include <string>

struct JobPort;   // dataset/port.h

// The whole export; called by the main menu on F.
void RunExport();

// The export without its dialogues, for callers that choose the files
// themselves (the command line).
enum ExportOutcome {
    ExportCompleted,
    ExportNoPersons,       // PERSONS.DTA could not be opened
    ExportIncomplete,      // PERSONS.DTA opened, another needed file did not
    ExportNoWorkFile,      // VORN.$$$ could not be created
    ExportNoOutput         // the output file could not be created
};

// Exports the data set of dataPath (DOS form, ending in a backslash) into
// workPath + outputName.  The work files FAMI.$$$ and VORN.$$$ are made in
// workPath (DOS form, ending in a backslash) and removed again; destName is
// the file name the header's "1 DEST" line gives.  The submitter comes from
// SUBMIT.VRN in the current directory when it can be opened; without it
// the file is the one an empty (zero-filled) SUBMIT.VRN gives.  The file
// is never made (the export menu makes it).  The data set is closed again on every way out.  classic
// writes the file in the form the program has always written (code page
// 437 under "1 CHAR ASCII", no GEDC block, "0 SUBM", FATH, MOTH and TBS,
// titles inside the name); otherwise the file is the one the screens
// write, which today's readers take whole.
//
// The passes report their progress to port (PhaseFamilies, PhasePersons,
// PhaseAppending; Done 0 as each begins) and the export ends with
// port.Finished: the outcome and the persons, families and bytes written.
// The export asks the port nothing; a member of the port left null is
// not called.
ExportOutcome ExportGedcom(const std::string& dataPath, const std::string& workPath,
                           const std::string& outputName, const std::string& destName,
                           bool suppressLiving, bool countySuffix, bool classic, const JobPort& port);
// The same with the submitter given as the bytes of a submitter file: its
// first 366 count, missing ones are zeros.
ExportOutcome ExportGedcomWithSubmitter(const std::string& dataPath, const std::string& workPath,
                                        const std::string& outputName, const std::string& destName,
                                        bool suppressLiving, bool countySuffix, bool classic,
                                        const JobPort& port, const std::string& submitter);
// A port that hears nothing, for a caller with nothing to show.
extern const JobPort ExportQuietPort;

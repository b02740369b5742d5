// The port between a job on a data set (the import with its index rebuild,
// the export) and whoever presents it: the screens or the command line.
//
// A job never draws its progress, asks its questions, looks for a cancel
// key or leaves its result on the screen itself: it calls the JobPort it
// was given, and each presenter implements the port in its own way.  The
// screens draw exactly the cells they always drew; the command line prints
// from the data it is handed and never reads the screen back.
//
// The engine's errors do not pass through here: the engine hands them over
// as data (EngineFault, engine/status.h) to the ErrorHandler that the
// presenter installed.
#pragma once

#include <cstdint>
#include <string>

// A place to be settled: the text as read, the mode, and the fields of the
// form.  The fields hold the proposal when the question is asked and the
// answer when it returns.  The parts of the text are in the field editor's
// PlaceParts (console/fieldedit.h), which Alt-1 to Alt-9 paste.
struct PlaceForm {
    std::string Text;          // the place text (underscores replaced, trimmed)
    bool Cemetery;             // the place of a burial: field 1 is the cemetery
    std::string CemeteryName;  // at most 35 characters
    std::string City;          // at most 60
    std::string County;        // at most 20 (the country when State is "X")
    std::string State;         // at most 2; "X" for a foreign place
    bool Foreign;              // the form's foreign mode (Alt-F): County holds the country
    // The fields cannot hold the place whole: the proposal lost some of
    // its text (set by the proposal; the form marks it).
    bool Cut;
};

// What a job is doing when it reports progress.
enum JobPhase {
    PhaseReading,      // import: the GEDCOM file is read (Done, Total: bytes)
    // The index rebuild: its start, then for each pass (Pass: which) its
    // beginning, one report for each record read (Done: the record, Total:
    // its file's RecordCount) and its end.
    PhaseRebuildStart,
    PhaseRebuildPass,
    PhaseRebuilding,
    PhaseRebuildPassEnd,
    // The export's phases report Done 0 as the pass begins, and Families:
    // the families written so far.
    PhaseFamilies,     // export: the family pass (Done: the pass's counter, one a family or child)
    PhasePersons,      // export: the person records (Done: the record being written,
                       //   Total: the person file's RecordCount)
    PhaseAppending     // export: the family records appended to the output
};

struct JobProgress {
    JobPhase Phase;
    int64_t Done;
    int64_t Total;       // 0 when not known
    // ---- the import's counters (PhaseReading) ----
    // Line 0 is the first report of a transfer: the files are open and
    // nothing is read yet.  A report comes after every line taken and
    // whenever Person or Families changes.
    int64_t Line;        // the GEDCOM line last read
    int64_t Person;      // the person record last stored (the status screen's counter)
    int64_t Families;    // FAM records met so far
    // ---- the index rebuild ----
    int Pass;            // the pass (RebuildPass) of the PhaseRebuild* reports
};

// The passes of the index rebuild, one for each data file it reads.
enum RebuildPass { PassPersonal, PassDeath, PassRecord, PassNote, PassCounty };

// A tag and how many lines of it the import could not store.
struct TagTally {
    const char* Tag;
    int64_t Count;
};

// What a job did, handed over once at its end (also after a cancel).
struct JobResult {
    int Outcome;                  // the job's ImportOutcome or ExportOutcome
    // ---- the import ----
    int64_t PersonsStored;        // person records added to the data set
    int64_t FamiliesRead;         // FAM records met
    int64_t LinesRefused;         // "Unable to store" entries of VORN.LOG
    int64_t TextDates;            // dates stored as text (logged)
    int64_t CharactersReplaced;   // characters code page 437 lacks
    int64_t BytesRead;            // bytes of the GEDCOM file read
    const char* Charset;          // the GEDCOM file's character set
    const char* DamagedFile;      // the data file whose free chain was dropped, or null
    // The tags of the "Unable to store" entries, most frequent first (a
    // CONC line joined to a line counts under the line's tag); valid until
    // the next import starts.
    const TagTally* NotStored;
    int NotStoredTags;
    // ---- the export ----
    int64_t PersonsWritten;       // INDI records written
    int64_t FamiliesWritten;      // FAM records written
    int64_t BytesWritten;         // bytes of the GEDCOM file
};

struct JobPort {
    // Called often (once per GEDCOM line, once per record); cheap.
    void (*Progress)(const JobProgress& progress);
    // The import's questions.  SettlePlace settles a place; false when the
    // user cancelled the transfer.  TitlePlacement tells where a title goes
    // in the name: 1 before the given names, 2 after them, 3 before the
    // surname, 4 after it.
    bool (*SettlePlace)(PlaceForm& form);
    int (*TitlePlacement)(const std::string& title);
    // Polled once per GEDCOM line; true stops the transfer as a cancel.
    bool (*CancelRequested)();
    // The job's end, with its outcome and counts.
    void (*Finished)(const JobResult& result);
};

// GEDCOM import: a GEDCOM file added to the data set of a directory.
//
// RunImport is the main menu's import with all its dialogues.  ImportGedcom
// runs the very same transfer without them, for callers that choose the
// files and answer the questions themselves (tests, benchmarks, scripts).
// Two questions come up during a transfer, the form of a place and the
// placement of a title; both are answered through ImportQuestions, either
// on the screen or by the caller.
#pragma once

#include <csignal>
#include <string>

// A place to be settled: the text as read, the mode, and the fields of the
// form.  The fields hold the proposal when the question is asked and the
// answer when it returns.  The parts of the text are in the field editor's
// PlaceParts (console/fieldedit.h), which Alt-1 to Alt-9 paste.
struct PlaceForm {
    std::string Text;      // the place text (underscores replaced, trimmed)
    bool Cemetery;         // the place of a burial: field 1 is the cemetery
    std::string CemeteryName;  // at most 35 characters
    std::string City;          // at most 60
    std::string County;        // at most 20 (the country when State is "X")
    std::string State;         // at most 2; "X" for a foreign place
};

struct ImportQuestions {
    // Settles a place; false when the user cancelled the transfer.
    bool (*SettlePlace)(PlaceForm& form);
    // Where a title goes in the name: 1 before the given names, 2 after
    // them, 3 before the surname, 4 after it.
    int (*TitlePlacement)(const std::string& title);
};

// The questions on the screen (the place form, the title question).
extern const ImportQuestions ScreenQuestions;
// Every place as proposed; every title with placement ProposedTitlePlacement.
extern const ImportQuestions ProposedAnswers;
extern int ProposedTitlePlacement;

void RunImport();

// Set (for example from a signal handler) to stop a transfer at its next
// line as if the user had cancelled it: the record being read is finished,
// the work files are removed and the indexes are not rebuilt.
extern volatile std::sig_atomic_t ImportStopRequested;

enum ImportOutcome {
    ImportCompleted,     // transfer done, indexes rebuilt
    ImportCancelled,     // the user cancelled: no index rebuild
    ImportNoDataFiles,   // the data files could not be opened or created
    ImportNoHistoryDir,  // the HISTORY subdirectory could not be made
    ImportNoGedcomFile,  // the GEDCOM file could not be opened
    ImportNoLog          // VORN.LOG could not be created
};

struct ImportSettings {
    bool ReplaceUnderscores;
    bool StripLeadingBangs;
};

// Imports gedcomFile (DOS path) into the data set of dataPath (DOS form,
// ending in a backslash).  The status screen is drawn on the console as in
// RunImport; nothing waits for a key unless the questions do.
ImportOutcome ImportGedcom(const std::string& dataPath, const std::string& gedcomFile,
                           const ImportSettings& settings, const ImportQuestions& questions);

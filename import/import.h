// GEDCOM import: a GEDCOM file added to the data set of a directory.
//
// RunImport is the main menu's import with all its dialogues (screens.cpp).
// ImportGedcom runs the very same transfer without them, for callers that
// choose the files themselves (the command line, tests, benchmarks).  The
// transfer and its index rebuild tell their progress, ask their two
// questions (the form of a place, the placement of a title), look for a
// cancel and hand over their result through the JobPort they are given
// (dataset/port.h): ScreenPort on the screens, the caller's own otherwise.
#pragma once

#include <string>

#include "dataset/port.h"

// The screens' side of the port: the status screen and its counters, the
// place form, the title question, the cancel dialogue (Ctrl-C or Esc) and
// the messages at the end.
extern const JobPort ScreenPort;
// No progress, never a cancel, every place as proposed, every title with
// placement ProposedTitlePlacement, nothing at the end.
extern const JobPort ProposedAnswers;
extern int ProposedTitlePlacement;

void RunImport();

// Whether a file (Linux path) is a GEDCOM file as far as its start tells:
// after a byte order mark, its first line that is not blank is a level-0
// HEAD line, in any character set the import reads (UTF-8, UTF-16 LE or BE
// with or without a mark, the 8-bit sets).  False also for a file that
// cannot be read.  The screens and the command line refuse any other file.
bool StartsAsGedcom(const std::string& hostPath);

enum ImportOutcome {
    ImportCompleted,     // transfer done, indexes rebuilt
    ImportCancelled,     // the user cancelled: no index rebuild
    ImportNoDataFiles,   // the data files could not be opened or created
    ImportNoHistoryDir,  // the HISTORY subdirectory could not be made
    ImportNoGedcomFile,  // the GEDCOM file could not be opened
    ImportNoLog,         // VORN.LOG could not be created
    // Transfer done and indexes rebuilt, but the chain of free records of
    // a data file (JobResult::DamagedFile) was damaged: it was dropped and
    // the new records were added at the file's end.
    ImportChainDropped
};

struct ImportSettings {
    bool ReplaceUnderscores;
    bool StripLeadingBangs;
    // The run of the answers command (and of import --answers before the
    // import): the transfer into a scratch data set only for the questions
    // it asks and their proposals.  It writes what the questions depend on
    // (the records, the remembered places and titles, the texts of source
    // and note records, the ids) as the import does, and nothing that only
    // the finished data set needs: no history note files, no lines in
    // VORN.LOG, no citation chains, no index rebuild, and no transaction
    // (the scratch data set is removed whatever happens).
    bool QuestionsOnly = false;
};

// Imports gedcomFile (DOS path) into the data set of dataPath (DOS form,
// ending in a backslash).  Nothing is drawn and no key is read but through
// the port; port.Finished is called at every end, the early ones included.
ImportOutcome ImportGedcom(const std::string& dataPath, const std::string& gedcomFile,
                           const ImportSettings& settings, const JobPort& port);

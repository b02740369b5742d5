// GEDCOM export: the data set of one directory written as one GEDCOM file.
//
// Owns the export job's state: DataPath of the chosen data set (in the data
// set module), OutputPath and OutputName, the options, the family index
// FAMI.$$$, and GedcomOut, the one text output every GEDCOM writer of the
// export writes into.
#pragma once

#include <string>

// The whole export; called by the main menu on F.
void RunExport();

// Internal interface of the export: the job's state shared by the driver,
// the header and submitter, the individual records and the family pass.
#pragma once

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

// GedcomOut: the one text output of every GEDCOM writer.
void GedcomOpen(const std::string& name);   // creates (empties) the file
void GedcomWrite(const std::string& line);  // writes the line and CR LF
void GedcomClose();

// Header and submitter.
void LoadSubmitter();
void DrawSubmitterBlock();
void EditSubmitter();
void SaveSubmitter();
void WriteHeaderAndPersons(const std::string& outputName);

// Individual records.
void WritePersons();
// Family records.
void WriteFamilies();
void WriteFamilyLinks(int32_t person);

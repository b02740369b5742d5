// GedcomOut, the one text output of the GEDCOM writers, and the state of
// the export job shared by the driver and the writers.
#include "export/export_internal.h"

#include "engine/recordfile.h"

std::string OutputPath;
std::string OutputName;
bool SuppressLivingDeaths = false;
bool AddCountySuffix = false;
IndexFile FamilyIndex = {};

// The file GEDCOM lines go to: the family text VORN.$$$ during the family
// pass, the output file during the individual pass.
static TextFile GedcomFile = {-1, false, std::string(), std::string(), 0, false};

void GedcomOpen(const std::string& name) {
    if (GedcomFile.Fd >= 0) CloseTextFile(GedcomFile);
    OpenTextFile(GedcomFile, name, ModeCreate);
}

// Lines go out byte for byte as composed (code page 437), never split; the
// text file's buffer checks every write it makes.
void GedcomWrite(const std::string& line) {
    WriteTextLine(GedcomFile, line);
}

void GedcomClose() {
    if (GedcomFile.Fd >= 0) CloseTextFile(GedcomFile);
}

// GedcomOut, the one text output of the GEDCOM writers, and the export
// job's state (ExportJob) with its reset and its reports to the port.
#include "export/export_internal.h"

#include "console/cp437.h"
#include "dataset/port.h"
#include "engine/recordfile.h"

ExportJob Export;

void ResetExportJob() {
    GedcomClose();
    Export = ExportJob();
}

static void ReportProgress(JobPhase phase, int64_t done, int64_t total) {
    if (Export.Port->Progress == nullptr) return;
    JobProgress p = {phase, done, total, 0, 0, Export.FamilyCount, 0};
    Export.Port->Progress(p);
}

void ReportFamiliesProgress(int64_t done) { ReportProgress(PhaseFamilies, done, 0); }
void ReportPersonsProgress(int64_t done, int64_t total) { ReportProgress(PhasePersons, done, total); }
void ReportAppending() { ReportProgress(PhaseAppending, 0, 0); }

void ReportExportEnd(int outcome) {
    if (Export.Port->Finished == nullptr) return;
    JobResult r = {};
    r.Outcome = outcome;
    r.PersonsWritten = Export.PersonsWritten;
    r.FamiliesWritten = Export.FamilyCount;
    r.BytesWritten = Export.BytesWritten;
    Export.Port->Finished(r);
}

void BeginGedcomJob(bool classic) {
    Export.Classic = classic;
    Export.Utf8Written = false;
}

bool GedcomWroteUtf8() { return Export.Utf8Written; }

int64_t GedcomOffset() { return Export.GedcomBytes; }

void GedcomOpen(const std::string& name) {
    if (Export.GedcomFile.Fd >= 0) CloseTextFile(Export.GedcomFile);
    OpenTextFile(Export.GedcomFile, name, ModeCreate);
    Export.GedcomBytes = 0;
}

static bool HasHighBytes(const std::string& line) {
    for (char ch : line)
        if ((unsigned char)ch > 127) return true;
    return false;
}

// The line with every code above 127 as the UTF-8 bytes of its character;
// codes below 128 stay as they are.
static std::string Utf8Line(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 16);
    for (char ch : line) {
        unsigned char c = (unsigned char)ch;
        if (c < 128) {
            out += ch;
            continue;
        }
        uint32_t u = Cp437ToUnicode(c);
        if (u < 0x800) {
            out += (char)(0xC0 | (u >> 6));
        } else {
            out += (char)(0xE0 | (u >> 12));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
        }
        out += (char)(0x80 | (u & 0x3F));
    }
    return out;
}

// Lines go out as composed, never split: code page 437 in the classic
// file, UTF-8 otherwise.  The text file's buffer checks every write it
// makes.
void GedcomWrite(const std::string& line) {
    if (!Export.Classic && HasHighBytes(line)) {
        std::string utf8 = Utf8Line(line);
        Export.Utf8Written = true;
        WriteTextLine(Export.GedcomFile, utf8);
        Export.GedcomBytes += (int64_t)utf8.size() + 2;
        return;
    }
    WriteTextLine(Export.GedcomFile, line);
    Export.GedcomBytes += (int64_t)line.size() + 2;
}

void GedcomClose() {
    if (Export.GedcomFile.Fd >= 0) CloseTextFile(Export.GedcomFile);
}

void GedcomAbandon() { Export.GedcomFile = TextFile{-1, false, std::string(), std::string(), 0, false}; }

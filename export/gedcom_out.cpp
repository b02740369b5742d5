// GedcomOut, the one text output of the GEDCOM writers, and the state of
// the export job shared by the driver and the writers.
#include "export/export_internal.h"

#include "console/cp437.h"
#include "engine/recordfile.h"

std::string OutputPath;
std::string OutputName;
bool SuppressLivingDeaths = false;
bool AddCountySuffix = false;
bool ClassicExport = false;
IndexFile FamilyIndex = {};

// The file GEDCOM lines go to: the family text VORN.$$$ during the family
// pass, the output file during the individual pass.
static TextFile GedcomFile = {-1, false, std::string(), std::string(), 0, false};
static int64_t GedcomBytes = 0;
static bool Utf8Written = false;

void BeginGedcomJob(bool classic) {
    ClassicExport = classic;
    Utf8Written = false;
}

bool GedcomWroteUtf8() { return Utf8Written; }

int64_t GedcomOffset() { return GedcomBytes; }

void GedcomOpen(const std::string& name) {
    if (GedcomFile.Fd >= 0) CloseTextFile(GedcomFile);
    OpenTextFile(GedcomFile, name, ModeCreate);
    GedcomBytes = 0;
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
    if (!ClassicExport && HasHighBytes(line)) {
        std::string utf8 = Utf8Line(line);
        Utf8Written = true;
        WriteTextLine(GedcomFile, utf8);
        GedcomBytes += (int64_t)utf8.size() + 2;
        return;
    }
    WriteTextLine(GedcomFile, line);
    GedcomBytes += (int64_t)line.size() + 2;
}

void GedcomClose() {
    if (GedcomFile.Fd >= 0) CloseTextFile(GedcomFile);
}

void GedcomAbandon() { GedcomFile = TextFile{-1, false, std::string(), std::string(), 0, false}; }

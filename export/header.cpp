// Header and submitter: SUBMIT.VRN in the current directory, the submitter
// block of the export menu and its form, and the start of every GEDCOM
// file (HEAD and SUBM, then the individual records).  The export menu makes
// SUBMIT.VRN when it is missing; the export without the menu only reads it.
//
// Owns SubmitterData and the open SUBMIT.VRN while the export menu shows:
// one of each for the run, outside the export job (the job's header reads
// the file itself).
#include <cstring>

#include "console/console.h"
#include "console/fieldedit.h"
#include "console/process.h"
#include "console/prompts.h"
#include "dataset/records.h"
#include "dates/dates.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "export/export_internal.h"
#include "text/text.h"

enum { SubmitterTextLen = 60, FormCol = 15, FormTopRow = 8 };

static const char* const SubmitterFileName = "SUBMIT.VRN";

uint8_t SubmitterData[SubmitterSize];
static BinaryFile SubmitterFile = {-1, 1, std::string()};

// Field i (1 to 6) of a submitter buffer.
static uint8_t* Field(uint8_t* data, int i) { return data + (i - 1) * SubmitterFieldSize; }
static std::string FieldText(uint8_t* data, int i) { return GetText(Field(data, i), SubmitterTextLen); }

// Reads up to 366 bytes into a zero-filled buffer: a file shorter than
// that is taken as far as it goes, the missing bytes as zeros.
static void ReadSubmitterBytes(BinaryFile& f, uint8_t* data) {
    std::memset(data, 0, SubmitterSize);
    BlockRead(f, data, SubmitterSize);
}

void LoadSubmitter() {
    OpenBinaryFile(SubmitterFile, SubmitterFileName, 1, ModeOpen);
    if (OpenResult == 0) {
        ReadSubmitterBytes(SubmitterFile, SubmitterData);
        return;
    }
    OpenBinaryFile(SubmitterFile, SubmitterFileName, 1, ModeCreate);
    if (OpenResult != 0) RunTimeError(OpenResult, SubmitterFileName);
    std::memset(SubmitterData, 0, SubmitterSize);
}

void DrawSubmitterBlock() {
    const char line = (char)0xCD;
    PutText(Replicate(line, 34) + " SUBMITTER " + Replicate(line, 35), 1, 8, HighColor);
    static const char* const labels[SubmitterFields] = {
        "Name :", "Address 1 :", "Address 2 :", "Address 3 :", "Address 4 :", "Comment :"};
    for (int i = 1; i <= SubmitterFields; i++) {
        std::string label = labels[i - 1];
        // The colons stand in column 14.
        PutText(label, 15 - (int)label.size(), FormTopRow + i, NormalColor);
        PutText(FieldText(SubmitterData, i), FormCol, FormTopRow + i, HighColor);
    }
    PutText(Replicate(line, 80), 1, 15, HighColor);
}

// The six fields in a ring: Enter, Tab and Down go to the next field, Up
// and Shift-Tab to the previous one, PgUp to the first, PgDn to the last.
// F10 ends the form, and so does Enter on the comment field.
void EditSubmitter() {
    static const int formKeys[] = {FieldKeyUp, KeyTab, FieldKeyPgDn, FieldKeyPgUp,
                                   KeyEnter, FieldKeyDown, FieldKeyF10};
    KeySet terminators;
    for (int k : formKeys) terminators.set((size_t)k);
    uint8_t savedAttr = TextAttr;
    TextAttr = HighColor;
    int i = 1;
    for (;;) {
        std::string text = FieldText(SubmitterData, i);
        std::string before = text;
        char key;
        EditField(text, SubmitterTextLen, FormCol, FormTopRow + i, terminators, key, false);
        // A field left as it was keeps its bytes as they are in the file.
        if (text != before) SetText(Field(SubmitterData, i), SubmitterTextLen, text);
        switch ((unsigned char)key) {
        case KeyEnter:
        case KeyTab:
        case FieldKeyDown: i = i % SubmitterFields + 1; break;
        case FieldKeyUp: i = i == 1 ? SubmitterFields : i - 1; break;
        case FieldKeyPgUp: i = 1; break;
        case FieldKeyPgDn: i = SubmitterFields; break;
        }
        if (key == FieldKeyF10 || (key == KeyEnter && i == 1)) break;
    }
    TextAttr = savedAttr;
}

void SaveSubmitter() {
    SeekBinary(SubmitterFile, 0);
    BlockWrite(SubmitterFile, SubmitterData, SubmitterSize);
    CloseBinaryFile(SubmitterFile);
}

bool ReadSubmitterFile(uint8_t* data) {
    BinaryFile f = {-1, 1, std::string()};
    OpenBinaryFile(f, SubmitterFileName, 1, ModeOpen);
    if (OpenResult != 0) return false;
    ReadSubmitterBytes(f, data);
    CloseBinaryFile(f);
    return true;
}

// The submitter record.  The texts are written as stored ("@" included).
static void WriteSubmitterRecord(uint8_t* data) {
    GedcomWrite(Export.Classic ? "0 SUBM" : "0 @U1@ SUBM");
    std::string name = FieldText(data, 1);
    if (!name.empty()) GedcomWrite("1 NAME " + name);
    bool first = true;
    for (int i = 2; i <= 5; i++) {
        std::string line = FieldText(data, i);
        if (line.empty()) continue;
        GedcomWrite((first ? "1 ADDR " : "2 CONT ") + line);
        first = false;
    }
    std::string comment = FieldText(data, 6);
    if (!comment.empty()) GedcomWrite("1 COMM " + comment);
}

// The header; the CHAR line says ASCII until the job has written UTF-8
// (AppendFamilyRecords puts it right at the end).
static void WriteHeader(const std::string& outputName, bool submitter) {
    GedcomWrite("0 HEAD");
    GedcomWrite("1 SOUR ROD ADUZEZ VORN PLUS");
    GedcomWrite("1 DEST " + outputName);
    GedcomWrite("1 DATE " + TodayText());
    if (!Export.Classic) {
        if (submitter) GedcomWrite("1 SUBM @U1@");
        GedcomWrite("1 GEDC");
        GedcomWrite("2 VERS 5.5.1");
        GedcomWrite("2 FORM LINEAGE-LINKED");
    }
    Export.CharValueOffset = GedcomOffset() + 7;   // after "1 CHAR "
    GedcomWrite("1 CHAR ASCII");
}

void WriteHeaderAndPersons(const std::string& outputName) {
    uint8_t data[SubmitterSize];
    bool submitter = ReadSubmitterFile(data);
    WriteHeaderAndPersonsWith(outputName, submitter ? data : nullptr);
}

void WriteHeaderAndPersonsWith(const std::string& outputName, const uint8_t* submitter) {
    uint8_t data[SubmitterSize];
    if (submitter != nullptr) std::memcpy(data, submitter, SubmitterSize);
    WriteHeader(outputName, submitter != nullptr);
    if (submitter != nullptr) WriteSubmitterRecord(data);
    WritePersons();
    GedcomClose();
    EraseIndex(Export.FamilyIndex);
}

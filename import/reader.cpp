// GEDCOM line reader: turns the GEDCOM file into one parsed line at a time.
//
// Reads a physical line, skips blank lines, splits the line into level,
// cross-reference id, tag and value, looks the tag up in the tag table,
// checks pointers where the import relies on them, refuses malformed lines
// into VORN.LOG, keeps the texts of level-0 SOUR records and puts them in
// place of SOUR pointers, and offers the cancel dialogue at every line.
// Owns the current line (GedcomLine), the per-level tag memory and the
// reader's end-of-file state.
#include <cstring>

#include "console/console.h"
#include "console/prompts.h"
#include "import/import_internal.h"
#include "text/text.h"

GedcomLineRecord GedcomLine;
uint8_t TagAtLevel[MaxGedcomLevel + 1];

static const char* const TagTable[TagCount] = {
    "ADDR", "BAPL", "BIRT", "BURI", "CEME", "CENS", "CHAN", "CHIL", "CHR",  "CITY", "CO",
    "COMM", "CONT", "CTRY", "DATE", "DEAT", "DIV",  "ENDL", "ESTA", "FAM",  "FAMC", "FAMS",
    "FATH", "HEAD", "HUSB", "IMMI", "INDI", "INSC", "LVG",  "MARR", "MOTH", "NAME", "NOTE",
    "NUMB", "OCCU", "PLAC", "PROB", "QUAY", "REFN", "RESI", "SEX",  "SLGC", "SLGP", "SLGS",
    "SOUR", "STAT", "SUBM", "TBS",  "TEMP", "TITL", "TRLR", "WIFE", "WILL"};

enum { MaxLevelText = 7, MaxTagText = 7, MaxSourceText = 244, ReferenceSize = 256 };

static const char* const EndText = "0 TRLR";

// The next physical line is still unread (false while a line read ahead,
// the level-0 line that ends a source record, waits to be taken).
static bool LinePending = false;
// No physical line has been read yet: a UTF-8 byte order mark is skipped.
static bool AtFileStart = true;

void StartLineReader() {
    std::memset(TagAtLevel, 0, sizeof TagAtLevel);
    LinePending = false;
    AtFileStart = true;
    InputEnded = false;
    GedcomLine = GedcomLineRecord{};
}

int LookupTag(const std::string& text) {
    std::string t = text.substr(0, 4);
    int lo = 1, hi = TagCount;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = t.compare(TagTable[mid - 1]);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

void WriteLogLine(const std::string& text) { WriteTextLine(ImportLog, text); }

void LogRefusedLine() {
    Trim(GedcomLine.Value);
    if (!GedcomLine.Value.empty() && GedcomLine.Tag != "QUAY") LogRefusedRawLine();
    GedcomLine.Valid = false;
}

void LogRefusedRawLine() {
    WriteLogLine("     Unable to store");
    WriteLogLine("Line #" + std::to_string(LineNumber) + "-> " + GedcomLine.Raw);
    GedcomLine.Valid = false;
}

bool RecordEnds(int level) { return GedcomLine.Level < level || InputEnded; }

// ---- cancelling ------------------------------------------------------------

bool CancelDialog(bool ctrlC) {
    const int FirstRow = 12, Rows = 3;
    uint8_t saved[Rows * ScreenCols * 2];
    ErrorBeep();
    FlushKeys();
    SaveCells((FirstRow - 1) * ScreenCols * 2, saved, Rows * ScreenCols);
    std::string line(ScreenCols, (char)0xCD);
    PutText(line, 1, 12, HighColor);
    PutText(line, 1, 14, HighColor);
    std::string key = ctrlC ? "CTRL-C" : "<ESC>";
    KeySet yesNo = MakeKeySet("NY");
    char answer = AskKey("AHA! You pressed " + key + "! Do you wish to cancel the rest of the transfer (Y/N)",
                         1, 13, yesNo);
    if (answer == 'Y') {
        WriteText("\a\a\a");
        TextAttr = PromptColor;
        FlushKeys();
        answer = AskKey("This means these FAMILY VORN PLUS files will be unusable!! Are you sure (Y/N)", 1, 13,
                        yesNo);
        TextAttr = HighColor;
        TransferCancelled = answer == 'Y';
        InputEnded = TransferCancelled;
    }
    RestoreCells(saved, (FirstRow - 1) * ScreenCols * 2, Rows * ScreenCols);
    return TransferCancelled;
}

void CheckCancelKey() {
    if (ImportStopRequested) {
        TransferCancelled = InputEnded = true;
        return;
    }
    if (!KeyPressed()) return;
    int key = ReadKey();
    if (key != 3 && key != KeyEsc) {
        FlushKeys();
        return;
    }
    CancelDialog(key == 3);
}

// ---- ids -------------------------------------------------------------------

static std::string IdKey(char kind, const std::string& id) {
    return std::string(1, kind) + id.substr(0, MaxIdLength);
}

RecordNumber FindId(char kind, const std::string& id) {
    std::string key = IdKey(kind, id);
    int32_t ref = 0;
    FindKey(IdIndex, ref, key);
    return OperationOk ? ref : 0;
}

void AddId(char kind, const std::string& id, RecordNumber n) {
    std::string key = IdKey(kind, id);
    AddKey(IdIndex, n, key);
}

// ---- parsing ---------------------------------------------------------------

static void DropLeadingSpaces(std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') i++;
    s.erase(0, i);
}

// The level text as a number: 0 to 9 for a valid line, larger values kept
// large, -1 when it is not a decimal number.
static int16_t LevelNumber(const std::string& text) {
    if (text.empty()) return -1;
    int v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return -1;
        if (v < 1000) v = v * 10 + (ch - '0');
    }
    return (int16_t)v;
}

// Tags written with a leading underscore by programs that keep to the
// standard's rule for tags of their own, read as the plain tags.
static void MapUserTag(std::string& tag) {
    if (tag == "_FATH" || tag == "_MOTH" || tag == "_TBS") tag.erase(0, 1);
}

// The value must be a pointer "@id@" with an id of 1 to 8 characters and
// nothing after it.
static bool TakePointer() {
    GedcomLineRecord& L = GedcomLine;
    if (L.Value.empty() || L.Value[0] != '@') return false;
    std::string rest = L.Value.substr(1);
    size_t at = rest.find('@');
    if (at == std::string::npos || at < 1 || at > MaxPointerLength) return false;
    L.Pointer = rest.substr(0, at);
    L.Value = rest.substr(at + 1);
    Trim(L.Value);
    return L.Value.empty();
}

// Splits the value of the current line; false when the line is invalid.
static bool ParseLine() {
    GedcomLineRecord& L = GedcomLine;
    L.Xref.clear();
    L.Pointer.clear();
    L.Tag.clear();
    L.LevelText.clear();
    L.TagCode = 0;
    L.Level = -1;

    size_t space = L.Value.find(' ');
    if (space == std::string::npos) return false;
    L.LevelText = L.Value.substr(0, std::min(space, (size_t)MaxLevelText));
    L.Value.erase(0, space + 1);
    L.Level = L.LevelText == "0" ? 0 : LevelNumber(L.LevelText);
    if (L.Level < 0 || L.Level > MaxGedcomLevel) return false;

    for (int i = L.Level; i <= MaxGedcomLevel; i++) TagAtLevel[i] = 0;
    if (L.Level == 0) {
        DropLeadingSpaces(L.Value);
        if (L.Value.find('@') != std::string::npos) {
            L.Value.erase(0, 1);
            DropLeadingSpaces(L.Value);
            size_t at = L.Value.find('@');
            if (at == std::string::npos || at == 0) return false;
            if (at > MaxIdLength) return false;
            L.Xref = L.Value.substr(0, at);
            L.Value.erase(0, at + 1);
            DropLeadingSpaces(L.Value);
        }
    }

    DropLeadingSpaces(L.Value);
    space = L.Value.find(' ');
    if (space == std::string::npos) {
        L.Tag = L.Value.substr(0, MaxTagText);
        L.Value.clear();
    } else {
        L.Tag = L.Value.substr(0, std::min(space, (size_t)MaxTagText));
        L.Value.erase(0, space + 1);
    }
    MapUserTag(L.Tag);
    L.TagCode = (uint8_t)LookupTag(L.Tag);
    TagAtLevel[L.Level] = L.TagCode;

    bool mustPoint = false;
    if (L.Tag == "SOUR" && !L.Value.empty() && L.Value[0] == '@') {
        mustPoint = true;
    } else if (L.Level == 1 && TagAtLevel[0] == TagINDI) {
        mustPoint = L.TagCode == TagFAMC || L.TagCode == TagFAMS;
    } else if (L.Level == 1 && TagAtLevel[0] == TagFAM) {
        mustPoint = L.TagCode == TagCHIL || L.TagCode == TagHUSB || L.TagCode == TagWIFE;
    }
    if (mustPoint && !TakePointer()) return false;
    return true;
}

// Reads the next non-blank physical line into the current line and parses
// it.  At the end of the file the current line is "0 TRLR", not valid, and
// InputEnded is set.
static void ReadPhysicalLine() {
    GedcomLineRecord& L = GedcomLine;
    for (;;) {
        if (InputEnded || !ReadTextLine(GedcomFile, L.Raw)) {
            InputEnded = true;
            L.Raw = EndText;
            L.Value = EndText;
            ParseLine();
            L.Valid = false;
            return;
        }
        if (AtFileStart) {
            AtFileStart = false;
            if (StartsWith(L.Raw, "\xEF\xBB\xBF")) L.Raw.erase(0, 3);
        }
        CheckCancelKey();
        LineNumber++;
        PutText(NumberText(LineNumber), 73, 1, HighColor);
        PresentScreen();
        L.Value = L.Raw;
        DropLeadingSpaces(L.Value);
        if (L.Value.empty()) continue;
        L.Valid = ParseLine();
        return;
    }
}

// Keeps the text of a level-0 SOUR record for the pointers that name it.
// An id already in use keeps its first text.
static void StoreSourceText() {
    std::string text = GedcomLine.Value;
    Trim(text);
    if (text.empty() || FindId(IdSource, GedcomLine.Xref) != 0) return;
    uint8_t rec[ReferenceSize] = {};
    SetText(rec, MaxSourceText, text);
    RecordNumber n = 0;
    AddRecord(ReferenceFile, n, rec);
    AddId(IdSource, GedcomLine.Xref, n);
}

// The lines of a level-0 SOUR record (level 1 and deeper) belong to it:
// they are refused, and logged when they have a value, up to the next
// level-0 line, which stays read ahead.
static void SkipSourceRecordLines() {
    for (;;) {
        ReadPhysicalLine();
        if (InputEnded) return;
        if (GedcomLine.Level == 0) {
            LinePending = true;
            return;
        }
        LogRefusedLine();
    }
}

static std::string SourceTextFor(const std::string& id) {
    RecordNumber n = FindId(IdSource, id);
    if (n == 0 || !IsValidRecord(n, ReferenceFile)) return "";
    uint8_t rec[ReferenceSize];
    ReadRecord(ReferenceFile, n, rec);
    return GetText(rec, MaxSourceText);
}

void NextGedcomLine() {
    for (;;) {
        if (LinePending)
            LinePending = false;
        else
            ReadPhysicalLine();
        if (InputEnded) return;
        if (!GedcomLine.Valid) {
            LogRefusedLine();
            continue;
        }
        if (GedcomLine.Tag != "SOUR") return;
        if (!GedcomLine.Xref.empty()) {
            StoreSourceText();
            SkipSourceRecordLines();
            if (InputEnded) return;
            continue;
        }
        if (!GedcomLine.Pointer.empty()) GedcomLine.Value = SourceTextFor(GedcomLine.Pointer);
        return;
    }
}

void RefuseAndRead() {
    LogRefusedLine();
    NextGedcomLine();
}

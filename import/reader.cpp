// GEDCOM line reader: turns the GEDCOM file into one parsed line at a time.
//
// Settles the character set of the file and turns every physical line into
// code page 437 as it is read; skips blank lines; joins CONC lines to the
// line they continue; splits each line into level, cross-reference id, tag
// and value, looks the tag up in the tag table, checks pointers where the
// import relies on them, and refuses malformed lines into VORN.LOG.  Before
// the transfer one quick pass over the file keeps the texts of its level-0
// SOUR and NOTE records (records.cpp), which then stand in place of the
// pointers that name them, wherever the record is in the file.  Reports
// every line taken to the job's port and asks it at every line whether the
// transfer is to stop.
//
// Owns the current line (Import.Line), the per-level tag memory, the line
// read ahead and the reader's end-of-file state.  Takes the GEDCOM file's
// lines from the text file's physical line reading (NextTextLine), so that
// a line is not cut at 255 characters and the rules of the text files
// stay: LF, CR and CR LF end a line, Ctrl-Z ends the file.  A UTF-16 file
// is split into lines here, from the raw bytes the text file hands out.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "console/process.h"
#include "import/import_internal.h"
#include "text/text.h"

static const char* const TagTable[TagCount] = {
    "ADDR", "BAPL", "BIRT", "BURI", "CEME", "CENS", "CHAN", "CHIL", "CHR",  "CITY", "CO",
    "COMM", "CONT", "CTRY", "DATE", "DEAT", "DIV",  "ENDL", "ESTA", "FAM",  "FAMC", "FAMS",
    "FATH", "HEAD", "HUSB", "IMMI", "INDI", "INSC", "LVG",  "MARR", "MOTH", "NAME", "NOTE",
    "NUMB", "OCCU", "PLAC", "PROB", "QUAY", "REFN", "RESI", "SEX",  "SLGC", "SLGP", "SLGS",
    "SOUR", "STAT", "SUBM", "TBS",  "TEMP", "TITL", "TRLR", "WIFE", "WILL"};

enum { MaxLevelText = 7, MaxTagText = 7, ShownLineLength = 255 };

static const char* const EndText = "0 TRLR";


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

void WriteLogLine(const std::string& text) {
    // The questions' scratch run keeps no log (its counts are kept).
    if (Import.QuestionsOnly) return;
    WriteTextLine(Import.Log, text);
}

void LogRefusedLine() {
    Trim(Import.Line.Value);
    if (!Import.Line.Value.empty() && Import.Line.Tag != "QUAY") LogRefusedRawLine();
    Import.Line.Valid = false;
}

static void LogEntry(int32_t number, const std::string& raw, const std::string& tag);

void LogRefusedRawLine() {
    LogEntry(Import.LineNumber, Import.Line.Raw, Import.Line.Tag);
    // The CONC lines joined to it are not stored either.
    for (const auto& j : Import.Reader.Joined) LogEntry(j.first, j.second, Import.Line.Tag);
    Import.Line.Valid = false;
}

bool RecordEnds(int level) { return Import.Line.Level < level || Import.InputEnded; }

bool NextDetailLine() {
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) return false;
        if (Import.Line.Level == 2) return true;
        LogRefusedLine();
    }
}

// ---- ids -------------------------------------------------------------------

// The key of an id: its kind, its length, then the id.  Ids of one length
// sort as written, so that the numbered ids most programs give (I1, I2 ...
// I10 ...) are added near each other in the index instead of all over it.
static std::string IdKey(char kind, const std::string& id) {
    std::string cut = id.substr(0, MaxIdLength);
    return std::string(1, kind) + (char)('0' + cut.size()) + cut;
}

RecordNumber FindId(char kind, const std::string& id) {
    std::string key = IdKey(kind, id);
    int32_t ref = 0;
    FindKey(Import.IdIndex, ref, key);
    return OperationOk ? ref : 0;
}

void AddId(char kind, const std::string& id, RecordNumber n) {
    std::string key = IdKey(kind, id);
    AddKey(Import.IdIndex, n, key);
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
    GedcomLineRecord& L = Import.Line;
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
    GedcomLineRecord& L = Import.Line;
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

    for (int i = L.Level; i <= MaxGedcomLevel; i++) Import.TagAtLevel[i] = 0;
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
    Import.TagAtLevel[L.Level] = L.TagCode;

    bool mustPoint = false;
    if (L.Tag == "SOUR" && !L.Value.empty() && L.Value[0] == '@') {
        mustPoint = true;
    } else if (L.Level == 1 && Import.TagAtLevel[0] == TagINDI) {
        mustPoint = L.TagCode == TagFAMC || L.TagCode == TagFAMS;
    } else if (L.Level == 1 && Import.TagAtLevel[0] == TagFAM) {
        mustPoint = L.TagCode == TagCHIL || L.TagCode == TagHUSB || L.TagCode == TagWIFE;
    }
    if (mustPoint && !TakePointer()) return false;
    return true;
}

// ---- physical lines ------------------------------------------------------------

// A physical line is read whole up to MaxLineText characters (a NOTE line
// and the lines under it keep all of them); what is longer is skipped.
enum {
    MaxLineText = MaxValueLength, MaxLineUnits = MaxLineText + 2, MaxLineBytes = 4 * MaxLineText + 4,
    InputBufferSize = 65536, HeadBytes = 65536, MaxJoinedLines = 1024
};
static const char CtrlZ = '\x1A';


// Makes at least one unread byte of the GEDCOM file available in its
// buffer; false at the physical end.
static bool FillInput() {
    return Import.GedcomFile.Fd >= 0 && FillTextBuffer(Import.GedcomFile);
}

int64_t GedcomBytesRead() {
    return Import.GedcomFile.Fd >= 0 ? TextReadPosition(Import.GedcomFile) : 0;
}

static void RewindInput(int skip) {
    RewindTextFile(Import.GedcomFile);
    Import.Reader.HeldUnit = -1;
    char mark[8];
    while (skip > 0 && Import.GedcomFile.Fd >= 0) {
        size_t got = ReadTextBytes(Import.GedcomFile, mark, (size_t)std::min(skip, (int)sizeof mark));
        if (got == 0) break;
        skip -= (int)got;
    }
}

// One line of an 8-bit file: LF, CR and CR LF end it, Ctrl-Z ends it and
// the file.  False at the end of the file.
static bool ReadByteLine(std::string& line) {
    if (Import.GedcomFile.Fd < 0) {
        line.clear();
        return false;
    }
    return NextTextLine(Import.GedcomFile, line, MaxLineBytes);
}

static bool ReadUnit(char16_t& u) {
    if (Import.Reader.HeldUnit >= 0) {
        u = (char16_t)Import.Reader.HeldUnit;
        Import.Reader.HeldUnit = -1;
        return true;
    }
    uint8_t b[2];
    if (ReadTextBytes(Import.GedcomFile, (char*)b, 2) < 2) return false;   // an odd last byte is no unit
    u = Import.Charset == CharsetUtf16Le ? (char16_t)(b[0] | b[1] << 8) : (char16_t)(b[0] << 8 | b[1]);
    return true;
}

// One line of a UTF-16 file, split on U+000A and U+000D after decoding.
static bool ReadUnitLine(std::u16string& line) {
    line.clear();
    char16_t u;
    if (!ReadUnit(u)) return false;
    if (u == 0x1A) {
        Import.Reader.HeldUnit = u;
        return false;
    }
    for (;;) {
        if (u == 0x0A) return true;
        if (u == 0x0D) {
            if (ReadUnit(u) && u != 0x0A) Import.Reader.HeldUnit = u;
            return true;
        }
        if (u == 0x1A) {
            Import.Reader.HeldUnit = u;
            return true;
        }
        if (line.size() < MaxLineUnits) line += u;
        if (!ReadUnit(u)) return true;
    }
}

// The next physical line in code page 437; false at the end of the file.
static bool ReadDecodedLine(std::string& text) {
    if (Import.Charset == CharsetUtf16Le || Import.Charset == CharsetUtf16Be) {
        if (!ReadUnitLine(Import.Reader.LineUnits)) return false;
        DecodeUnits(Import.Reader.LineUnits.data(), Import.Reader.LineUnits.size(), MaxLineText, text);
        return true;
    }
    if (!ReadByteLine(Import.Reader.LineBytes)) return false;
    DecodeLine(Import.Reader.LineBytes.data(), Import.Reader.LineBytes.size(), MaxLineText, text);
    return true;
}

static bool IsBlank(const std::string& s) {
    for (char ch : s)
        if (ch != ' ') return false;
    return true;
}

// Reads the next non-blank physical line; false at the end of the input.
// Blank lines are counted.
static bool NextPhysical(PhysicalLine& p) {
    p.End = false;
    for (;;) {
        if (Import.InputEnded || !ReadDecodedLine(p.Text)) {
            p.End = true;
            return false;
        }
        // A file of more lines than a line number holds keeps the last one.
        if (Import.Reader.PhysicalCount < INT32_MAX) Import.Reader.PhysicalCount++;
        if (!Import.Reader.Scanning && Import.Port->CancelRequested())
            Import.TransferCancelled = Import.InputEnded = true;
        p.Number = Import.Reader.PhysicalCount;
        if (!IsBlank(p.Text)) return true;
    }
}

// The line read ahead, else the next one.
static bool GetPhysical(PhysicalLine& p) {
    if (Import.Reader.HaveAhead) {
        Import.Reader.HaveAhead = false;
        std::swap(p, Import.Reader.Ahead);
        return !p.End && !Import.InputEnded;
    }
    return NextPhysical(p);
}

// The level of a level text as ParseLine reads it.
static int16_t LevelOf(const std::string& text, size_t from, size_t space) {
    std::string level = text.substr(from, std::min(space - from, (size_t)MaxLevelText));
    return level == "0" ? 0 : LevelNumber(level);
}

// The value of a CONC line that continues a line of the level (a CONT line
// is continued by a CONC of its own level as well); false when the text is
// no such line.
static bool ConcValue(const std::string& text, int level, bool cont, std::string& value) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ') i++;
    size_t space = text.find(' ', i);
    if (space == std::string::npos) return false;
    int16_t lv = LevelOf(text, i, space);
    if (lv != level + 1 && !(cont && lv == level)) return false;
    i = space + 1;
    while (i < n && text[i] == ' ') i++;
    if (text.compare(i, 4, "CONC") != 0) return false;
    i += 4;
    if (i < n && text[i] != ' ') return false;
    value = i < n ? text.substr(i + 1) : std::string();
    return true;
}

static void LogEntry(int32_t number, const std::string& raw, const std::string& tag) {
    Import.Counts.LinesRefused++;
    // A line too bad to have a tag counts as "?".
    Import.NotStored.ByTag[tag.empty() || Import.Line.Level < 0 ? std::string("?") : tag]++;
    WriteLogLine("     Unable to store");
    WriteLogLine("Line #" + std::to_string(number) + "-> " + raw);
}

void LogNotStored(int32_t number, const std::string& text, const std::string& tag) {
    LogEntry(number, text, tag);
}

// Joins the CONC lines that follow the current line to its value.  The
// first line that is no such CONC stays read ahead.
static void JoinConcLines() {
    GedcomLineRecord& L = Import.Line;
    bool cont = L.Tag == "CONT";
    std::string v;
    for (;;) {
        if (!GetPhysical(Import.Reader.Ahead)) {
            Import.Reader.Ahead.End = true;
            Import.Reader.HaveAhead = true;
            return;
        }
        if (!ConcValue(Import.Reader.Ahead.Text, L.Level, cont, v)) {
            Import.Reader.HaveAhead = true;
            return;
        }
        if (L.Value.size() + v.size() > MaxValueLength || Import.Reader.Joined.size() >= MaxJoinedLines) {
            Trim(v);
            if (!Import.Reader.Scanning && !v.empty())
                LogEntry(Import.Reader.Ahead.Number, Import.Reader.Ahead.Text.substr(0, ShownLineLength), L.Tag);
            continue;
        }
        L.Value += v;
        if (!Import.Reader.Scanning) Import.Reader.Joined.emplace_back(Import.Reader.Ahead.Number, Import.Reader.Ahead.Text.substr(0, ShownLineLength));
    }
}

// ---- the questions of the file -----------------------------------------------

enum { QuestionBlockBytes = 65536, MaxQuestionBlocks = 65536 };

static uint32_t QuestionHash(const char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ (uint8_t)p[i]) * 16777619u;
    return h;
}

// The hash of the text kept at slot value s, and whether it is text.
static uint32_t KeptQuestionHash(uint32_t s) {
    const std::string& b = Import.Questions.Blocks[(s - 1) >> 16];
    size_t at = (s - 1) & 0xFFFF;
    return QuestionHash(b.data() + at + 1, (uint8_t)b[at]);
}
static bool KeptQuestionIs(uint32_t s, const std::string& text) {
    const std::string& b = Import.Questions.Blocks[(s - 1) >> 16];
    size_t at = (s - 1) & 0xFFFF;
    return (uint8_t)b[at] == text.size() && b.compare(at + 1, text.size(), text) == 0;
}

static void GrowQuestionSlots() {
    std::vector<uint32_t> old;
    old.swap(Import.Questions.Slots);
    std::vector<uint32_t>& slots = Import.Questions.Slots;
    slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
    size_t mask = slots.size() - 1;
    for (uint32_t s : old) {
        if (s == 0) continue;
        size_t i = KeptQuestionHash(s) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = s;
    }
}

// Counts a question text (at most 255 characters) unless it was met
// before; true when it was not.
static bool AddQuestion(const std::string& text) {
    auto& q = Import.Questions;
    if ((q.Total + 1) * 2 > (int64_t)q.Slots.size()) GrowQuestionSlots();
    size_t mask = q.Slots.size() - 1;
    size_t i = QuestionHash(text.data(), text.size()) & mask;
    for (; q.Slots[i] != 0; i = (i + 1) & mask)
        if (KeptQuestionIs(q.Slots[i], text)) return false;
    if (q.Blocks.empty() || q.Blocks.back().size() + 1 + text.size() > QuestionBlockBytes) {
        // More than 4 GiB of distinct texts: the rest are counted, not kept.
        if (q.Blocks.size() == MaxQuestionBlocks) {
            q.Total++;
            return true;
        }
        q.Blocks.emplace_back();
        q.Blocks.back().reserve(QuestionBlockBytes);
    }
    std::string& b = q.Blocks.back();
    q.Slots[i] = (uint32_t)((q.Blocks.size() - 1) << 16 | b.size()) + 1;
    b += (char)text.size();
    b += text;
    q.Total++;
    return true;
}

// The pass before the transfer counts the questions the transfer will ask:
// each distinct text of a place that an event of an INDI or FAM record
// settles (a burial's as a cemetery place) and of a person's title, as
// ResolvePlace and the title question take them.
static void CountQuestion(char kind, std::string value) {
    if (Import.ReplaceUnderscores) std::replace(value.begin(), value.end(), '_', ' ');
    Trim(value);
    if (kind == 'T') {
        if (!value.empty() && AddQuestion(("T" + value).substr(0, 17))) Import.Questions.Titles++;
        return;
    }
    // A text of commas and spaces alone has no parts, and no question.
    if (value.find_first_not_of(" ,") == std::string::npos) return;
    AddQuestion(std::string(1, kind) + value.substr(0, 244));
}

static void NoteQuestionLine(const GedcomLineRecord& L) {
    auto& q = Import.Questions;
    if (L.Level == 0) {
        q.Record = L.Tag == "INDI" && L.TagCode == TagINDI ? 'I' : L.Tag == "FAM" && L.TagCode == TagFAM ? 'F' : 0;
        q.MarrDone = q.DivDone = false;
        return;
    }
    if (q.Record == 0) return;
    if (L.Level == 1) {
        q.Event = L.TagCode;
        q.EventCounts = false;
        if (q.Record == 'I') {
            switch (L.TagCode) {
            case TagTITL: CountQuestion('T', L.Value); break;
            case TagBIRT: case TagDEAT: case TagRESI: case TagCHR: case TagIMMI: case TagPROB: case TagWILL:
            case TagBURI: q.EventCounts = true; break;
            }
        } else if (L.TagCode == TagMARR || L.TagCode == TagDIV) {
            bool& done = L.TagCode == TagMARR ? q.MarrDone : q.DivDone;
            q.EventCounts = !done;
            done = true;
        }
        return;
    }
    if (L.Level == 2 && L.TagCode == TagPLAC && q.EventCounts)
        CountQuestion(q.Record == 'I' && q.Event == TagBURI ? 'C' : 'P', L.Value);
}

// Makes the physical line p current: the raw text is its first 255
// characters; a NOTE, CONT or CONC line keeps the rest in its value; CONC
// lines that follow are joined to the value.  A pointer is the whole value
// of its line: a CONC after it is a line of its own, which the record's
// handler refuses like any line it cannot store.
static void TakeLine(PhysicalLine& p) {
    GedcomLineRecord& L = Import.Line;
    Import.LineNumber = p.Number;
    if (!Import.Reader.Scanning) ReportProgress();
    L.Raw.assign(p.Text, 0, ShownLineLength);
    L.Value = L.Raw;
    DropLeadingSpaces(L.Value);
    Import.Reader.Joined.clear();
    L.Valid = ParseLine();
    if (!L.Valid) return;
    if (p.Text.size() > ShownLineLength && (L.Tag == "NOTE" || L.Tag == "CONT" || L.Tag == "CONC"))
        L.Value.append(p.Text, ShownLineLength, std::string::npos);
    if (L.Level == 0 && L.Tag == "TRLR") return;   // nothing after it is read
    if (L.Pointer.empty()) JoinConcLines();
    if (Import.Reader.Scanning) NoteQuestionLine(L);
}

// Reads the next non-blank physical line into the current line and parses
// it.  At the end of the file the current line is "0 TRLR", not valid, and
// Import.InputEnded is set.
static void ReadPhysicalLine() {
    GedcomLineRecord& L = Import.Line;
    if (!GetPhysical(Import.Reader.Current)) {
        Import.InputEnded = true;
        Import.Reader.Joined.clear();
        L.Raw = EndText;
        L.Value = EndText;
        ParseLine();
        L.Valid = false;
        return;
    }
    TakeLine(Import.Reader.Current);
}

// ---- source and note records ------------------------------------------------

// A pointer "@id@" as the whole value (spaces around it aside).
static bool IsPointerValue(const std::string& value, std::string& id) {
    if (value.empty() || value[0] != '@') return false;
    size_t at = value.find('@', 1);
    if (at == std::string::npos || at < 2 || at > MaxPointerLength + 1) return false;
    for (size_t i = at + 1; i < value.size(); i++)
        if (value[i] != ' ') return false;
    id = value.substr(1, at - 1);
    return true;
}

// Refuses the current line of a text record; a pointer gives the record no
// text either.
static void RefuseTextRecordLine() {
    if (!Import.Line.Pointer.empty())
        LogRefusedRawLine();
    else
        LogRefusedLine();
}

// The next line of a level-0 record being skipped; false at the record's
// end (the next level-0 line stays pending) or at the end of the input.
static bool NextLineOfRecord() {
    ReadPhysicalLine();
    if (Import.InputEnded) return false;
    if (Import.Line.Level == 0) {
        Import.Reader.LinePending = true;
        return false;
    }
    return true;
}

// The lines of a level-0 SOUR or NOTE record (level 1 and deeper) belong
// to it.  The lines that gave the record its text are taken silently; the
// others are refused, and logged when they have a value, up to the next
// level-0 line, which stays read ahead.  The level-0 line of a record that
// gave no text (a second record of an id) is refused too.
static void SkipTextRecord() {
    GedcomLineRecord& L = Import.Line;
    bool note = L.Tag == "NOTE";
    int32_t at = 0;
    int given = 0;
    if (note) {
        if (NoteRecordLine(L.Xref, at) && at == Import.LineNumber) given = -1;
    } else if (!SourceRecordOrigin(L.Xref, given, at) || at != Import.LineNumber) {
        given = 0;
    }
    if (given == 0) RefuseTextRecordLine();
    const char* givingTag = given == SourceTextTitle ? "TITL" : given == SourceTextAbbr ? "ABBR" : nullptr;
    bool taken = false, inGiving = false;
    while (NextLineOfRecord()) {
        bool silent = false;
        if (L.Valid && (note || given == SourceTextOwn)) {
            // A note's lines, or the lines that go on with a source's own text.
            silent = given != 0 && L.Level == 1 && L.Tag == "CONT";
        } else if (L.Valid && givingTag != nullptr) {
            if (L.Level == 1) {
                inGiving = !taken && L.Tag == givingTag;
                taken = taken || inGiving;
                silent = inGiving;
            } else {
                silent = inGiving && L.Level == 2 && L.Tag == "CONT";
            }
        }
        if (silent)
            L.Valid = false;
        else
            RefuseTextRecordLine();
    }
}

// The FILE, TITL and FORM lines of a level-0 OBJE record gave its picture
// and are taken silently (a TITL or FORM also under the FILE line); the
// others are refused as in any record the import does not store.  A
// second record of an id gave nothing: all of it is refused.
static void SkipObjectRecord() {
    GedcomLineRecord& L = Import.Line;
    int32_t at = 0;
    bool given = ObjectRecordLine(L.Xref, at) && at == Import.LineNumber;
    if (!given) RefuseTextRecordLine();
    bool underFile = false;
    while (NextLineOfRecord()) {
        bool silent = false;
        if (given && L.Valid && L.Level == 1) {
            underFile = L.Tag == "FILE";
            silent = L.Tag == "FILE" || L.Tag == "TITL" || L.Tag == "FORM";
        } else if (given && L.Valid && L.Level == 2) {
            silent = underFile && (L.Tag == "TITL" || L.Tag == "FORM");
        }
        if (silent)
            L.Valid = false;
        else
            RefuseTextRecordLine();
    }
}

// Appends a piece of a source's title or abbreviation.
static void AddPiece(std::string& text, std::string piece) {
    Trim(piece);
    if (piece.empty() || text.size() >= ShownLineLength) return;
    if (!text.empty()) text += ' ';
    text += piece.substr(0, ShownLineLength);
}

// The text of the record whose level-0 line is current, for the pass before
// the transfer; returns with the next level-0 line current (or the end).  A
// source's own text is its value and its CONT lines, joined with a space
// like the parts of a title.
static void CollectTextRecord() {
    GedcomLineRecord& L = Import.Line;
    bool note = L.Tag == "NOTE";
    BeginTextRecord(note ? IdNote : IdSource, L.Xref, Import.LineNumber);
    std::string own = L.Value, title, abbr;
    if (note)
        AddRecordText(own, true);
    else
        Trim(own);
    int part = 0;   // 1 under the first TITL, 2 under the first ABBR
    bool haveTitle = false, haveAbbr = false;
    for (;;) {
        ReadPhysicalLine();
        if (Import.InputEnded || L.Level == 0) break;
        if (!L.Valid) continue;
        if (note) {
            if (L.Level == 1 && L.Tag == "CONT") AddRecordText(L.Value, true);
            continue;
        }
        if (L.Level == 1) {
            part = 0;
            if (L.Tag == "CONT") {
                AddPiece(own, L.Value);
            } else if (L.Tag == "TITL" && !haveTitle) {
                haveTitle = true;
                part = 1;
                AddPiece(title, L.Value);
            } else if (L.Tag == "ABBR" && !haveAbbr) {
                haveAbbr = true;
                part = 2;
                AddPiece(abbr, L.Value);
            }
        } else if (L.Level == 2 && part != 0 && L.Tag == "CONT") {
            AddPiece(part == 1 ? title : abbr, L.Value);
        }
    }
    if (note) {
        EndTextRecord(0);
        return;
    }
    int from = !own.empty() ? SourceTextOwn : !title.empty() ? SourceTextTitle : SourceTextAbbr;
    AddRecordText(from == SourceTextOwn ? own : from == SourceTextTitle ? title : abbr, false);
    EndTextRecord(from);
}

// The picture of the OBJE record whose level-0 line is current, for the
// pass before the transfer: its first FILE and first TITL (level 1, or a
// TITL under the FILE), each cut like a source's title; returns with the
// next level-0 line current (or the end).
static void CollectObjectRecord() {
    GedcomLineRecord& L = Import.Line;
    std::string id = L.Xref, file, title;
    int32_t line = Import.LineNumber;
    bool underFile = false, haveFile = false, haveTitle = false;
    for (;;) {
        ReadPhysicalLine();
        if (Import.InputEnded || L.Level == 0) break;
        if (!L.Valid) continue;
        bool takeTitle = false;
        if (L.Level == 1) {
            underFile = L.Tag == "FILE";
            if (underFile && !haveFile) {
                haveFile = true;
                AddPiece(file, L.Value);
            }
            takeTitle = L.Tag == "TITL";
        } else if (L.Level == 2) {
            takeTitle = underFile && L.Tag == "TITL";
        }
        if (takeTitle && !haveTitle) {
            haveTitle = true;
            AddPiece(title, L.Value);
        }
    }
    std::string text = file;
    if (!text.empty() && !title.empty()) text += ", ";
    AddObjectRecord(id, line, text + title);
}

// The pass before the transfer: the texts of every level-0 SOUR and NOTE
// record with an id and the pictures of its OBJE records, up to the
// trailer, and the questions of the file.
static void ScanTextRecords() {
    GedcomLineRecord& L = Import.Line;
    Import.Reader.Scanning = true;
    bool current = false;   // a level-0 line is current already
    for (;;) {
        if (!current) {
            if (!GetPhysical(Import.Reader.Current)) break;
            // Every line is taken, for the questions it asks.
            TakeLine(Import.Reader.Current);
            if (!L.Valid || L.Level != 0) continue;
        }
        current = false;
        if (L.Valid && L.Level == 0 && L.Tag == "TRLR") break;
        if (!L.Valid || L.Xref.empty()) continue;
        if (L.Tag == "OBJE")
            CollectObjectRecord();
        else if (L.Tag == "SOUR" || L.Tag == "NOTE")
            CollectTextRecord();
        else
            continue;
        if (Import.InputEnded) break;
        current = true;
    }
    Import.Reader.Scanning = false;
}

// Reads the head of the file and, when it does not tell, all of it, to
// settle its character set.  Returns the bytes of the byte order mark.
static int SettleCharset() {
    std::string head;
    RewindInput(0);
    head.resize(HeadBytes);
    head.resize(FillInput() ? ReadTextBytes(Import.GedcomFile, &head[0], HeadBytes) : 0);
    bool complete = !FillInput();
    int skip = 0;
    bool decided = true;
    GedcomCharset set = CharsetOfHead(head, complete, skip, decided);
    if (!decided) {
        Utf8Check check;
        RewindInput(0);
        const char* data;
        size_t n;
        while (check.Valid && Import.GedcomFile.Fd >= 0 && NextTextBlock(Import.GedcomFile, data, n)) {
            const void* z = std::memchr(data, CtrlZ, n);
            size_t upTo = z != nullptr ? (size_t)((const char*)z - data) : n;
            check.Feed(data, upTo);
            if (z != nullptr) break;
        }
        set = check.End() ? CharsetUtf8 : CharsetWindows1252;
    }
    SetInputCharset(set);
    return skip;
}

static void ResetPass() {
    std::memset(Import.TagAtLevel, 0, sizeof Import.TagAtLevel);
    Import.Reader.LinePending = false;
    Import.Reader.HaveAhead = false;
    Import.Reader.Ahead = PhysicalLine{};
    Import.Reader.Joined.clear();
    Import.Reader.PhysicalCount = 0;
    Import.LineNumber = 0;
    Import.Line = GedcomLineRecord{};
}


void StartLineReader() {
    auto start = std::chrono::steady_clock::now();
    Import.InputEnded = false;
    ResetPass();
    int skip = SettleCharset();
    RewindInput(skip);
    Import.Questions.Total = 0;
    ScanTextRecords();
    std::vector<std::string>().swap(Import.Questions.Blocks);
    std::vector<uint32_t>().swap(Import.Questions.Slots);
    Import.InputEnded = Import.TransferCancelled;
    ResetPass();
    RewindInput(skip);
    // Counted in the transfer itself, which reads every line once.
    Import.Counts.ReplacedCharacters = 0;
    Import.Reader.StartSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void NextGedcomLine() {
    GedcomLineRecord& L = Import.Line;
    for (;;) {
        if (Import.Reader.LinePending)
            Import.Reader.LinePending = false;
        else
            ReadPhysicalLine();
        if (Import.InputEnded) return;
        if (!L.Valid) {
            LogRefusedLine();
            continue;
        }
        if (L.Level == 0 && !L.Xref.empty() && (L.Tag == "SOUR" || L.Tag == "NOTE")) {
            SkipTextRecord();
            if (Import.InputEnded) return;
            continue;
        }
        if (L.Level == 0 && !L.Xref.empty() && L.Tag == "OBJE") {
            SkipObjectRecord();
            if (Import.InputEnded) return;
            continue;
        }
        if (L.Tag == "SOUR" && !L.Pointer.empty()) {
            L.Value = SourceRecordText(L.Pointer);
        } else if (L.Tag == "NOTE") {
            std::string id;
            if (IsPointerValue(L.Value, id)) {
                L.Pointer = id;
                L.Value = NoteRecordText(id);
            }
        }
        return;
    }
}

void RefuseAndRead() {
    LogRefusedLine();
    NextGedcomLine();
}

void SkipWithSubLines() {
    do NextGedcomLine();
    while (!RecordEnds(2));
}

void RefuseWithSubLines() {
    do RefuseAndRead();
    while (!RecordEnds(2));
}

void SortNotStored() {
    std::vector<TagTally>& sorted = Import.NotStored.Sorted;
    sorted.clear();
    for (const auto& t : Import.NotStored.ByTag) sorted.push_back(TagTally{t.first.c_str(), t.second});
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TagTally& a, const TagTally& b) { return a.Count > b.Count; });
}

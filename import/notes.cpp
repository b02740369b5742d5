// Citations and history notes of an individual.  Citations (sources, notes
// of the birth and death blocks, census lines) are collected while the INDI
// record is read and written at its end as a chain of DEATHS.DTA records,
// ordered by what they belong to.  History notes (the NOTE texts) go line
// by line into the person's HISTORY\E<n>.VRN, a text longer than a line of
// that file going on over the next lines; a single short note becomes the
// person's note text instead.  A NOTE that points to a note record gives
// the record's lines.
//
// Owns the citations of the INDI record being stored and its history file.
#include <cstring>

#include "console/process.h"
#include "engine/dosfile.h"
#include "import/import_internal.h"
#include "text/text.h"

enum { MaxCitations = 21, CitationTextLen = 60, MaxHistoryLine = 255, PersonHasHistory = 8 };

struct CitationEntry {
    std::string Text;
    int Kind;
};

static CitationEntry Citations[MaxCitations];
static int CitationCount = 0;

static TextFile HistoryFile;
static bool HistoryOpen = false;
static int HistoryLines = 0;
static std::string HistoryFirstLine;
// The file was written by an earlier INDI record of this person in this
// import: it is continued, and it stays.
static bool HistoryContinued = false;

void ClearCitations() {
    CitationCount = 0;
    HistoryOpen = false;
    HistoryLines = 0;
    HistoryFirstLine.clear();
    HistoryContinued = false;
}

static void AddCitationText(const std::string& text, int kind) {
    Citations[CitationCount].Text = text.substr(0, CitationTextLen);
    Citations[CitationCount].Kind = kind;
    CitationCount++;
}

void AddCitation(int kind) {
    if (CitationCount == MaxCitations) {
        LogRefusedLine();
        return;
    }
    AddCitationText(GedcomLine.Value, kind);
}

void StoreParentCitations(int kind) {
    std::string v = GedcomLine.Value;
    Trim(v);
    if (!v.empty()) LogRefusedLine();
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) return;
        if (GedcomLine.Level == 2 && GedcomLine.TagCode == TagSOUR)
            AddCitation(kind);
        else
            LogRefusedLine();
    }
}

void StoreCensus() {
    std::string text = "Census";
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) break;
        if (GedcomLine.Level != 2) {
            LogRefusedLine();
            continue;
        }
        std::string v = GedcomLine.Value;
        Trim(v);
        if (GedcomLine.TagCode == TagDATE) {
            if (!v.empty()) text = v + " " + text;
        } else if (GedcomLine.TagCode == TagPLAC) {
            if (!v.empty()) text = text + " " + v;
        } else {
            LogRefusedLine();
        }
    }
    if (text == "Census") return;
    if (text.size() > CitationTextLen || CitationCount == MaxCitations)
        WriteHistoryLine(text);
    else
        AddCitationText(text, 8);
}

// ---- history notes -----------------------------------------------------------

static void OpenHistoryFile() {
    std::string name = HistoryFileName(PersonNumber);
    if (!HistoryContinued) PrepareHistoryFile(PersonNumber);
    OpenTextFile(HistoryFile, name, HistoryContinued ? ModeAppend : ModeCreate);
    if (OpenResult != 0) RunTimeError(OpenResult, "create of " + name);
    HistoryOpen = true;
    // Notes of different records are separate notes.
    if (HistoryContinued) WriteTextLine(HistoryFile, "");
}

// One line of the history.  The first line of a new file waits: a single
// short line becomes the person's note text, and then no file is made at
// all; the file is made when a second line comes, or at the end of the
// record when the one line must stay.
static void PutHistoryLine(const std::string& line) {
    HistoryLines++;
    if (HistoryLines == 1) {
        HistoryFirstLine = line;
        HistoryContinued = (Get16(PersonBuffer.PersonFlags) & PersonHasHistory) != 0;
        if (!HistoryContinued) return;
    }
    if (!HistoryOpen) {
        OpenHistoryFile();
        if (!HistoryContinued) WriteTextLine(HistoryFile, HistoryFirstLine);
    }
    WriteTextLine(HistoryFile, line);
}

void WriteHistoryLine(const std::string& text) {
    // A longer text goes on over the next lines of the file.
    size_t at = 0;
    do {
        PutHistoryLine(text.substr(at, MaxHistoryLine));
        at += MaxHistoryLine;
    } while (at < text.size());
}

static void WriteNoteLine(std::string value) {
    if (!value.empty() && value.size() <= 4 && value[0] == '.') return;
    if (StripLeadingBangs) {
        size_t i = 0;
        while (i < value.size() && value[i] == '!') i++;
        value.erase(0, i);
    }
    WriteHistoryLine(value);
}

void StoreHistoryNote() {
    // A pointer to a note record: its lines, as if written here.
    NoteCursor note;
    if (!GedcomLine.Pointer.empty() && OpenNoteRecord(GedcomLine.Pointer, note)) {
        std::string line;
        while (NextNoteLine(note, line)) WriteNoteLine(line);
    } else {
        WriteNoteLine(GedcomLine.Value);
    }
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) break;
        if (GedcomLine.Level == 2 && GedcomLine.TagCode == TagCONT)
            WriteNoteLine(GedcomLine.Value);
        else
            LogRefusedLine();
    }
    if (!InputEnded && GedcomLine.Level == 1 && GedcomLine.TagCode == TagNOTE) WriteHistoryLine("");
}

// ---- the end of the record ---------------------------------------------------

// The last record of a citation chain that an earlier INDI record of the
// same id wrote in this import, or 0.  The walk stops at anything that is
// not a live citation of DEATHS.DTA and at a chain longer than any record
// can have written.
static RecordNumber ChainTail(RecordNumber head) {
    RecordFile& f = DataFiles[FileDeaths];
    RecordNumber n = head;
    for (int steps = 0; steps < 64 * MaxCitations && IsValidRecord(n, f); steps++) {
        DeathRecord rec;
        ReadRecord(f, n, &rec);
        RecordNumber next = Get32(rec.ChainLink);
        if (Get32(rec.Status) != 0 || next < 0) return 0;
        if (next == 0) return n;
        n = next;
    }
    return 0;
}

void WriteCitationChain() {
    if (CitationCount == 0) return;
    // A second INDI record of the same id adds its citations after those of
    // the first, so that neither record's citations are lost.
    RecordNumber oldHead = Get32(PersonBuffer.FirstSourceRef);
    RecordNumber oldTail = oldHead != 0 ? ChainTail(oldHead) : 0;
    RecordNumber previous = 0;
    for (int kind = 8; kind >= 1; kind--) {
        for (int i = CitationCount - 1; i >= 0; i--) {
            if (Citations[i].Kind != kind) continue;
            DeathRecord rec;
            std::memset(&rec, 0, sizeof rec);
            Set32(rec.ChainLink, previous);
            SetText(rec.Source.SourceText, CitationTextLen, Citations[i].Text);
            rec.Source.SourceTopic = (uint8_t)kind;
            RecordNumber n = 0;
            AddDataRecord(FileDeaths, n, &rec);
            previous = n;
        }
    }
    if (oldTail != 0) {
        DeathRecord tail;
        ReadRecord(DataFiles[FileDeaths], oldTail, &tail);
        Set32(tail.ChainLink, previous);
        WriteRecord(DataFiles[FileDeaths], oldTail, &tail);
        return;
    }
    Set32(PersonBuffer.FirstSourceRef, previous);
}

void CloseHistory() {
    if (HistoryLines == 0) return;
    if (!HistoryOpen) {
        // The one line of a new file, still waiting.
        std::string first = HistoryFirstLine;
        Trim(first);
        if (Get32(PersonBuffer.NoteRef) == 0 && first.size() <= CitationTextLen) {
            StoreSharedText(first, SharedNotes, PersonBuffer.NoteRef);
            HistoryLines = 0;
            return;
        }
        OpenHistoryFile();
        WriteTextLine(HistoryFile, HistoryFirstLine);
    }
    CloseTextFile(HistoryFile);
    HistoryOpen = false;
    HistoryLines = 0;
    uint16_t flags = (uint16_t)Get16(PersonBuffer.PersonFlags);
    Set16(PersonBuffer.PersonFlags, (int16_t)(flags | PersonHasHistory));
}

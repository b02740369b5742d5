// Import.Notes.Citations and history notes of an individual.  Import.Notes.Citations (sources, notes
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

enum { CitationTextLen = 60, MaxHistoryLine = 255, PersonHasHistory = 8 };

void ClearCitations() {
    Import.Notes.CitationCount = 0;
    Import.Notes.HistoryOpen = false;
    Import.Notes.HistoryLines = 0;
    Import.Notes.HistoryFirstLine.clear();
    Import.Notes.HistoryContinued = false;
}

static void AddCitationText(const std::string& text, int kind) {
    Import.Notes.Citations[Import.Notes.CitationCount].Text = text.substr(0, CitationTextLen);
    Import.Notes.Citations[Import.Notes.CitationCount].Kind = kind;
    Import.Notes.CitationCount++;
}

void AddCitation(int kind) {
    if (Import.Notes.CitationCount == MaxCitations) {
        LogRefusedLine();
        return;
    }
    AddCitationText(Import.Line.Value, kind);
}

void StoreParentCitations(int kind) {
    std::string v = Import.Line.Value;
    Trim(v);
    if (!v.empty()) LogRefusedLine();
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) return;
        if (Import.Line.Level == 2 && Import.Line.TagCode == TagSOUR)
            AddCitation(kind);
        else
            LogRefusedLine();
    }
}

void StoreCensus() {
    std::string text = "Census";
    while (NextDetailLine()) {
        std::string v = Import.Line.Value;
        Trim(v);
        if (Import.Line.TagCode == TagDATE) {
            if (!v.empty()) text = v + " " + text;
        } else if (Import.Line.TagCode == TagPLAC) {
            if (!v.empty()) text = text + " " + v;
        } else {
            LogRefusedLine();
        }
    }
    if (text == "Census") return;
    if (text.size() > CitationTextLen || Import.Notes.CitationCount == MaxCitations)
        WriteHistoryLine(text);
    else
        AddCitationText(text, 8);
}

// ---- history notes -----------------------------------------------------------

static void OpenHistoryFile() {
    OpenNoteFile(Import.Notes.HistoryFile, Import.Person.Number, Import.Notes.HistoryContinued);
    if (OpenResult != 0) RunTimeError(OpenResult, "create of " + HistoryFileName(Import.Person.Number));
    Import.Notes.HistoryOpen = true;
    // Notes of different records are separate notes.
    if (Import.Notes.HistoryContinued) WriteTextLine(Import.Notes.HistoryFile, "");
}

// One line of the history.  The first line of a new file waits: a single
// short line becomes the person's note text, and then no file is made at
// all; the file is made when a second line comes, or at the end of the
// record when the one line must stay.
static void PutHistoryLine(const std::string& line) {
    Import.Notes.HistoryLines++;
    if (Import.Notes.HistoryLines == 1) {
        Import.Notes.HistoryFirstLine = line;
        Import.Notes.HistoryContinued = (Get16(Import.Person.Buffer.PersonFlags) & PersonHasHistory) != 0;
        if (!Import.Notes.HistoryContinued) return;
    }
    if (!Import.Notes.HistoryOpen) {
        OpenHistoryFile();
        if (!Import.Notes.HistoryContinued) WriteTextLine(Import.Notes.HistoryFile, Import.Notes.HistoryFirstLine);
    }
    WriteTextLine(Import.Notes.HistoryFile, line);
}

void WriteHistoryLine(const std::string& text) {
    // The questions' scratch run writes no history: no question depends on it.
    if (Import.QuestionsOnly) return;
    // A longer text goes on over the next lines of the file.
    size_t at = 0;
    do {
        PutHistoryLine(text.substr(at, MaxHistoryLine));
        at += MaxHistoryLine;
    } while (at < text.size());
}

bool KeptNoteLine(std::string& value) {
    if (!value.empty() && value.size() <= 4 && value[0] == '.') return false;
    if (Import.StripLeadingBangs) {
        size_t i = 0;
        while (i < value.size() && value[i] == '!') i++;
        value.erase(0, i);
    }
    return true;
}

static void WriteNoteLine(std::string value) {
    if (KeptNoteLine(value)) WriteHistoryLine(value);
}

void StoreHistoryNote() {
    // A pointer to a note record: its lines, as if written here.
    NoteCursor note;
    if (!Import.Line.Pointer.empty() && OpenNoteRecord(Import.Line.Pointer, note)) {
        std::string line;
        while (NextNoteLine(note, line)) WriteNoteLine(line);
    } else {
        WriteNoteLine(Import.Line.Value);
    }
    for (;;) {
        NextGedcomLine();
        if (RecordEnds(2)) break;
        if (Import.Line.Level == 2 && Import.Line.TagCode == TagCONT)
            WriteNoteLine(Import.Line.Value);
        else
            LogRefusedLine();
    }
    if (!Import.InputEnded && Import.Line.Level == 1 && Import.Line.TagCode == TagNOTE) WriteHistoryLine("");
}

// ---- lines of a family -------------------------------------------------------

// The person's record is stored already: its file is continued when its
// flag says it has one, else made, and always written (a single short
// line becomes the note text only while the person's own record is read).
void AppendHistoryLines(RecordNumber n, const std::vector<std::string>& lines) {
    if (lines.empty() || n <= 0 || n >= RecordCount(DataFiles[FilePersons]) ||
        !IsValidRecord(n, DataFiles[FilePersons]))
        return;
    PersonRecord rec;
    ReadRecord(DataFiles[FilePersons], n, &rec);
    uint16_t flags = (uint16_t)Get16(rec.PersonFlags);
    bool continued = (flags & PersonHasHistory) != 0;
    TextFile& f = Import.Notes.HistoryFile;
    OpenNoteFile(f, n, continued);
    if (OpenResult != 0) RunTimeError(OpenResult, "create of " + HistoryFileName(n));
    for (const std::string& text : lines) {
        size_t at = 0;
        do {
            WriteTextLine(f, text.substr(at, MaxHistoryLine));
            at += MaxHistoryLine;
        } while (at < text.size());
    }
    CloseTextFile(f);
    if (continued) return;
    Set16(rec.PersonFlags, (int16_t)(flags | PersonHasHistory));
    WriteRecord(DataFiles[FilePersons], n, &rec);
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
    if (Import.Notes.CitationCount == 0) return;
    // A second INDI record of the same id adds its citations after those of
    // the first, so that neither record's citations are lost.
    RecordNumber oldHead = Get32(Import.Person.Buffer.FirstSourceRef);
    RecordNumber oldTail = oldHead != 0 ? ChainTail(oldHead) : 0;
    RecordNumber previous = 0;
    for (int kind = 8; kind >= 1; kind--) {
        for (int i = Import.Notes.CitationCount - 1; i >= 0; i--) {
            if (Import.Notes.Citations[i].Kind != kind) continue;
            DeathRecord rec;
            std::memset(&rec, 0, sizeof rec);
            Set32(rec.ChainLink, previous);
            SetText(rec.Source.SourceText, CitationTextLen, Import.Notes.Citations[i].Text);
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
    Set32(Import.Person.Buffer.FirstSourceRef, previous);
}

void CloseHistory() {
    if (Import.Notes.HistoryLines == 0) return;
    if (!Import.Notes.HistoryOpen) {
        // The one line of a new file, still waiting.
        std::string first = Import.Notes.HistoryFirstLine;
        Trim(first);
        if (Get32(Import.Person.Buffer.NoteRef) == 0 && first.size() <= CitationTextLen) {
            StoreSharedText(first, SharedNotes, Import.Person.Buffer.NoteRef);
            Import.Notes.HistoryLines = 0;
            return;
        }
        OpenHistoryFile();
        WriteTextLine(Import.Notes.HistoryFile, Import.Notes.HistoryFirstLine);
    }
    CloseTextFile(Import.Notes.HistoryFile);
    Import.Notes.HistoryOpen = false;
    Import.Notes.HistoryLines = 0;
    uint16_t flags = (uint16_t)Get16(Import.Person.Buffer.PersonFlags);
    Set16(Import.Person.Buffer.PersonFlags, (int16_t)(flags | PersonHasHistory));
}

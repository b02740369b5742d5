// Texts of the level-0 SOUR, NOTE and OBJE records of the GEDCOM file, kept in
// GEDRef.$$$ by the reader's pass before the transfer, so that a pointer
// finds its record's text wherever the record stands in the file.
//
// A source text is one 256-byte record: the text as a length-prefixed
// string of up to 244 characters at the start, then at offset 248 what gave
// the text (the record's own value, its title or its abbreviation) and at
// 249 the number of the record's level-0 line (32 bits).
//
// A note text may be long; it is a chain of 256-byte records, each holding
// up to 244 bytes of the text with its lines separated by LF (a character
// no line holds): used bytes (16 bits, offset 0), the number of the note's
// level-0 line (32 bits, offset 4, first record only), the next record of
// the chain (32 bits, offset 8, 0 at the end), the bytes from offset 12.
//
// Owns the record being collected.  Ids go into Import.IdIndex with the kinds
// IdSource and IdNote; an id keeps its first text.
#include <cstring>

#include "engine/byteorder.h"
#include "import/import_internal.h"
#include "text/text.h"

enum {
    RecordSize = 256, MaxSourceText = 244, SourceKindAt = 248, SourceLineAt = 249,
    NoteUsedAt = 0, NoteLineAt = 4, NoteNextAt = 8, NoteTextAt = 12, NoteChunk = RecordSize - NoteTextAt
};


// Adds the chunk to GEDRef.$$$ and links the chain to it.
static void WriteChunk() {
    Import.Texts.Chunk[NoteUsedAt] = (uint8_t)(Import.Texts.ChunkUsed & 0xFF);
    Import.Texts.Chunk[NoteUsedAt + 1] = (uint8_t)(Import.Texts.ChunkUsed >> 8);
    if (Import.Texts.FirstRecord == 0) PutLe32(Import.Texts.Chunk + NoteLineAt, Import.Texts.FirstLine);
    RecordNumber n = 0;
    AddRecord(Import.ReferenceFile, n, Import.Texts.Chunk);
    if (Import.Texts.LastRecord != 0) {
        uint8_t prev[RecordSize];
        ReadRecord(Import.ReferenceFile, Import.Texts.LastRecord, prev);
        PutLe32(prev + NoteNextAt, n);
        WriteRecord(Import.ReferenceFile, Import.Texts.LastRecord, prev);
    } else {
        Import.Texts.FirstRecord = n;
    }
    Import.Texts.LastRecord = n;
    std::memset(Import.Texts.Chunk, 0, sizeof Import.Texts.Chunk);
    Import.Texts.ChunkUsed = 0;
}

static void PutNoteBytes(const char* p, size_t n) {
    while (n > 0) {
        if (Import.Texts.ChunkUsed == NoteChunk) WriteChunk();
        size_t room = (size_t)(NoteChunk - Import.Texts.ChunkUsed);
        size_t take = n < room ? n : room;
        std::memcpy(Import.Texts.Chunk + NoteTextAt + Import.Texts.ChunkUsed, p, take);
        Import.Texts.ChunkUsed += (int)take;
        p += take;
        n -= take;
    }
}

void BeginTextRecord(char kind, const std::string& id, int32_t line) {
    Import.Texts.Kind = FindId(kind, id) != 0 ? 0 : kind;
    Import.Texts.Id = id;
    Import.Texts.FirstLine = line;
    Import.Texts.HasText = Import.Texts.AnyPiece = false;
    Import.Texts.SourceText.clear();
    std::memset(Import.Texts.Chunk, 0, sizeof Import.Texts.Chunk);
    Import.Texts.ChunkUsed = 0;
    Import.Texts.FirstRecord = Import.Texts.LastRecord = 0;
}

void AddRecordText(const std::string& text, bool newLine) {
    if (Import.Texts.Kind == 0) return;
    if (Import.Texts.Kind == IdSource) {
        if (Import.Texts.AnyPiece && !text.empty() && Import.Texts.SourceText.size() < MaxSourceText) Import.Texts.SourceText += ' ';
        Import.Texts.SourceText += text.substr(0, MaxSourceText);
        if (Import.Texts.SourceText.size() > MaxSourceText) Import.Texts.SourceText.resize(MaxSourceText);
        Import.Texts.AnyPiece = Import.Texts.AnyPiece || !text.empty();
        return;
    }
    if (newLine && Import.Texts.AnyPiece) PutNoteBytes("\n", 1);
    Import.Texts.AnyPiece = true;
    PutNoteBytes(text.data(), text.size() < MaxValueLength ? text.size() : (size_t)MaxValueLength);
    if (!text.empty()) Import.Texts.HasText = true;
}

void EndTextRecord(int sourceText) {
    if (Import.Texts.Kind == IdSource) {
        Trim(Import.Texts.SourceText);
        if (!Import.Texts.SourceText.empty()) {
            uint8_t rec[RecordSize] = {};
            SetText(rec, MaxSourceText, Import.Texts.SourceText);
            rec[SourceKindAt] = (uint8_t)sourceText;
            PutLe32(rec + SourceLineAt, Import.Texts.FirstLine);
            RecordNumber n = 0;
            AddRecord(Import.ReferenceFile, n, rec);
            AddId(IdSource, Import.Texts.Id, n);
        }
    } else if (Import.Texts.Kind == IdNote && Import.Texts.HasText) {
        WriteChunk();
        AddId(IdNote, Import.Texts.Id, Import.Texts.FirstRecord);
    }
    Import.Texts.Kind = 0;
}

// ---- object records --------------------------------------------------------------
//
// The FILE and TITL of a level-0 OBJE record, for the history line of a
// picture that points to it: one record laid out as a source text (the
// text at the start, the level-0 line at 249).

void AddObjectRecord(const std::string& id, int32_t line, const std::string& text) {
    if (FindId(IdObject, id) != 0) return;
    uint8_t rec[RecordSize] = {};
    SetText(rec, MaxSourceText, text.substr(0, MaxSourceText));
    PutLe32(rec + SourceLineAt, line);
    RecordNumber n = 0;
    AddRecord(Import.ReferenceFile, n, rec);
    AddId(IdObject, id, n);
}

// ---- reading texts back --------------------------------------------------------

static bool ReadReference(RecordNumber n, uint8_t rec[RecordSize]) {
    if (n == 0 || !IsValidRecord(n, Import.ReferenceFile)) return false;
    ReadRecord(Import.ReferenceFile, n, rec);
    return true;
}

std::string SourceRecordText(const std::string& id) {
    uint8_t rec[RecordSize];
    if (!ReadReference(FindId(IdSource, id), rec)) return "";
    return GetText(rec, MaxSourceText);
}

bool SourceRecordOrigin(const std::string& id, int& sourceText, int32_t& line) {
    uint8_t rec[RecordSize];
    if (!ReadReference(FindId(IdSource, id), rec)) return false;
    sourceText = rec[SourceKindAt];
    line = GetLe32(rec + SourceLineAt);
    return true;
}

std::string ObjectRecordText(const std::string& id) {
    uint8_t rec[RecordSize];
    if (!ReadReference(FindId(IdObject, id), rec)) return "";
    return GetText(rec, MaxSourceText);
}

bool ObjectRecordLine(const std::string& id, int32_t& line) {
    uint8_t rec[RecordSize];
    if (!ReadReference(FindId(IdObject, id), rec)) return false;
    line = GetLe32(rec + SourceLineAt);
    return true;
}

bool NoteRecordLine(const std::string& id, int32_t& line) {
    uint8_t rec[RecordSize];
    if (!ReadReference(FindId(IdNote, id), rec)) return false;
    line = GetLe32(rec + NoteLineAt);
    return true;
}

bool OpenNoteRecord(const std::string& id, NoteCursor& c) {
    c.Record = FindId(IdNote, id);
    c.Offset = 0;
    c.AtEnd = c.Record == 0 || !IsValidRecord(c.Record, Import.ReferenceFile);
    return !c.AtEnd;
}

bool NextNoteLine(NoteCursor& c, std::string& line) {
    line.clear();
    if (c.AtEnd) return false;
    // A chain is never longer than the file has records.
    for (int32_t steps = 0; steps < RecordCount(Import.ReferenceFile); steps++) {
        uint8_t rec[RecordSize];
        if (!ReadReference(c.Record, rec)) break;
        int used = rec[NoteUsedAt] | rec[NoteUsedAt + 1] << 8;
        if (used > NoteChunk) used = NoteChunk;
        const char* text = (const char*)rec + NoteTextAt;
        while (c.Offset < used) {
            char ch = text[c.Offset++];
            if (ch == '\n') return true;
            if (line.size() < MaxValueLength) line += ch;
        }
        c.Record = GetLe32(rec + NoteNextAt);
        c.Offset = 0;
        if (c.Record == 0) break;
    }
    c.AtEnd = true;
    return true;
}

std::string NoteRecordText(const std::string& id) {
    NoteCursor c;
    std::string text, line;
    if (!OpenNoteRecord(id, c)) return "";
    bool first = true;
    while (text.size() < MaxValueLength && NextNoteLine(c, line)) {
        if (!first) text += ' ';
        first = false;
        text += line;
    }
    if (text.size() > MaxValueLength) text.resize(MaxValueLength);
    return text;
}

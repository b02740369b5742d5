// Texts of the level-0 SOUR and NOTE records of the GEDCOM file, kept in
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
// Owns the record being collected.  Ids go into IdIndex with the kinds
// IdSource and IdNote; an id keeps its first text.
#include <cstring>

#include "engine/byteorder.h"
#include "import/import_internal.h"
#include "text/text.h"

enum {
    RecordSize = 256, MaxSourceText = 244, SourceKindAt = 248, SourceLineAt = 249,
    NoteUsedAt = 0, NoteLineAt = 4, NoteNextAt = 8, NoteTextAt = 12, NoteChunk = RecordSize - NoteTextAt
};

static char Kind = 0;              // IdSource or IdNote; 0 when nothing is collected
static std::string Id;
static int32_t FirstLine = 0;
static bool HasText = false;      // a character other than a line end was given
static bool AnyPiece = false;

// A source text, cut to its length.
static std::string SourceText;

// A note text: the chunk being filled and the chain written so far.
static uint8_t Chunk[RecordSize];
static int ChunkUsed = 0;
static RecordNumber FirstRecord = 0;
static RecordNumber LastRecord = 0;

// Adds the chunk to GEDRef.$$$ and links the chain to it.
static void WriteChunk() {
    Chunk[NoteUsedAt] = (uint8_t)(ChunkUsed & 0xFF);
    Chunk[NoteUsedAt + 1] = (uint8_t)(ChunkUsed >> 8);
    if (FirstRecord == 0) PutLe32(Chunk + NoteLineAt, FirstLine);
    RecordNumber n = 0;
    AddRecord(ReferenceFile, n, Chunk);
    if (LastRecord != 0) {
        uint8_t prev[RecordSize];
        ReadRecord(ReferenceFile, LastRecord, prev);
        PutLe32(prev + NoteNextAt, n);
        WriteRecord(ReferenceFile, LastRecord, prev);
    } else {
        FirstRecord = n;
    }
    LastRecord = n;
    std::memset(Chunk, 0, sizeof Chunk);
    ChunkUsed = 0;
}

static void PutNoteBytes(const char* p, size_t n) {
    while (n > 0) {
        if (ChunkUsed == NoteChunk) WriteChunk();
        size_t room = (size_t)(NoteChunk - ChunkUsed);
        size_t take = n < room ? n : room;
        std::memcpy(Chunk + NoteTextAt + ChunkUsed, p, take);
        ChunkUsed += (int)take;
        p += take;
        n -= take;
    }
}

void BeginTextRecord(char kind, const std::string& id, int32_t line) {
    Kind = FindId(kind, id) != 0 ? 0 : kind;
    Id = id;
    FirstLine = line;
    HasText = AnyPiece = false;
    SourceText.clear();
    std::memset(Chunk, 0, sizeof Chunk);
    ChunkUsed = 0;
    FirstRecord = LastRecord = 0;
}

void AddRecordText(const std::string& text, bool newLine) {
    if (Kind == 0) return;
    if (Kind == IdSource) {
        if (AnyPiece && !text.empty() && SourceText.size() < MaxSourceText) SourceText += ' ';
        SourceText += text.substr(0, MaxSourceText);
        if (SourceText.size() > MaxSourceText) SourceText.resize(MaxSourceText);
        AnyPiece = AnyPiece || !text.empty();
        return;
    }
    if (newLine && AnyPiece) PutNoteBytes("\n", 1);
    AnyPiece = true;
    PutNoteBytes(text.data(), text.size() < MaxValueLength ? text.size() : (size_t)MaxValueLength);
    if (!text.empty()) HasText = true;
}

void EndTextRecord(int sourceText) {
    if (Kind == IdSource) {
        Trim(SourceText);
        if (!SourceText.empty()) {
            uint8_t rec[RecordSize] = {};
            SetText(rec, MaxSourceText, SourceText);
            rec[SourceKindAt] = (uint8_t)sourceText;
            PutLe32(rec + SourceLineAt, FirstLine);
            RecordNumber n = 0;
            AddRecord(ReferenceFile, n, rec);
            AddId(IdSource, Id, n);
        }
    } else if (Kind == IdNote && HasText) {
        WriteChunk();
        AddId(IdNote, Id, FirstRecord);
    }
    Kind = 0;
}

// ---- reading texts back --------------------------------------------------------

static bool ReadReference(RecordNumber n, uint8_t rec[RecordSize]) {
    if (n == 0 || !IsValidRecord(n, ReferenceFile)) return false;
    ReadRecord(ReferenceFile, n, rec);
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

bool NoteRecordLine(const std::string& id, int32_t& line) {
    uint8_t rec[RecordSize];
    if (!ReadReference(FindId(IdNote, id), rec)) return false;
    line = GetLe32(rec + NoteLineAt);
    return true;
}

bool OpenNoteRecord(const std::string& id, NoteCursor& c) {
    c.Record = FindId(IdNote, id);
    c.Offset = 0;
    c.AtEnd = c.Record == 0 || !IsValidRecord(c.Record, ReferenceFile);
    return !c.AtEnd;
}

bool NextNoteLine(NoteCursor& c, std::string& line) {
    line.clear();
    if (c.AtEnd) return false;
    // A chain is never longer than the file has records.
    for (int32_t steps = 0; steps < RecordCount(ReferenceFile); steps++) {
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

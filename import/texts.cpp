// Shared texts: short texts (cities, counties, occupations, event notes,
// inscriptions) stored once in PNOTES.DTA or COUNTY.DTA and named by the
// record number of their text record.  PNotes.IXN finds a text again by
// its two-byte hash; a text found again is marked as shared.
#include <cstring>

#include "dataset/keys.h"
#include "import/import_internal.h"
#include "text/text.h"

enum { NoteTextLen = 60, CountyTextLen = 20 };

// The text of a live record of the file, or false when the reference names
// no live record (a stale or damaged index entry).
static bool ReadSharedText(SharedFile file, RecordNumber n, std::string& text) {
    int which = file == SharedNotes ? FileNotes : FileCounties;
    if (!IsValidRecord(n, DataFiles[which])) return false;
    if (file == SharedNotes) {
        PersonNoteRecord rec;
        ReadRecord(DataFiles[which], n, &rec);
        if (Get32(rec.Status) != 0) return false;
        text = GetText(rec.Text, NoteTextLen);
    } else {
        CountyRecord rec;
        ReadRecord(DataFiles[which], n, &rec);
        if (Get32(rec.Status) != 0) return false;
        text = GetText(rec.CountyName, CountyTextLen);
    }
    return true;
}

// The record holding exactly this text, or 0.
static RecordNumber FindSharedText(SharedFile file, const std::string& text, const std::string& key) {
    IndexFile& ix = DataIndexes[IndexNotes];
    std::string k = key;
    int32_t ref = 0;
    FindKey(ix, ref, k);
    while (OperationOk && k == key) {
        std::string stored;
        if (ReadSharedText(file, ref, stored) && stored == text) return ref;
        NextKey(ix, ref, k);
    }
    return 0;
}

// Marks a text record as shared.  A record marked already is not written
// again: its bytes would not change.
static void MarkShared(SharedFile file, RecordNumber n) {
    int which = file == SharedNotes ? FileNotes : FileCounties;
    if (file == SharedNotes) {
        PersonNoteRecord rec;
        ReadRecord(DataFiles[which], n, &rec);
        if (rec.UseState == 0) return;
        rec.UseState = 0;
        WriteRecord(DataFiles[which], n, &rec);
    } else {
        CountyRecord rec;
        ReadRecord(DataFiles[which], n, &rec);
        if (rec.UseState == 0) return;
        rec.UseState = 0;
        WriteRecord(DataFiles[which], n, &rec);
    }
}

static RecordNumber AddSharedText(SharedFile file, const std::string& text) {
    RecordNumber n = 0;
    if (file == SharedNotes) {
        PersonNoteRecord rec;
        std::memset(&rec, 0, sizeof rec);
        rec.UseState = 1;
        SetText(rec.Text, NoteTextLen, text);
        AddDataRecord(FileNotes, n, &rec);
    } else {
        CountyRecord rec;
        std::memset(&rec, 0, sizeof rec);
        rec.UseState = 1;
        SetText(rec.CountyName, CountyTextLen, text);
        AddDataRecord(FileCounties, n, &rec);
    }
    return n;
}

void StoreSharedText(std::string& text, SharedFile file, Le32& field) {
    if (Get32(field) != 0) {
        LogRefusedLine();
        return;
    }
    Trim(text);
    if (file == SharedCounties && text.size() > CountyTextLen) text.resize(CountyTextLen);
    if (text.empty()) {
        Set32(field, 0);
        return;
    }
    std::string s = text.substr(0, NoteTextLen);
    std::string key = TextHash(s, file == SharedCounties);
    RecordNumber n = FindSharedText(file, s, key);
    if (n != 0) {
        MarkShared(file, n);
    } else {
        n = AddSharedText(file, s);
        AddKey(DataIndexes[IndexNotes], n, key);
    }
    Set32(field, n);
}

// Field editor (see fieldedit.h).
#include "console/fieldedit.h"

#include "console/abbrev.h"
#include "console/console.h"
#include "text/text.h"

// Edits one line of text in place on the screen. EditField keeps the text and cursor in a Field,
// and for each key lets one helper change the text and redraw the cells from the change onwards,
// until a key from the caller's terminator set arrives. Extended keys pass through ExtendedKey,
// which maps some of them to one-byte codes so that they can be terminators too. EditNumber runs
// the same editor for digits and repeats it until the text converts. The insert mode outlives a
// call, so the next field starts in the mode last chosen.
bool InsertMode = false;
bool FieldInsertEnabled = false;
int PlacePartCount = 0;
std::string PlaceParts[9];

// A field can hold up to 255 characters while it is edited, but EditField hands back at most 80.
enum { MaxEditLen = 255, MaxResultLen = 80, KeyCtrlD = 4, KeyCtrlF = 6, KeyCtrlBackspace = 127 };

// The field being edited: its text, place, cursor and the text the last Esc
// removed.  One instance, for the call in progress.  The field shows Width
// cells of the text from position Scroll; a field as wide as MaxLen never
// scrolls.
struct Field {
    std::string Text;
    std::string Saved;
    int MaxLen;
    int Width;
    int Col;
    int Row;
    int Pos;
    int Scroll;
};

// A negative count would turn into a huge size_t, hence the test.
static std::string Underscores(int n) { return n > 0 ? std::string((size_t)n, '_') : std::string(); }

// Moves the cursor to the cell of position pos, kept inside the window.
static void PlaceCursor(const Field& f, int pos) {
    int col = f.Col + pos - f.Scroll;
    int width = WindowRight() - WindowLeft() + 1;
    if (col > width) col = width;
    GotoXY(col, f.Row);
}

static void DrawWhole(const Field& f) {
    std::string shown = f.Text.substr((size_t)f.Scroll, (size_t)f.Width);
    WriteAt(shown + Underscores(f.Width - (int)shown.size()), f.Col, f.Row);
}

// Redraws the text from position pos to its end, plus `tail` underscores,
// as far as the field shows them.
static void DrawFrom(const Field& f, int pos, int tail) {
    std::string s = f.Text.substr((size_t)pos) + Underscores(tail);
    if (pos < f.Scroll) {
        s.erase(0, (size_t)(f.Scroll - pos));
        pos = f.Scroll;
    }
    int room = f.Scroll + f.Width - pos;
    if (room <= 0) return;
    if ((int)s.size() > room) s.resize((size_t)room);
    PlaceCursor(f, pos);
    WriteText(s);
}

// The last position the cursor may stand at in the field: past its last
// cell only when the field is as wide as the text may be long.
static int CursorRoom(const Field& f) { return f.Width < f.MaxLen ? f.Width - 1 : f.Width; }

// Scrolls the field so that the cursor stands in it and, with text hidden
// on the left, no cell stays empty on the right; redraws when it moved.
static void FollowCursor(Field& f) {
    int room = CursorRoom(f);
    int scroll = f.Scroll;
    if (f.Pos < scroll) scroll = f.Pos;
    if (f.Pos > scroll + room) scroll = f.Pos - room;
    int size = (int)f.Text.size();
    if (scroll > 0 && size < scroll + room) scroll = size > room ? size - room : 0;
    if (scroll == f.Scroll) return;
    f.Scroll = scroll;
    DrawWhole(f);
}

static void TypeChar(Field& f, int key) {
    if (f.Pos >= f.MaxLen) {
        ErrorBeep();
        return;
    }
    if (InsertMode) {
        // A full field loses its last character to make room: with a limit of 5, X typed at
        // position 1 of ABCDE gives AXBCD, where overwriting gives AXCDE.
        if ((int)f.Text.size() >= f.MaxLen) f.Text.pop_back();
    } else if (f.Pos < (int)f.Text.size()) {
        f.Text.erase((size_t)f.Pos, 1);
    }
    char ch = key == KeyCtrlD ? (char)0xAE : key == KeyCtrlF ? (char)0xAF : (char)key;
    f.Text.insert((size_t)f.Pos, 1, ch);
    DrawFrom(f, f.Pos, 0);
    f.Pos++;
}

static void Backspace(Field& f) {
    if (f.Pos == 0) return;
    f.Pos--;
    f.Text.erase((size_t)f.Pos, 1);
    // The text is now one shorter, so one underscore covers the cell it gave up.
    DrawFrom(f, f.Pos, 1);
}

static void DeleteUnder(Field& f) {
    if (f.Pos >= (int)f.Text.size()) return;
    f.Text.erase((size_t)f.Pos, 1);
    DrawFrom(f, f.Pos, 1);
}

// Esc empties the field and keeps its text; Esc on the empty field brings
// the kept text back.
static void Undo(Field& f) {
    if (!f.Text.empty()) {
        f.Saved = f.Text;
        f.Text.clear();
    } else {
        f.Text = f.Saved;
        f.Saved.clear();
    }
    f.Pos = 0;
    f.Scroll = 0;
    DrawWhole(f);
}

static void PastePlacePart(Field& f, int n) {
    // The count is set elsewhere, so it is held to the size of the array.
    int count = PlacePartCount < 9 ? PlacePartCount : 9;
    if (!FieldInsertEnabled || n > count) return;
    const std::string& part = PlaceParts[n - 1];
    f.Text.insert((size_t)f.Pos, part);
    // Pasting inserts in either edit mode and cuts what runs over the end: with a limit of 10,
    // 12345 pasted at position 2 of ABCDEFGH gives AB12345CDE and the cursor goes to 7.
    if ((int)f.Text.size() > f.MaxLen) f.Text.resize((size_t)f.MaxLen);
    DrawFrom(f, f.Pos, 0);
    f.Pos += (int)part.size();
    if (f.Pos > f.MaxLen) f.Pos = f.MaxLen;
}

// Handles an extended key.  Returns the key it stands for, and sets
// canEnd to false for keys that never end the editing.
static int ExtendedKey(Field& f, int scan, bool& canEnd) {
    canEnd = true;
    switch (scan) {
    case ScanUp:
    case ScanShiftTab:
        return FieldKeyUp;
    case ScanDown:
        return FieldKeyDown;
    case ScanPgUp:
        return FieldKeyPgUp;
    case ScanPgDn:
        return FieldKeyPgDn;
    case ScanF9:
        return FieldKeyF9;
    case ScanF10:
        return FieldKeyF10;
    case ScanAltF:
        return FieldKeyAltF;
    case ScanLeft:
        if (f.Pos > 0) f.Pos--;
        break;
    case ScanRight:
        if (f.Pos < (int)f.Text.size()) f.Pos++;
        break;
    case ScanHome:
        if (f.Text.empty()) DrawWhole(f);
        else f.Pos = 0;
        break;
    case ScanEnd:
        if (f.Text.empty()) DrawWhole(f);
        else f.Pos = (int)f.Text.size();
        break;
    case ScanDel:
        DeleteUnder(f);
        break;
    case ScanIns:
        ToggleEditMode();
        canEnd = false;
        break;
    case ScanAltA:
        ShowAbbreviations();
        canEnd = false;
        break;
    default:
        if (scan >= ScanAlt1 && scan <= ScanAlt9) {
            PastePlacePart(f, scan - ScanAlt1 + 1);
            canEnd = false;
            return 'Z';
        }
    }
    return scan;
}

void EditFieldScrolled(std::string& text, int maxLen, int width, int col, int row,
                       const KeySet& terminators, char& key, bool digitsOnly) {
    Field f;
    f.MaxLen = maxLen < 0 ? 0 : maxLen > MaxEditLen ? MaxEditLen : maxLen;
    f.Width = width < 1 || width > f.MaxLen ? f.MaxLen : width;
    f.Text = text.substr(0, (size_t)f.MaxLen);
    f.Col = col;
    f.Row = row;
    f.Pos = 0;
    f.Scroll = 0;
    DrawWhole(f);
    int k;
    for (;;) {
        FollowCursor(f);
        PlaceCursor(f, f.Pos);
        k = ReadKey() & 0xFF;
        HideAbbreviations();
        bool canEnd = true;
        if ((k >= 32 && k <= 126) || k == KeyCtrlD || k == KeyCtrlF) {
            if (digitsOnly && !(k >= '0' && k <= '9'))
                ErrorBeep();
            else
                TypeChar(f, k);
        } else if (k == KeyBackspace || k == KeyCtrlBackspace) {
            Backspace(f);
        } else if (k == KeyEsc) {
            Undo(f);
            canEnd = false;
        } else if (k == 0) {
            k = ExtendedKey(f, ReadKey() & 0xFF, canEnd);
        } else if (!terminators.test((size_t)k)) {
            ErrorBeep();
        }
        if (canEnd && terminators.test((size_t)k)) break;
    }
    // The answer stays in the field from its start.
    Trim(f.Text);
    std::string shown = f.Text.substr(0, (size_t)f.Width);
    WriteAt(shown + std::string((size_t)(f.Width - (int)shown.size()), ' '), f.Col, f.Row);
    text = f.Text.substr(0, MaxResultLen);
    key = (char)k;
}

void EditField(std::string& text, int maxLen, int col, int row,
               const KeySet& terminators, char& key, bool digitsOnly) {
    EditFieldScrolled(text, maxLen, maxLen, col, row, terminators, key, digitsOnly);
}

void EditNumber(int32_t& n, int maxLen, int col, int row,
                const KeySet& terminators, char& key) {
    // Zero is shown as an empty field, and an empty answer is read back as zero.
    std::string text = n == 0 ? std::string() : std::to_string(n);
    for (;;) {
        EditField(text, maxLen, col, row, terminators, key, true);
        int32_t value = 0;
        if (text.empty()) {
            n = 0;
            return;
        }
        // Text that does not convert stays in the field for correction, and n keeps its old value
        // until then.
        if (ConvertNumber(text, value)) {
            n = value;
            return;
        }
    }
}

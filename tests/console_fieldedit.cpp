// The one-line field editor on the headless console: keys in, the field's
// cells, the cursor and the returned text and key out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/abbrev.h"
#include "console/console.h"
#include "console/fieldedit.h"
#include "console/headless.h"
#include "console/prompts.h"

namespace {

// Drives EditField, EditFieldScrolled and EditNumber with scripted keys and compares the returned
// text and key, the cells, the cursor and the beeps. RunEdit and RunScrolled start a fresh
// console, queue the keys, edit one field and collect what is left, whether a terminator ended the
// editing or the keys ran out. The insert mode and the place parts are globals that the editor
// reads, so the fixture resets them around each test. Most tests are tables of key strings, with
// the expected screen worked out for a field at column 10 of row 5.
const int FieldCol = 10;
const int FieldRow = 5;

std::string Ext(int scan) { return ExtKey(scan); }
// Builds the string by length, so a code of 0 would still give one byte. The cast makes codes up
// to 255 fit, as the place form's set needs.
std::string Ctl(int code) { return std::string(1, (char)code); }

const std::string Enter = Ctl(KeyEnter);
const std::string Esc = Ctl(KeyEsc);
const std::string Bs = Ctl(KeyBackspace);
const std::string Left = Ext(ScanLeft);
const std::string Right = Ext(ScanRight);
const std::string Home = Ext(ScanHome);
const std::string End = Ext(ScanEnd);
const std::string Del = Ext(ScanDel);
const std::string Ins = Ext(ScanIns);

KeySet Keys(const std::string& codes) { return MakeKeySet(codes); }
// Objects in one source file are initialised from top to bottom, so this has to stay below Enter,
// which it is built from.
const KeySet SingleAnswer = Keys(Enter + Ctl(KeyCtrlZ));

// Error beeps: each one sounds the 768 Hz tone once.
int ErrorBeeps() {
    int n = 0;
    for (const HeadlessEvent& e : HeadlessEvents())
        if (e.Kind == 'S' && e.Value == 768) n++;
    return n;
}

// What one editing run left behind.  When the keys run out before a
// terminator, Ended is false and the screen shows the field mid-edit.
struct EditRun {
    bool Ended = false;
    std::string Text;
    int Key = -1;
    std::string Cells;  // the field's MaxLen cells on the screen
    int CursorCol = 0;  // absolute column of the cursor
    int Beeps = 0;
};

// Width -1 edits with EditField, any other with EditFieldScrolled.
EditRun RunEdit(const std::string& initial, int maxLen, bool insert, const std::string& keys,
                const KeySet& terminators = SingleAnswer, bool digitsOnly = false, int width = -1) {
    HeadlessStart(4);
    InsertMode = insert;
    HeadlessKeys(keys);
    EditRun run;
    std::string text = initial;
    char key = 0;
    try {
        // A width of 0 goes to EditFieldScrolled too, where the tables expect it to behave like a
        // field that shows all its MaxLen cells.
        if (width < 0)
            EditField(text, maxLen, FieldCol, FieldRow, terminators, key, digitsOnly);
        else
            EditFieldScrolled(text, maxLen, width, FieldCol, FieldRow, terminators, key, digitsOnly);
        run.Ended = true;
        run.Text = text;
        // Through unsigned char, so that a code above 127 does not turn negative where char is
        // signed.
        run.Key = (unsigned char)key;
    } catch (const HeadlessOutOfKeys&) {
        HideAbbreviations();
    }
    // Read after both ways out, so the same cells show the finished field in one case and the
    // field in the middle of editing in the other.
    run.Cells = ScreenRowText(FieldRow).substr(FieldCol - 1, (size_t)maxLen);
    run.CursorCol = CursorCol();
    run.Beeps = ErrorBeeps();
    return run;
}

class FieldEditTest : public testing::Test {
protected:
    void SetUp() override {
        HeadlessStart(4);
        InsertMode = false;
        FieldInsertEnabled = false;
        // A count of 0 makes ALT with a digit paste nothing, and clearing the parts keeps texts
        // from an earlier test out.
        PlacePartCount = 0;
        for (std::string& part : PlaceParts) part.clear();
    }
    void TearDown() override {
        InsertMode = false;
        FieldInsertEnabled = false;
        PlacePartCount = 0;
    }
};

// Runs that end with a terminator: the returned text and key, and the
// field as it stays on the screen (underscores gone).
struct EndedCase {
    const char* Name;
    std::string Initial;
    int MaxLen;
    bool Insert;
    std::string Keys;
    std::string Text;
    std::string Cells;
    int Beeps;
};

TEST_F(FieldEditTest, EditingRunsReturnTheTextAndLeaveItOnScreen) {
    // Two pairs worth knowing: into a full field, an insert pushes out the last character
    // silently, but at the very end there is nothing to push and it beeps. After "ABC", Esc, "X",
    // Esc, Esc the field holds X, because each Esc on a text remembers that text alone. The marker
    // strings are split after \xAE since the D behind it is a hex digit and would be read as part
    // of the escape.
    const std::vector<EndedCase> cases = {
        {"unchanged", "VORN.GED", 12, false, Enter, "VORN.GED", "VORN.GED    ", 0},
        {"overwrite at end appends", "AB", 5, false, End + "C" + Enter, "ABC", "ABC  ", 0},
        {"overwrite replaces under cursor", "ABCD", 6, false, Right + "x" + Enter, "AxCD", "AxCD  ", 0},
        {"overwrite runs past the end", "AB", 3, false, "XYZW" + Enter, "XYZ", "XYZ", 1},
        {"typing at MaxLen beeps", "ABC", 3, false, End + "D" + Enter, "ABC", "ABC", 1},
        {"insert before text", "ABC", 5, true, "x" + Enter, "xABC", "xABC ", 0},
        {"insert into full field drops last", "ABCDE", 5, true, Right + "x" + Enter, "AxBCD", "AxBCD", 0},
        {"insert into full field at end beeps", "ABCDE", 5, true, End + "x" + Enter, "ABCDE", "ABCDE", 1},
        {"backspace at end", "ABCD", 6, false, End + Bs + Enter, "ABC", "ABC   ", 0},
        {"backspace in the middle", "ABCD", 6, false, Right + Right + Bs + Enter, "ACD", "ACD   ", 0},
        {"ctrl-backspace", "ABCD", 6, false, End + Ctl(127) + Enter, "ABC", "ABC   ", 0},
        {"backspace at start does nothing", "AB", 4, false, Bs + Enter, "AB", "AB  ", 0},
        {"del under cursor", "ABCD", 6, false, Right + Del + Enter, "ACD", "ACD   ", 0},
        {"del at end does nothing", "AB", 4, false, End + Del + Enter, "AB", "AB  ", 0},
        {"left stops at the first", "AB", 4, false, Left + Left + "x" + Enter, "xB", "xB  ", 0},
        {"right stops at the end", "AB", 4, false, Right + Right + Right + "x" + Enter, "ABx", "ABx ", 0},
        {"home after end", "ABC", 5, false, End + Home + "x" + Enter, "xBC", "xBC  ", 0},
        {"home and end on empty field", "", 4, false, End + Home + "x" + Enter, "x", "x   ", 0},
        {"esc empties", "ABC", 5, false, Esc + Enter, "", "     ", 0},
        {"second esc undoes the first", "ABC", 5, false, End + Esc + Esc + "x" + Enter, "xBC", "xBC  ", 0},
        {"esc keeps only the last text", "ABC", 5, false, Esc + "X" + Esc + Esc + Enter, "X", "X    ", 0},
        {"esc on empty field", "", 5, false, Esc + Enter, "", "     ", 0},
        {"ctrl-d and ctrl-f type name markers", "", 10, false, Ctl(4) + "Dr" + Ctl(6) + Enter,
         "\xAE" "Dr\xAF", "\xAE" "Dr\xAF      ", 0},
        {"spaces at both ends are trimmed", "", 8, false, "  AB  " + Enter, "AB", "AB      ", 0},
        {"inner spaces stay", "", 8, false, " A B " + Enter, "A B", "A B     ", 0},
        {"other control key beeps", "AB", 4, false, Ctl(1) + Enter, "AB", "AB  ", 1},
        {"unmapped extended key is ignored", "AB", 4, false, Ext(ScanF1) + Enter, "AB", "AB  ", 0},
        {"ins switches to insert", "AB", 4, false, Ins + "x" + Enter, "xAB", "xAB ", 0},
        {"initial text longer than the field", "ABCDEFG", 4, false, Enter, "ABCD", "ABCD", 0},
    };
    for (const EndedCase& c : cases) {
        // The three ways of calling must agree as long as the field is as wide as its text may be:
        // the plain editor, a width equal to MaxLen, and 0.
        for (int width : {-1, c.MaxLen, 0}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", width " << width);
            EditRun run = RunEdit(c.Initial, c.MaxLen, c.Insert, c.Keys, SingleAnswer, false, width);
            ASSERT_TRUE(run.Ended);
            EXPECT_EQ(run.Text, c.Text);
            EXPECT_EQ(run.Key, KeyEnter);
            EXPECT_EQ(run.Cells, c.Cells);
            EXPECT_EQ(run.Beeps, c.Beeps);
            // The terminator is the last key of each case, so a key left over would mean that the
            // editing ended too early.
            EXPECT_EQ(HeadlessPendingKeys(), 0);
        }
    }
}

// Runs stopped mid-edit: the field with its underscores and the cursor.
struct MidCase {
    const char* Name;
    std::string Initial;
    int MaxLen;
    bool Insert;
    std::string Keys;
    std::string Cells;
    int Pos;  // cursor column minus the field's column
};

TEST_F(FieldEditTest, FieldShowsTextUnderscoresAndCursorWhileEditing) {
    // Pos runs from 0 to MaxLen. In the full field "ABC" of 3 cells the cursor rests at 3, one
    // column behind the last cell; a field that scrolls keeps it inside instead.
    const std::vector<MidCase> cases = {
        {"fresh field", "VORN.GED", 12, false, "", "VORN.GED____", 0},
        {"empty field", "", 6, false, "", "______", 0},
        {"appended in overwrite", "AB", 5, false, End + "C", "ABC__", 3},
        {"overwritten", "ABCD", 6, false, Right + "x", "AxCD__", 2},
        {"inserted shifts the rest", "ABC", 6, true, Right + "x", "AxBC__", 2},
        {"inserted into full field", "ABCDE", 5, true, "x", "xABCD", 1},
        {"cursor rests at MaxLen", "AB", 3, false, End + "C", "ABC", 3},
        {"backspace", "ABCD", 6, false, Right + Right + Bs, "ACD___", 1},
        {"del", "ABCD", 6, false, Right + Del, "ACD___", 1},
        {"esc blanks the field", "ABC", 5, false, End + Esc, "_____", 0},
        {"second esc restores at the start", "ABC", 5, false, End + Esc + Esc, "ABC__", 0},
        {"end", "ABC", 5, false, End, "ABC__", 3},
        {"end on empty", "", 5, false, End, "_____", 0},
        {"right past the end", "A", 5, false, Right + Right, "A____", 1},
        {"name markers", "", 4, false, Ctl(4) + Ctl(6), "\xAE\xAF__", 2},
    };
    for (const MidCase& c : cases) {
        for (int width : {-1, c.MaxLen, 0}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", width " << width);
            EditRun run = RunEdit(c.Initial, c.MaxLen, c.Insert, c.Keys, SingleAnswer, false, width);
            ASSERT_FALSE(run.Ended);
            EXPECT_EQ(run.Cells, c.Cells);
            EXPECT_EQ(run.CursorCol, FieldCol + c.Pos);
        }
    }
}

// A text longer than its field: a field of 8 cells for up to 20 characters
// (12 in the full-field cases).  The cells on either side of the field
// must never be written.
const int ScrollWidth = 8;

struct ScrollRun {
    EditRun Run;
    std::string Before, After;  // the cells left and right of the field
};

// Puts a "#" at columns 9 and 18, right beside the 8 cells at 10 to 17, so a write outside the
// field is seen. They go in after HeadlessStart, which gives a fresh screen, and before the
// editing.
ScrollRun RunScrolled(const std::string& initial, int maxLen, bool insert, const std::string& keys) {
    HeadlessStart(4);
    PutText("#", FieldCol - 1, FieldRow, 0x07);
    PutText("#", FieldCol + ScrollWidth, FieldRow, 0x07);
    InsertMode = insert;
    HeadlessKeys(keys);
    ScrollRun r;
    std::string text = initial;
    char key = 0;
    try {
        EditFieldScrolled(text, maxLen, ScrollWidth, FieldCol, FieldRow, SingleAnswer, key, false);
        r.Run.Ended = true;
        r.Run.Text = text;
        r.Run.Key = (unsigned char)key;
    } catch (const HeadlessOutOfKeys&) {
    }
    std::string row = ScreenRowText(FieldRow);
    r.Run.Cells = row.substr(FieldCol - 1, ScrollWidth);
    // Column 9 has index 8 in the row string, hence the 2 taken off; the cell behind the field has
    // index 17.
    r.Before = row.substr(FieldCol - 2, 1);
    r.After = row.substr(FieldCol - 1 + ScrollWidth, 1);
    r.Run.CursorCol = CursorCol();
    r.Run.Beeps = ErrorBeeps();
    return r;
}

// Repeats whole keys, not characters, as an extended key may take more than one byte in the key
// string.
std::string Times(const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += key;
    return s;
}

TEST_F(FieldEditTest, LongTextScrollsSoThatTheCursorStaysInTheField) {
    const std::string ten = "ABCDEFGHIJ", fourteen = "ABCDEFGHIJKLMN";
    // The view moves no further than the cursor needs. Eight steps right in "ABCDEFGHIJ" reach
    // index 8, one past the last cell, so the first cell shows B. End on 14 characters shows them
    // from index 7, "HIJKLMN_". Backspace three steps to the left removes K; 13 characters from
    // index 7 would leave two empty cells, so the view slips back to index 6 and G comes in.
    const std::vector<MidCase> cases = {
        {"the start of a long text", ten, 20, false, "", "ABCDEFGH", 0},
        {"typing past the last cell", "", 20, false, ten, "DEFGHIJ_", 7},
        {"end", ten, 20, false, End, "DEFGHIJ_", 7},
        {"home after end", ten, 20, false, End + Home, "ABCDEFGH", 0},
        {"right past the last cell moves one", ten, 20, false, Times(Right, 8), "BCDEFGHI", 7},
        {"left past the first cell moves one", ten, 20, false, End + Times(Left, 8), "CDEFGHIJ", 0},
        {"overwrite in the middle", fourteen, 20, false, End + Times(Left, 3) + "x", "HIJKxMN_", 5},
        {"insert in the middle", fourteen, 20, true, End + Times(Left, 3) + "x", "HIJKxLMN", 5},
        {"ins, then insert in the middle", fourteen, 20, false, End + Times(Left, 3) + Ins + "x", "HIJKxLMN", 5},
        // Text hidden on the left comes in rather than leave a cell empty.
        {"backspace in the middle", fourteen, 20, false, End + Times(Left, 3) + Bs, "GHIJLMN_", 4},
        {"del in the middle", fourteen, 20, false, End + Times(Left, 3) + Del, "GHIJKMN_", 5},
        {"backspace at the end", fourteen, 20, false, End + Bs, "GHIJKLM_", 7},
        {"backspace down to the width", ten, 20, false, End + Bs + Bs + Bs, "ABCDEFG_", 7},
        {"esc empties and shows the start", ten, 20, false, End + Esc, "________", 0},
        {"second esc brings the text back at its start", ten, 20, false, End + Esc + Esc, "ABCDEFGH", 0},
        {"full text: the cursor on the last cell", "", 12, false, "ABCDEFGHIJKL", "FGHIJKL_", 7},
        {"full text: a further key beeps", "", 12, false, "ABCDEFGHIJKLM", "FGHIJKL_", 7},
        {"full text: insert drops the last", "ABCDEFGHIJKL", 12, true, Times(Right, 9) + "x", "DEFGHIxJ", 7},
    };
    for (const MidCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ScrollRun r = RunScrolled(c.Initial, c.MaxLen, c.Insert, c.Keys);
        ASSERT_FALSE(r.Run.Ended);
        EXPECT_EQ(r.Run.Cells, c.Cells);
        EXPECT_EQ(r.Run.CursorCol, FieldCol + c.Pos);
        EXPECT_EQ(r.Before, "#");
        EXPECT_EQ(r.After, "#");
    }
}

TEST_F(FieldEditTest, LongTextIsReturnedWholeAndShownFromItsStart) {
    const std::string fourteen = "ABCDEFGHIJKLMN";
    // The scroll position is dropped at the end: the field shows the first 8 characters, though
    // the whole text is returned. In the edited case End and four steps left stand on K; backspace
    // takes J, del takes K, and "xy" overwrites L and M, giving "ABCDEFGHIxyN".
    const std::vector<EndedCase> cases = {
        {"typed", "", 20, false, "ABCDEFGHIJKLMNOPQRST" + Enter, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGH", 0},
        {"past the most it holds", "", 12, false, "ABCDEFGHIJKLMN" + Enter, "ABCDEFGHIJKL", "ABCDEFGH", 2},
        {"edited in the middle", fourteen, 20, false, End + Times(Left, 4) + Bs + Del + "xy" + Enter,
         "ABCDEFGHIxyN", "ABCDEFGH", 0},
        {"inserted in the middle", fourteen, 20, true, End + Times(Left, 4) + "xy" + Enter, "ABCDEFGHIJxyKLMN",
         "ABCDEFGH", 0},
        {"short answer", fourteen, 20, false, Esc + "AB" + Enter, "AB", "AB      ", 0},
        {"trimmed", "", 20, false, "  ABCDEFGHIJ  " + Enter, "ABCDEFGHIJ", "ABCDEFGH", 0},
    };
    for (const EndedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ScrollRun r = RunScrolled(c.Initial, c.MaxLen, c.Insert, c.Keys);
        ASSERT_TRUE(r.Run.Ended);
        EXPECT_EQ(r.Run.Text, c.Text);
        EXPECT_EQ(r.Run.Cells, c.Cells);
        EXPECT_EQ(r.Run.Beeps, c.Beeps);
        EXPECT_EQ(r.Before, "#");
        EXPECT_EQ(r.After, "#");
    }
}

// After every key of a long walk over a scrolling field the cursor stands
// in one of its cells, and the cells show a piece of the text that the
// keys so far have made, from the cell of the cursor's position.
TEST_F(FieldEditTest, ScrolledFieldShowsTheTextAroundTheCursorAfterEveryKey) {
    FieldInsertEnabled = true;
    PlacePartCount = 1;
    PlaceParts[0] = "Springfield";
    // The list mixes typing, both modes, deleting at either side, a pasted part and a double Esc,
    // with enough steps to move the view both ways. No underscore may be typed, since the checks
    // take the first one as the end of the text.
    const std::vector<std::string> keys = {
        "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", Left, Left, Ins, "x", "y", Home, Right, Right,
        Del, Ext(ScanAlt1), End, Bs, Bs, Left, Left, Left, Left, Left, Left, Left, Left, Left, "z", Ins, "w",
        End, "1", "2", "3", "4", "5", "6", "7", "8", "9", Home, Del, Del, Right, Bs, End, Esc, Esc, End};
    std::string typed;
    for (const std::string& key : keys) {
        typed += key;
        SCOPED_TRACE(testing::Message() << "after " << typed.size() << " key bytes");
        // The text so far: the same keys, then End and Enter (no spaces
        // are typed, so nothing is trimmed).
        ScrollRun mid = RunScrolled("", 30, false, typed);
        // Enter is added to the same keys to learn the text, which the editor hands out only when
        // it ends.
        ScrollRun whole = RunScrolled("", 30, false, typed + Enter);
        ASSERT_FALSE(mid.Run.Ended);
        ASSERT_TRUE(whole.Run.Ended);
        int cell = mid.Run.CursorCol - FieldCol;
        ASSERT_GE(cell, 0);
        ASSERT_LT(cell, ScrollWidth);
        std::string shown = mid.Run.Cells;
        size_t end = shown.find('_');
        // Without an underscore, end is npos and the piece is all 8 cells. With underscores alone
        // the piece is empty and is found in whatever text there is.
        std::string piece = shown.substr(0, end);
        EXPECT_NE(whole.Run.Text.find(piece), std::string::npos) << shown << " / " << whole.Run.Text;
        // Underscores stand only past the end of the text, and only where
        // no hidden text could fill them.
        if (end != std::string::npos) {
            EXPECT_EQ(shown.substr(end), std::string(ScrollWidth - end, '_'));
            const std::string& text = whole.Run.Text;
            // An empty cell is allowed in two cases: the text is shorter than the field, or the
            // cells show its very end. "DEFGHIJ_" passes for "ABCDEFGHIJ" because the seven
            // letters are its last seven. The size is tested first, and the end of the text is
            // compared only for longer ones.
            EXPECT_TRUE(text.size() < (size_t)ScrollWidth ||
                        text.compare(text.size() - piece.size(), piece.size(), piece) == 0)
                << shown << " / " << text;
        }
    }
}

// The navigation keys of a form end the editing with their mapped codes
// when those are terminators, and are ignored silently otherwise.
TEST_F(FieldEditTest, MappedKeysEndOnlyWhenTheyAreTerminators) {
    struct Mapping {
        int Scan;
        int Code;
    };
    // Up and Shift-Tab share one code, so a form cannot tell them apart by the key it gets back.
    const std::vector<Mapping> mappings = {
        {ScanUp, FieldKeyUp},     {ScanShiftTab, FieldKeyUp}, {ScanDown, FieldKeyDown},
        {ScanPgUp, FieldKeyPgUp}, {ScanPgDn, FieldKeyPgDn},   {ScanF10, FieldKeyF10},
        {ScanAltF, FieldKeyAltF}, {ScanF9, FieldKeyF9},
    };
    for (const Mapping& m : mappings) {
        SCOPED_TRACE(m.Scan);
        // The x behind the key shows where the reading stopped. It stays in the queue when the key
        // ends the editing, and in the second run it overwrites the A, which proves that the
        // ignored key did not move the cursor.
        EditRun ended = RunEdit("AB", 4, false, Ext(m.Scan) + "x", Keys(Enter + Ctl(m.Code)));
        ASSERT_TRUE(ended.Ended);
        EXPECT_EQ(ended.Key, m.Code);
        EXPECT_EQ(ended.Text, "AB");
        EXPECT_EQ(HeadlessPendingKeys(), 1);  // the x was never read

        KeySet without = Keys(Enter);
        EditRun ignored = RunEdit("AB", 4, false, Ext(m.Scan) + "x" + Enter, without);
        ASSERT_TRUE(ignored.Ended);
        EXPECT_EQ(ignored.Key, KeyEnter);
        EXPECT_EQ(ignored.Text, "xB");
        EXPECT_EQ(ignored.Beeps, 0);
    }
}

TEST_F(FieldEditTest, TerminatorSetsOfTheForms) {
    // With Tab's code in the set, Tab ends the field and the edited text comes back: the x over
    // "Name" gives "xame".
    KeySet submitter = Keys(Ctl(5) + Ctl(9) + Ctl(10) + Ctl(11) + Ctl(13) + Ctl(24) + Ctl(26));
    EditRun tab = RunEdit("Name", 10, false, "x" + Ctl(KeyTab), submitter);
    ASSERT_TRUE(tab.Ended);
    EXPECT_EQ(tab.Key, KeyTab);
    EXPECT_EQ(tab.Text, "xame");

    KeySet place = Keys(Ctl(3) + Ctl(5) + Ctl(10) + Ctl(11) + Ctl(13) + Ctl(24) + Ctl(26) + Ctl(255));
    // Code 3 ends the editing only because this set holds it. A control key outside the set, like
    // code 1 in the table further up, beeps and leaves the field open.
    EditRun cancel = RunEdit("Ohio", 10, false, Ctl(3), place);
    ASSERT_TRUE(cancel.Ended);
    EXPECT_EQ(cancel.Key, 3);
    EXPECT_EQ(cancel.Beeps, 0);
}

TEST_F(FieldEditTest, EnterIsRefusedWithABeepWhenNotATerminator) {
    // Enter beeps and the editing goes on. F10 then ends it and is returned as KeyCtrlZ, so a form
    // needs that one code in its set to accept both keys.
    EditRun run = RunEdit("A", 4, false, Enter + Ext(ScanF10), Keys(Ctl(KeyCtrlZ)));
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Key, KeyCtrlZ);
    EXPECT_EQ(run.Beeps, 1);
}

TEST_F(FieldEditTest, EscInsAndAltANeverEndTheEditing) {
    // Even a terminator set holding their codes does not end on them.
    KeySet odd = Keys(Enter + Esc + Ctl(ScanIns) + Ctl(ScanAltA));
    // Ended stays false although the set holds each of the three codes, and InsertMode shows that
    // Ins still did its own work.
    EditRun run = RunEdit("AB", 4, false, Esc + Ins + Ext(ScanAltA), odd);
    EXPECT_FALSE(run.Ended);
    EXPECT_TRUE(InsertMode);
}

TEST_F(FieldEditTest, UnmappedExtendedKeyEndsWhenItsScanCodeIsATerminator) {
    // A key without a mapping is returned as its plain scan code, so that code can clash with a
    // character or control code in the same set.
    EditRun run = RunEdit("AB", 4, false, Ext(ScanF1), Keys(Enter + Ctl(ScanF1)));
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Key, ScanF1);
    EXPECT_EQ(run.Beeps, 0);
}

TEST_F(FieldEditTest, InsKeepsItsModeAcrossFieldsAndShowsTheIndicator) {
    // HeadlessStart does not touch ModeRow, so it can be set first, and for the same reason it has
    // to be put back at the end for later tests.
    ModeRow = 2;
    HeadlessStart(4);
    InsertMode = false;
    // One queue serves both fields: the first editing stops at its Enter and leaves "y" and Enter
    // for the second.
    HeadlessKeys(Ins + "x" + Enter + "y" + Enter);
    std::string a = "AB", b = "CD";
    char key;
    EditField(a, 4, FieldCol, FieldRow, SingleAnswer, key, false);
    EXPECT_TRUE(InsertMode);
    // Columns 2 to 13 of the row that ModeRow names: the word with its blanks takes 8 cells and
    // the line characters the other 4.
    EXPECT_EQ(ScreenRowText(2).substr(1, 12), " Insert \xCD\xCD\xCD\xCD");
    EditField(b, 4, FieldCol, FieldRow + 1, SingleAnswer, key, false);
    EXPECT_EQ(a, "xAB");
    // The y goes in front of CD without a second Ins, so the mode outlives the field it was
    // switched in.
    EXPECT_EQ(b, "yCD");
    ModeRow = 1;
}

TEST_F(FieldEditTest, DigitsOnlyRefusesEverythingButDigits) {
    // The letter, the marker key and the blank are refused, each with its beep, and the cursor
    // stays, so the three digits end up side by side.
    EditRun run = RunEdit("", 6, false, "1a2" + Ctl(4) + " 3" + Enter, SingleAnswer, true);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Text, "123");
    EXPECT_EQ(run.Beeps, 3);
}

TEST_F(FieldEditTest, FieldIsPlacedInTheCurrentWindowAndAttribute) {
    HeadlessStart(4);
    // The field's position counts from the window's corner: row 2 in a window that begins at row 3
    // is screen row 4. Column 5 stays column 5, as the window begins at column 1.
    SetWindow(1, 3, 80, 23);
    TextAttr = 0x0B;
    HeadlessKeys("Q");
    std::string text = "AB";
    char key;
    EXPECT_THROW(EditField(text, 4, 5, 2, SingleAnswer, key, false), HeadlessOutOfKeys);
    EXPECT_EQ(ScreenRowText(4).substr(4, 4), "QB__");
    // Column 7 holds an underscore, so the unused part of the field takes the current attribute as
    // well.
    EXPECT_EQ(CellAttr(7, 4), 0x0B);
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(CursorCol(), 6);
}

TEST_F(FieldEditTest, ReturnedTextIsCutToEightyCharacters) {
    std::string long90(90, 'L');
    // The field would take 100 characters, so the M is accepted as the 91st, but the result keeps
    // the first 80 and the M is lost. MaxLen above 80 therefore does not give longer answers.
    EditRun run = RunEdit(long90, 100, false, End + "M" + Enter);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Text, std::string(80, 'L'));
}

// ALT-1 to ALT-9 paste the parts of the place being settled.
struct PasteCase {
    const char* Name;
    bool Enabled;
    int Count;
    std::string Initial;
    int MaxLen;
    bool Insert;
    bool DigitsOnly;
    std::string Keys;
    std::string Text;
    int Beeps;
};

TEST_F(FieldEditTest, AltDigitsPastePlaceParts) {
    // The scan codes of ALT-1 to ALT-9 follow one another, so ALT-n pastes PlaceParts[n - 1].
    const std::string alt1 = Ext(ScanAlt1), alt2 = Ext(ScanAlt1 + 1), alt3 = Ext(ScanAlt1 + 2);
    const std::string alt9 = Ext(ScanAlt9);
    // A pasted part goes in at the cursor and the result is cut at MaxLen. In "ABCDEF" with the
    // cursor on B, "Sangamon" makes "ASangamonBCDEF", of which 8 characters stay: "ASangamo". The
    // cursor stops at the field's end, so a further key beeps. A part beyond the count, or pasting
    // while disabled, does nothing and makes no sound.
    const std::vector<PasteCase> cases = {
        {"parts joined", true, 3, "", 30, false, false, alt1 + "," + alt3 + Enter, "Springfield,IL", 0},
        {"always inserted, also in overwrite", true, 3, "AB", 30, false, false, Right + alt3 + Enter,
         "AILB", 0},
        {"cursor moves behind the part", true, 3, "AB", 30, false, false, Right + alt3 + "x" + Enter,
         "AILx", 0},
        {"cut to the field", true, 3, "", 8, false, false, alt1 + "x" + Enter, "Springfi", 1},
        {"cursor stops at the field's end", true, 3, "", 8, false, false, alt1 + Left + "x" + Enter,
         "Springfx", 0},
        {"cut keeps the text behind the cursor out", true, 3, "ABCDEF", 8, false, false,
         Right + alt2 + Enter, "ASangamo", 0},
        {"digits-only field takes it", true, 3, "", 10, false, true, alt2 + Enter, "Sangamon", 0},
        {"part beyond the count", true, 2, "AB", 10, false, false, alt3 + Enter, "AB", 0},
        {"ninth part", true, 9, "", 10, false, false, alt9 + Enter, "Nine", 0},
        {"disabled", false, 3, "AB", 10, false, false, alt1 + Enter, "AB", 0},
    };
    for (const PasteCase& c : cases) {
        for (int width : {-1, c.MaxLen}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", width " << width);
            // Set again for each run, because the cases differ in these globals and the editor
            // reads them while it works.
            FieldInsertEnabled = c.Enabled;
            PlacePartCount = c.Count;
            PlaceParts[0] = "Springfield";
            PlaceParts[1] = "Sangamon";
            PlaceParts[2] = "IL";
            PlaceParts[8] = "Nine";
            EditRun run = RunEdit(c.Initial, c.MaxLen, c.Insert, c.Keys, SingleAnswer, c.DigitsOnly, width);
            ASSERT_TRUE(run.Ended);
            EXPECT_EQ(run.Text, c.Text);
            EXPECT_EQ(run.Beeps, c.Beeps);
        }
    }
}

TEST_F(FieldEditTest, AltDigitRedrawsAndNeverEnds) {
    FieldInsertEnabled = true;
    PlacePartCount = 1;
    PlaceParts[0] = "Ohio";
    // 'Z' and the scan code in the terminators must not end the editing.
    EditRun run = RunEdit("AB", 8, false, Right + Ext(ScanAlt1), Keys(Enter + "Z" + Ctl(ScanAlt1)));
    ASSERT_FALSE(run.Ended);
    // "Ohio" is inserted behind the A, and the cursor moves four further, from 1 to 5, onto the B.
    EXPECT_EQ(run.Cells, "AOhioB__");
    EXPECT_EQ(run.CursorCol, FieldCol + 5);
}

TEST_F(FieldEditTest, BadPlacePartCountIsHarmless) {
    FieldInsertEnabled = true;
    // More than the nine parts that have keys. The ninth still comes out, so a count that is too
    // large does not spoil the pasting.
    PlacePartCount = 40;
    PlaceParts[8] = "Last";
    EditRun run = RunEdit("", 8, false, Ext(ScanAlt9) + Enter);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Text, "Last");
}

// EditNumber: whole numbers in a digits-only field.
struct NumberCase {
    const char* Name;
    int32_t Initial;
    int MaxLen;
    std::string Keys;
    int32_t Result;
    std::string FirstCells;  // the field as first drawn
};

TEST_F(FieldEditTest, EditNumberConvertsTheAnswer) {
    // The answer is read as a decimal number, so "00012" gives 12 and an empty field gives 0. The
    // last case is the largest value an int32_t can hold.
    const std::vector<NumberCase> cases = {
        {"empty answer is 0", 0, 5, Enter, 0, "_____"},
        {"leading zeros", 0, 5, "00012" + Enter, 12, "_____"},
        {"initial number kept", 345, 5, Enter, 345, "345__"},
        {"initial number edited", 345, 5, End + "6" + Enter, 3456, "345__"},
        {"number erased", 77, 5, Esc + Enter, 0, "77___"},
        {"largest number", 0, 10, "2147483647" + Enter, 2147483647, "__________"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first drawing, before any key is read.
        HeadlessStart(4);
        int32_t n = c.Initial;
        char key = 0;
        // With no keys queued the editor draws the field and then throws. The number is still the
        // initial one afterwards, so the second call below starts from the same value.
        EXPECT_THROW(EditNumber(n, c.MaxLen, FieldCol, FieldRow, SingleAnswer, key), HeadlessOutOfKeys);
        EXPECT_EQ(ScreenRowText(FieldRow).substr(FieldCol - 1, (size_t)c.MaxLen), c.FirstCells);
        HeadlessKeys(c.Keys);
        EditNumber(n, c.MaxLen, FieldCol, FieldRow, SingleAnswer, key);
        EXPECT_EQ(n, c.Result);
        EXPECT_EQ(key, KeyEnter);
        EXPECT_EQ(HeadlessPendingKeys(), 0);
    }
}

TEST_F(FieldEditTest, EditNumberEditsAgainUntilTheTextIsANumber) {
    // A pasted place part can bring letters into a digits-only field.
    FieldInsertEnabled = true;
    PlacePartCount = 1;
    PlaceParts[0] = "4x";
    // The field starts as "9" with the cursor at its start, so the pasted part makes "4x9". That
    // is no number: Enter does not end EditNumber, and the next round runs out of keys with n
    // untouched.
    HeadlessKeys(Ext(ScanAlt1) + Enter);
    int32_t n = 9;
    char key;
    EXPECT_THROW(EditNumber(n, 5, FieldCol, FieldRow, SingleAnswer, key), HeadlessOutOfKeys);
    // The second round shows the same text again.
    EXPECT_EQ(ScreenRowText(FieldRow).substr(FieldCol - 1, 5), "4x9__");
    EXPECT_EQ(n, 9);

    HeadlessStart(4);
    // From an empty field the first Enter is refused with "4x". The text is kept for the second
    // round, so End and backspace leave "4", which is accepted.
    HeadlessKeys(Ext(ScanAlt1) + Enter + End + Bs + Enter);
    n = 0;
    EditNumber(n, 5, FieldCol, FieldRow, SingleAnswer, key);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(HeadlessPendingKeys(), 0);
}

TEST_F(FieldEditTest, EditNumberRefusesANumberTooLargeForThirtyTwoBits) {
    // Eleven nines fit the field but exceed 2147483647, so the first Enter leads to another round
    // with the text still there. Esc empties it before 77 is typed. The console started by SetUp
    // is used here.
    HeadlessKeys("99999999999" + Enter + Esc + "77" + Enter);
    int32_t n = 0;
    char key;
    EditNumber(n, 11, FieldCol, FieldRow, SingleAnswer, key);
    EXPECT_EQ(n, 77);
    EXPECT_EQ(HeadlessPendingKeys(), 0);
}

}  // namespace

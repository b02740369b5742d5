// Prompts and keyboard (see prompts.h).
#include "console/prompts.h"

#include "console/console.h"
#include "console/fieldedit.h"

// Asks one-key questions, beeps, and writes or clears rows for the dialogues. Some functions write
// through the console writer, relative to its window, while BlankRow, the mode indicator and the
// waiting message go straight to screen cells. Whoever drops a key must also drop the scan code
// behind a 0, which the loops over KeyPressed do.
int ModeRow = 1;

KeySet MakeKeySet(const std::string& keys) {
    KeySet set;
    // Unsigned, because a negative char would become an index far outside the set.
    for (unsigned char ch : keys) set.set(ch);
    return set;
}

// The terminal has no speaker: each beep rings the bell once and keeps the
// tones' order and lengths as pauses.
void ErrorBeep() {
    Bell();
    Sound(896);
    Delay(30);
    NoSound();
    Delay(20);
    Sound(768);
    Delay(30);
    NoSound();
    Delay(20);
}

void ShortBeep() {
    Bell();
    Sound(896);
    Delay(30);
    NoSound();
}

static int UpperKey(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

char AskKey(const std::string& prompt, int col, int row, const KeySet& allowed) {
    std::string text = (prompt + "? ").substr(0, 80);
    GotoXY(col, row);
    WriteText(text);
    // Removes what an earlier, longer prompt or answer left on the row.
    ClearToEol();
    int key;
    for (;;) {
        key = UpperKey(ReadKey());
        if (allowed.test((size_t)key)) break;
        ErrorBeep();
        // Without this the scan code would be read as the next answer; Up, for instance, would
        // count as H (72).
        if (key == 0)
            while (KeyPressed()) ReadKey();
    }
    // A caller that allows 0 gets it without an echo, and the scan code is still unread.
    if (key != 0) WriteChar((char)key);
    return (char)key;
}

char FlushKeys() {
    while (KeyPressed()) ReadKey();
    return 'Z';
}

char WaitKey() {
    ReadKey();
    while (KeyPressed()) ReadKey();
    return 'Z';
}

void ClearRows(int first, int last) {
    int left = WindowLeft(), top = WindowTop(), right = WindowRight(), bottom = WindowBottom();
    // With a window on rows 3 to 20, row 18 is the last one accepted; a range reaching beyond it
    // clears nothing.
    if (first < 1 || last < first || top + last - 1 > bottom) return;
    SetWindow(left, top + first - 1, right, top + last - 1);
    ClearWindow();
    SetWindow(left, top, right, bottom);
}

void WriteAt(const std::string& text, int col, int row) {
    GotoXY(col, row);
    WriteText(text.substr(0, 80));
}

void BlankRow(int row) { PutText(std::string(80, ' '), 1, row, HighColor); }

void ShowEditMode() {
    if (InsertMode)
        PutText(" Insert " + std::string(4, (char)0xCD), 2, ModeRow, HighColor);
    else
        PutText(" Overwrite ", 2, ModeRow, HighColor);
}

void ToggleEditMode() {
    InsertMode = !InsertMode;
    ShowEditMode();
}

void ShowMessageAndWait(const std::string& message) {
    HideCursor();
    std::string text(1, ' ');
    text.append(message, 0, 80);
    text += ' ';
    PutCentered(text, 13, PromptColor);
    // Five beeps of 30 ms, each followed by 100 ms, take 650 ms before the key is read.
    for (int i = 0; i < 5; i++) {
        ShortBeep();
        Delay(100);
    }
    WaitKey();
    ShowCursor();
}

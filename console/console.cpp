// Console: screen memory, the console writer and the keyboard (see console.h).
#include "console/console.h"

#include <cstring>

#include "console/process.h"

// Keeps the text screen as an array of character and attribute byte pairs, and leaves display,
// keys and sound to an exchangeable backend. The Put functions write at absolute positions with a
// given attribute and leave the cursor alone. The Write functions go through the window and
// cursor, use TextAttr, and wrap and scroll inside the window. Memory changes reach the backend
// only through Present, which WriteText, WriteLine, ReadKey and PresentScreen call; after the Put
// functions or RestoreCells, one of these has to follow.
uint8_t ScreenMem[ScreenBytes];
uint8_t HighColor = 0x0F;
uint8_t NormalColor = 0x07;
uint8_t PromptColor = 0x70;
uint8_t TextAttr = 0x07;
uint8_t SavedTextAttr = 0x07;
uint16_t VideoSegment = 0xB800;

// The console writer's state: window and cursor in absolute cells.
static int WinLeft = 1, WinTop = 1, WinRight = ScreenCols, WinBottom = ScreenRows;
// The cursor stays inside the window: SetWindow and ClearWindow put it in the top left corner,
// GotoXY refuses positions beyond the edges, and WriteChar wraps.
static int CurCol = 1, CurRow = 1;
static CursorShape Shape = CursorStandard;

// Used while no backend is installed (tools that run without a terminal):
// nothing is shown, no key ever arrives, Esc is read.
class NullBackend : public ConsoleBackend {
public:
    void Present(bool) override {}
    int ReadKeyByte() override { return KeyEsc; }
    bool KeyWaiting() override { return false; }
    void Sound(int) override {}
    void NoSound() override {}
    void Delay(int) override {}
    void Bell() override {}
    // Any value but 0 makes ScreenStartup choose the colour segment.
    int AdapterClass() override { return 4; }
    void Shutdown() override {}
};

static NullBackend NoBackend;
static ConsoleBackend* Backend = &NoBackend;

void SetConsoleBackend(ConsoleBackend* backend) {
    // Null brings back the silent backend, so Backend is never null and its callers need no check.
    // Only the pointer is kept; the object must live as long as it is installed.
    Backend = backend ? backend : &NoBackend;
}

ConsoleBackend* GetConsoleBackend() { return Backend; }

static void SetCell(int offset, uint8_t ch, uint8_t attr) {
    ScreenMem[offset] = ch;
    ScreenMem[offset + 1] = attr;
}

// Columns and rows count from 1, at 160 bytes a row: column 3 of row 2 is at 160 + 4 = 164.
// Nothing is checked here.
static int CellOffset(int col, int row) { return (row - 1) * 160 + (col - 1) * 2; }

void PutText(const std::string& text, int col, int row, uint8_t attr) {
    int offset = CellOffset(col, row);
    for (unsigned char ch : text) {
        // Only the ends of screen memory stop the text; beyond the last column it runs on into the
        // next row.
        if (offset < 0 || offset >= ScreenBytes) break;
        SetCell(offset, ch, attr);
        offset += 2;
    }
}

void PutCentered(const std::string& text, int row, uint8_t attr) {
    if (text.empty()) return;
    // Ten characters start at column 36 and end at 45. An odd length sits half a cell to the
    // right: five take 39 to 43.
    PutText(text, 41 - (int)(text.size() / 2), row, attr);
}

void PutAttr(int count, int col, int row, uint8_t attr) {
    int offset = CellOffset(col, row);
    for (int i = 0; i < count && offset >= 0 && offset < ScreenBytes; i++, offset += 2)
        ScreenMem[offset + 1] = attr;
}

// Clamps a cell copy to the screen memory.
static int CopyCount(int screenOffset, int count) {
    if (screenOffset < 0 || screenOffset >= ScreenBytes || count <= 0) return 0;
    int room = (ScreenBytes - screenOffset) / 2;
    return count < room ? count : room;
}

// The buffer must hold two bytes for each cell. RestoreCells clips in the same way, so the same
// offset and count put back exactly what was saved.
void SaveCells(int screenOffset, uint8_t* buffer, int count) {
    count = CopyCount(screenOffset, count);
    memcpy(buffer, ScreenMem + screenOffset, (size_t)count * 2);
}

void RestoreCells(const uint8_t* buffer, int screenOffset, int count) {
    count = CopyCount(screenOffset, count);
    memcpy(ScreenMem + screenOffset, buffer, (size_t)count * 2);
}

void ShowCursor() { Shape = CursorProgram; }
void HideCursor() { Shape = CursorHidden; }
void StandardCursor() { Shape = CursorStandard; }
CursorShape CurrentCursorShape() { return Shape; }

int DetectAdapter() { return Backend->AdapterClass(); }

static void ScreenExitStep() {
    StandardCursor();
    TextAttr = SavedTextAttr;
}

void ScreenStartup() {
    // A terminal has no mode 7: only a monochrome adapter maps to the
    // monochrome segment and cursor shapes.
    VideoSegment = DetectAdapter() == 0 ? 0xB000 : 0xB800;
    // Install the backend before this call, since the adapter is asked of it. The attribute in
    // force now is the one ScreenExitStep restores.
    SavedTextAttr = TextAttr;
    RegisterExitStep(ScreenExitStep);
}

void SetWindow(int col1, int row1, int col2, int row2) {
    // An invalid rectangle is ignored, and the old window and cursor stay as they were.
    if (col1 < 1 || row1 < 1 || col2 > ScreenCols || row2 > ScreenRows || col1 > col2 || row1 > row2)
        return;
    WinLeft = col1;
    WinTop = row1;
    WinRight = col2;
    WinBottom = row2;
    CurCol = WinLeft;
    CurRow = WinTop;
}

void FullWindow() { SetWindow(1, 1, ScreenCols, ScreenRows); }

static void FillRow(int row, int fromCol, int toCol) {
    // Blanks take the current TextAttr, so clearing also paints the background.
    for (int c = fromCol; c <= toCol; c++) SetCell(CellOffset(c, row), ' ', TextAttr);
}

void ClearWindow() {
    for (int r = WinTop; r <= WinBottom; r++) FillRow(r, WinLeft, WinRight);
    CurCol = WinLeft;
    CurRow = WinTop;
}

void ClearToEol() { FillRow(CurRow, CurCol, WinRight); }

void GotoXY(int col, int row) {
    // Positions are relative to the window: with its left edge at column 10, column 5 is screen
    // column 14. A target outside is ignored, not clamped.
    int c = WinLeft + col - 1, r = WinTop + row - 1;
    if (col < 1 || row < 1 || c > WinRight || r > WinBottom) return;
    CurCol = c;
    CurRow = r;
}

int CursorX() { return CurCol - WinLeft + 1; }
int CursorY() { return CurRow - WinTop + 1; }
int WindowTop() { return WinTop; }
int WindowLeft() { return WinLeft; }
int WindowBottom() { return WinBottom; }
int WindowRight() { return WinRight; }
int CursorCol() { return CurCol; }
int CursorRow() { return CurRow; }

static void ScrollWindowUp() {
    int width = (WinRight - WinLeft + 1) * 2;
    // Rows are copied from the top down, so each is read before it is overwritten; the other way
    // round, the bottom row would fill the window. Columns outside the window stay put.
    for (int r = WinTop; r < WinBottom; r++)
        memmove(ScreenMem + CellOffset(WinLeft, r), ScreenMem + CellOffset(WinLeft, r + 1), (size_t)width);
    FillRow(WinBottom, WinLeft, WinRight);
}

// The column is kept, which is why WriteLine sends a carriage return first.
static void LineFeed() {
    if (CurRow < WinBottom)
        CurRow++;
    else
        ScrollWindowUp();
}

void WriteChar(char ch) {
    switch ((unsigned char)ch) {
    case 7:
        Backend->Bell();
        return;
    case 8:
        // Backspace only moves the cursor, stops at the window's left edge and erases nothing.
        if (CurCol > WinLeft) CurCol--;
        return;
    case 13:
        CurCol = WinLeft;
        return;
    case 10:
        LineFeed();
        return;
    default:
        SetCell(CellOffset(CurCol, CurRow), (uint8_t)ch, TextAttr);
        // The wrap comes right after the last column is filled, so a character in the bottom right
        // cell scrolls the window at once. A WriteLine that exactly fills a row therefore leaves
        // an empty row below it.
        if (++CurCol > WinRight) {
            CurCol = WinLeft;
            LineFeed();
        }
    }
}

void WriteText(const std::string& text) {
    for (char ch : text) WriteChar(ch);
    // Presented once for the whole string; WriteChar by itself does not present.
    Backend->Present(false);
}

void WriteLine(const std::string& text) {
    for (char ch : text) WriteChar(ch);
    WriteChar(13);
    WriteChar(10);
    Backend->Present(false);
}

// Bit 0x08 is the intensity of the foreground: 0x0F becomes 0x07, and HighVideo reverses it. The
// background bits are kept.
void LowVideo() { TextAttr &= (uint8_t)~0x08; }
void HighVideo() { TextAttr |= 0x08; }

void Sound(int hz) { Backend->Sound(hz); }
void NoSound() { Backend->NoSound(); }
void Delay(int ms) { Backend->Delay(ms); }
void Bell() { Backend->Bell(); }

int ReadKey() {
    // The screen is brought up to date before the wait, so that a prompt is visible while the key
    // is awaited.
    Backend->Present(true);
    return Backend->ReadKeyByte();
}

bool KeyPressed() { return Backend->KeyWaiting(); }

// KeyPressed does not present, so a loop that polls for keys needs this to show its changes.
void PresentScreen() { Backend->Present(false); }

std::string ScreenRowText(int row) {
    std::string s;
    // A row off the screen gives an empty string, any other exactly ScreenCols raw character bytes
    // without attributes.
    if (row < 1 || row > ScreenRows) return s;
    for (int c = 1; c <= ScreenCols; c++) s += (char)ScreenMem[CellOffset(c, row)];
    return s;
}

static bool OnScreen(int col, int row) {
    return col >= 1 && col <= ScreenCols && row >= 1 && row <= ScreenRows;
}

// The 0 for a position off the screen looks the same as a cell that holds 0, as all cells do
// before the first write.
uint8_t CellChar(int col, int row) { return OnScreen(col, row) ? ScreenMem[CellOffset(col, row)] : 0; }
uint8_t CellAttr(int col, int row) { return OnScreen(col, row) ? ScreenMem[CellOffset(col, row) + 1] : 0; }

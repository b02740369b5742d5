// Console: the 80 x 25 text screen, the console writer and the keyboard.
//
// Screen memory is an in-memory array of 25 rows of 80 cells, two bytes a
// cell (code page 437 character, then attribute), addressed by the byte
// offsets of a PC text screen: cell (c, r) lies at (r-1)*160 + (c-1)*2.
// The console writer (window, cursor, current attribute, scrolling, BEL, BS,
// CR, LF) works on the same cells, as a classic PC text console.  A backend
// shows the cells and supplies keys, tones and time: the terminal backend
// for the program, the headless backend for tests.  This module owns the
// screen memory, the writer's state, the colour scheme and the backend.
#pragma once

#include <cstdint>
#include <string>

enum { ScreenCols = 80, ScreenRows = 25, ScreenBytes = ScreenCols * ScreenRows * 2 };

extern uint8_t ScreenMem[ScreenBytes];

// Colour scheme; 0x0F, 0x07, 0x70 until the main program chooses it.
extern uint8_t HighColor;
extern uint8_t NormalColor;
extern uint8_t PromptColor;

// The console writer's current text attribute.
extern uint8_t TextAttr;
// The text attribute found when the program started.
extern uint8_t SavedTextAttr;
// Video segment of the screen memory (0xB000 monochrome, else 0xB800).
extern uint16_t VideoSegment;

// Key codes of the DOS keyboard.  Extended keys arrive as character 0
// followed by their scan code.
enum {
    KeyEnter = 13, KeyEsc = 27, KeyBackspace = 8, KeyTab = 9, KeyCtrlZ = 26,
    ScanF1 = 59, ScanF9 = 67, ScanF10 = 68, ScanHome = 71, ScanUp = 72, ScanPgUp = 73,
    ScanLeft = 75, ScanRight = 77, ScanEnd = 79, ScanDown = 80, ScanPgDn = 81,
    ScanIns = 82, ScanDel = 83, ScanShiftTab = 15, ScanAltA = 30,
    ScanAltF = 33, ScanAltX = 45, ScanAlt1 = 120, ScanAlt9 = 128
};

// The platform behind the console.  The console module calls it; nothing
// else does.
class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;
    // Shows the screen memory and the cursor.  Force is false while the
    // program works (the backend may skip frames); true before a key wait.
    virtual void Present(bool force) = 0;
    // Next byte of the key stream; waits for a key.
    virtual int ReadKeyByte() = 0;
    virtual bool KeyWaiting() = 0;
    virtual void Sound(int hz) = 0;
    virtual void NoSound() = 0;
    virtual void Delay(int ms) = 0;
    virtual void Bell() = 0;
    // Adapter class as DetectAdapter returns it.
    virtual int AdapterClass() = 0;
    // Restores the device (cursor, modes) at the end of the program.
    virtual void Shutdown() = 0;
};

// Installs the backend (the console does not own it).
void SetConsoleBackend(ConsoleBackend* backend);
ConsoleBackend* GetConsoleBackend();

// Direct screen operations: no cursor movement, no window.
void PutText(const std::string& text, int col, int row, uint8_t attr);
void PutCentered(const std::string& text, int row, uint8_t attr);
void PutAttr(int count, int col, int row, uint8_t attr);
void SaveCells(int screenOffset, uint8_t* buffer, int count);
void RestoreCells(const uint8_t* buffer, int screenOffset, int count);

// Cursor shape.
enum CursorShape { CursorHidden, CursorProgram, CursorStandard };
void ShowCursor();
void HideCursor();
void StandardCursor();
CursorShape CurrentCursorShape();

// 0 monochrome, 1 CGA, 2 EGA, 3 MCGA, 4 VGA.
int DetectAdapter();
// Screen layer start-up step: video segment, text attribute in force, and
// the exit step that puts cursor shape and attribute back.
void ScreenStartup();

// Console writer.  Columns and rows are 1-based; GotoXY and the cursor
// readers are relative to the window.
void SetWindow(int col1, int row1, int col2, int row2);
void FullWindow();
void ClearWindow();
void ClearToEol();
void GotoXY(int col, int row);
int CursorX();
int CursorY();
int WindowTop();
int WindowLeft();
int WindowBottom();
int WindowRight();
// The cursor's absolute column and row on the screen.
int CursorCol();
int CursorRow();
void WriteText(const std::string& text);
void WriteLine(const std::string& text = std::string());
void WriteChar(char ch);
void LowVideo();
void HighVideo();

// Sound and time.
void Sound(int hz);
void NoSound();
void Delay(int ms);
void Bell();

// Keyboard.  ReadKey shows the screen first.
int ReadKey();
bool KeyPressed();

// Lets the backend show progress during long work (throttled).
void PresentScreen();

// Row r (1-based) of the screen as 80 characters, and one cell's parts.
std::string ScreenRowText(int row);
uint8_t CellChar(int col, int row);
uint8_t CellAttr(int col, int row);

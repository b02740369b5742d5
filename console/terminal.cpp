// Terminal backend (see terminal.h).
#include "console/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "console/cp437.h"
#include "console/process.h"

// ---------------------------------------------------------------------------
// Glyphs

static const char AsciiLow[32 + 1] = " oo*****#o#**** ><|!PS_|^v><L-^v";

static const char AsciiHigh[128 + 1] =
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--?" "?!<>"   // 0xA0
    "###|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#####"   // 0xD0
    "aBGpSsutFOOd8fen"   // 0xE0
    "=+><()/~o..vn2# ";  // 0xF0

char Cp437ToAscii(uint8_t code) {
    if (code < 32) return AsciiLow[code];
    if (code == 127) return '^';
    if (code > 127) return AsciiHigh[code - 128];
    return (char)code;
}

int UnicodeToCp437(uint32_t codePoint) {
    if (codePoint < 0x80) return -1;
    for (int code = 128; code < 256; code++)
        if (Cp437ToUnicode((uint8_t)code) == codePoint) return code;
    return -1;
}

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) to the curses colour of the same hue.
static const int CursesHue[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

TermStyle MapAttribute(uint8_t attr, int colours) {
    TermStyle s = {-1, -1, false, false, false, false, false};
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    s.Blink = (attr & 0x80) != 0;
    if (colours > 0) {
        s.Fg = CursesHue[fg & 7];
        if (fg & 8) {
            if (colours >= 16)
                s.Fg += 8;
            else
                s.Bold = true;
        }
        s.Bg = CursesHue[bg];
        return s;
    }
    // A monochrome screen knows normal, bright, underlined, reverse and
    // invisible cells.
    if ((fg & 7) == bg) {
        s.Blank = true;
        s.Blink = false;
        return s;
    }
    s.Bold = (fg & 8) != 0;
    if (bg != 0)
        s.Reverse = true;
    else if ((fg & 7) == 1)
        s.Underline = true;
    return s;
}

// ---------------------------------------------------------------------------
// Key decoder

static const char AltRow1[] = "QWERTYUIOP";  // scan codes 16 to 25
static const char AltRow2[] = "ASDFGHJKL";   // 30 to 38
static const char AltRow3[] = "ZXCVBNM";     // 44 to 50

int AltScanCode(int ch) {
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    if (ch >= 'A' && ch <= 'Z') {
        if (const char* p = strchr(AltRow1, ch)) return 16 + (int)(p - AltRow1);
        if (const char* p = strchr(AltRow2, ch)) return 30 + (int)(p - AltRow2);
        if (const char* p = strchr(AltRow3, ch)) return 44 + (int)(p - AltRow3);
        return 0;
    }
    if (ch >= '1' && ch <= '9') return 120 + (ch - '1');
    if (ch == '0') return 129;
    if (ch == '-') return 130;
    if (ch == '=') return 131;
    return 0;
}

struct KeyCodeScan {
    int Code;
    int Scan;
};

// Curses key codes of the keys that have a PC scan code.
static const KeyCodeScan ExtendedKeys[] = {
    {KEY_HOME, 71},  {KEY_UP, 72},     {KEY_PPAGE, 73}, {KEY_LEFT, 75}, {KEY_RIGHT, 77},
    {KEY_END, 79},   {KEY_DOWN, 80},   {KEY_NPAGE, 81}, {KEY_IC, 82},   {KEY_DC, 83},
    {KEY_BTAB, 15},  {KEY_A1, 71},     {KEY_A3, 73},    {KEY_C1, 79},   {KEY_C3, 81},
    {KEY_FIND, 71},  {KEY_SELECT, 79}, {KEY_F(11), 133}, {KEY_F(12), 134},
    {KEY_F(23), 135}, {KEY_F(24), 136},
};

// The scan code of a curses key code, or 0.
static int ScanOfKeyCode(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return 59 + (code - KEY_F(1));
    // Shifted, control and Alt function keys as the xterm family numbers
    // them: F13 is Shift-F1, F25 Ctrl-F1, F49 Alt-F1.
    if (code >= KEY_F(13) && code <= KEY_F(22)) return 84 + (code - KEY_F(13));
    if (code >= KEY_F(25) && code <= KEY_F(34)) return 94 + (code - KEY_F(25));
    if (code >= KEY_F(49) && code <= KEY_F(58)) return 104 + (code - KEY_F(49));
    for (const KeyCodeScan& k : ExtendedKeys)
        if (k.Code == code) return k.Scan;
    return 0;
}

static void AppendExtended(std::string& out, int scan) {
    out += '\0';
    out += (char)scan;
}

void ResetKeyDecoder(KeyDecoder& d, bool utf8) {
    d = KeyDecoder{};
    d.Utf8 = utf8;
}

bool KeyDecoderPending(const KeyDecoder& d) {
    return d.EscPending || d.Sequence != 0 || d.Utf8Left > 0;
}

static void AppendCodePoint(uint32_t cp, std::string& out) {
    int code = UnicodeToCp437(cp);
    if (code >= 0) out += (char)code;
}

// A byte above 127: the start of a UTF-8 character, or a Latin-1 letter.
static void StartHighByte(KeyDecoder& d, int byte, std::string& out) {
    if (!d.Utf8) {
        AppendCodePoint((uint32_t)byte, out);
        return;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        d.Utf8Left = 1;
        d.Utf8Code = (uint32_t)(byte & 0x1F);
        d.Utf8Min = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        d.Utf8Left = 2;
        d.Utf8Code = (uint32_t)(byte & 0x0F);
        d.Utf8Min = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        d.Utf8Left = 3;
        d.Utf8Code = (uint32_t)(byte & 0x07);
        d.Utf8Min = 0x10000;
    }
    // Stray continuation bytes and invalid leads are dropped.
}

// One input with no Esc, sequence or character pending.
static void DecodePlain(KeyDecoder& d, int c, std::string& out) {
    if (c > 255) {
        if (c == KEY_ENTER)
            out += (char)KeyEnter;
        else if (c == KEY_BACKSPACE)
            out += (char)KeyBackspace;
        else if (int scan = ScanOfKeyCode(c))
            AppendExtended(out, scan);
        return;  // keys without a PC counterpart are ignored
    }
    if (c < 0) return;
    switch (c) {
    case 27: d.EscPending = true; return;
    case 10: case 13: out += (char)KeyEnter; return;
    case 8: case 127: out += (char)KeyBackspace; return;
    case 0: AppendExtended(out, 3); return;  // Ctrl-@
    }
    if (c >= 128) {
        StartHighByte(d, c, out);
        return;
    }
    out += (char)c;
}

void DecodeKeyInput(KeyDecoder& d, int c, std::string& out) {
    if (d.Utf8Left > 0) {
        if (c >= 0x80 && c <= 0xBF) {
            d.Utf8Code = (d.Utf8Code << 6) | (uint32_t)(c & 0x3F);
            if (--d.Utf8Left == 0 && d.Utf8Code >= d.Utf8Min) AppendCodePoint(d.Utf8Code, out);
            return;
        }
        d.Utf8Left = 0;  // broken character: dropped, this input stands alone
    }
    if (d.Sequence == '[') {
        // Parameters and intermediates run until a final byte.
        if (c >= 0x20 && c <= 0x3F && d.SequenceLength < 32) {
            d.SequenceLength++;
            return;
        }
        d.Sequence = 0;
        if (c >= 0x40 && c <= 0x7E) return;
        // Anything else breaks the sequence off and counts on its own.
    } else if (d.Sequence == 'O') {
        d.Sequence = 0;
        if (c >= 0x20 && c <= 0x7E) return;
    }
    if (d.EscPending) {
        d.EscPending = false;
        if (c == '[' || c == 'O') {
            d.Sequence = c;
            d.SequenceLength = 0;
            return;
        }
        if (c >= 0 && c < 128) {
            if (int scan = AltScanCode(c)) {
                AppendExtended(out, scan);
                return;
            }
        }
        out += (char)KeyEsc;
    }
    DecodePlain(d, c, out);
}

void DecodeKeyPause(KeyDecoder& d, std::string& out) {
    if (d.EscPending) {
        d.EscPending = false;
        out += (char)KeyEsc;
    }
    if (d.Sequence != 0) {
        // Esc [ or Esc O with nothing after it was typed, not sent.
        if (d.Sequence == 'O') {
            AppendExtended(out, AltScanCode('O'));
        } else if (d.SequenceLength == 0) {
            out += (char)KeyEsc;
            out += '[';
        }
        d.Sequence = 0;
    }
    d.Utf8Left = 0;
}

// ---------------------------------------------------------------------------
// The terminal

enum {
    FrameMs = 33,       // shortest time between two frames during work
    FollowMs = 10,      // wait for the rest of a key after Esc
    PollMs = 5,         // shortest time between two looks for a waiting key
    KeyQueueSize = 512,
    MaxFailedReads = 100
};

static SCREEN* Screen = nullptr;
static bool Started = false;
static bool Utf8Screen = false;
static int Colours = 0;  // 0, 8 or 16 (see MapAttribute)
static bool TooSmall = false;
static bool FullRedraw = true;
static uint8_t Drawn[ScreenBytes];
// Where the screen's first cell stands on the terminal (0-based): a larger
// terminal shows the 80 x 25 screen centred, in a margin of blank cells.
static int OffsetCol = 0, OffsetRow = 0;
static int DrawnMarginAttr = -1;
static int DrawnVisibility = -1;
static std::chrono::steady_clock::time_point LastFrame;
static std::chrono::steady_clock::time_point LastPoll;
static KeyDecoder Decoder;

// Decoded key bytes waiting to be read.
static uint8_t KeyQueue[KeyQueueSize];
static int QueueHead = 0, QueueCount = 0;

// Cell styles, worked out once per attribute.
struct CellStyle {
    bool Ready;
    bool Blank;
    attr_t Attr;
    short Pair;
};
static CellStyle Styles[256];
// Colour pair of each foreground (16) and background (8): 0 not yet made,
// -1 none left.
static short Pairs[16][8];
static int NextPair = 1;
static bool PairZeroIsGreyOnBlack = false;

// Queues decoded keys; keys that find the queue full are lost, each whole
// (an extended key is never split from its scan code).
static void QueueBytes(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        int size = bytes[i] == 0 && i + 1 < bytes.size() ? 2 : 1;
        if (QueueCount + size > KeyQueueSize) return;
        for (int k = 0; k < size; k++) {
            KeyQueue[(QueueHead + QueueCount) % KeyQueueSize] = (uint8_t)bytes[i + k];
            QueueCount++;
        }
        i += size - 1;
    }
}

static int TakeQueued() {
    int b = KeyQueue[QueueHead];
    QueueHead = (QueueHead + 1) % KeyQueueSize;
    QueueCount--;
    return b;
}

static short PairOf(int fg, int bg) {
    if (PairZeroIsGreyOnBlack && fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
    short& pair = Pairs[fg][bg];
    if (pair == 0) {
        if (NextPair < COLOR_PAIRS && init_pair((short)NextPair, (short)fg, (short)bg) == OK)
            pair = (short)NextPair++;
        else
            pair = -1;
    }
    return pair > 0 ? pair : 0;
}

static const CellStyle& StyleOf(uint8_t attr) {
    CellStyle& cs = Styles[attr];
    if (cs.Ready) return cs;
    TermStyle s = MapAttribute(attr, Colours);
    cs.Ready = true;
    cs.Blank = s.Blank;
    cs.Attr = A_NORMAL;
    if (s.Bold) cs.Attr |= A_BOLD;
    if (s.Blink) cs.Attr |= A_BLINK;
    if (s.Reverse) cs.Attr |= A_REVERSE;
    if (s.Underline) cs.Attr |= A_UNDERLINE;
    cs.Pair = Colours > 0 ? PairOf(s.Fg, s.Bg) : 0;
    return cs;
}

static void DrawCell(int col, int row, uint8_t ch, uint8_t attr) {
    const CellStyle& s = StyleOf(attr);
    wchar_t text[2] = {L' ', 0};
    if (!s.Blank) text[0] = Utf8Screen ? (wchar_t)Cp437ToUnicode(ch) : (wchar_t)(unsigned char)Cp437ToAscii(ch);
    cchar_t cell;
    setcchar(&cell, text, s.Attr, s.Pair, nullptr);
    // The last cell of the terminal reports an error (the cursor cannot
    // move past it) but is drawn.
    mvwadd_wch(stdscr, row, col, &cell);
}

static void ShowTooSmall() {
    werase(stdscr);
    char lines[3][80];
    snprintf(lines[0], sizeof lines[0], "This program needs a terminal of at least %d x %d.", TerminalMinCols,
             TerminalMinRows);
    snprintf(lines[1], sizeof lines[1], "Please enlarge this window (it is %d x %d now).", COLS, LINES);
    snprintf(lines[2], sizeof lines[2], "Keys are ignored until then.");
    for (int i = 0; i < 3 && i < LINES; i++) mvwaddnstr(stdscr, i, 0, lines[i], COLS);
    curs_set(0);
    DrawnVisibility = -1;
    wrefresh(stdscr);
}

static int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Centres the screen on the terminal as curses now sees its size.
static void PlaceScreen() {
    OffsetCol = COLS > ScreenCols ? (COLS - ScreenCols) / 2 : 0;
    OffsetRow = LINES > ScreenRows ? (LINES - ScreenRows) / 2 : 0;
}

// The margin is drawn in the background of HighColor, the attribute of the
// title and frame rows (black in every colour scheme), so that it meets
// the frame without a seam also where the terminal's own background is
// another colour.
static uint8_t MarginAttr() { return (uint8_t)((HighColor & 0x70) | 0x07); }

static void DrawMargin(uint8_t attr) {
    for (int row = 0; row < LINES; row++) {
        bool screenRow = row >= OffsetRow && row < OffsetRow + ScreenRows;
        for (int col = 0; col < COLS; col++) {
            if (screenRow && col == OffsetCol) col += ScreenCols;
            if (col < COLS) DrawCell(col, row, ' ', attr);
        }
    }
    DrawnMarginAttr = attr;
}

static void DrawScreen() {
    if (TooSmall) {
        ShowTooSmall();
        return;
    }
    uint8_t margin = MarginAttr();
    if (FullRedraw || margin != DrawnMarginAttr) DrawMargin(margin);
    for (int offset = 0; offset < ScreenBytes; offset += 2) {
        uint8_t ch = ScreenMem[offset], attr = ScreenMem[offset + 1];
        if (!FullRedraw && Drawn[offset] == ch && Drawn[offset + 1] == attr) continue;
        DrawCell(OffsetCol + (offset / 2) % ScreenCols, OffsetRow + (offset / 2) / ScreenCols, ch, attr);
        Drawn[offset] = ch;
        Drawn[offset + 1] = attr;
    }
    FullRedraw = false;
    int visibility = 1;
    switch (CurrentCursorShape()) {
    case CursorHidden: visibility = 0; break;
    case CursorProgram: visibility = 2; break;
    case CursorStandard: visibility = 1; break;
    }
    if (visibility != DrawnVisibility) {
        // Some entries (tmux, screen) give the very visible cursor as a
        // sequence that changes its shape only: a hidden cursor stays hidden
        // unless it is first shown as the normal one.
        if (visibility == 2) curs_set(1);
        if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
        DrawnVisibility = visibility;
    }
    wmove(stdscr, OffsetRow + Clamp(CursorRow(), 1, ScreenRows) - 1,
          OffsetCol + Clamp(CursorCol(), 1, ScreenCols) - 1);
    wrefresh(stdscr);
}

// Curses has resized its screen: check the size, centre the screen anew and
// draw everything.
static void NoteResize() {
    TooSmall = LINES < TerminalMinRows || COLS < TerminalMinCols;
    PlaceScreen();
    werase(stdscr);
    clearok(curscr, TRUE);
    FullRedraw = true;
    DrawnVisibility = -1;
}

static int ReadInput(int timeoutMs) {
    wtimeout(stdscr, timeoutMs);
    return wgetch(stdscr);
}

// True when the terminal has hung up (its input can never bring a key).
static bool TerminalGone() {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The terminal is gone: end as on a hang-up.
static void TerminalLost() {
    RequestTermination(SIGHUP);
    EndProgram(128 + SIGHUP, false);
}

// Reads what the terminal has sent into the key queue; with wait, blocks
// until at least one key byte is queued.
static void PumpInput(bool wait) {
    int failed = 0;
    for (;;) {
        bool pending = KeyDecoderPending(Decoder);
        int timeout = pending ? FollowMs : (wait && QueueCount == 0 ? -1 : 0);
        int c = ReadInput(timeout);
        if (c == ERR) {
            if (pending) {
                std::string out;
                DecodeKeyPause(Decoder, out);
                QueueBytes(out);
                continue;
            }
            // Nothing came.  A terminal that hung up says so here, also to
            // a program that only polls (it would spin on a dead line).
            if (TerminalGone() || (timeout != 0 && ++failed >= MaxFailedReads)) TerminalLost();
            if (timeout != 0) continue;
            return;
        }
        failed = 0;
        if (c == KEY_RESIZE) {
            NoteResize();
            if (wait) DrawScreen();
            continue;
        }
        if (TooSmall) continue;  // keys typed blind are thrown away
        std::string out;
        DecodeKeyInput(Decoder, c, out);
        QueueBytes(out);
    }
}

static void TerminalPresent(bool force) {
    if (!Started) return;
    auto now = std::chrono::steady_clock::now();
    if (!force) {
        if (now - LastFrame < std::chrono::milliseconds(FrameMs)) return;
        // Notices a resize, and keeps keys pressed during long work.
        PumpInput(false);
    }
    LastFrame = now;
    DrawScreen();
}

static int TerminalReadKeyByte() {
    if (QueueCount == 0) {
        if (!Started) return KeyEsc;
        DrawScreen();
        PumpInput(true);
    }
    return TakeQueued();
}

// Asked once per line of a long import: the terminal is read at most every
// few milliseconds, and everything that had arrived by then is queued.
static bool TerminalKeyWaiting() {
    if (QueueCount > 0) return true;
    if (!Started) return false;
    auto now = std::chrono::steady_clock::now();
    if (now - LastPoll < std::chrono::milliseconds(PollMs)) return false;
    LastPoll = now;
    PumpInput(false);
    return QueueCount > 0;
}

class TerminalBackend : public ConsoleBackend {
public:
    void Present(bool force) override { TerminalPresent(force); }
    int ReadKeyByte() override { return TerminalReadKeyByte(); }
    bool KeyWaiting() override { return TerminalKeyWaiting(); }
    // A terminal has no tones.
    void Sound(int) override {}
    void NoSound() override {}
    // A long pause shows the screen at once; the short ones of a busy loop
    // (the title screen's sparkles) share the throttled frame rate.
    void Delay(int ms) override {
        TerminalPresent(ms >= 33);
        if (ms > 0) napms(ms);
    }
    void Bell() override {
        if (Started) beep();
    }
    int AdapterClass() override { return Colours > 0 ? 4 : 0; }
    void Shutdown() override { StopTerminalBackend(); }
};

static TerminalBackend Terminal;

static void SizeMessage(int cols, int rows) {
    fprintf(stderr,
            "f-vorn needs a terminal of at least %d columns and %d rows; this one has %d columns and %d rows.\n"
            "Please enlarge the window and start again.\n",
            TerminalMinCols, TerminalMinRows, cols, rows);
}

static void ResetState() {
    memset(Drawn, 0, sizeof Drawn);
    memset(Styles, 0, sizeof Styles);
    memset(Pairs, 0, sizeof Pairs);
    NextPair = 1;
    FullRedraw = true;
    DrawnVisibility = -1;
    DrawnMarginAttr = -1;
    TooSmall = false;
    OffsetCol = OffsetRow = 0;
    QueueHead = QueueCount = 0;
    LastFrame = LastPoll = std::chrono::steady_clock::time_point();
}

ConsoleBackend* StartTerminalBackend() {
    if (Started) return &Terminal;
    setlocale(LC_ALL, "");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        fprintf(stderr, "f-vorn must run in a terminal: its standard input and output are not one.\n");
        return nullptr;
    }
    const char* term = getenv("TERM");
    if (!term || !*term) {
        fprintf(stderr, "f-vorn cannot tell the terminal type: TERM is not set.\n");
        return nullptr;
    }
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        (ws.ws_col < TerminalMinCols || ws.ws_row < TerminalMinRows)) {
        SizeMessage(ws.ws_col, ws.ws_row);
        return nullptr;
    }
    Screen = newterm(nullptr, stdout, stdin);
    if (!Screen) {
        fprintf(stderr, "f-vorn cannot use the terminal type \"%s\".\n", term);
        return nullptr;
    }
    set_term(Screen);
    // A terminal that cannot place the cursor cannot show a screen.
    char* moveCursor = tigetstr("cup");
    if (moveCursor == nullptr || moveCursor == (char*)-1) {
        endwin();
        delscreen(Screen);
        Screen = nullptr;
        fprintf(stderr, "f-vorn cannot use the terminal type \"%s\": it cannot place the cursor.\n", term);
        return nullptr;
    }
    if (LINES < TerminalMinRows || COLS < TerminalMinCols) {
        int cols = COLS, rows = LINES;
        endwin();
        delscreen(Screen);
        Screen = nullptr;
        SizeMessage(cols, rows);
        return nullptr;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    set_escdelay(25);

    ResetState();
    Colours = 0;
    PairZeroIsGreyOnBlack = false;
    if (has_colors() && start_color() == OK && COLORS >= 8) {
        Colours = COLORS >= 16 && COLOR_PAIRS > 16 * 8 ? 16 : 8;
        PairZeroIsGreyOnBlack = assume_default_colors(COLOR_WHITE, COLOR_BLACK) == OK;
    }
    const char* codeset = nl_langinfo(CODESET);
    Utf8Screen = codeset && strcmp(codeset, "UTF-8") == 0;
    ResetKeyDecoder(Decoder, Utf8Screen);
    PlaceScreen();
    werase(stdscr);
    Started = true;
    return &Terminal;
}

void StopTerminalBackend() {
    if (!Started) return;
    Started = false;
    curs_set(1);
    wattrset(stdscr, A_NORMAL);
    keypad(stdscr, FALSE);
    endwin();
}

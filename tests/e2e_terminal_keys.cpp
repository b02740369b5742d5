// The terminal's key decoder: curses input in, DOS key bytes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/terminal.h"

// Runs curses input values through the key decoder and compares the bytes that come out with those
// a DOS program would read: one byte for a plain key, a zero byte and a scan code for an extended
// one. Decode turns a whole input list into such a string and serves both the case table and the
// round trip at the end. Two tests call the decoder step by step instead, because what it holds
// back between inputs does not show in the final string. Nothing here starts curses; only its key
// constants are used.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

// Negative, so it cannot be mistaken for an input byte or a KEY_ code; Decode turns it into a call
// of DecodeKeyPause.
const int Pause = -1000;  // nothing more arrived within the short wait

// Each call starts a fresh decoder, so no held input leaks from one case into the next. Input
// still held when the list ends is not flushed: a case that expects a lone Esc has to end in
// Pause.
std::string Decode(const std::vector<int>& inputs, bool utf8 = true) {
    KeyDecoder d;
    ResetKeyDecoder(d, utf8);
    std::string out;
    for (int in : inputs) {
        if (in == Pause)
            DecodeKeyPause(d, out);
        else
            DecodeKeyInput(d, in, out);
    }
    return out;
}

// The zero byte is built with a count because a "\0" literal would convert to an empty string.
// Ext(72) is the two bytes 00 48; scan codes above 127, such as 129, still fit as the single byte
// 81 hex.
std::string Ext(int scan) { return std::string(1, '\0') + (char)scan; }

// Expected is a std::string and not a C string, since extended keys put zero bytes in the middle
// of it.
struct KeyCase {
    const char* Name;
    std::vector<int> Inputs;
    std::string Expected;
    bool Utf8;
};

// Alt scan codes count along a keyboard row, so testing the ends of each row catches a shifted
// table: q is 16 and p, nine keys on, is 25. For UTF-8, C3 A9 carries the bits of U+00E9, which is
// 82 hex in CP437.
std::vector<KeyCase> KeyCases() {
    return {
        {"printable bytes", {'a', 'Z', '~', ' ', '0'}, "aZ~ 0", true},
        {"enter from CR, LF and the keypad code", {13, 10, KEY_ENTER}, "\r\r\r", true},
        {"backspace from BS, DEL and the curses code", {8, 127, KEY_BACKSPACE}, "\b\b\b", true},
        {"tab", {9}, "\t", true},
        {"control letters are their codes", {1, 3, 4, 6, 19, 26}, "\x01\x03\x04\x06\x13\x1a", true},
        {"ctrl-@ is an extended key", {0}, Ext(3), true},
        {"lone esc after the pause", {27, Pause}, "\x1b", true},
        {"esc esc is two escapes", {27, 27, Pause}, "\x1b\x1b", true},
        {"alt-q top row start", {27, 'q'}, Ext(16), true},
        {"alt-p top row end", {27, 'p'}, Ext(25), true},
        {"alt-a home row start", {27, 'a'}, Ext(30), true},
        {"alt-l home row end", {27, 'l'}, Ext(38), true},
        {"alt-z bottom row start", {27, 'z'}, Ext(44), true},
        {"alt-m bottom row end", {27, 'm'}, Ext(50), true},
        {"alt with shift is the same key", {27, 'F'}, Ext(33), true},
        {"alt-x", {27, 'x'}, Ext(45), true},
        {"alt-1", {27, '1'}, Ext(120), true},
        {"alt-9", {27, '9'}, Ext(128), true},
        {"alt-0", {27, '0'}, Ext(129), true},
        {"alt-minus and alt-equals", {27, '-', 27, '='}, Ext(130) + Ext(131), true},
        {"esc then a key without alt code", {27, ','}, "\x1b,", true},
        {"esc then a cursor key", {27, KEY_UP}, "\x1b" + Ext(72), true},
        {"esc then enter", {27, 13}, "\x1b\r", true},
        {"F1", {KEY_F(1)}, Ext(59), true},
        {"F5", {KEY_F(5)}, Ext(63), true},
        {"F10", {KEY_F(10)}, Ext(68), true},
        {"shift-F1", {KEY_F(13)}, Ext(84), true},
        {"cursor block",
         {KEY_HOME, KEY_UP, KEY_PPAGE, KEY_LEFT, KEY_RIGHT, KEY_END, KEY_DOWN, KEY_NPAGE, KEY_IC, KEY_DC},
         Ext(71) + Ext(72) + Ext(73) + Ext(75) + Ext(77) + Ext(79) + Ext(80) + Ext(81) + Ext(82) + Ext(83), true},
        {"keypad corners", {KEY_A1, KEY_A3, KEY_C1, KEY_C3}, Ext(71) + Ext(73) + Ext(79) + Ext(81), true},
        {"shift-tab", {KEY_BTAB}, Ext(15), true},
        {"keys without a PC code are ignored", {KEY_MOUSE, KEY_MAX + 7, 'k'}, "k", true},
        {"unknown CSI sequence is swallowed", {27, '[', '1', ';', '5', 'D', 'x'}, "x", true},
        {"unknown SS3 sequence is swallowed", {27, 'O', 'P', 'y'}, "y", true},
        {"sequence broken off by a control key", {27, '[', '2', 13}, "\r", true},
        {"esc [ typed by hand", {27, '[', Pause}, "\x1b[", true},
        {"alt-o typed by hand", {27, 'O', Pause}, Ext(24), true},
        {"utf-8 two bytes", {0xC3, 0xA9}, "\x82", true},
        {"utf-8 guillemets", {0xC2, 0xAB, 0xC2, 0xBB}, "\xae\xaf", true},
        {"utf-8 three bytes", {0xE2, 0x96, 0x92}, "\xb1", true},
        {"utf-8 without a CP437 code", {0xE2, 0x82, 0xAC, 'a'}, "a", true},
        {"utf-8 of a control-code symbol is not a control key", {0xC2, 0xA7, 0xC2, 0xB6}, "", true},
        {"broken utf-8 keeps the next key", {0xC3, 'a'}, "a", true},
        {"utf-8 cut by a pause", {0xC3, Pause, 'b'}, "b", true},
        {"overlong utf-8 is dropped", {0xE0, 0x82, 0xA9, 0xC0, 0x80}, "", true},
        {"stray continuation byte is dropped", {0xA9, 'c'}, "c", true},
        {"esc then utf-8", {27, 0xC3, 0xA9}, "\x1b\x82", true},
        {"latin-1 letter outside utf-8", {0xE9, 0xC4}, "\x82\x8e", false},
        {"latin-1 control range ignored", {0x85, 'd'}, "d", false},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase;
// failures then print the name instead of a dump of the object.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesDosKeyBytes) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(Decode(c.Inputs, c.Utf8), c.Expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Terminal, KeyDecoding, testing::ValuesIn(KeyCases()),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "alt-x" becomes alt_x. Two case names that differ only in
                             // punctuation would collide, and GoogleTest rejects duplicates.
                             std::string name;
                             for (const char* p = info.param.Name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// Byte 27 may be the Esc key or the start of an Alt key or a sequence, so the decoder must report
// it as pending and give out nothing until the pause settles it.
TEST(KeyDecoder, HoldsEscUntilTheNextInputOrPause) {
    KeyDecoder d;
    ResetKeyDecoder(d, true);
    std::string out;
    DecodeKeyInput(d, 27, out);
    EXPECT_TRUE(KeyDecoderPending(d));
    EXPECT_EQ(out, "");
    DecodeKeyPause(d, out);
    EXPECT_FALSE(KeyDecoderPending(d));
    EXPECT_EQ(out, "\x1b");
    // A pause with nothing held adds nothing.
    DecodeKeyPause(d, out);
    EXPECT_EQ(out, "\x1b");
}

TEST(KeyDecoder, HoldsAnUnfinishedUtf8Character) {
    KeyDecoder d;
    ResetKeyDecoder(d, true);
    std::string out;
    // E2 96 91 encodes U+2591, code B0 in CP437. The check after two bytes shows that the
    // character is still held, the one after the third that it is complete.
    DecodeKeyInput(d, 0xE2, out);
    DecodeKeyInput(d, 0x96, out);
    EXPECT_TRUE(KeyDecoderPending(d));
    DecodeKeyInput(d, 0x91, out);
    EXPECT_FALSE(KeyDecoderPending(d));
    EXPECT_EQ(out, "\xb0");
}

// Every upper-half character typed on a UTF-8 terminal arrives as its own
// CP437 code: the table and the decoder agree for all 128 of them.
TEST(KeyDecoder, UpperHalfRoundTripsThroughUtf8) {
    for (int code = 128; code < 256; code++) {
        std::string utf8 = Cp437ToUtf8(std::string(1, (char)code));
        std::vector<int> inputs;
        // The loop variable is unsigned because a plain char may be signed: C3 hex would then
        // arrive as -61, which is no input byte.
        for (unsigned char b : utf8) inputs.push_back(b);
        EXPECT_EQ(Decode(inputs), std::string(1, (char)code)) << "code " << code;
    }
}

}  // namespace

// String and number routines of the text utilities.
#include "text/text.h"

#include <cstdint>
#include <string>

// Converts between numbers and text or four-byte keys, and cleans, cuts and takes apart strings.
// Over-long input is mostly shortened silently through CutText rather than refused. ConvertNumber
// does the parsing behind TextNumber, and SplitBracketed does the work for both bracket routines.
// No state is kept between calls, so the order of calls does not matter.
static const char Separator = '\0';
static const char OpenTitle = (char)0xAE;   // «
static const char CloseTitle = (char)0xAF;  // »

static bool IsUpperLetter(unsigned char ch) { return ch >= 'A' && ch <= 'Z'; }
static bool IsLowerLetter(unsigned char ch) { return ch >= 'a' && ch <= 'z'; }

static std::string CutText(const std::string& s, size_t n) {
    return s.size() > n ? s.substr(0, n) : s;
}

void Trim(std::string& s) {
    size_t first = s.find_first_not_of(' ');
    // An empty or all-space text has no first character to keep; without this exit, substr would
    // throw on npos.
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    size_t last = s.find_last_not_of(' ');
    s = s.substr(first, last - first + 1);
}

void AtToBar(std::string& s) {
    for (char& ch : s)
        if (ch == '@') ch = '|';
}

void UpcaseInPlace(std::string& s) {
    for (char& ch : s)
        if (IsLowerLetter((unsigned char)ch)) ch = (char)(ch - 'a' + 'A');
}

std::string Upcased(const std::string& s) {
    std::string r = CutText(s, 80);
    UpcaseInPlace(r);
    return r;
}

std::string NumberText(int32_t n) {
    // Seven digits at most, so TextNumber reads back any number written here despite its cut.
    if (n < 1 || n > 9999999) return "0";
    return std::to_string(n);
}

static int HexValue(unsigned char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

bool ConvertNumber(const std::string& s, int32_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') i++;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        i++;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        i++;
    }
    // Refuses an empty text, only spaces, or a sign or '$' with no digits after it. Value is
    // written only on success.
    if (i >= s.size()) return false;
    // The magnitude may reach 2^31 only for a negative value.
    const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    uint64_t magnitude = 0;
    for (; i < s.size(); i++) {
        int digit = base == 16 ? HexValue((unsigned char)s[i])
                               : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (digit < 0) return false;
        magnitude = magnitude * (uint64_t)base + (uint64_t)digit;
        // Testing after each digit keeps the magnitude within 2^31 before the next multiplication,
        // so no length of input can overflow the 64 bits.
        if (magnitude > limit) return false;
    }
    // Negating as unsigned lets "-2147483648" through: 0 - 0x80000000 is 0x80000000 again, the
    // lowest int32_t.
    value = negative ? (int32_t)(0 - (uint32_t)magnitude) : (int32_t)magnitude;
    return true;
}

int32_t TextNumber(const std::string& s) {
    int32_t v = 0;
    // The cut counts spaces and the sign too: "12345678" gives 1234567, but "  1234567" gives
    // 12345.
    if (!ConvertNumber(CutText(s, 7), v) || v <= 0) return 0;
    return v;
}

std::string NumberKey(int32_t n) {
    uint32_t u = (uint32_t)n;
    std::string k(4, '\0');
    // 258 becomes the bytes 00 01 02 in its last three places after a leading 00; compared as
    // unsigned bytes, keys of non-negative numbers sort in numeric order.
    k[0] = (char)(u >> 24);
    k[1] = (char)(u >> 16);
    k[2] = (char)(u >> 8);
    k[3] = (char)u;
    return k;
}

int32_t KeyNumber(const std::string& s) {
    uint32_t u = 0;
    // The unsigned char cast keeps bytes above 127 from sign-extending over the higher bytes.
    for (size_t i = 0; i < 4; i++) u = u << 8 | (i < s.size() ? (unsigned char)s[i] : 0u);
    return (int32_t)u;
}

std::string Replicate(char ch, int n) {
    if (n < 0) n = 0;
    if (n > 255) n = 255;
    return std::string((size_t)n, ch);
}

void LettersOnly(std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char ch : s) {
        unsigned char c = (unsigned char)ch;
        // Upper-casing comes first, so the single test below keeps both cases: "O'Brien 2" becomes
        // "OBRIEN".
        if (IsLowerLetter(c)) c = (unsigned char)(c - 'a' + 'A');
        if (IsUpperLetter(c)) r += (char)c;
    }
    s = r;
}

std::string SurnamePart(const std::string& name) {
    size_t p = name.find(Separator);
    if (p == std::string::npos) return "";
    if (p == 0) return "???";
    return CutText(name.substr(0, p), 60);
}

std::string GivenPart(const std::string& name) {
    size_t p = name.find(Separator);
    if (p == std::string::npos) return "";
    if (p + 1 == name.size()) return "???";
    return CutText(name.substr(p + 1), 60);
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return prefix.size() <= s.size() && s.compare(0, prefix.size(), prefix) == 0;
}

int32_t TextDateRef(int32_t n) { return (int32_t)((uint32_t)n | 0x40000000u); }

// Walks the «...» sections from the front: while the text holds « and the
// first « lies before the first », that section is taken out.  The text
// left over goes to rest, the insides of the sections to inside.
static void SplitBracketed(const std::string& s, std::string& rest, std::string& inside) {
    // Cutting first means a section whose » lies beyond character 60 is no longer closed and stays
    // in rest.
    rest = CutText(s, 60);
    inside.clear();
    for (;;) {
        size_t open = rest.find(OpenTitle);
        size_t close = rest.find(CloseTitle);
        // Each pass erases at least the two marks, so the loop ends. "A «b» C «d»" leaves "A  C "
        // and collects "bd"; "a»b«c»" stays whole.
        if (open == std::string::npos || close == std::string::npos || open > close) break;
        inside += rest.substr(open + 1, close - open - 1);
        rest.erase(open, close - open + 1);
    }
}

std::string RemoveBracketed(const std::string& s) {
    std::string rest, inside;
    SplitBracketed(s, rest, inside);
    Trim(rest);
    return rest;
}

std::string BracketedContents(const std::string& s) {
    std::string rest, inside;
    SplitBracketed(s, rest, inside);
    // Tested before trimming, so a section holding only spaces still gives the two leading spaces.
    if (inside.empty()) return "";
    Trim(inside);
    return CutText("  " + inside, 60);
}

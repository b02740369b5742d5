// Key construction: packed 5-bit name keys, cemetery keys, the Soundex
// variant of Soundx.IX#, the two-byte text hashes of PNotes.IXN and the
// location keys and roles of Location.IX#.
#include "dataset/keys.h"

#include <cstdint>
#include <string>

#include "dataset/dataset.h"
#include "engine/indexfile.h"
#include "text/text.h"

// Turns record fields into short byte strings for the index files, shaped so that comparing bytes
// gives the wanted order. Name, cemetery and Soundex keys are first arranged as text and then
// squeezed through PackKey, while text hashes and location keys are put together byte by byte.
// Nothing is kept between calls. The packing and hashing lose information, so equal keys do not
// prove equal texts.
static const char Separator = '\0';
static const char OpenTitle = (char)0xAE;  // «

static bool IsLetter(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
static unsigned char UpperOf(unsigned char ch) { return ch >= 'a' && ch <= 'z' ? (unsigned char)(ch - 32) : ch; }

// The 5-bit code of one character of a packed key.
static unsigned PackCode(unsigned char ch) {
    if (ch == 0) return 0;
    if (ch == ' ') return 1;
    // Digits share codes with the letters A to J: '0' and 'A' both give 3. Letters of either case
    // give the same code.
    if (ch >= '0' && ch <= '9') return (unsigned)(ch - '0') + 3;
    if (IsLetter(ch)) return (unsigned)(UpperOf(ch) - 'A') + 3;
    if (ch >= 0x21 && ch <= 0x7D) return 2;
    if ((ch >= 0x80 && ch <= 0xA7) || (ch >= 0xE0 && ch <= 0xEF)) return 29;
    if (ch == 0xFF) return 31;
    return 30;
}

std::string PackKey(const std::string& text) {
    // 24 characters of 5 bits fill 15 bytes, the key length of Person.IXN; later characters do not
    // count. "AB" has codes 3 and 4, bits 00011 00100, and gives the bytes 0x19 0x00.
    size_t n = text.size() < 24 ? text.size() : 24;
    std::string key((5 * n + 7) / 8, '\0');
    uint32_t bits = 0;  // pending bits, most significant first
    int count = 0;      // number of pending bits
    size_t out = 0;
    for (size_t i = 0; i < n; i++) {
        bits = bits << 5 | PackCode((unsigned char)text[i]);
        count += 5;
        while (count >= 8) {
            key[out++] = (char)(bits >> (count - 8));
            count -= 8;
        }
        bits &= (1u << count) - 1;
    }
    // Left-over bits move to the top of the last byte. With none left, as after 8 characters (40
    // bits), out is already past the end of the key.
    if (count > 0) key[out] = (char)(bits << (8 - count));
    return key;
}

std::string NameKey(const std::string& name) {
    std::string s = name.size() > 60 ? name.substr(0, 60) : name;
    if (s.find(OpenTitle) != std::string::npos) {
        std::string surname = SurnamePart(s);
        std::string given = GivenPart(s);
        // The separator packs to 0, below every other code, so a short surname sorts before longer
        // ones that begin with it. Titles go last, where they affect the order least.
        s = RemoveBracketed(surname) + Separator + RemoveBracketed(given) + BracketedContents(surname) +
            BracketedContents(given);
        if (s.size() > 60) s.resize(60);
        size_t p = s.find(Separator);
        if (p != std::string::npos) {
            size_t q = p + 1;
            while (q < s.size() && s[q] == ' ') q++;
            s.erase(p + 1, q - p - 1);
        }
    }
    return PackKey(s);
}

std::string CemeteryKey(const std::string& cemeteryName) {
    std::string s = cemeteryName.size() > 35 ? cemeteryName.substr(0, 35) : cemeteryName;
    LettersOnly(s);
    // 0xFF packs to 31, the highest code, which puts cemeteries after names that begin with any
    // other character. It leaves room for 23 characters of the name.
    return PackKey(std::string(1, (char)0xFF) + s);
}

// The Soundex digit of a letter; 0 for every character that separates.
static char SoundexDigit(unsigned char ch) {
    switch (UpperOf(ch)) {
    case 'B': case 'F': case 'P': case 'V':
        return '1';
    case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z':
        return '2';
    case 'D': case 'T':
        return '3';
    case 'L':
        return '4';
    case 'M': case 'N':
        return '5';
    case 'R':
        return '6';
    default:
        return 0;
    }
}

std::string SoundexCode(const std::string& surname) {
    std::string s = surname.size() > 60 ? surname.substr(0, 60) : surname;
    if (s.find(OpenTitle) != std::string::npos) s = RemoveBracketed(s);
    size_t start = 0;
    while (start < s.size() && !IsLetter((unsigned char)s[start])) start++;
    if (start == s.size()) return "@000";
    std::string code = "0000";
    code[0] = (char)UpperOf((unsigned char)s[start]);
    int filled = 1;
    char last = 0;  // digit of the previous character; the first letter is never compared
    for (size_t i = start + 1; i < s.size() && filled < 4; i++) {
        char d = SoundexDigit((unsigned char)s[i]);
        if (d != 0 && d != last) code[filled++] = d;
        // A character without a digit resets last, so equal digits on both sides of a vowel, H or
        // W both count: "Ashcraft" gives A226. "Pfister" gives P123, as the F is not compared with
        // the P.
        last = d;
    }
    return code;
}

std::string SoundexKey(const std::string& name) {
    std::string c = SoundexCode(SurnamePart(name));
    std::string g = GivenPart(name);
    if (g == "???") g.clear();
    if (g.find(OpenTitle) != std::string::npos) g = RemoveBracketed(g);
    // Three code characters and eight of the given name make 55 bits, which fit the 7 bytes of a
    // Soundx.IX# key.
    if (g.size() > 8) g.resize(8);
    int32_t v = TextNumber(c.substr(1, 3));
    std::string text;
    text += c[0];
    // The three digits become two base-26 characters from '@' to 'Y', whose packed codes keep the
    // numeric order: 226 is 8 * 26 + 18, giving "HR".
    text += (char)(64 + v / 26);
    text += (char)(64 + v % 26);
    std::string key = PackKey(text + g);
    if (key.size() > 7) key.resize(7);
    return key;
}

std::string TextHash(const std::string& text, bool countyForm) {
    std::string s = text;
    if (countyForm) {
        if (s.size() > 60) s.resize(60);
        LettersOnly(s);
    }
    uint16_t sum = 0;
    // Weighting by position makes order count: "AB" sums to 197, "BA" to 196. The sum wraps at
    // 65536.
    for (size_t i = 0; i < s.size(); i++) sum = (uint16_t)(sum + (i + 1) * (unsigned char)s[i]);
    if (!countyForm) sum |= 0x8000;
    std::string key(2, '\0');
    key[0] = (char)(sum >> 8);
    key[1] = (char)sum;
    return key;
}

std::string LocationKey(const std::string& state, int32_t countyRef, int32_t personRef) {
    // An empty key means there is no place to index; callers must test for it.
    if (countyRef == 0 && (state.empty() || state == "X")) return "";
    std::string st = state.substr(0, state.size() < 2 ? state.size() : 2);
    st.resize(2, '\0');
    return st + NumberKey(countyRef) + NumberKey(personRef);
}

void AddLocationRoleIn(IndexFile& ix, const std::string& state, int32_t countyRef, int32_t personRef,
                       int32_t role) {
    std::string key = LocationKey(state, countyRef, personRef);
    if (key.empty()) return;
    std::string copy = key;
    int32_t ref = 0;
    // The entry's reference holds role bits, not a record number: birth (1) and death (2) in one
    // county leave a single entry with 3. ReplaceCurrentRef relies on the position found here, so
    // no other index call may come between.
    FindKey(ix, ref, key);
    if (OperationOk)
        ReplaceCurrentRef(ix, ref | role);
    else
        AddKey(ix, role, copy);
}

void AddLocationRole(const std::string& state, int32_t countyRef, int32_t personRef, int32_t role) {
    AddLocationRoleIn(DataIndexes[IndexLocation], state, countyRef, personRef, role);
}

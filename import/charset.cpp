// Character sets of GEDCOM files: which one a file is written in, and its
// lines turned into code page 437, the only character set the data set
// knows.
//
// The set is taken from a byte order mark, else from the CHAR line of the
// header (with its SOUR line for the ASCII files of this program, which
// hold code page 437 under that name), else from the bytes: valid UTF-8 is
// read as UTF-8, anything else as Windows-1252.
//
// Decoding goes through Unicode.  The single-byte sets (Windows-1252, Mac
// Roman) have a table of 256 entries made from the ICU converter, giving
// the code page 437 byte directly; UTF-8 and UTF-16 go through the ICU
// code point macros; ANSEL, which no library reads, has a table of its own
// here, with its combining marks moved behind the letter they stand before.
// Every line beyond ASCII is composed (NFC) first, so that a letter and its
// accent, or a character such as the ohm sign, become the one letter code
// page 437 may hold; the single-byte tables hold their characters composed.
// A character that code page 437 lacks is replaced by the nearest letters
// that ICU's Latin-ASCII transliteration gives (cached), or by "?".  A
// combining mark that follows a letter but does not compose with it is
// dropped; one with no letter at all (opening a line, or an ANSEL mark
// with nothing after it) is "?".  Every replaced character is counted.
//
// Owns the set in force, its tables and the count of replaced characters.
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "import/import_internal.h"


// Unicode (BMP) to code page 437: the byte, or 0 when the page lacks it.
static uint8_t FromUnicode[0x10000];
static bool FromUnicodeMade = false;

// The single-byte set in force: byte to code page 437 (0: not there) and
// byte to Unicode.
static uint8_t ByteTo437[256];
static UChar32 ByteToUnicode[256];

static const char SourceOfOwnFiles[] = "ROD ADUZEZ VORN PLUS";

const char* CharsetName(GedcomCharset set) {
    switch (set) {
    case CharsetCp437: return "code page 437";
    case CharsetUtf8: return "UTF-8";
    case CharsetUtf16Le: return "UTF-16 LE";
    case CharsetUtf16Be: return "UTF-16 BE";
    case CharsetAnsel: return "ANSEL";
    case CharsetWindows1252: return "Windows-1252";
    case CharsetMacRoman: return "Mac Roman";
    }
    return "?";
}

// The Unicode characters of bytes 0x80 to 0xFF of a single-byte set, from
// its ICU converter.  False when ICU lacks the converter.
static bool ConverterTable(const char* name, UChar32 table[256]) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(name, &status);
    if (U_FAILURE(status) || conv == nullptr) return false;
    for (int b = 0; b < 256; b++) {
        char in = (char)b;
        UChar out[2];
        status = U_ZERO_ERROR;
        ucnv_reset(conv);
        int32_t n = ucnv_toUChars(conv, out, 2, &in, 1, &status);
        table[b] = U_SUCCESS(status) && n == 1 ? out[0] : 0xFFFD;
    }
    ucnv_close(conv);
    return true;
}

static void MakeFromUnicode() {
    if (FromUnicodeMade) return;
    std::memset(FromUnicode, 0, sizeof FromUnicode);
    UChar32 page[256];
    if (ConverterTable("ibm-437", page)) {
        for (int b = 0x80; b < 256; b++)
            if (page[b] > 0 && page[b] < 0x10000 && page[b] != 0xFFFD) FromUnicode[page[b]] = (uint8_t)b;
    }
    // The converter gives 0xE6 as the Greek small mu only; it is the micro
    // sign as well, which NFC leaves as it is.
    FromUnicode[0xB5] = FromUnicode[0x3BC];
    FromUnicodeMade = true;
}

// ---- replacements ----------------------------------------------------------

// A character that code page 437 lacks, as the letters that stand for it.
enum { CacheSlots = 256, MaxReplacement = 7 };
struct Replacement {
    UChar32 Char;     // -1: slot empty
    uint8_t Length;
    char Text[MaxReplacement];
};
static Replacement Cache[CacheSlots];
static icu::Transliterator* ToAscii = nullptr;
static bool ToAsciiTried = false;

static void ClearCache() {
    for (Replacement& r : Cache) r.Char = -1;
}

static void MakeReplacement(UChar32 c, Replacement& r) {
    r.Char = c;
    r.Length = 0;
    // Controls, non-characters and what a decoder could not read.
    if (c < 0xA0 || c == 0xFFFD || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        r.Text[r.Length++] = '?';
        return;
    }
    if (!ToAsciiTried) {
        ToAsciiTried = true;
        UErrorCode status = U_ZERO_ERROR;
        ToAscii = icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status);
        if (U_FAILURE(status)) {
            delete ToAscii;
            ToAscii = nullptr;
        }
    }
    icu::UnicodeString s(c);
    if (ToAscii != nullptr) ToAscii->transliterate(s);
    bool unknown = false;
    for (int32_t i = 0; i < s.length();) {
        UChar32 t = s.char32At(i);
        i += U16_LENGTH(t);
        uint8_t b = 0;
        if (t > 0 && t < 0x80)
            b = (uint8_t)t;
        else if (t > 0 && t < 0x10000)
            b = FromUnicode[t];
        if (b == 0 || t == c) {
            unknown = true;
            break;
        }
        if (r.Length == MaxReplacement) {
            unknown = true;
            break;
        }
        r.Text[r.Length++] = (char)b;
    }
    if (unknown || r.Length == 0) {
        r.Length = 0;
        // A mark that no letter took is left out; anything else is "?".
        if (u_charType(c) != U_NON_SPACING_MARK) r.Text[r.Length++] = '?';
    }
}

static void PutReplacement(UChar32 c, std::string& out) {
    Import.Counts.ReplacedCharacters++;
    Replacement& r = Cache[(uint32_t)c % CacheSlots];
    if (r.Char != c) MakeReplacement(c, r);
    out.append(r.Text, r.Length);
}

static inline void PutChar(UChar32 c, std::string& out) {
    if (c >= 0 && c < 0x80) {
        out += (char)c;
        return;
    }
    if (c > 0 && c < 0x10000 && FromUnicode[c] != 0) {
        out += (char)FromUnicode[c];
        return;
    }
    PutReplacement(c, out);
}

// What a character that no letter can take is read as: a character code
// page 437 cannot show.
static const UChar32 NoLetter = 0xFFFD;

static const icu::Normalizer2* Nfc() {
    static const icu::Normalizer2* nfc = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        UErrorCode status = U_ZERO_ERROR;
        nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) nfc = nullptr;
    }
    return nfc;
}

// c composed (NFC) when that gives one character, else c.
static UChar32 Composed(UChar32 c) {
    const icu::Normalizer2* nfc = Nfc();
    if (nfc == nullptr || c < 0x80 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = nfc->normalize(icu::UnicodeString(c), status);
    if (U_FAILURE(status) || s.length() != U16_LENGTH(s.char32At(0))) return c;
    return s.char32At(0);
}

// Code points of a line into code page 437, composed first.  A line of
// characters below U+0300 (ASCII, Latin-1, the Latin extensions, the
// spacing modifiers) is composed already: none of them is changed by NFC
// or composes with another.
static void PutChars(const std::vector<UChar32>& chars, std::string& out) {
    bool composed = true;
    for (UChar32 c : chars)
        if (c < 0 || c >= 0x300) {
            composed = false;
            break;
        }
    if (composed) {
        for (UChar32 c : chars) PutChar(c, out);
        return;
    }
    icu::UnicodeString s;
    for (UChar32 c : chars) s.append(c < 0 || c > 0x10FFFF ? (UChar32)0xFFFD : c);
    const icu::Normalizer2* nfc = Nfc();
    if (nfc != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        if (nfc->spanQuickCheckYes(s, status) < s.length() && U_SUCCESS(status)) {
            icu::UnicodeString composed = nfc->normalize(s, status);
            if (U_SUCCESS(status)) s = composed;
        }
    }
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        PutChar(c, out);
    }
}

// ---- ANSEL -------------------------------------------------------------------

// Spacing characters 0xA1 to 0xCF (0: none), and the combining marks 0xE0
// to 0xFE, which stand before the letter they modify.
static const uint16_t AnselSpacing[0xD0 - 0xA0] = {
    0,      0x0141, 0x00D8, 0x0110, 0x00DE, 0x00C6, 0x0152, 0x02B9,   // A0
    0x00B7, 0x266D, 0x00AE, 0x00B1, 0x01A0, 0x01AF, 0x02BC, 0,        // A8
    0x02BB, 0x0142, 0x00F8, 0x0111, 0x00FE, 0x00E6, 0x0153, 0x02BA,   // B0
    0x0131, 0x00A3, 0x00F0, 0,      0x01A1, 0x01B0, 0x25A1, 0x25A0,   // B8
    0x00B0, 0x2113, 0x2117, 0x00A9, 0x266F, 0x00BF, 0x00A1, 0x00DF,   // C0
    0x20AC, 0,      0,      0,      0,      0x0065, 0x006F, 0x00DF};  // C8
static const uint16_t AnselMarks[0xFF - 0xE0] = {
    0x0309, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307,   // E0
    0x0308, 0x030C, 0x030A, 0xFE20, 0xFE21, 0x0315, 0x030B, 0x0310,   // E8
    0x0327, 0x0328, 0x0323, 0x0324, 0x0325, 0x0333, 0x0332, 0x0326,   // F0
    0x031C, 0x032E, 0xFE22, 0xFE23, 0,      0,      0x0313};          // F8

static void DecodeAnsel(const char* bytes, size_t n, std::vector<UChar32>& chars) {
    UChar32 marks[8];
    int markCount = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = (uint8_t)bytes[i];
        if (b >= 0xE0 && b < 0xFF && AnselMarks[b - 0xE0] != 0) {
            if (markCount < 8)
                marks[markCount++] = AnselMarks[b - 0xE0];
            else
                chars.push_back(AnselMarks[b - 0xE0]);   // left over: dropped and counted
            continue;
        }
        UChar32 c = 0xFFFD;
        if (b < 0x80)
            c = b;
        else if (b >= 0xA0 && b < 0xD0 && AnselSpacing[b - 0xA0] != 0)
            c = AnselSpacing[b - 0xA0];
        chars.push_back(c);
        for (int m = 0; m < markCount; m++) chars.push_back(marks[m]);
        markCount = 0;
    }
    // Marks with no letter after them.
    for (int m = 0; m < markCount; m++) chars.push_back(NoLetter);
}

// ---- decoding lines ------------------------------------------------------------

void SetInputCharset(GedcomCharset set) {
    Import.Charset = set;
    if (set == CharsetCp437) return;   // read as it is: no tables
    MakeFromUnicode();
    ClearCache();
    const char* name = set == CharsetWindows1252 ? "windows-1252" : set == CharsetMacRoman ? "macintosh" : nullptr;
    for (int b = 0; b < 256; b++) {
        ByteToUnicode[b] = b < 0x80 ? b : 0xFFFD;
        ByteTo437[b] = b < 0x80 ? (uint8_t)b : 0;
    }
    if (name != nullptr && ConverterTable(name, ByteToUnicode)) {
        for (int b = 0x80; b < 256; b++) {
            // These sets have no combining marks: each character composed
            // alone is the line composed.
            UChar32 c = ByteToUnicode[b] = Composed(ByteToUnicode[b]);
            ByteTo437[b] = c > 0 && c < 0x10000 ? FromUnicode[c] : 0;
        }
    }
}

static void DecodeUtf8(const char* bytes, size_t n, std::vector<UChar32>& chars) {
    const uint8_t* s = (const uint8_t*)bytes;
    int32_t length = n > INT32_MAX ? INT32_MAX : (int32_t)n;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        chars.push_back(c < 0 ? 0xFFFD : c);
    }
}

// Marks that open a line of Unicode text have no letter before them.
static void MarkLeadingMarks(std::vector<UChar32>& chars) {
    for (UChar32& c : chars) {
        if (c < 0x300 || u_charType(c) != U_NON_SPACING_MARK) break;
        c = NoLetter;
    }
}

void DecodeLine(const char* bytes, size_t n, size_t maxChars, std::string& out) {
    out.clear();
    if (Import.Charset == CharsetCp437) {
        out.assign(bytes, n < maxChars ? n : maxChars);
        return;
    }
    // Plain ASCII, the common case, stays as it is.
    size_t ascii = 0;
    while (ascii < n && (uint8_t)bytes[ascii] < 0x80) ascii++;
    if (ascii == n) {
        out.assign(bytes, n < maxChars ? n : maxChars);
        return;
    }
    if (Import.Charset == CharsetWindows1252 || Import.Charset == CharsetMacRoman) {
        for (size_t i = 0; i < n && out.size() < maxChars; i++) {
            uint8_t b = (uint8_t)bytes[i];
            if (ByteTo437[b] != 0 || b == 0)
                out += (char)ByteTo437[b];
            else
                PutReplacement(ByteToUnicode[b], out);
        }
    } else {
        std::vector<UChar32> chars;
        chars.reserve(n);
        if (Import.Charset == CharsetAnsel)
            DecodeAnsel(bytes, n, chars);
        else {
            DecodeUtf8(bytes, n, chars);
            MarkLeadingMarks(chars);
        }
        PutChars(chars, out);
    }
    if (out.size() > maxChars) out.resize(maxChars);
}

void DecodeUnits(const char16_t* units, size_t n, size_t maxChars, std::string& out) {
    out.clear();
    std::vector<UChar32> chars;
    chars.reserve(n);
    for (size_t i = 0; i < n; i++) {
        UChar32 c = units[i];
        if (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(units[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, units[i + 1]);
            i++;
        } else if (U16_IS_SURROGATE(c)) {
            c = 0xFFFD;
        }
        chars.push_back(c);
    }
    MarkLeadingMarks(chars);
    PutChars(chars, out);
    if (out.size() > maxChars) out.resize(maxChars);
}

// ---- the set of a file ---------------------------------------------------------

void Utf8Check::Feed(const char* bytes, size_t n) {
    const uint8_t* s = (const uint8_t*)bytes;
    for (size_t i = 0; i < n && Valid; i++) {
        uint8_t b = s[i];
        if (Need == 0) {
            if (b < 0x80) continue;
            if (b >= 0xC2 && b <= 0xDF) {
                Need = 1;
                Low = 0x80, High = 0xBF;
            } else if (b >= 0xE0 && b <= 0xEF) {
                Need = 2;
                Low = b == 0xE0 ? 0xA0 : 0x80;
                High = b == 0xED ? 0x9F : 0xBF;
            } else if (b >= 0xF0 && b <= 0xF4) {
                Need = 3;
                Low = b == 0xF0 ? 0x90 : 0x80;
                High = b == 0xF4 ? 0x8F : 0xBF;
            } else {
                Valid = false;
            }
            continue;
        }
        if (b < Low || b > High) {
            Valid = false;
            continue;
        }
        Low = 0x80, High = 0xBF;
        Need--;
    }
}

bool Utf8Check::End() const { return Valid && Need == 0; }

// Upper case of the text with the spaces at both ends taken off.
static std::string Word(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
    std::string w = s.substr(a, b - a);
    for (char& ch : w)
        if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 'a' + 'A');
    return w;
}

// One line of the header: its level and tag and the value after them.
static bool HeaderLine(const std::string& line, int& level, std::string& tag, std::string& value) {
    size_t i = 0, n = line.size();
    while (i < n && line[i] == ' ') i++;
    size_t start = i;
    while (i < n && line[i] >= '0' && line[i] <= '9') i++;
    if (i == start || i - start > 2 || i == n || line[i] != ' ') return false;
    level = std::stoi(line.substr(start, i - start));
    while (i < n && line[i] == ' ') i++;
    start = i;
    while (i < n && line[i] != ' ') i++;
    tag = line.substr(start, i - start);
    value = i < n ? line.substr(i + 1) : "";
    return true;
}

// UTF-16 told by its zero bytes: of the units in the first bytes of the
// file, more than half have a zero high byte (the odd bytes of LE, the
// even ones of BE) and more of them than of the other bytes.  A stray NUL
// in 8-bit text is far from half; a file of zeros is neither.
enum { Utf16ProbeBytes = 4096 };
static bool Utf16ByZeroBytes(const std::string& h, GedcomCharset& set) {
    size_t n = std::min(h.size(), (size_t)Utf16ProbeBytes) & ~(size_t)1;
    size_t units = n / 2, evenZeros = 0, oddZeros = 0;
    for (size_t i = 0; i < n; i += 2) {
        if (h[i] == '\0') evenZeros++;
        if (h[i + 1] == '\0') oddZeros++;
    }
    if (oddZeros * 2 > units && oddZeros > evenZeros) {
        set = CharsetUtf16Le;
        return true;
    }
    if (evenZeros * 2 > units && evenZeros > oddZeros) {
        set = CharsetUtf16Be;
        return true;
    }
    return false;
}

GedcomCharset CharsetOfHead(const std::string& head, bool complete, int& skip, bool& decided) {
    skip = 0;
    decided = true;
    const std::string& h = head;
    if (h.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        skip = 3;
        return CharsetUtf8;
    }
    if (h.compare(0, 2, "\xFF\xFE") == 0) {
        skip = 2;
        return CharsetUtf16Le;
    }
    if (h.compare(0, 2, "\xFE\xFF") == 0) {
        skip = 2;
        return CharsetUtf16Be;
    }
    // UTF-16 without a mark: whatever the first character, the lines of
    // a header are mostly ASCII, whose high bytes are zero, and 8-bit text
    // holds no zero bytes.
    GedcomCharset wide;
    if (Utf16ByZeroBytes(h, wide)) return wide;

    // The CHAR and SOUR lines of the header record (level 1 of the first
    // record, when that is HEAD).  Their words are plain ASCII in every set.
    std::string charName, source;
    bool inHead = false, first = true;
    size_t pos = 0;
    while (pos < h.size()) {
        size_t end = h.find_first_of("\r\n\x1A", pos);
        if (end == std::string::npos) {
            if (!complete) break;   // a line cut by the end of the head
            end = h.size();
        }
        std::string line = h.substr(pos, end - pos);
        if (end < h.size() && h[end] == '\x1A') pos = h.size();
        else pos = end + 1;
        int level;
        std::string tag, value;
        if (!HeaderLine(line, level, tag, value)) continue;
        if (level == 0) {
            if (!first) break;
            first = false;
            inHead = tag == "HEAD";
            if (!inHead) break;
            continue;
        }
        if (!inHead || level != 1) continue;
        if (tag == "CHAR" && charName.empty()) charName = Word(value);
        if (tag == "SOUR" && source.empty()) source = Word(value);
    }
    if (charName == "UTF-8" || charName == "UTF8") return CharsetUtf8;
    if (charName == "ANSEL") return CharsetAnsel;
    if (charName == "ANSI" || charName == "IBM WINDOWS" || charName == "WINDOWS-1252" || charName == "CP1252")
        return CharsetWindows1252;
    if (charName == "MACINTOSH") return CharsetMacRoman;
    if (charName == "IBMPC" || charName == "IBM-PC" || charName == "IBM PC") return CharsetCp437;
    if (charName == "ASCII" && source == SourceOfOwnFiles) return CharsetCp437;
    // Missing, unknown, ASCII of another program, or UNICODE in bytes that
    // are no 16-bit text: the bytes decide.
    decided = false;
    return CharsetUtf8;
}

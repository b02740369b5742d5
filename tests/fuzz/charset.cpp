// Fuzz target: the character sets of GEDCOM files.  The input's first byte
// picks the set and the line length; the rest is read as the first bytes of
// a file (the set of its head), as one line of the set (bytes, or UTF-16
// code units), and by the UTF-8 check both whole and in two pieces, which
// must agree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "import/import_internal.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzSetUp();
    if (size < 2) return 0;
    static const GedcomCharset sets[] = {CharsetCp437, CharsetUtf8, CharsetUtf16Le, CharsetUtf16Be,
                                         CharsetAnsel, CharsetWindows1252, CharsetMacRoman};
    GedcomCharset set = sets[bytes[0] % 7];
    size_t maxChars = (bytes[0] & 0x80) ? 255 : (size_t)(bytes[1] % 64);
    const char* text = (const char*)bytes + 2;
    size_t n = size - 2;

    int skip = -1;
    bool decided = false;
    GedcomCharset head = CharsetOfHead(std::string(text, n), (bytes[1] & 1) != 0, skip, decided);
    FUZZ_CHECK(skip >= 0 && (size_t)skip <= n);
    FUZZ_CHECK(head >= CharsetCp437 && head <= CharsetMacRoman);

    if (set != Import.Charset) SetInputCharset(set);
    std::string out;
    DecodeLine(text, n, maxChars, out);
    FUZZ_CHECK(out.size() <= maxChars);
    bool ascii = true;
    for (size_t i = 0; i < n; i++)
        if ((uint8_t)text[i] >= 0x80) ascii = false;
    if (ascii) FUZZ_CHECK(out == std::string(text, n < maxChars ? n : maxChars));

    std::vector<char16_t> units(n / 2);
    for (size_t i = 0; i < units.size(); i++) units[i] = (char16_t)((uint8_t)text[2 * i] | (uint8_t)text[2 * i + 1] << 8);
    DecodeUnits(units.data(), units.size(), maxChars, out);
    FUZZ_CHECK(out.size() <= maxChars);

    Utf8Check whole, split;
    whole.Feed(text, n);
    size_t cut = n == 0 ? 0 : bytes[1] % (n + 1);
    split.Feed(text, cut);
    split.Feed(text + cut, n - cut);
    FUZZ_CHECK(whole.Valid == split.Valid && whole.End() == split.End());
    return 0;
}

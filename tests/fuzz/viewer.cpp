// Fuzz target: the viewer's line arithmetic.  The input is a file to view
// and the line numbers to ask for: its first byte tells how many numbers
// follow (two bytes each, little-endian, or four when the count's top bit is
// set); the rest is the file.  The viewer opens the file and shows the lines
// around each number in turn.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/headless.h"
#include "viewer/viewer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzSetUp();
    if (size < 1) return 0;
    int count = bytes[0] & 15;
    size_t width = (bytes[0] & 0x80) ? 4 : 2;
    size_t at = 1;
    std::string keys;
    FuzzScratch dir;
    for (int i = 0; i < count && at + width <= size; i++, at += width) {
        uint32_t v = 0;
        for (size_t k = 0; k < width; k++) v |= (uint32_t)bytes[at + k] << (8 * k);
        keys += "L" + std::to_string(width == 4 ? v % 100000000u : v) + "\r";
    }
    dir.Write("V.GED", std::string((const char*)bytes + at, size - at));
    HeadlessStart();
    HeadlessKeys("FC" + dir.Host + "\rV.GED\r" + keys + "Q");
    try {
        ViewGedcomFile();
    } catch (const FuzzEnd&) {
    } catch (const HeadlessOutOfKeys&) {
    }
    FuzzCleanUp();
    return 0;
}

// Fuzz target: the whole import (line reader, character sets, records,
// places, notes, history files) on arbitrary bytes.  Each run imports into
// a fresh data set of its own; a second import into the same data set
// follows for inputs whose first byte is odd, so that the import into an
// existing data set and its index rebuild are fuzzed too.
//
// The first byte also picks the import's settings.  An end through the
// engine's error report or a run-time error is an expected outcome.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/headless.h"
#include "import/import.h"
#include "tests/fuzz/fuzz_support.h"

static void ImportOnce(const FuzzScratch& data, const FuzzScratch& input, const ImportSettings& settings) {
    try {
        ImportGedcom(data.Dos, input.Dos + "IN.GED", settings, ProposedAnswers);
    } catch (const FuzzEnd&) {
    } catch (const HeadlessOutOfKeys&) {
    }
    FuzzCleanUp();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzSetUp();
    if (size < 1) return 0;
    HeadlessStart();
    uint8_t flags = bytes[0];
    ImportSettings settings{(flags & 2) != 0, (flags & 4) != 0};
    ProposedTitlePlacement = 1 + ((flags >> 3) & 3);
    FuzzScratch data, input;
    input.Write("IN.GED", std::string((const char*)bytes + 1, size - 1));
    ImportOnce(data, input, settings);
    if (flags & 1) ImportOnce(data, input, settings);
    return 0;
}

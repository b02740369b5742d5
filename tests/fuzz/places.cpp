// Fuzz target: the place splitter, the place proposals and the name
// builder.  The input is a list of texts, one a line.  Each text is built
// as a name at several lengths and laid out as a place (normal and foreign
// layout, with and without a cemetery) directly; then all the texts go
// through an import as names, places of births and places of burials, so
// that the splitter, the place memory and the storing see them as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/fieldedit.h"
#include "console/headless.h"
#include "import/import.h"
#include "import/import_internal.h"
#include "tests/fuzz/fuzz_support.h"

static void CheckName(const std::string& text) {
    static const int lengths[] = {1, 2, 20, 35, 60};
    for (int maxLen : lengths) {
        std::string name = BuildName(text, maxLen);
        FUZZ_CHECK((int)name.size() <= maxLen);
    }
}

static void CheckLayouts(const std::string& text) {
    // The parts as the splitter would give them: at most nine, at commas.
    PlacePartCount = 0;
    size_t from = 0;
    while (PlacePartCount < 9) {
        size_t comma = text.find(',', from);
        PlaceParts[PlacePartCount++] = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    for (std::string& p : PlaceParts)
        if (p.size() > 60) p.resize(60);
    for (bool cemetery : {false, true}) {
        PlaceForm form{text, cemetery, "", "", "", "", false, false};
        PlaceNormalLayout(form);
        FUZZ_CHECK(form.City.size() <= 60 && form.County.size() <= 20 && form.State.size() <= 2);
        FUZZ_CHECK(form.CemeteryName.size() <= 35);
        PlaceForeignLayout(form);
        FUZZ_CHECK(form.City.size() <= 60 && form.County.size() <= 20 && form.State == "X");
        FUZZ_CHECK(form.CemeteryName.size() <= 35);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzSetUp();
    HeadlessStart();
    Import.Port = &ProposedAnswers;
    std::string all((const char*)bytes, size);
    std::vector<std::string> texts;
    size_t from = 0;
    while (from <= all.size() && texts.size() < 64) {
        size_t end = all.find('\n', from);
        if (end == std::string::npos) end = all.size();
        std::string t = all.substr(from, end - from);
        if (!t.empty() && t.back() == '\r') t.pop_back();
        if (t.size() > 255) t.resize(255);
        texts.push_back(t);
        from = end + 1;
    }
    for (const std::string& t : texts) {
        CheckName(t);
        CheckLayouts(t);
    }

    std::string ged = "0 HEAD\r\n1 CHAR ANSI\r\n";
    int n = 0;
    for (const std::string& t : texts) {
        n++;
        ged += "0 @I" + std::to_string(n) + "@ INDI\r\n1 NAME " + t + "\r\n1 TITL " + t +
               "\r\n1 BIRT\r\n2 PLAC " + t + "\r\n1 BURI\r\n2 PLAC " + t + "\r\n1 RESI\r\n2 PLAC " + t + "\r\n";
    }
    ged += "0 TRLR\r\n";
    FuzzScratch data, input;
    input.Write("IN.GED", ged);
    ProposedTitlePlacement = 1 + (int)(size % 4);
    try {
        ImportGedcom(data.Dos, input.Dos + "IN.GED", ImportSettings{(size & 4) != 0, false}, ProposedAnswers);
    } catch (const FuzzEnd&) {
    } catch (const HeadlessOutOfKeys&) {
    }
    FuzzCleanUp();
    return 0;
}

// Dates: the text of database date values, free-text date records and
// today's date for the GEDCOM header.
#include "dates/dates.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "engine/recordfile.h"
#include "text/text.h"

static const char* const MonthNames[12] = {"JAN ", "FEB ", "MAR ", "APR ", "MAY ", "JUN ",
                                           "JUL ", "AUG ", "SEP ", "OCT ", "NOV ", "DEC "};

enum { TextDateFlag = 0x40000000, TextDateMask = 0x3FFFFFFF, NoDayNoMonth = 429 };

// The value 0x40000000 itself refers to record 0, the file header: it is
// no date and gives the empty text like any other invalid reference.
std::string FreeTextDate(EncodedDate v) {
    if (v < TextDateFlag) return "";
    RecordNumber n = v & TextDateMask;
    RecordFile& f = DataFiles[FileRecords];
    if (f.Fd < 0 || !IsValidRecord(n, f)) return "";  // no data set open: no text
    EventRecord rec;
    ReadRecord(f, n, &rec);
    std::string text = GetText(rec.DateText.DateText, 23);
    AtToBar(text);
    return text;
}

std::string FormatDate(EncodedDate v) {
    if (v == 0) return "";
    if (v >= TextDateFlag) return FreeTextDate(v);
    int32_t year = (int16_t)((uint32_t)v >> 16);
    int qualifier = v & 7;
    int code = (v >> 3) & 0x1FFF;
    int month = code / 33;
    int day = (code % 33) & 31;
    // 429 is the code of a date without day and month; other months above
    // 12 are not produced and show no month.
    if (code == NoDayNoMonth || month > 12) month = 0;
    if (code == NoDayNoMonth) day = 0;

    std::string t = NumberText(year);
    if (year < 1753 && code > 32 && code < 124) t = NumberText(year - 1) + "/" + NumberText(year);
    if (qualifier != 5) {
        if (month != 0) t = MonthNames[month - 1] + t;
        if (day != 0) t = std::to_string(day) + " " + t;
    }
    std::string r;
    switch (qualifier) {
    case 0: r = "BEF " + t; break;
    case 1:
    case 2: r = "ABT " + t; break;
    case 3: r = t; break;
    case 4: r = "LIVING " + t; break;
    case 5: r = "ABT " + t + "/" + NumberText(code + year - 431); break;
    case 6: r = "ROUGHLY " + t; break;
    default: r = "AFT " + t; break;
    }
    if (r.size() > 32) r.resize(32);
    return r;
}

// SOURCE_DATE_EPOCH, when set to a whole number of seconds, fixes the date
// of generated files (read as UTC); otherwise the local date of the clock.
static bool DateFromEnvironment(struct tm& out) {
    const char* env = std::getenv("SOURCE_DATE_EPOCH");
    if (env == nullptr || *env == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long long secs = std::strtoll(env, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    time_t t = (time_t)secs;
    return gmtime_r(&t, &out) != nullptr;
}

std::string TodayText() {
    struct tm now = {};
    if (!DateFromEnvironment(now)) {
        time_t t = std::time(nullptr);
        localtime_r(&t, &now);
    }
    std::string month = MonthNames[now.tm_mon >= 0 && now.tm_mon < 12 ? now.tm_mon : 0];
    std::string r = std::to_string(now.tm_mday) + " " + month.substr(0, 3) + " " + std::to_string(now.tm_year + 1900);
    if (r.size() > 11) r.resize(11);
    return r;
}

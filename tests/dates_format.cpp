// Date text of database date values, free-text date records and today's
// date.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <string>

#include "dataset/dataset.h"
#include "dates/dates.h"
#include "tests/support/dataset_fixture.h"
#include "text/text.h"

namespace {

// Runs FormatDate over packed calendar values, first from a table and then over a sweep of bit
// patterns, compares it with FreeTextDate on values that refer to date text records, and checks
// TodayText under a controlled environment. The record tests write a data set, close it and open
// it again by path, because the lookups go through the global DataFiles. That state outlives a
// test, so the files are closed again before the next one.
TEST(DatesFormatDate, CalendarValues) {
    // A value holds the year in the upper 16 bits, then a 13-bit day-month code, month * 33 + day,
    // and a 3-bit qualifier. 0x073B037B has year 1851, code 111 = 3 * 33 + 12 and qualifier 3,
    // which adds no word. With qualifier 5 the code is 431 plus the span in years: 441 in
    // 0x073A0DCD gives 1850/1860.
    struct Case { int32_t value; const char* text; } cases[] = {
        // Packed values as stored.
        {0x073B037B, "12 MAR 1851"},
        {0x073A0002, "ABT 1850"},
        {0x073A0108, "BEF JAN 1850"},
        {0x07C60004, "LIVING 1990"},
        {0x073A0DCD, "ABT 1850/1860"},
        {0x06A40263, "10 FEB 1699/1700"},
        {0, ""},
        // Old Style double years: before 1753, January up to 24 March.
        {FixtureDate(1700, 3, 12), "12 MAR 1699/1700"},
        {FixtureDate(1700, 3, 24), "24 MAR 1699/1700"},
        {FixtureDate(1700, 3, 25), "25 MAR 1700"},
        {FixtureDate(1753, 3, 12), "12 MAR 1753"},
        {FixtureDate(1752, 3, 12), "12 MAR 1751/1752"},
        {FixtureDate(1700, 1, 0), "JAN 1699/1700"},
        {FixtureDate(1700, 3, 0), "MAR 1699/1700"},
        {FixtureDate(1700, 4, 1), "1 APR 1700"},
        {FixtureDate(1700, 12, 31), "31 DEC 1700"},
        {FixtureDate(1700, 0, 0), "1700"},
        {FixtureDate(1700, 2, 10, 1), "ABT 10 FEB 1699/1700"},
        // Qualifiers.
        {FixtureDate(1900, 5, 6, 0), "BEF 6 MAY 1900"},
        {FixtureDate(1900, 5, 6, 1), "ABT 6 MAY 1900"},
        {FixtureDate(1900, 5, 6, 2), "ABT 6 MAY 1900"},
        {FixtureDate(1900, 5, 6, 3), "6 MAY 1900"},
        {FixtureDate(1900, 5, 6, 4), "LIVING 6 MAY 1900"},
        {FixtureDate(1900, 5, 6, 6), "ROUGHLY 6 MAY 1900"},
        {FixtureDate(1900, 5, 6, 7), "AFT 6 MAY 1900"},
        // Ranges of years show neither day nor month.
        {FixtureRange(1700, 1710), "ABT 1700/1710"},
        {FixtureRange(1850, 1850), "ABT 1850/1850"},
        // Codes without day and month, and years that NumberText writes as 0.
        {(int32_t)(1900u << 16 | 429u << 3 | 3u), "1900"},
        {(int32_t)(1900u << 16 | 32u << 3 | 3u), "1900"},
        {(int32_t)(1900u << 16 | 65u << 3 | 3u), "JAN 1900"},  // day 32 is no day
        {FixtureDate(0, 6, 1), "1 JUN 0"},
        {FixtureDate(-5, 0, 0), "0"},
        {FixtureDate(-5, 0, 0, 7), "AFT 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDate(c.value), c.text) << std::hex << c.value;
}

TEST(DatesFormatDate, EveryCodeGivesShortText) {
    // 8192 codes times 8 qualifiers cover every pattern of the low 16 bits, including months and
    // days that do not exist. The year stays at 1700, so the double-year form is reached too.
    for (int code = 0; code < 8192; code++)
        for (int q = 0; q < 8; q++) {
            std::string t = FormatDate((int32_t)(1700u << 16 | (uint32_t)code << 3 | (uint32_t)q));
            ASSERT_LE(t.size(), 32u) << code << " " << q;
            ASSERT_FALSE(t.empty()) << code << " " << q;
        }
}

struct DatesFreeText : testing::Test {
    FixtureDataSet Ds;
    // Runs even after a failed ASSERT, possibly before OpenDataFiles was reached, hence the test
    // of the descriptor.
    void TearDown() override {
        if (DataFiles[FilePersons].Fd >= 0) CloseDataFiles();
    }
};

TEST_F(DatesFreeText, TextOfTheDateRecord) {
    int32_t plain = Ds.AddDateText("Easter 1850");
    int32_t at = Ds.AddDateText("abt. 1850 @ home");
    int32_t full = Ds.AddDateText(std::string(23, 'x'));
    // A record whose Status is not 0 is still read.
    EventRecord odd = FixtureDataSet::NewEvent(KindDateText);
    Set32(odd.Status, -1);
    SetText(odd.DateText.DateText, 23, "dead but read");
    // AddRaw gives a bare record number, which needs TextDateRef to become a date value;
    // AddDateText returns the date value itself.
    RecordNumber oddRef = Ds.AddRaw(FileRecords, &odd);
    // A stored length above 23 is read as 23.
    EventRecord longer = FixtureDataSet::NewEvent(KindDateText);
    SetText(longer.DateText.DateText, 23, std::string(23, 'y'));
    // Byte 0 is the length. It is overwritten after SetText, which fills the same field.
    longer.DateText.DateText[0] = 200;
    RecordNumber longRef = Ds.AddRaw(FileRecords, &longer);
    Ds.Close();
    OpenDataFiles(Ds.Path);
    ASSERT_TRUE(OperationOk);

    // An @ in the stored text comes out as |. The record count includes the header, so the count
    // itself is the first number past the end.
    struct Case { int32_t value; std::string text; } cases[] = {
        {plain, "Easter 1850"},
        {at, "abt. 1850 | home"},
        {full, std::string(23, 'x')},
        {TextDateRef(oddRef), "dead but read"},
        {TextDateRef(longRef), std::string(23, 'y')},
        {TextDateRef(0), ""},                                      // record 0 is the header
        {TextDateRef(RecordCount(DataFiles[FileRecords])), ""},    // beyond the end
        {TextDateRef(0x3FFFFFFF), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDate(c.value), c.text) << std::hex << c.value;
        EXPECT_EQ(FreeTextDate(c.value), c.text) << std::hex << c.value;
    }
    // A calendar value is no free-text reference.
    EXPECT_EQ(FreeTextDate(FixtureDate(1850)), "");
}

TEST(DatesFreeTextClosed, NoFileGivesEmptyText) {
    {
        FixtureDataSet ds;
        ds.AddDateText("text");
        ds.Close();
        OpenDataFiles(ds.Path);
        ASSERT_TRUE(OperationOk);
        // Shows that record 1 is readable while the file is open, so the empty text below can only
        // come from closing it.
        ASSERT_EQ(FormatDate(TextDateRef(1)), "text");
        CloseDataFiles();
    }
    // The closed file still knows its record count; nothing is read.
    ASSERT_LT(DataFiles[FileRecords].Fd, 0);
    EXPECT_EQ(FormatDate(TextDateRef(1)), "");
}

// Sets or clears an environment variable for the life of the object.
struct EnvSetting {
    std::string Name;
    // Tells a variable that was unset from one that was set to an empty string.
    bool Had;
    std::string Old;
    EnvSetting(const char* name, const char* value) : Name(name) {
        const char* old = getenv(name);
        Had = old != nullptr;
        // Copied before setenv, which may invalidate the pointer from getenv.
        if (Had) Old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        // localtime_r need not look at TZ itself, so a changed zone is loaded here and again on
        // restoring.
        tzset();
    }
    ~EnvSetting() {
        if (Had)
            setenv(Name.c_str(), Old.c_str(), 1);
        else
            unsetenv(Name.c_str());
        tzset();
    }
};

TEST(DatesTodayText, SourceDateEpochIsReadAsUtc) {
    // In POSIX notation the sign is reversed: -10 lies east of UTC. Only the first case tells the
    // two readings apart, as 23:30 UTC is 09:30 on the next local day.
    EnvSetting tz("TZ", "ZZZ-10");  // ten hours ahead of UTC: local time is already 6 JAN
    struct Case { const char* epoch; const char* text; } cases[] = {
        {"663118200", "5 JAN 1991"},   // 1991-01-05 23:30 UTC
        {"0", "1 JAN 1970"},
        {"1798718400", "31 DEC 2026"},
    };
    for (const Case& c : cases) {
        EnvSetting epoch("SOURCE_DATE_EPOCH", c.epoch);
        EXPECT_EQ(TodayText(), c.text);
    }
}

TEST(DatesTodayText, LocalDateWithoutTheVariable) {
    // Unset, empty and not wholly numeric all fall back to the clock. Reading just the leading 12
    // of "12abc" would give a day in 1970.
    for (const char* value : {(const char*)nullptr, "", "12abc"}) {
        EnvSetting epoch("SOURCE_DATE_EPOCH", value);
        time_t t = time(nullptr);
        struct tm now;
        localtime_r(&t, &now);
        static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        std::string expected = std::to_string(now.tm_mday) + " " + months[now.tm_mon] + " " +
                               std::to_string(now.tm_year + 1900);
        EXPECT_EQ(TodayText(), expected) << (value ? value : "(unset)");
    }
}

}  // namespace

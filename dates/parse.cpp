// Dates: reading the text of a GEDCOM DATE value as a database date.
//
// The text is worked on in a copy: Old Style double years are reduced to
// the later year, a leading qualifier word is taken off, blanks and the
// punctuation between the parts become separators, a month name glued to
// digits is split off, and at most three parts are then read as day, month
// and year or as the two years of a range.  Anything that does not give a
// valid date is left to the caller, who keeps it as a free-text date.
#include <cstdint>
#include <string>

#include "dates/dates.h"
#include "text/text.h"

enum { MaxTokenLength = 23, MaxTokens = 3 };

// The blank stands for every separator once the qualifier is taken off.
static const char Separator = ' ';

static const char* const InputMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

static bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

static bool IsSeparatorChar(char ch) {
    return ch == ' ' || ch == '/' || ch == '-' || ch == ',' || ch == ':' || ch == '.';
}

// A text of decimal digits whose value fits a 16-bit integer; -1 for
// anything else, the empty text included.
static int ReadNumber(const std::string& s) {
    if (s.empty()) return -1;
    int n = 0;
    for (char ch : s) {
        if (!IsDigit((unsigned char)ch)) return -1;
        n = n * 10 + (ch - '0');
        if (n > INT16_MAX) return -1;
    }
    return n;
}

// 1 to 12 for a month name, -1 for any other text.
static int MonthIndex(const std::string& s) {
    for (int i = 0; i < 12; i++)
        if (s == InputMonths[i]) return i + 1;
    return -1;
}

static bool IsValidYear(int year) { return year > 0 && year < 2048; }

static bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

static bool IsValidDay(int day, int month, int year) {
    if (day == 0) return month >= 0 && month <= 12;
    if (month < 1 || month > 12) return false;
    if (day >= 1 && day <= 28) return true;
    if (day == 29) return month != 2 || IsLeapYear(year);
    if (day == 30) return month != 2;
    if (day == 31)
        return month == 1 || month == 3 || month == 5 || month == 7 || month == 8 ||
               month == 10 || month == 12;
    return false;
}

// '1699/1700' and '1699/0' at the end of the text become '1700' when the
// first year is before 1752 and the second is the next one.  A first year
// that is not a number counts as -1 like any other unreadable number.
static void ReduceOldStyleYear(std::string& w) {
    size_t n = w.size();
    if (n > 8 && w[n - 5] == '/') {
        int y1 = ReadNumber(w.substr(n - 9, 4));
        int y2 = ReadNumber(w.substr(n - 4));
        if (y1 < 1752 && y1 + 1 == y2) w.erase(n - 9, 5);
    } else if (n > 5 && w[n - 2] == '/') {
        int y1 = ReadNumber(w.substr(n - 6, 4));
        int y2 = ReadNumber(w.substr(n - 1));
        if (y1 < 1752 && (y1 + 1) % 10 == y2) {
            w.erase(n - 6);
            w += std::to_string(y1 + 1);
        }
    }
}

// Takes a recognised qualifier word and the blank after it off the front
// of W; returns its character, or 0 when there is none.
static char TakeQualifier(std::string& w) {
    size_t blank = w.find(' ');
    if (blank == std::string::npos) return 0;
    std::string word = w.substr(0, blank);
    char q = 0;
    if (word == "BEF")
        q = 'B';
    else if (word == "AFT")
        q = 'A';
    else if (word == "ABT")
        q = 'C';
    else if (word == "ROUGHLY")
        q = 'R';
    else if (word.size() == 1 && std::string("-?ABCR").find(word[0]) != std::string::npos)
        q = word[0];
    if (q != 0) w.erase(0, blank + 1);
    return q;
}

// The qualifier code of the date value.
static int QualifierCode(char q) {
    switch (q) {
    case 'B': return 0;
    case '?': return 1;
    case 'C': return 2;
    case '-': return 5;
    case 'R': return 6;
    case 'A': return 7;
    default: return 3;
    }
}

// '12MAR1850' becomes '12 MAR 1850': separators go around the three
// characters from the first one that is neither a digit nor a separator.
// Only characters with at least six more after them are looked at.
static void SplitGluedMonth(std::string& w) {
    for (size_t i = 0; i + 7 <= w.size(); i++) {
        if (w[i] == Separator || IsDigit((unsigned char)w[i])) continue;
        w.insert(i + 3, 1, Separator);
        w.insert(i, 1, Separator);
        return;
    }
}

static std::string CutToken(const std::string& s) {
    return s.size() > MaxTokenLength ? s.substr(0, MaxTokenLength) : s;
}

// Splits W at its separators into at most three tokens, then whatever is
// left as one more; returns the count (0 to 4).
static int SplitTokens(const std::string& w, std::string tokens[MaxTokens + 1]) {
    size_t end = w.size();
    while (end > 0 && w[end - 1] == Separator) end--;
    size_t pos = 0;
    int count = 0;
    while (count < MaxTokens) {
        size_t next = w.find(Separator, pos);
        if (next == std::string::npos || next >= end) break;
        while (pos < end && w[pos] == Separator) pos++;
        size_t stop = pos;
        while (stop < end && w[stop] != Separator) stop++;
        tokens[count++] = CutToken(w.substr(pos, stop - pos));
        pos = stop;
    }
    if (pos < end) tokens[count++] = CutToken(w.substr(pos, end - pos));
    return count;
}

// A range of years: at most 80 years apart, the first before the second.
static bool RangeOfYears(const std::string& first, const std::string& second,
                         EncodedDate& value) {
    int y1 = ReadNumber(first);
    int y2 = ReadNumber(second);
    if (!IsValidYear(y1) || !IsValidYear(y2) || y1 >= y2 || y2 - y1 > 80) return false;
    value = y1 * 65536 + (y2 - y1 + 431) * 8 + 5;
    return true;
}

bool ParseGedcomDate(const std::string& text, EncodedDate& value) {
    std::string w = text;
    Trim(w);
    ReduceOldStyleYear(w);
    Trim(w);
    UpcaseInPlace(w);
    char q = TakeQualifier(w);
    for (char& ch : w)
        if (IsSeparatorChar(ch)) ch = Separator;
    SplitGluedMonth(w);

    std::string tokens[MaxTokens + 1];
    int count = SplitTokens(w, tokens);
    if (count < 1 || count > MaxTokens) return false;
    if (q == '-') return RangeOfYears(tokens[0], tokens[1], value);

    int day = 0, month = 0, year = 0;
    if (count == 1) {
        year = ReadNumber(tokens[0]);
    } else if (count == 2) {
        month = ReadNumber(tokens[0]);
        if (month < 0) month = MonthIndex(tokens[0]);
        year = ReadNumber(tokens[1]);
        // '1850 1860': a first number that cannot be a month starts a range.
        if ((q == 0 || q == '-' || q == '?' || q == 'C') && month > 100)
            return RangeOfYears(tokens[0], tokens[1], value);
    } else {
        // 'MAR 12 1850', '12 MAR 1850', or month and day as numbers.
        month = ReadNumber(tokens[0]);
        day = ReadNumber(tokens[1]);
        if (month < 0) {
            month = MonthIndex(tokens[0]);
        } else if (day < 0) {
            day = month;
            month = MonthIndex(tokens[1]);
        }
        year = ReadNumber(tokens[2]);
    }
    if (!IsValidYear(year) || !IsValidDay(day, month, year)) return false;

    // "After" a whole year or month sorts after all of its days.
    int code = month == 0 ? 32 : month * 33 + day;
    if (q == 'A' && day == 0) code = month == 0 ? 429 : month * 33 + 32;
    value = year * 65536 + code * 8 + QualifierCode(q);
    return true;
}

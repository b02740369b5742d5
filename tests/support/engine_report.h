// Engine test helpers for the error report: an ErrorHandler that draws the
// report line as the screens' handler does and writes what it left on the
// screen to stderr, and regex quoting, so that a death test can check the
// screen rows, the exit code seen by the handler and the process's exit
// code.  ReportProbeHandler() alone (as an exit step) writes the screen as
// it stands.
//
//     EXPECT_EXIT(ReportProbe(); ReadRecord(f, 9, buf);
//                 testing::ExitedWithCode(100 & 0xFF),
//                 ReportPattern("\\A.DTA", 9, 100));
#pragma once

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/process.h"
#include "engine/recordfile.h"

inline void ReportProbeHandler() {
    std::string row6 = ScreenRowText(6);
    bool line = row6 == std::string(80, (char)0xCD);
    std::string row7 = ScreenRowText(7);
    while (!row7.empty() && row7.back() == ' ') row7.pop_back();
    fprintf(stderr, "[row6 %s][row7 %s][exit %d][in report %d]\n", line ? "line" : "other", row7.c_str(),
            ExitCode, InErrorReport ? 1 : 0);
    fflush(stderr);
}

inline void ReportProbeHandler(const EngineFault& fault) {
    DrawEngineReport(fault);
    ReportProbeHandler();
}

// Installs the probe as the engine's error handler.
inline void ReportProbe() {
    ErrorHandler = ReportProbeHandler;
}

inline std::string RegexQuote(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}#").find(ch) != std::string::npos) out += '\\';
        out += ch;
    }
    return out;
}

// What the probe writes for a report on a file whose name ends in
// nameEnd, at record n, with the given error number.  (A death test runs
// the test again in a child, with scratch directories of other names, so
// only the end of the name can be known.)
inline std::string ReportPattern(const std::string& nameEnd, long n, int code) {
    return RegexQuote("[row6 line][row7 ERROR in ") + (nameEnd.empty() ? "" : ".*") +
           RegexQuote(nameEnd + " at Record #" + std::to_string(n) + "][exit " + std::to_string(code) +
                      "][in report 1]");
}

// Scratch directories for the export's dialogue tests.
//
//     ScratchCwd cwd;        // fresh /tmp/vex-XXXXXX, made the current directory
//     ScratchDir out;        // another fresh directory
//     ExportScreenStart();   // headless screen, fixed colours, overwrite mode
//     ASSERT_TRUE(RunWithKeys(RunExport, "c" + DirKeys(data) + DirKeys(out.Host) + ...));
//
// SUBMIT.VRN lives in the current directory, so every test that runs the
// export menu works in a ScratchCwd; the destructor goes back to the
// directory the test started in and removes the scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/fieldedit.h"
#include "console/headless.h"
#include "tests/support/dataset_fixture.h"

struct ScratchDir {
    std::string Host;   // Linux path
    std::string Dos;    // DOS form, ending in a backslash

    ScratchDir() {
        char tmpl[] = "/tmp/vex-XXXXXX";   // short: the engine keeps 66 characters of a name
        char* dir = mkdtemp(tmpl);
        if (dir == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory";
            return;
        }
        Host = dir;
        Dos = FixtureDosPath(Host);
    }
    ~ScratchDir() {
        if (Host.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(Host, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& name) const { return Host + "/" + name; }
    bool Has(const std::string& name) const { return std::filesystem::exists(File(name)); }
    // The names of the directory's entries, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Host, ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct ScratchCwd : ScratchDir {
    std::string Saved;

    ScratchCwd() {
        char buf[4096];
        if (getcwd(buf, sizeof buf) != nullptr) Saved = buf;
        if (!Host.empty() && chdir(Host.c_str()) != 0) ADD_FAILURE() << "cannot change into " << Host;
    }
    ~ScratchCwd() {
        if (!Saved.empty() && chdir(Saved.c_str()) != 0) ADD_FAILURE() << "cannot change back to " << Saved;
    }
};

// A fresh headless screen with the colour scheme of a colour display, the
// field editor in overwrite mode, the engine ready and today's date fixed
// at 14 NOV 2023 (midday UTC, the same day in every time zone).
inline void ExportScreenStart() {
    HeadlessStart(4);
    HighColor = 0x0B;
    NormalColor = 0x0D;
    PromptColor = 0x70;
    TextAttr = HighColor;
    InsertMode = false;
    FieldInsertEnabled = false;
    FixtureEngine();
    setenv("SOURCE_DATE_EPOCH", "1699963200", 1);
}

// The text of row r from column c, n characters.
// The keys that choose a folder in the drive and folder dialogue: C, the
// path and Enter (no path: the folder proposed).
inline std::string DirKeys(const std::string& hostDir = std::string()) { return "c" + hostDir + "\r"; }

// Runs a screen (RunExport, RunImport) on the keys; false when it waited
// for a key the script did not have.
inline bool RunWithKeys(void (*screen)(), const std::string& keys) {
    HeadlessKeys(keys);
    try {
        screen();
    } catch (HeadlessOutOfKeys&) {
        return false;
    }
    return true;
}

inline std::string ScreenAt(int col, int row, int n) { return ScreenRowText(row).substr((size_t)col - 1, (size_t)n); }

// Column where PutCentered starts a text.
inline int CentredCol(const std::string& text) { return 41 - (int)text.size() / 2; }

// The lines of a file that ends its lines with CR LF; a line without its
// CR LF (or a bare LF) makes the test fail.
inline std::vector<std::string> CrLfLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "last line has no CR LF: " << bytes.substr(pos);
            lines.push_back(bytes.substr(pos));
            break;
        }
        std::string line = bytes.substr(pos, end - pos);
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
            ADD_FAILURE() << "stray line end in: " << line;
        lines.push_back(line);
        pos = end + 2;
    }
    return lines;
}

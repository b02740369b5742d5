// Test helpers of the import: run the transfer on a GEDCOM text and look at
// the data set it wrote.
//
//     ImportRun run;                                  // fresh data directory
//     run.Import({"0 @I1@ INDI", "1 NAME John /Smith/"});
//     PersonRecord p = run.Person(1);
//     EXPECT_EQ(run.Log(), "");
//
// Import writes the lines (CR LF ends unless told otherwise) into a GEDCOM
// file of a second scratch directory and runs ImportGedcom with the places
// accepted as proposed and titles placed at TitlePlacement (1 unless set),
// on the headless console.  The data set stays on disk; records are read
// from the files' bytes after the import closed them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "import/import.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"

// ProposedAnswers with the procedures given in place of its own (null
// keeps its own).
inline JobPort PortWith(bool (*settle)(PlaceForm&), int (*title)(const std::string&),
                        void (*progress)(const JobProgress&) = nullptr, bool (*cancel)() = nullptr) {
    JobPort p = ProposedAnswers;
    if (settle != nullptr) p.SettlePlace = settle;
    if (title != nullptr) p.TitlePlacement = title;
    if (progress != nullptr) p.Progress = progress;
    if (cancel != nullptr) p.CancelRequested = cancel;
    return p;
}
// A port with the screens' status screen, cancel dialogue and end in
// place of its own.
inline JobPort OnTheScreen(JobPort p) {
    p.Progress = ScreenPort.Progress;
    p.CancelRequested = ScreenPort.CancelRequested;
    p.Finished = ScreenPort.Finished;
    return p;
}
// Every place as proposed, on the status screen, with Ctrl-C and Esc.
inline const JobPort KeyboardTransfer = OnTheScreen(ProposedAnswers);

struct ImportRun {
    ScratchDir Data;
    ScratchDir Input;
    ImportSettings Settings{false, false};
    ImportOutcome Outcome = ImportCompleted;
    const JobPort* Answers = &ProposedAnswers;
    int TitlePlacement = 1;

    ImportRun() { FixtureEngine(); }

    static std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
        std::string s;
        for (const std::string& l : lines) s += l + end;
        return s;
    }

    // Imports raw GEDCOM bytes.
    ImportOutcome ImportBytes(const std::string& bytes) {
        FixtureWriteFile(Input.File("IN.GED"), bytes);
        ProposedTitlePlacement = TitlePlacement;
        Outcome = ImportGedcom(Data.Dos, Input.Dos + "IN.GED", Settings, *Answers);
        return Outcome;
    }
    ImportOutcome Import(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
        return ImportBytes(Lines(lines, end));
    }

    std::string FileBytes(const std::string& name) const { return FixtureReadFile(Data.File(name)); }
    std::string Log() const { return FileBytes("VORN.LOG"); }

    // Number of records of a data file, header included (0 when missing).
    int32_t Count(int file) const {
        return (int32_t)(FileBytes(DataFileNames[file]).size() / (size_t)DataRecordSizes[file]);
    }
    // Record n of a data file as stored (zeros past the end of the file).
    void Read(int file, int32_t n, void* rec) const {
        std::string bytes = FileBytes(DataFileNames[file]);
        size_t size = (size_t)DataRecordSizes[file];
        std::memset(rec, 0, size);
        if ((size_t)n * size + size <= bytes.size()) std::memcpy(rec, bytes.data() + (size_t)n * size, size);
    }
    PersonRecord Person(int32_t n) const { PersonRecord r; Read(FilePersons, n, &r); return r; }
    EventRecord Event(int32_t n) const { EventRecord r; Read(FileRecords, n, &r); return r; }
    DeathRecord Death(int32_t n) const { DeathRecord r; Read(FileDeaths, n, &r); return r; }
    std::string NoteText(int32_t n) const {
        if (n == 0) return "";
        PersonNoteRecord r;
        Read(FileNotes, n, &r);
        return GetText(r.Text, 60);
    }
    std::string CountyText(int32_t n) const {
        if (n == 0) return "";
        CountyRecord r;
        Read(FileCounties, n, &r);
        return GetText(r.CountyName, 20);
    }
    std::string Name(int32_t n) const {
        PersonRecord p = Person(n);
        return GetText(p.Name, 60);
    }
    std::string History(int32_t n) const { return FileBytes("HISTORY/E" + std::to_string(n) + ".VRN"); }
    bool HasHistory(int32_t n) const { return Data.Has("HISTORY/E" + std::to_string(n) + ".VRN"); }
};

// The two log lines of a refused GEDCOM line.
inline std::string RefusedEntry(int line, const std::string& raw) {
    return "     Unable to store\r\nLine #" + std::to_string(line) + "-> " + raw + "\r\n";
}
inline std::string TextDateEntry(int line, const std::string& raw) {
    return "----- Date on Line #" + std::to_string(line) + " (" + raw + ") stored as text.\r\n";
}

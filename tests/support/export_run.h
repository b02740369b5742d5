// Test helpers of the export's record writers: run the family pass and the
// individual records on a data set and get the bytes they wrote.
//
//     FixtureDataSet ds;  ... ds.Close();
//     ExportOutput out = RunExportWriters(ds.Path);
//     EXPECT_EQ(out.Families, GedLines({"0 @F1@ FAM", "1 HUSB @I1@"}));
//
// RunExportWriters opens the data set with the program's own routines (the
// five data files, Person.IXC, Marry.IXN and Spouse.IX#), creates FAMI.$$$
// in a temporary directory, runs WriteFamilies into one file and then
// WritePersons into another, and closes and removes everything again.
// WithDataSet and CaptureGedcom run a single writer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "export/export_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"

struct ExportOutput {
    std::string Families;   // the FAM records, as WriteFamilies wrote them
    std::string Persons;    // the INDI records, as WritePersons wrote them
    int32_t FamilyCount;
};

// Lines as GedcomOut writes them: each followed by CR LF.
inline std::string GedLines(std::initializer_list<std::string> lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}
inline std::string GedLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// The form the writers write in while the guard lives: the classic file
// or the one today's readers take (the default).
struct ExportForm {
    bool Saved;
    explicit ExportForm(bool classic) : Saved(Export.Classic) { Export.Classic = classic; }
    ~ExportForm() { Export.Classic = Saved; }
};

// The lines of the classic file as the default form writes them where they
// differ only in their tags: FATH, MOTH and TBS become _FATH, _MOTH, _TBS.
inline std::vector<std::string> OwnTagLines(const std::vector<std::string>& classic) {
    std::vector<std::string> out;
    for (const std::string& l : classic) {
        if (l == "1 FATH" || l == "1 MOTH" || l == "2 TBS") out.push_back(l.substr(0, 2) + "_" + l.substr(2));
        else out.push_back(l);
    }
    return out;
}

inline void ExportOpenDataSet(const std::string& dataPath) {
    OperationOk = true;
    OpenDataFiles(dataPath);
    OpenParentIndex(dataPath);
    OpenMarriageIndex(dataPath);
    OpenSpouseIndex(dataPath);
    ASSERT_TRUE(OperationOk) << "data set " << dataPath << " did not open";
}

inline void ExportCloseDataSet() {
    CloseIndex(DataIndexes[IndexParent]);
    CloseIndex(DataIndexes[IndexMarry]);
    CloseIndex(DataIndexes[IndexSpouse]);
    for (int i = 0; i < DataFileCount; i++) CloseFile(DataFiles[i]);
}

inline ExportOutput RunExportWriters(const std::string& dataPath, bool suppressLiving = false,
                                     bool countySuffix = false) {
    ExportOutput out{std::string(), std::string(), 0};
    ScratchDir dir;
    ExportOpenDataSet(dataPath);
    if (!OperationOk) return out;
    Export.SuppressLivingDeaths = suppressLiving;
    Export.AddCountySuffix = countySuffix;
    MakeIndex(Export.FamilyIndex, dir.Dos + "FAMI.$$$", 8, true);
    GedcomOpen(dir.Dos + "VORN.$$$");
    EXPECT_EQ(OpenResult, 0);
    WriteFamilies();
    GedcomClose();
    out.FamilyCount = Export.FamilyCount;
    GedcomOpen(dir.Dos + "PERSONS.GED");
    EXPECT_EQ(OpenResult, 0);
    WritePersons();
    GedcomClose();
    EraseIndex(Export.FamilyIndex);
    ExportCloseDataSet();
    out.Families = FixtureReadFile(dir.Host + "/VORN.$$$");
    out.Persons = FixtureReadFile(dir.Host + "/PERSONS.GED");
    Export.SuppressLivingDeaths = false;
    Export.AddCountySuffix = false;
    return out;
}

// Runs body with the data set's five data files open (no indexes).
inline void WithDataSet(const std::string& dataPath, const std::function<void()>& body) {
    OperationOk = true;
    OpenDataFiles(dataPath);
    ASSERT_TRUE(OperationOk);
    body();
    for (int i = 0; i < DataFileCount; i++) CloseFile(DataFiles[i]);
}

// What body writes into GedcomOut.
inline std::string CaptureGedcom(const std::function<void()>& body) {
    ScratchDir dir;
    GedcomOpen(dir.Dos + "OUT.GED");
    EXPECT_EQ(OpenResult, 0);
    body();
    GedcomClose();
    return FixtureReadFile(dir.Host + "/OUT.GED");
}

// The lines of a GEDCOM text without their CR LF ends; a line that does
// not end in CR LF is returned with a trailing "<no CR LF>".
inline std::vector<std::string> GedSplit(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

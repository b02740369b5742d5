// GEDCOM files for the import's benchmark and round-trip tests: a data set
// written out with the export's own writers, in the order the export
// driver gives its output.
//
//     GenerateDataSet("/tmp/set", 500, 7);
//     GedcomFileOf("C:\\tmp\\set\\", "/tmp/work", "VORN.GED");   // -> /tmp/work/VORN.GED
//
// The family pass runs first into VORN.$$$ (FAM records and "0 TRLR") and
// records the families in FAMI.$$$; the output file then gets HEAD, SUBM
// (when SUBMIT.VRN is in the current directory) and the INDI records, and
// VORN.$$$ is appended to it.  Both work files are made in, and removed
// from, the output's directory.  No console dialogue runs: the export's
// progress goes to whatever console backend is installed.
//
// No test framework here, so that the benchmark can use it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "export/export_internal.h"

// The DOS form of a Linux directory, ending in a backslash.
inline std::string GedcomDosDir(const std::string& hostDir) {
    std::string p = "C:";
    for (char ch : hostDir) p += ch == '/' ? '\\' : ch;
    if (p.back() != '\\') p += '\\';
    return p;
}

inline std::string GedcomReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a GEDCOM file's bytes, split at CR LF.
inline std::vector<std::string> GedcomLinesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

inline void GedcomWriteHostFile(const std::string& hostPath, const std::string& bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

struct GedcomFileResult {
    bool Ok;             // the data set opened and the output was written
    int32_t Persons;     // person record numbers written (deleted ones included)
    int32_t Families;    // FAM records written
    std::string Path;    // Linux path of the GEDCOM file
};

// Exports the data set of dataDos (DOS form) into outHostDir/outName, with
// the export's two options as given, as the default form or the classic
// file.
inline GedcomFileResult GedcomFileOf(const std::string& dataDos, const std::string& outHostDir,
                                     const std::string& outName, bool suppressLiving = false,
                                     bool countySuffix = false, bool classic = false) {
    GedcomFileResult r{false, 0, 0, outHostDir + "/" + outName};
    if (ScratchBuffer == nullptr) InitEngine();
    ResetExportJob();
    BeginGedcomJob(classic);
    std::string outDos = GedcomDosDir(outHostDir);
    OperationOk = true;
    OpenDataFiles(dataDos);
    if (OperationOk) OpenParentIndex(dataDos);
    if (OperationOk) OpenMarriageIndex(dataDos);
    if (OperationOk) OpenSpouseIndex(dataDos);
    if (!OperationOk) return r;
    std::string savedPath = DataPath;
    DataPath = dataDos;   // the HISTORY notes are read from the data set
    Export.SuppressLivingDeaths = suppressLiving;
    Export.AddCountySuffix = countySuffix;
    r.Persons = RecordCount(DataFiles[FilePersons]) - 1;

    MakeIndex(Export.FamilyIndex, outDos + "FAMI.$$$", 8, true);
    GedcomOpen(outDos + "VORN.$$$");
    WriteFamilies();
    GedcomWrite("0 TRLR");
    GedcomClose();
    r.Families = Export.FamilyCount;
    GedcomOpen(outDos + outName);
    if (OpenResult == 0) {
        WriteHeaderAndPersons(outName);   // closes the output, erases FAMI.$$$
        std::string families = GedcomReadHostFile(outHostDir + "/VORN.$$$");
        std::fstream out(r.Path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
        out.write(families.data(), (std::streamsize)families.size());
        if (!classic && GedcomWroteUtf8()) {
            out.seekp(Export.CharValueOffset);
            out.write("UTF-8", 5);
        }
        r.Ok = (bool)out;
    } else {
        EraseIndex(Export.FamilyIndex);
    }
    std::remove((outHostDir + "/VORN.$$$").c_str());

    CloseIndex(DataIndexes[IndexParent]);
    CloseIndex(DataIndexes[IndexMarry]);
    CloseIndex(DataIndexes[IndexSpouse]);
    for (int i = 0; i < DataFileCount; i++) CloseFile(DataFiles[i]);
    Export.SuppressLivingDeaths = false;
    Export.AddCountySuffix = false;
    BeginGedcomJob(false);
    DataPath = savedPath;
    return r;
}

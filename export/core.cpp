// The export without its dialogues: the steps of RunExport after the menu,
// the data set choice, the output file dialogue and the options, for a
// caller that names the files and gives the options itself (the command
// line) and hands over its own port.  The passes and writers are the
// screens' own.
#include <cstring>
#include <string>

#include "dataset/dataset.h"
#include "dataset/port.h"
#include "engine/dosfile.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "export/export_internal.h"
#include "export/export.h"

static const char* const FamilyIndexName = "FAMI.$$$";
static const char* const FamilyTextName = "VORN.$$$";

const JobPort ExportQuietPort = {nullptr, nullptr, nullptr, nullptr, nullptr};

static bool IndexOpen(const IndexFile& ix) { return ix.Data.Fd >= 0; }

// Closes what the export opened of the data set.
static void CloseCoreDataSet() {
    CloseDataFiles();
    const int indexes[] = {IndexParent, IndexMarry, IndexSpouse};
    for (int which : indexes)
        if (IndexOpen(DataIndexes[which])) CloseIndex(DataIndexes[which]);
}

// The data files and the three indexes the family pass walks, opened as
// the screens open them.
static bool OpenCoreDataSet(const std::string& dataPath) {
    OperationOk = true;
    return OpenExportDataSet(dataPath);
}

// The end of the job: the port hears the outcome and the counts.  The
// caller's port is the job's only while the export runs.
static ExportOutcome EndExport(ExportOutcome outcome) {
    ReportExportEnd(outcome);
    Export.Port = &ExportScreensPort;
    return outcome;
}

ExportOutcome ExportGedcom(const std::string& dataPath, const std::string& workPath,
                           const std::string& outputName, const std::string& destName,
                           bool suppressLiving, bool countySuffix, bool classic, const JobPort& port) {
    uint8_t data[SubmitterSize];
    if (!ReadSubmitterFile(data)) std::memset(data, 0, SubmitterSize);
    return ExportGedcomWithSubmitter(dataPath, workPath, outputName, destName, suppressLiving, countySuffix,
                                     classic, port, std::string((const char*)data, SubmitterSize));
}

ExportOutcome ExportGedcomWithSubmitter(const std::string& dataPath, const std::string& workPath,
                                        const std::string& outputName, const std::string& destName,
                                        bool suppressLiving, bool countySuffix, bool classic,
                                        const JobPort& port, const std::string& submitter) {
    ResetExportJob();
    Export.Port = &port;
    // The submitter file's first 366 bytes; a shorter one is taken as far
    // as it goes, the missing bytes as zeros, as the export menu reads it.
    uint8_t data[SubmitterSize];
    std::memset(data, 0, SubmitterSize);
    std::memcpy(data, submitter.data(), submitter.size() < SubmitterSize ? submitter.size() : (size_t)SubmitterSize);

    if (!OpenCoreDataSet(dataPath)) {
        bool persons = PersonsOpened;
        CloseCoreDataSet();
        return EndExport(persons ? ExportIncomplete : ExportNoPersons);
    }

    Export.OutputPath = workPath;
    Export.OutputName = outputName;
    Export.SuppressLivingDeaths = suppressLiving;
    Export.AddCountySuffix = countySuffix;
    MakeIndex(Export.FamilyIndex, Export.OutputPath + FamilyIndexName, 8, true);
    GedcomOpen(Export.OutputPath + FamilyTextName);
    if (OpenResult != 0) {
        EraseIndex(Export.FamilyIndex);
        CloseCoreDataSet();
        return EndExport(ExportNoWorkFile);
    }

    BeginGedcomJob(classic);
    WriteFamilies();
    GedcomWrite("0 TRLR");
    GedcomClose();

    GedcomOpen(Export.OutputPath + Export.OutputName);
    if (OpenResult != 0) {
        EraseIndex(Export.FamilyIndex);
        DosErase(Export.OutputPath + FamilyTextName);
        CloseCoreDataSet();
        return EndExport(ExportNoOutput);
    }
    WriteHeaderAndPersonsWith(destName, data);
    AppendFamilyRecords();
    CloseCoreDataSet();
    return EndExport(ExportCompleted);
}

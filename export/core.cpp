// The export without its dialogues: the steps of RunExport after the menu,
// the data set choice, the output file dialogue and the options, for a
// caller that names the files and gives the options itself (the command
// line).  The passes and writers are the screens' own.
#include <string>

#include "dataset/dataset.h"
#include "engine/dosfile.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "export/export_internal.h"
#include "export/export.h"

static const char* const FamilyIndexName = "FAMI.$$$";
static const char* const FamilyTextName = "VORN.$$$";

int ExportPhase = ExportOpening;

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

ExportOutcome ExportGedcom(const std::string& dataPath, const std::string& workPath,
                           const std::string& outputName, const std::string& destName,
                           bool suppressLiving, bool countySuffix, bool classic) {
    ExportPhase = ExportOpening;
    // The export menu reads SUBMIT.VRN (making it when missing) and writes
    // it back as it ends.
    LoadSubmitter();
    SaveSubmitter();

    if (!OpenCoreDataSet(dataPath)) {
        bool persons = PersonsOpened;
        CloseCoreDataSet();
        return persons ? ExportIncomplete : ExportNoPersons;
    }

    OutputPath = workPath;
    OutputName = outputName;
    SuppressLivingDeaths = suppressLiving;
    AddCountySuffix = countySuffix;
    MakeIndex(FamilyIndex, OutputPath + FamilyIndexName, 8, true);
    GedcomOpen(OutputPath + FamilyTextName);
    if (OpenResult != 0) {
        EraseIndex(FamilyIndex);
        CloseCoreDataSet();
        return ExportNoWorkFile;
    }

    ExportPhase = ExportFamilies;
    BeginGedcomJob(classic);
    WriteFamilies();
    GedcomWrite("0 TRLR");
    GedcomClose();

    GedcomOpen(OutputPath + OutputName);
    if (OpenResult != 0) {
        EraseIndex(FamilyIndex);
        DosErase(OutputPath + FamilyTextName);
        CloseCoreDataSet();
        return ExportNoOutput;
    }
    ExportPhase = ExportPersons;
    WriteHeaderAndPersons(destName);
    ExportPhase = ExportAppending;
    AppendFamilyRecords();
    CloseCoreDataSet();
    ExportPhase = ExportDone;
    return ExportCompleted;
}

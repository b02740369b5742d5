// The screens' side of the export's port: the progress lines of the passes
// and the message at the end of a completed export, drawn into the console
// as the export has always drawn them.  RunExport reports to this port;
// the command line hands ExportGedcom a port of its own.
#include <string>

#include "console/console.h"
#include "console/prompts.h"
#include "dataset/port.h"
#include "export/export.h"
#include "export/export_internal.h"

static const char* const FamiliesText = "Creating a Family File and Index ...";
static const char* const PersonsText = "Writing Person Records ...";
static const char* const AppendingText = "Appending the Family records to the Individual records ...";
static const char* const CompleteMessage =
    "The transfer from ROD ADUZEZ VORN PLUS to GEDCOM is complete. Press a key ...";

// A counter: a carriage return and the number, written into screen memory
// over the one before; the console shows it when it next presents the
// screen.
static void ShowCounter(int64_t n) {
    WriteChar(13);
    WriteText(std::to_string(n));
}

static void ScreensProgress(const JobProgress& p) {
    switch (p.Phase) {
    case PhaseFamilies:
        if (p.Done > 0) {
            ShowCounter(p.Done);
            return;
        }
        ClearRows(3, 23);
        GotoXY(1, 4);
        TextAttr = NormalColor;
        WriteLine(FamiliesText);
        return;
    case PhasePersons:
        if (p.Done > 0) {
            ShowCounter(p.Done);
            return;
        }
        WriteLine();
        WriteLine(PersonsText);
        return;
    case PhaseAppending:
        WriteLine();
        WriteText(AppendingText);
        return;
    default:
        return;
    }
}

static void ScreensFinished(const JobResult& result) {
    if (result.Outcome != ExportCompleted) return;
    ShowMessageAndWait(CompleteMessage);
    TextAttr = HighColor;
}

const JobPort ExportScreensPort = {ScreensProgress, nullptr, nullptr, nullptr, ScreensFinished};

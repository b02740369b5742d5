// Fatal error screen: what an engine error number means, shown on rows 8
// to 18 under the engine's report line, then a key wait; and the screens'
// handler of the engine's errors, which draws both.
#include "shell/shell.h"

#include <string>

#include "console/console.h"
#include "console/process.h"
#include "engine/status.h"

static const std::string ProductName = "ROD ADUZEZ VORN PLUS";

// The line that tells what the error number means.
static std::string ErrorMeaning(int code) {
    // Shared by cases 208 and 209, with its leading space and closing period, so the text before
    // it must end without either.
    const std::string overlay = " its overlay file in \"F-VORN.EXE\".";
    switch (code) {
    case 100: return "One of " + ProductName + " data or index files has been damaged.";
    case 101: return "Either the program disk or the data disk is out of space. Check the disks.";
    case 103: return ProductName + " was unable to open a necessary file.";
    case 150: return "A disk in use is write-protected.";
    case 202: return "Not enough internal stack space. Hmmmm. Contact " + ProductName + " please.";
    case 203: return "Not enough internal heap space. Hmmmm. Contact " + ProductName + " please.";
    case 208: return ProductName + " is unable to open" + overlay;
    case 209: return ProductName + " is unable to properly read" + overlay;
    default: return "Please note the ERROR information and contact " + ProductName + ".";
    }
}

void FatalErrorScreen() {
    int code = ExitCode;
    // Code 0 means there is no error to report, so the screen is left untouched and no key is
    // awaited.
    if (code == 0) return;

    SetWindow(1, 8, ScreenCols, 18);
    ClearWindow();
    // The window served only to limit the clearing to rows 8 to 18; the positions below count from
    // the whole screen again.
    FullWindow();
    // 0xCD is the double horizontal line of the DOS character set, repeated over the full width as
    // a border.
    const std::string line(ScreenCols, (char)0xCD);
    GotoXY(1, 8);
    WriteText(line);
    GotoXY(1, 18);
    WriteText(line);

    GotoXY(1, 9);
    WriteText("\a\a");
    LowVideo();
    WriteLine(ProductName + " has closed abnormally because of ERROR #" + std::to_string(code) + ".");
    WriteLine(ErrorMeaning(code));
    WriteLine();
    HighVideo();
    WriteLine("Don't be upset. But particularly for ERRORS #100-103, do run the RECOVER");
    WriteLine("selection from DIZARUZE to insure the integrity of your Data records and Index");
    WriteLine("Files!!! Please note the info and consult " + ProductName + " Manual.");
    WriteLine();
    LowVideo();
    WriteText("Press a key to exit ...");

    // The loop after this drops keys still queued, such as the second code of a function key.
    ReadKey();
    while (KeyPressed()) ReadKey();
    // With the code cleared, a second call returns at once instead of showing the screen again.
    ExitCode = 0;
}

void ShowEngineFault(const EngineFault& fault) {
    DrawEngineReport(fault);
    FatalErrorScreen();
}

// The main program: start-up order, colour scheme, frame, main menu and
// shut-down.
#include "shell/shell.h"

#include "console/abbrev.h"
#include "console/console.h"
#include "console/fieldedit.h"
#include "console/prompts.h"
#include "engine/status.h"
#include "export/export.h"
#include "import/import.h"
#include "viewer/viewer.h"

// Runs the interactive program from start-up to the last clearing of the screen. RunProgram
// prepares the environment, screen and engine, settles the colours in the console's shared
// variables, then hands control to MainMenu, which starts one job per key and returns on Q or Esc.
// The scheme must be chosen before the title and frame, which draw with HighColor.
bool LcdScreen = false;

static const char* const TitleLine = " ROD ADUZEZ VORN PLUS - GEDCOM TRANSFER UTILITY ";
static const char* const MenuPrompt =
    "Select :  G)EDCOM to FAMILY VORN PLUS,  F)AMILY VORN PLUS to GEDCOM,  Q)uit";

struct ColourScheme {
    uint8_t High, Normal, Prompt;
};

// The colour scheme for an adapter class (and, on CGA, the LCD answer).
static ColourScheme SchemeFor(int adapter, bool lcd) {
    if (adapter == 0) return {0x0F, 0x07, 0x70};
    if (adapter == 1 && lcd) return {0x0F, 0x0C, 0x40};
    // Adapter 1 also ends here when the LCD question was answered N.
    return {0x0B, 0x0D, 0x70};
}

static void ChooseColourScheme() {
    int adapter = DetectAdapter();
    if (adapter == 1)
        LcdScreen = AskKey("Does this computer have a Liquid Crystal Display (LCD) screen (Y/N)",
                           1, 25, MakeKeySet("NY")) == 'Y';
    ColourScheme scheme = SchemeFor(adapter, LcdScreen);
    HighColor = scheme.High;
    NormalColor = scheme.Normal;
    PromptColor = scheme.Prompt;
}

static void DrawFrame() {
    ClearWindow();
    PutCentered(TitleLine, 1, HighColor);
    std::string line(80, (char)0xCD);
    PutText(line, 1, 2, HighColor);
    PutText(line, 1, 24, HighColor);
}

void MainMenu() {
    char key;
    do {
        ClearRows(3, 23);
        ShowCursor();
        key = FlushKeys();
        // The literal is split because the hex escape would otherwise swallow the F as a further
        // digit.
        key = AskKey(MenuPrompt, 1, 25, MakeKeySet("\x1B" "FGQV"));
        switch (key) {
        case 'G': RunImport(); break;
        case 'F': RunExport(); break;
        case 'V': ViewGedcomFile(); break;
        case KeyEsc: key = 'Q'; break;
        }
    } while (key != 'Q');
}

int RunProgram() {
    StartupEnvironment();
    ScreenStartup();
    ModeRow = 2;
    ClearWindow();
    CheckFileHandles();
    InitEngine();
    HighColor = 0x0F;
    NormalColor = 0x07;
    // The box is built while the colours are still white and grey, so the scheme chosen below does
    // not change it.
    BuildAbbreviationBox();
    ErrorHandler = ShowEngineFault;
    TextAttr = HighColor;
    ClearWindow();
    ChooseColourScheme();
    ShowTitleScreen();
    // ShowTitleScreen clears the full window, so a frame drawn before it would be lost.
    DrawFrame();
    FieldInsertEnabled = true;

    MainMenu();

    TextAttr = SavedTextAttr;
    ClearWindow();
    FieldInsertEnabled = false;
    return 0;
}

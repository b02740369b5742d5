// Drive and directory selection (see drivedir.h).
#include "console/drivedir.h"

#include "console/console.h"
#include "console/fieldedit.h"
#include "console/prompts.h"
#include "engine/dosfile.h"
#include "text/text.h"

static const char* const DriveQuestion = "WHAT DRIVE LETTER HOLDS THE ABOVE? ";
static const char* const ActiveDirHint = "PRESSING THE <RETURN> KEY ONLY WILL SELECT THE ACTIVE DIRECTORY.";
static const char* const RootHint = "(C: IS THE ROOT /)";
// The two messages are as long as each other: either covers the other.
static const char* const BadPathMessage = "THAT NAME IS NOT VALID. YOU MUST USE A STANDARD DOS PATH NAME.";
static const char* const LongPathMessage = "THAT PATH IS TOO LONG. IT MAY HAVE NO MORE THAN 66 CHARACTERS.";

// The answer field keeps its 38 cells and scrolls a path of up to 66
// characters, the most the engine keeps of a file's whole name; the path
// the dialogue returns (drive, colon and closing backslash included) is
// held to the same limit.
enum { AnswerCol = 42, AnswerWidth = 38, AnswerMaxLen = 66, MaxPathLen = 66, RootHintCol = 61 };

bool DriveExists(char ch) {
    return ch >= '@' && ch <= 'Z' && DosDriveExists(ch);
}

bool DirectoryExists(const std::string& path) {
    if (path.empty()) return false;
    char first = path[0];
    // Folds only the copy used for the range test. A path starting with a backslash fails that
    // test, so the drive has to come first.
    if (first >= 'a' && first <= 'z') first = (char)(first - 32);
    return first >= '@' && first <= 'Z' && DosIsDirectory(path);
}

// Waits for the key of a drive that exists; other keys are ignored, an
// extended key together with its scan code.
static char ReadDriveLetter() {
    for (;;) {
        int key = ReadKey() & 0xFF;
        if (key == 0) {
            // Home, for example, sends 0 and then 71, which would pass for the letter G if left
            // unread.
            ReadKey();
            continue;
        }
        if (key >= 'a' && key <= 'z') key -= 32;
        if (DriveExists((char)key)) return (char)key;
    }
}

// The directory an answer names: the drive's current directory, a path
// from the drive's root, or a path below the current directory.
static std::string CandidateDir(char drive, std::string answer, const std::string& current) {
    // With C:\DATA as current directory, SUB/ gives C:\DATA\SUB and \SUB gives C:\SUB; a lone
    // backslash is kept and names the root.
    for (char& ch : answer)
        if (ch == '/') ch = '\\';
    while (answer.size() > 1 && answer.back() == '\\') answer.pop_back();
    if (answer.empty()) return current;
    if (answer[0] == '\\') return std::string(1, drive) + ":" + answer;
    if (!current.empty() && current.back() == '\\') return current + answer;
    return current + "\\" + answer;
}

void SelectDriveDir(char& drive, std::string& path, int row, const std::string& title) {
    uint8_t savedAttr = TextAttr;
    TextAttr = PromptColor;
    ShowCursor();
    int titleCol = 39 - (int)(title.size() / 2);
    WriteAt(" " + title + " ", titleCol < 1 ? 1 : titleCol, row);

    TextAttr = NormalColor;
    WriteAt(RootHint, RootHintCol, row + 2);
    TextAttr = HighColor;
    WriteAt(DriveQuestion, 23, row + 2);
    drive = ReadDriveLetter();
    WriteChar(drive);
    TextAttr = NormalColor;
    WriteAt(DriveQuestion, 23, row + 2);

    TextAttr = HighColor;
    WriteAt(std::string("WHAT PATH/DIR ON DRIVE ") + drive + ": WILL BE USED? ", 2, row + 3);
    TextAttr = NormalColor;
    WriteAt(ActiveDirHint, 9, row + 4);
    TextAttr = HighColor;

    KeySet terminators = MakeKeySet(std::string(1, (char)KeyEnter) + std::string(1, (char)KeyCtrlZ));
    for (;;) {
        std::string current = DosCurrentDir(drive);
        std::string answer;
        char key;
        EditFieldScrolled(answer, AnswerMaxLen, AnswerWidth, AnswerCol, row + 3, terminators, key, false);
        int shown = (int)answer.size() < AnswerWidth ? (int)answer.size() : AnswerWidth;
        GotoXY(AnswerCol + shown, row + 3);
        HideCursor();
        std::string candidate = CandidateDir(drive, answer, current);
        const char* problem = nullptr;
        if (!DirectoryExists(candidate)) {
            problem = BadPathMessage;
        } else {
            UpcaseInPlace(candidate);
            if (candidate.empty() || candidate.back() != '\\') candidate += '\\';
            if ((int)candidate.size() > MaxPathLen) problem = LongPathMessage;
        }
        if (!problem) {
            path = candidate;
            break;
        }
        WriteChar(7);
        WriteAt(problem, 10, row + 5);
        ShowCursor();
    }
    TextAttr = savedAttr;
}

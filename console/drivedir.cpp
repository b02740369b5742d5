// Drive and directory selection (see drivedir.h).
#include "console/drivedir.h"

#include "console/console.h"
#include "console/fieldedit.h"
#include "console/prompts.h"
#include "engine/dosfile.h"
#include "text/text.h"

// Asks for a drive letter and then for a directory on that drive, and repeats the second question
// until the answer names a directory that exists. SelectDriveDir gets the letter from
// ReadDriveLetter, has EditField read the path, lets CandidateDir make it a full path and tests
// that with DirectoryExists. The caller's text attribute is put back at the end, but the cursor
// stays hidden.
static const char* const DriveQuestion = "WHAT DRIVE LETTER HOLDS THE ABOVE? ";
static const char* const ActiveDirHint = "PRESSING THE <RETURN> KEY ONLY WILL SELECT THE ACTIVE DIRECTORY.";
static const char* const BadPathMessage = "THAT NAME IS NOT VALID. YOU MUST USE A STANDARD DOS PATH NAME.";

// The path question fills columns 2 to 41, so the field starts at 42 and its 38 cells end at 79.
enum { AnswerCol = 42, AnswerLen = 38 };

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

    TextAttr = HighColor;
    WriteAt(DriveQuestion, 23, row + 2);
    drive = ReadDriveLetter();
    WriteChar(drive);
    TextAttr = NormalColor;
    // Dims the question only: its 35 characters end just before the cell of the echoed letter.
    WriteAt(DriveQuestion, 23, row + 2);

    TextAttr = HighColor;
    WriteAt(std::string("WHAT PATH/DIR ON DRIVE ") + drive + ": WILL BE USED? ", 2, row + 3);
    TextAttr = NormalColor;
    WriteAt(ActiveDirHint, 9, row + 4);
    TextAttr = HighColor;

    KeySet terminators = MakeKeySet(std::string(1, (char)KeyEnter) + std::string(1, (char)KeyCtrlZ));
    std::string candidate;
    for (;;) {
        std::string current = DosCurrentDir(drive);
        std::string answer;
        char key;
        EditField(answer, AnswerLen, AnswerCol, row + 3, terminators, key, false);
        GotoXY(AnswerCol + (int)answer.size(), row + 3);
        HideCursor();
        candidate = CandidateDir(drive, answer, current);
        bool found = DirectoryExists(candidate);
        if (!found) {
            WriteChar(7);
            WriteAt(BadPathMessage, 10, row + 5);
            ShowCursor();
        }
        if (found) break;
    }
    UpcaseInPlace(candidate);
    if (candidate.empty() || candidate.back() != '\\') candidate += '\\';
    path = candidate;
    TextAttr = savedAttr;
}

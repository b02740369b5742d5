// The HISTORY folder during an import.  The folder is read once when the
// transfer starts: new persons get record numbers from the end of
// PERSONS.DTA, and only a note file left behind under such a number (by a
// record cut off the file) can be in the way, so those few are all that is
// remembered.  A new person then costs no search of the folder, and a new
// note file is made under its exact name in the folder's Linux path, found
// once: one open that makes it, its lines, one close.
//
// Owns the folder's Linux path and the list of note files found above the
// data set's last person.
#include <dirent.h>

#include <algorithm>
#include <vector>

#include "dataset/rebuild.h"
#include "engine/dosfile.h"
#include "import/import_internal.h"
#include "text/text.h"


// The person number of a note file name "E<n>.VRN" in any letter case, or
// 0 for any other name.
static RecordNumber NoteFileNumber(const char* name) {
    if (name[0] != 'E' && name[0] != 'e') return 0;
    int64_t n = 0;
    size_t i = 1;
    for (; name[i] >= '0' && name[i] <= '9'; i++) {
        n = n * 10 + (name[i] - '0');
        if (n > INT32_MAX) return 0;
    }
    if (i == 1) return 0;
    std::string ext = name + i;
    UpcaseInPlace(ext);
    return ext == ".VRN" ? (RecordNumber)n : 0;
}

void BeginHistoryFiles() {
    Import.History.HostDir = HostPath(DataPath + "HISTORY");
    Import.History.StaleAbove.clear();
    DIR* d = opendir(Import.History.HostDir.c_str());
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d)) {
        RecordNumber n = NoteFileNumber(e->d_name);
        if (n != 0 && n >= StartRecord[FilePersons]) Import.History.StaleAbove.push_back(n);
    }
    closedir(d);
    std::sort(Import.History.StaleAbove.begin(), Import.History.StaleAbove.end());
}

bool HistoryFileMayExist(RecordNumber n) {
    if (n < StartRecord[FilePersons]) return true;
    return std::binary_search(Import.History.StaleAbove.begin(), Import.History.StaleAbove.end(), n);
}

void OpenNoteFile(TextFile& f, RecordNumber n, bool continued) {
    std::string name = HistoryFileName(n);
    if (Import.History.HostDir.empty()) {
        OpenTextFile(f, name, continued ? ModeAppend : ModeCreate);
        return;
    }
    std::string host = Import.History.HostDir + "/E" + NumberText(n) + ".VRN";
    if (!continued) {
        if (HistoryFileMayExist(n)) OpenTextFileAt(f, name, host, ModeCreate);
        else CreateNewTextFileAt(f, name, host);
        return;
    }
    OpenTextFileAt(f, name, host, ModeAppend);
    // The person's file under its name in another letter case.
    if (OpenResult == DosFileNotFound) OpenTextFileAt(f, name, HostPath(host), ModeAppend);
}

// Drive and directory selection: the dialogue that names a place on disk.
// Drive C is the root / of the Linux file system (the dialogue says so),
// @ (the current drive) the same one.
#pragma once

#include <string>

// Runs the dialogue with its title on Row; returns the drive letter and the
// path in upper case with a closing backslash (for example C:\DATA\), of
// at most 66 characters.  The answer field scrolls a path of up to 66
// characters in its 38 cells.
void SelectDriveDir(char& drive, std::string& path, int row, const std::string& title);
bool DriveExists(char ch);
bool DirectoryExists(const std::string& path);

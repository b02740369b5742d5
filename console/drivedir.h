// Drive and directory selection: the dialogue that names a place on disk.
#pragma once

#include <string>

// Runs the dialogue with its title on Row; returns the drive letter and the
// path in upper case with a closing backslash (for example C:\DATA\).
void SelectDriveDir(char& drive, std::string& path, int row, const std::string& title);
bool DriveExists(char ch);
bool DirectoryExists(const std::string& path);

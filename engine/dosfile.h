// File platform: DOS paths on a Linux file system.
//
// The system builds DOS paths (drive letter, colon, backslashes, upper
// case).  Drive C: and '@' (the current drive) are the root of the Linux
// file system; the current directory of C: is the process's current
// directory; no other drive exists.  Backslashes (and slashes) separate
// components, and every component is matched against the real directory
// entries without regard to case (an exact match wins), so upper-cased
// paths find files of any case.  A new file gets its name exactly as the
// program writes it.  "NUL" is /dev/null.  Platform errors become the DOS
// error numbers the rest of the system reports.
#pragma once

#include <string>

// Error numbers of the platform.
enum {
    DosFileNotFound = 2, DosPathNotFound = 3, DosTooManyFiles = 4,
    DosAccessDenied = 5, DosInvalidHandle = 6, DosReadError = 100,
    DosWriteError = 101, DosFileNotOpen = 103, DosWriteProtected = 150,
    DosDriveNotReady = 152, DosGeneralFailure = 162
};

// The Linux path for a DOS path; components that exist are given their
// real names, a missing last component keeps the name as written.
std::string HostPath(const std::string& dosPath);
// DOS error number for an errno value.
int DosError(int err);

// Drive letters ('@' = current drive) that exist: C and '@'.
bool DosDriveExists(char drive);
// Current directory of a drive in DOS form: "C:\" or "C:\DATA\SUB".
std::string DosCurrentDir(char drive);
// True when the path names an existing directory; the process's current
// directory is left as it was.
bool DosIsDirectory(const std::string& dosPath);
// Makes a directory; returns 0 or the DOS error number.
int DosMakeDir(const std::string& dosPath);
// Erases a file; returns 0 or the DOS error number.
int DosErase(const std::string& dosPath);
// open(2) on the mapped path; returns the descriptor, or -1 with the DOS
// error number in err.
int DosOpen(const std::string& dosPath, int flags, int mode, int& err);
// DosOpen of the Linux path HostPath gave (or one found the same way).
int DosOpenHost(const std::string& hostPath, int flags, int mode, int& err);

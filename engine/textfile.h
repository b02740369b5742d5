// Buffered text files, run-time checked as the binary files are
// (binaryfile.h).
//
// Lines end with CR LF on output.  On input a line ends at CR LF, CR or
// LF; Ctrl-Z or the physical end ends the file; a line longer than 255
// bytes (or the length the reader asks for) is cut (the rest of the line
// is skipped).  Input is read in blocks of 64 KB.  The module owns the one
// block every text file reads a short file into.
#pragma once

#include <cstddef>
#include <string>

#include "engine/binaryfile.h"

struct TextFile {
    int Fd = -1;         // -1 when not open
    bool Writing = false;
    std::string Name;
    std::string Buffer;  // pending output, or input not yet consumed
    size_t BufferPos = 0;
    bool AtEnd = false;  // input: the physical end has been read into Buffer
    int64_t BufferStart = 0;  // input: the file position of Buffer's first byte
    // Output: the file was made by its open (CreateNewTextFileAt), so no
    // other handle and no cached block holds its bytes.
    bool Made = false;
};
void OpenTextFile(TextFile& f, const std::string& name, int mode);
// OpenTextFile(f, name, mode) of the file at hostPath, the Linux path of
// name found beforehand (from the entries of its directory): the
// components of name are not looked up again.  ModeOpen, ModeCreate and
// ModeAppend; name is the one errors are reported with.
void OpenTextFileAt(TextFile& f, const std::string& name, const std::string& hostPath, int mode = ModeOpen);
// ModeCreate at hostPath of a file that is not expected to be there: it is
// made by one exclusive open, which neither the journal nor the read cache
// needs to look at beforehand.  A file found there after all is
// overwritten, as ModeCreate does.
void CreateNewTextFileAt(TextFile& f, const std::string& name, const std::string& hostPath);
// False at the end of the file.
bool ReadTextLine(TextFile& f, std::string& line, size_t maxLength = 255);

// The physical reading under ReadTextLine, for a reader that decodes the
// bytes itself (the GEDCOM reader), on a file open for input.
// NextTextLine hands out the bytes of the next line without its end, at
// most maxLength of them (the rest of the line is skipped); false at the
// end of the file, which a Ctrl-Z keeps ended.  FillTextBuffer makes at
// least one unread byte available in Buffer at BufferPos (false at the
// physical end).
bool NextTextLine(TextFile& f, std::string& line, size_t maxLength);
bool FillTextBuffer(TextFile& f);
// Raw input for a reader that splits the bytes in other units (UTF-16) or
// looks at the file whole: ReadTextBytes consumes up to n bytes into out
// and returns how many there were (fewer only at the physical end);
// NextTextBlock hands out the unread bytes of the buffer (at least one),
// consumed with the call; false at the physical end.
size_t ReadTextBytes(TextFile& f, char* out, size_t n);
bool NextTextBlock(TextFile& f, const char*& data, size_t& n);
// Bytes of an input file consumed so far (the position of BufferPos in the
// file).
int64_t TextReadPosition(const TextFile& f);
bool TextEof(TextFile& f);
void RewindTextFile(TextFile& f);
void WriteTextRaw(TextFile& f, const std::string& text);
void WriteTextLine(TextFile& f, const std::string& text);
void CloseTextFile(TextFile& f);

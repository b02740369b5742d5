// Bulk building of new index files.  A job that fills an index made new
// (MakeIndex, nothing added yet) hands its keys to a build instead of
// AddKey: they are collected as they come, sorted in runs and merged, and
// the B-tree's pages are written once each, in order, leaves and inner
// levels as full as the tree's rules allow (every page of a level holds 32
// items except the last two, which share the rest with 16 or more each;
// the root holds what is left).
//
// The index holds exactly the entries, in exactly the order, that AddKey of
// the same keys in the same order would give it.  With duplicates an entry
// is its key and data reference: entries are ordered by both, and an entry
// equal to one already there is dropped.  Without duplicates the first data
// reference given for a key is the one kept.  A build opened with orRefs
// keeps one entry per key whose data reference is the OR of all references
// given for it (the location index's roles, which the rebuild otherwise
// adds up through FindKey and ReplaceCurrentRef).
//
// Memory is bounded whatever the number of keys, by one budget
// (IndexBuildBudget bytes) for all open builds: their keys share three
// quarters of it; when those are used up the build holding the most keys
// sorts them and writes them as a run to the work file KEYSORT.$$$ in the
// work directory of the first build opened.  A build's runs are merged at
// its end through read buffers that share the last quarter (more than 64
// runs are first merged into longer ones).  The work file is made and removed through the file
// wrappers, so the open transaction knows it, and is removed when the last
// open build ends.  A failed read or write of the work file ends the
// program with a run-time error; a failed write of a page, through the
// engine's error report, as WriteRecord does.
//
// This module owns the budget, the keys collected, the open builds and the
// work file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/indexfile.h"

enum { MaxOpenBuilds = 8 };

// The work file's name in the work directory.
extern const char* const KeySortName;

// An open build; Slot is its place among the open builds (-1: none).
struct IndexBuild {
    int Slot = -1;
};

// Opens a build of the index ix (just made, empty; it stays open and is
// filled at FinishIndexBuild).  workDir is a DOS directory ending in a
// backslash, where the work file goes when runs are needed.
void BeginIndexBuild(IndexBuild& b, IndexFile& ix, const std::string& workDir, bool orRefs);
// Adds an entry, as AddKey would; the key is cut to the key length.
void BuildKey(IndexBuild& b, int32_t dataRef, const std::string& key);
// Writes the index's pages and sets its root; the index is still open and
// works as any other (CloseIndex writes its header).  The build is closed.
void FinishIndexBuild(IndexBuild& b);

// The bytes of collected keys all open builds share (4 MiB unless a test
// sets less); taken when the first build opens.
void SetIndexBuildBudget(size_t bytes);
size_t IndexBuildBudget();
// Runs written to the work file since the program began (for tests).
int64_t IndexBuildRuns();

// Index rebuilding: brings the seven index files of a data set up to date
// after an import, in one pass over each data file.  The same passes give
// the persons their back references (christening, immigration, probate,
// burial, the parent-link bit and the marriage count) and delete text
// records whose UseState is neither 0 nor 1.
//
// The records to index are those the import added: every record from the
// file's StartRecord on, and the free records below it that the import
// reused (noted through NoteAddedRecord).  An index file made new here is
// filled from record 1, but records that were there before the import only
// give their keys; they are never changed.  Such an index is built by
// sorting its keys (indexbuild.h, with its work file KEYSORT.$$$ in the
// directory of the index files); an index that is added to gets its keys
// one by one.
//
// This module owns StartRecord and the short sorted lists of the reused
// records, one per data file; CopyIndexFile makes the work copies of
// index files, here and in the import.
#pragma once

#include <string>

#include "dataset/dataset.h"
#include "dataset/port.h"
#include "dataset/records.h"
#include "engine/recordfile.h"

// First record of each data file (order of DataFileNames) that the
// import added; set by the import when it opens the data set.
extern RecordNumber StartRecord[DataFileCount];
// Forgets the records noted below (start of an import).
void ClearAddedRecords();
// The import added record n to data file `file`: a record below that
// file's StartRecord (taken from the free chain) is remembered, so that
// the rebuild indexes it too.
void NoteAddedRecord(int file, RecordNumber n);
// Copies the index file `from` into a new file `to` (a work copy that
// takes its place by a rename when it is complete); false, and nothing
// made, when `from` cannot be opened.  A copy that cannot be created, read
// or written ends the program with a run-time error.
bool CopyIndexFile(const std::string& from, const std::string& to);
// Writes the index files of the data set in dataPath (DOS form ending in a
// backslash) for the records the import added; the five data files are
// open in DataFiles[].  The start, each pass's beginning and end, and every
// record read are reported to the port (PhaseRebuildStart ..
// PhaseRebuildPassEnd); nothing is drawn.
void RebuildIndexes(const std::string& dataPath, bool hadPersons, const JobPort& port);
// The passes of RebuildIndexes without its opening lines and without
// erasing the SEARCH files: the index files are opened or made in
// indexPath (DOS form ending in a backslash), which may be another
// directory than the data files'.  With every StartRecord at its file's
// RecordCount, no record noted and hadPersons false, all seven indexes are
// written anew from every live record and no data record is changed.
void RebuildIndexesInto(const std::string& indexPath, bool hadPersons, const JobPort& port);
// Where the values a record gives a person go: the rebuild writes them
// into the person records as it goes, the repair of reindex collects them
// for every person first.  The person number is as the record holds it;
// LinkChild and CountMarriage are given only numbers below RecordCount.
struct PersonLinkSink {
    void (*SetRef)(RecordNumber person, Le32 PersonRecord::*field, RecordNumber r);
    void (*LinkChild)(RecordNumber person);
    void (*CountMarriage)(RecordNumber person);
};
// What live record r of RECORDS.DTA (a parent link, christening, marriage,
// immigration or probate) or of DEATHS.DTA (a burial) gives its person:
// a back reference, the parent-link bit or one more marriage.
void DeriveFromEvent(RecordNumber r, const EventRecord& e, const PersonLinkSink& sink);
void DeriveFromDeath(RecordNumber r, const DeathRecord& d, const PersonLinkSink& sink);
// The rebuild's progress as the screens show it, for a screens' port: the
// opening lines and the heading of each pass at the console's cursor, each
// record's number at the start of the cursor's row, a line end after each
// pass.
void ShowRebuildProgress(const JobProgress& progress);

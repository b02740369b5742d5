// Data set: the files of one database directory.
//
// Owns the data set globals of the current job: the five data files, the
// seven index files, DataPath (drive and directory, ending in a backslash)
// and PersonsOpened.  Every reader skips deleted records (Status not 0) and
// treats references outside 0 < r < RecordCount as none.
#pragma once

#include <string>

#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"

// Order of the data files in the file tables.
enum { FilePersons, FileNotes, FileCounties, FileRecords, FileDeaths, DataFileCount };
// Order of the index files in the file tables.
enum {
    IndexMarry, IndexSpouse, IndexSoundex, IndexNotes, IndexPerson,
    IndexParent, IndexLocation, IndexFileCount
};

extern const char* const DataFileNames[DataFileCount];
extern const int DataRecordSizes[DataFileCount];
extern const char* const IndexFileNames[IndexFileCount];
extern const int IndexKeyLengths[IndexFileCount];

extern RecordFile DataFiles[DataFileCount];
extern IndexFile DataIndexes[IndexFileCount];
extern std::string DataPath;
extern bool PersonsOpened;

void OpenDataFiles(const std::string& dataPath);
void OpenMarriageIndex(const std::string& dataPath);
void OpenSpouseIndex(const std::string& dataPath);
void OpenParentIndex(const std::string& dataPath);
void CloseDataFiles();
std::string HistoryFileName(RecordNumber person);

// Readers: true when the reference is valid and the record is live; the
// record is read into rec either way when the reference is valid, and rec
// is zeroed when it is not (or when the file is not open).
bool ReadPerson(RecordNumber n, PersonRecord& rec);
bool ReadNote(RecordNumber n, PersonNoteRecord& rec);
bool ReadCounty(RecordNumber n, CountyRecord& rec);
bool ReadEvent(RecordNumber n, EventRecord& rec);
bool ReadDeath(RecordNumber n, DeathRecord& rec);

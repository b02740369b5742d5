// Data set: file tables, opening and closing the data files, the record
// readers and the names of the HISTORY note files.
#include "dataset/dataset.h"

#include <cstring>
#include <string>

#include "console/console.h"
#include "dataset/records.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "text/text.h"

const char* const DataFileNames[DataFileCount] = {
    "PERSONS.DTA", "PNOTES.DTA", "COUNTY.DTA", "RECORDS.DTA", "DEATHS.DTA"};
const int DataRecordSizes[DataFileCount] = {146, 66, 26, 37, 70};
const char* const IndexFileNames[IndexFileCount] = {
    "Marry.IXN", "Spouse.IX#", "Soundx.IX#", "PNotes.IXN", "Person.IXN", "Person.IXC", "Location.IX#"};
const int IndexKeyLengths[IndexFileCount] = {12, 5, 7, 2, 15, 9, 10};

RecordFile DataFiles[DataFileCount];
IndexFile DataIndexes[IndexFileCount];

std::string DataPath;
bool PersonsOpened = false;

std::string GetText(const uint8_t* field, int maxLen) {
    int n = field[0];
    if (n > maxLen) n = maxLen;
    return std::string(reinterpret_cast<const char*>(field + 1), (size_t)n);
}

void SetText(uint8_t* field, int maxLen, const std::string& text) {
    size_t n = text.size() < (size_t)maxLen ? text.size() : (size_t)maxLen;
    field[0] = (uint8_t)n;
    std::memcpy(field + 1, text.data(), n);
    std::memset(field + 1 + n, 0, (size_t)maxLen - n);
}

void OpenDataFiles(const std::string& dataPath) {
    DataPath = dataPath;
    for (int i = 0; i < DataFileCount; i++) {
        if (i > 0 && !OperationOk) break;
        OpenFile(DataFiles[i], DataPath + DataFileNames[i], DataRecordSizes[i]);
        if (i == FilePersons) PersonsOpened = OperationOk;
    }
}

static void OpenDataIndex(const std::string& dataPath, int which) {
    if (!OperationOk) return;
    OpenIndex(DataIndexes[which], dataPath + IndexFileNames[which], IndexKeyLengths[which], true);
}

void OpenMarriageIndex(const std::string& dataPath) { OpenDataIndex(dataPath, IndexMarry); }
void OpenSpouseIndex(const std::string& dataPath) { OpenDataIndex(dataPath, IndexSpouse); }
void OpenParentIndex(const std::string& dataPath) { OpenDataIndex(dataPath, IndexParent); }

void CloseDataFiles() {
    WriteLine("Closing all data files.");
    for (int i = 0; i < DataFileCount; i++)
        if (DataFiles[i].Fd >= 0) CloseFile(DataFiles[i]);
}

std::string HistoryFileName(RecordNumber person) {
    return DataPath + "HISTORY\\E" + NumberText(person) + ".VRN";
}

// Reads record n of a data file into rec when n is a valid reference of
// the open file (rec is zeroed otherwise); true when it was read and is
// live.  A closed file keeps its last record count, so it is tested too.
static bool ReadLive(int file, RecordNumber n, void* rec, size_t size) {
    if (DataFiles[file].Fd < 0 || !IsValidRecord(n, DataFiles[file])) {
        std::memset(rec, 0, size);
        return false;
    }
    ReadRecord(DataFiles[file], n, rec);
    const uint8_t* status = static_cast<const uint8_t*>(rec);
    return (status[0] | status[1] | status[2] | status[3]) == 0;
}

bool ReadPerson(RecordNumber n, PersonRecord& rec) { return ReadLive(FilePersons, n, &rec, sizeof rec); }
bool ReadNote(RecordNumber n, PersonNoteRecord& rec) { return ReadLive(FileNotes, n, &rec, sizeof rec); }
bool ReadCounty(RecordNumber n, CountyRecord& rec) { return ReadLive(FileCounties, n, &rec, sizeof rec); }
bool ReadEvent(RecordNumber n, EventRecord& rec) { return ReadLive(FileRecords, n, &rec, sizeof rec); }
bool ReadDeath(RecordNumber n, DeathRecord& rec) { return ReadLive(FileDeaths, n, &rec, sizeof rec); }

// Test helpers of the place entry: the files a place is stored in, made new
// in a scratch directory, the import's state as a transfer starts, and
// questions that record every place asked.
//
//     class Places : public PlaceFilesTest {
//         void SetUp() override { OpenPlaceFiles(&ProposedAnswers); }
//         void TearDown() override { ClosePlaceFiles(); }
//     };
//
// RecordAndAnswer keeps the form of the last place asked in Asked, counts
// the questions in AskedCount and lets Answer (when set) change the fields
// before the place is stored.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dataset/dataset.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "import/import_internal.h"
#include "tests/support/import_run.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_scratch.h"

inline PlaceForm Asked;
inline int AskedCount = 0;
inline void (*Answer)(PlaceForm&) = nullptr;
inline bool RecordAndAnswer(PlaceForm& form) {
    Asked = form;
    AskedCount++;
    if (Answer != nullptr) Answer(form);
    return true;
}
inline int FirstPlacement(const std::string&) { return 1; }
inline const JobPort Recording = PortWith(RecordAndAnswer, FirstPlacement);

class PlaceFilesTest : public ::testing::Test {
protected:
    ScratchDir Dir;

    void OpenPlaceFiles(const JobPort* questions) {
        FixtureEngine();
        ResetImportJob();   // as a transfer starts
        for (int f : {FileNotes, FileCounties, FileDeaths}) {
            MakeFile(DataFiles[f], Dir.Dos + DataFileNames[f], DataRecordSizes[f]);
            ASSERT_TRUE(OperationOk) << DataFileNames[f];
        }
        MakeIndex(DataIndexes[IndexNotes], Dir.Dos + "PNotes.IXN", 2, true);
        MakeIndex(Import.ChoiceIndex, Dir.Dos + "PLACE.$$$", 17, true);
        MakeFile(Import.ReferenceFile, Dir.Dos + "GEDRef.$$$", 256);
        ASSERT_TRUE(OperationOk);
        Import.ReplaceUnderscores = false;
        Import.Places.ForeignMode = false;
        Import.TransferCancelled = false;
        Import.InputEnded = false;
        Import.Port = questions;
        Asked = PlaceForm{};
        AskedCount = 0;
        Answer = nullptr;
        Import.Line = GedcomLineRecord{};
        Import.Line.Tag = "PLAC";
        Import.Line.TagCode = TagPLAC;
        Import.Line.Level = 2;
        Import.Line.Valid = true;
    }

    void ClosePlaceFiles() {
        for (int f : {FileNotes, FileCounties, FileDeaths}) CloseFile(DataFiles[f]);
        CloseIndex(DataIndexes[IndexNotes]);
        CloseIndex(Import.ChoiceIndex);
        CloseFile(Import.ReferenceFile);
        Import.Port = &ProposedAnswers;
        Import.Places.ForeignMode = false;
        Import.TransferCancelled = false;
        Import.InputEnded = false;
    }
};

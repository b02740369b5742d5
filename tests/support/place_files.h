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
inline const ImportQuestions Recording = {RecordAndAnswer, FirstPlacement};

class PlaceFilesTest : public ::testing::Test {
protected:
    ScratchDir Dir;

    void OpenPlaceFiles(const ImportQuestions* questions) {
        FixtureEngine();
        for (int f : {FileNotes, FileCounties, FileDeaths}) {
            MakeFile(DataFiles[f], Dir.Dos + DataFileNames[f], DataRecordSizes[f]);
            ASSERT_TRUE(OperationOk) << DataFileNames[f];
        }
        MakeIndex(DataIndexes[IndexNotes], Dir.Dos + "PNotes.IXN", 2, true);
        MakeIndex(ChoiceIndex, Dir.Dos + "PLACE.$$$", 17, true);
        ForgetRecentPlaces();   // as a transfer starts
        MakeFile(ReferenceFile, Dir.Dos + "GEDRef.$$$", 256);
        ASSERT_TRUE(OperationOk);
        ReplaceUnderscores = false;
        ForeignMode = false;
        TransferCancelled = false;
        InputEnded = false;
        Questions = questions;
        Asked = PlaceForm{};
        AskedCount = 0;
        Answer = nullptr;
        GedcomLine = GedcomLineRecord{};
        GedcomLine.Tag = "PLAC";
        GedcomLine.TagCode = TagPLAC;
        GedcomLine.Level = 2;
        GedcomLine.Valid = true;
    }

    void ClosePlaceFiles() {
        for (int f : {FileNotes, FileCounties, FileDeaths}) CloseFile(DataFiles[f]);
        CloseIndex(DataIndexes[IndexNotes]);
        CloseIndex(ChoiceIndex);
        CloseFile(ReferenceFile);
        Questions = &ScreenQuestions;
        ForeignMode = false;
        TransferCancelled = false;
        InputEnded = false;
    }
};

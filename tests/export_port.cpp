// The export's side of the job port: what ExportGedcom reports while it
// works and at its end, checked against the file it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/port.h"
#include "export/export.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"

namespace {

std::vector<JobProgress> Reports;
std::vector<JobResult> Results;

void RecordProgress(const JobProgress& p) { Reports.push_back(p); }
void RecordEnd(const JobResult& r) { Results.push_back(r); }

const JobPort Recorder = {RecordProgress, nullptr, nullptr, nullptr, RecordEnd};

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// The family pass counts from 1 with Done 0 first, the person records go
// from 0 to the last record number out of RecordCount, the appending comes
// once, and the end tells the persons, families and bytes of the file.
TEST(ExportPort, ThePassesReportInOrderAndTheEndGivesTheCountsOfTheFile) {
    ScratchCwd cwd;
    ScratchDir data, work;
    GenerateDataSet(data.Host, 300, 9);
    ExportScreenStart();
    Reports.clear();
    Results.clear();
    ASSERT_EQ(ExportGedcom(FixtureDosPath(data.Host), work.Dos, "OUT.GED", "OUT.GED", false, false, false, Recorder),
              ExportCompleted);
    std::string file = FixtureReadFile(work.File("OUT.GED"));
    int64_t persons = (int64_t)Count(file, "@ INDI ");
    int64_t families = (int64_t)Count(file, "@ FAM\r\n");
    ASSERT_GT(persons, 250);
    ASSERT_GT(families, 50);

    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(Results[0].Outcome, ExportCompleted);
    EXPECT_EQ(Results[0].PersonsWritten, persons);
    EXPECT_EQ(Results[0].FamiliesWritten, families);
    EXPECT_EQ(Results[0].BytesWritten, (int64_t)file.size());

    size_t i = 0;
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports[i].Phase, PhaseFamilies);
    EXPECT_EQ(Reports[i].Done, 0);
    int64_t counter = 0, lastFamilies = 0;
    for (i = 1; i < Reports.size() && Reports[i].Phase == PhaseFamilies; i++) {
        EXPECT_EQ(Reports[i].Done, ++counter);
        EXPECT_GE(Reports[i].Families, lastFamilies);
        lastFamilies = Reports[i].Families;
    }
    EXPECT_EQ(lastFamilies, families);
    EXPECT_GE(counter, families);
    ASSERT_LT(i, Reports.size());
    EXPECT_EQ(Reports[i].Phase, PhasePersons);
    EXPECT_EQ(Reports[i].Done, 0);
    for (int64_t n = 0; i < Reports.size() && Reports[i].Phase == PhasePersons; i++, n++) {
        EXPECT_EQ(Reports[i].Done, n);
        EXPECT_EQ(Reports[i].Total, persons + 1);
        EXPECT_EQ(Reports[i].Families, families);
    }
    EXPECT_EQ(Reports[i - 1].Done, persons);
    ASSERT_EQ(Reports.size(), i + 1);
    EXPECT_EQ(Reports[i].Phase, PhaseAppending);
}

// An export that cannot start ends with one report of its outcome and no
// counts, and reports no progress.
TEST(ExportPort, AnExportThatCannotStartReportsItsOutcomeOnce) {
    struct Case {
        const char* What;
        const char* Remove;   // a file taken from a sound data set; nullptr: all of them
        ExportOutcome Outcome;
    };
    const Case cases[] = {
        {"no data set", nullptr, ExportNoPersons},
        {"no spouse index", "Spouse.IX#", ExportIncomplete},
        {"no marriage index", "Marry.IXN", ExportIncomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ScratchCwd cwd;
        ScratchDir work;
        FixtureDataSet ds;
        ds.AddPerson("Miller", "John", SexMale);
        ds.Close();
        if (c.Remove == nullptr) {
            for (const auto& e : std::filesystem::directory_iterator(ds.HostDir))
                if (e.is_regular_file()) std::filesystem::remove(e.path());
        } else {
            std::filesystem::remove(ds.HostDir + "/" + c.Remove);
        }
        ExportScreenStart();
        Reports.clear();
        Results.clear();
        EXPECT_EQ(ExportGedcom(ds.Path, work.Dos, "OUT.GED", "OUT.GED", false, false, false, Recorder), c.Outcome);
        EXPECT_TRUE(Reports.empty());
        ASSERT_EQ(Results.size(), 1u);
        EXPECT_EQ(Results[0].Outcome, c.Outcome);
        EXPECT_EQ(Results[0].PersonsWritten, 0);
        EXPECT_EQ(Results[0].FamiliesWritten, 0);
        EXPECT_EQ(Results[0].BytesWritten, 0);
        EXPECT_TRUE(work.Entries().empty());
    }
}

}  // namespace

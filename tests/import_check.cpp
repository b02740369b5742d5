// The integrity check passes every data set the import writes: into a new
// directory, into a data set that already holds persons, and twice into
// the same one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dataset/check.h"
#include "import/import.h"
#include "tests/support/export_generator.h"
#include "tests/support/import_gedcom.h"
#include "tests/support/import_run.h"

namespace {

// The findings of the check, one per line.
std::string Findings(const std::string& hostDir, int& count) {
    // The check writes its findings to a stream, so a temporary file without a name catches them;
    // closing it also deletes it, and nothing is left beside the data set.
    std::FILE* out = std::tmpfile();
    count = CheckDataSet(hostDir, out);
    std::string text;
    // The same stream is written and then read, and C asks for a repositioning between the two;
    // without it the loop would start at the end of the findings.
    std::rewind(out);
    // The character is held in an int, so that a byte 0xFF in the findings is not taken for EOF.
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += (char)ch;
    std::fclose(out);
    return text;
}

// The count decides, and the text is there to explain a failure. The failure is not fatal, so a
// caller goes on to its next import.
void ExpectSound(const std::string& hostDir, const char* what) {
    int count = 0;
    std::string text = Findings(hostDir, count);
    EXPECT_EQ(count, 0) << what << ":\n" << text;
}

// The export of a generated data set.
std::string GeneratedGedcom(int persons, uint32_t seed) {
    ScratchDir set, out;
    GenerateDataSet(set.Host, persons, seed);
    return GedcomReadHostFile(GedcomFileOf(set.Dos, out.Host, "SET.GED").Path);
}

TEST(ImportCheck, AGeneratedDataSetImportedIntoANewOneIsSound) {
    for (uint32_t seed : {3u, 8u}) {
        ImportRun run;
        ASSERT_EQ(run.ImportBytes(GeneratedGedcom(600, seed)), ImportCompleted);
        ExpectSound(run.Data.Host, "new data set");
    }
}

TEST(ImportCheck, ImportsIntoAnExistingDataSetAndTwiceIntoOneAreSound) {
    std::string ged = GeneratedGedcom(500, 4);
    ImportRun run;
    // The data set comes from another size and seed than the file, so the import has to append its
    // records after 400 persons that are not its own.
    GenerateDataSet(run.Data.Host, 400, 6);
    ASSERT_EQ(run.ImportBytes(ged), ImportCompleted);
    ExpectSound(run.Data.Host, "generated data set extended");
    ASSERT_EQ(run.ImportBytes(ged), ImportCompleted);
    ExpectSound(run.Data.Host, "extended twice");
}

TEST(ImportCheck, AFixtureDataSetExtendedByTheImportIsSound) {
    ImportRun run;
    {
        FixtureDataSet ds;
        ds.Keep = true;
        RecordNumber f = ds.AddPerson("Smith", "John", SexMale);
        RecordNumber m = ds.AddPerson("Jones", "Mary", SexFemale);
        ds.AddMarriage(f, m, FixtureDate(1850, 6, 5), 0, ds.MakePlace("OH", "Adams", "Troy"));
        ds.AddCemetery("Oak Hill", ds.MakePlace("OH", "Adams"));
        ds.Close();
        std::filesystem::copy(ds.HostDir, run.Data.Host, std::filesystem::copy_options::recursive |
                                                             std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove_all(ds.HostDir);
    }
    // The places repeat Troy in Adams county, which the data set already holds, while Oak Hill now
    // comes with a town. Old and new place, cemetery and index entries therefore meet in one data
    // set.
    ASSERT_EQ(run.Import({"0 HEAD", "1 SOUR X", "0 @I1@ INDI", "1 NAME Ann /Smith/", "1 SEX F",
                          "1 BIRT", "2 DATE 1851", "2 PLAC Troy, Adams, Ohio", "1 CHR", "2 PLAC Troy, Adams, Ohio",
                          "1 BURI", "2 PLAC Oak Hill, Troy, Adams, Ohio", "1 OCCU Farmer",
                          "1 NOTE A longer note", "2 CONT on two lines", "1 SOUR Parish register",
                          "0 @I2@ INDI", "1 NAME Paul /Smith/", "1 SEX M", "1 IMMI", "2 PLAC Cork, Ireland",
                          "0 @F1@ FAM", "1 HUSB @I2@", "1 WIFE @I1@", "1 MARR", "2 DATE 1870",
                          "2 PLAC Troy, Adams, Ohio", "0 TRLR"}),
              ImportCompleted);
    ExpectSound(run.Data.Host, "fixture data set extended");
}

} // namespace

// The import end to end on small files: what it stores for a plain family.
#include <gtest/gtest.h>

#include "tests/support/import_run.h"
#include "text/text.h"

namespace {

TEST(ImportSmoke, FamilyWithEventsAndNotes) {
    ImportRun run;
    // The assertion stops the test if the import does not complete, because the checks below read
    // stored records by number.
    ASSERT_EQ(run.Import({"0 HEAD", "1 SOUR X", "0 @I1@ INDI", "1 NAME John /Smith/", "1 SEX M",
                          "1 BIRT", "2 DATE 12 MAR 1850", "2 PLAC Troy, Adams, Ohio", "1 OCCU Farmer",
                          "1 NOTE A short note", "0 @I2@ INDI", "1 NAME Mary /Jones/", "1 SEX F",
                          "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 1870",
                          "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "John"));
    EXPECT_EQ(run.Name(2), FixtureName("Jones", "Mary"));
    PersonRecord john = run.Person(1);
    EXPECT_EQ(john.SexAndGroup, 0xFD);
    EXPECT_EQ(Get32(john.BirthDate), FixtureDate(1850, 3, 12));
    EXPECT_EQ(GetText(john.BirthState, 2), "OH");
    EXPECT_EQ(run.CountyText(Get32(john.BirthCountyRef)), "Adams");
    // The city is read through the same note lookup as the occupation and the note, while the
    // county has a lookup of its own.
    EXPECT_EQ(run.NoteText(Get32(john.BirthCityRef)), "Troy");
    EXPECT_EQ(run.NoteText(Get32(john.OccupationRef)), "Farmer");
    EXPECT_EQ(run.NoteText(Get32(john.NoteRef)), "A short note");
    EXPECT_EQ(Get32(john.SpouseRef), 2);
    EXPECT_EQ(Get32(run.Person(2).SpouseRef), 1);
    EventRecord m = run.Event(1);
    EXPECT_EQ(m.Kind, KindMarriage);
    EXPECT_EQ(Get32(m.Marriage.Person1Ref), 1);
    EXPECT_EQ(Get32(m.Marriage.Person2Ref), 2);
    // Shifts bind tighter than the bitwise or, so this is 122552320 + 256 + 3 = 122552579.
    EXPECT_EQ(Get32(m.Marriage.MarriageDate), (1870 << 16) | 32 << 3 | 3);  // a year alone: code 32
    // The shift and the mask pick out bits 8 to 11, so the other flag bits cannot upset the
    // comparison.
    EXPECT_EQ((Get16(john.PersonFlags) >> 8) & 15, 1);
    // The three work files must be gone after a completed import, while the person index must be
    // there.
    EXPECT_FALSE(run.Data.Has("PERSON.$$$"));
    EXPECT_FALSE(run.Data.Has("PLACE.$$$"));
    EXPECT_FALSE(run.Data.Has("GEDRef.$$$"));
    EXPECT_TRUE(run.Data.Has("Person.IXN"));
}

}  // namespace

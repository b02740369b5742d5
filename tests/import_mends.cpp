// Lines of today's files that say nothing to store: "@VOID@" in place of
// a family member, and GIVN and SURN lines that repeat the NAME above them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/import_run.h"

namespace {

// Works on its own copy of the first list, so the caller's list changes only if the result is
// assigned back to it.
std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// ---- @VOID@ -------------------------------------------------------------------------

TEST(ImportVoid, AVoidSpouseIsNoMember) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME Mary /Doe/", "0 @I2@ INDI", "1 NAME Ann /Doe/",
                          "0 @F1@ FAM", "1 HUSB @VOID@", "1 WIFE @I1@", "1 CHIL @I2@", "0 TRLR"}),
              ImportCompleted);
    // The count includes the header, record 0: 3 is the header, Mary and Ann, with no third person
    // made for @VOID@.
    EXPECT_EQ(run.Count(FilePersons), 3);
    EXPECT_EQ(Get32(run.Person(2).FatherRef), 0);
    EXPECT_EQ(Get32(run.Person(2).MotherRef), 1);
    // Without a MARR line, the void husband leaves Mary with no spouse at all, while Ann still
    // gets her as mother.
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 0);
    EXPECT_EQ(run.Log(), "");
}

// All three families give the same id @VOID@. Treated as an ordinary pointer it would lead to one
// person, and that person would be married three times.
TEST(ImportVoid, MarriagesWithAVoidSpouseGetABlankPersonEach) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME Mary /Doe/", "0 @I2@ INDI", "1 NAME Ann /Roe/",
                          "0 @F1@ FAM", "1 HUSB @VOID@", "1 WIFE @I1@", "1 MARR", "2 DATE 1900",
                          "0 @F2@ FAM", "1 HUSB @VOID@", "1 WIFE @I2@", "1 MARR", "2 DATE 1901",
                          "0 @F3@ FAM", "1 HUSB @I1@", "1 WIFE @VOID@", "1 MARR", "2 DATE 1902", "0 TRLR"}),
              ImportCompleted);
    // Three marriages, three blank partners, none of them shared.
    ASSERT_EQ(run.Count(FilePersons), 6);
    // The couples are gathered in record order, which here is the order of the FAM records. Other
    // kinds of event record are passed over.
    std::vector<std::pair<int32_t, int32_t>> couples;
    for (int32_t n = 1; n < run.Count(FileRecords); n++) {
        EventRecord e = run.Event(n);
        if (e.Kind == KindMarriage)
            couples.emplace_back(Get32(e.Marriage.Person1Ref), Get32(e.Marriage.Person2Ref));
    }
    // Blank persons are numbered after the two INDI persons, as their families come: 3, 4 and 5.
    // The husband stands first in each pair, so the void wife of F3 is the second one in {1, 5}.
    EXPECT_EQ(couples, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {4, 2}, {1, 5}}));
    // A name is stored as surname, zero byte, given name, so a blank one is the zero byte alone.
    // The count constructor is needed, because a plain "\0" literal would give an empty string.
    for (int32_t n : {3, 4, 5}) EXPECT_EQ(run.Name(n), std::string(1, '\0')) << n;
}

TEST(ImportVoid, AVoidChildTakesNoPlaceAmongTheChildren) {
    struct Case {
        const char* Name;
        std::vector<std::string> Children;
        std::vector<int> Orders;  // child order of persons 2 and 3; 63: no child here
    };
    // Persons 2 and 3 are I2 and I3. In "void between" they get orders 1 and 2; if the void line
    // took a place, I3 would get 3.
    const Case cases[] = {
        // One real child: no blank father for a family of one.
        {"void first", {"1 CHIL @VOID@", "1 CHIL @I2@"}, {1, 63}},
        {"void between", {"1 CHIL @I2@", "1 CHIL @VOID@", "1 CHIL @I3@"}, {1, 2}},
        {"only void", {"1 CHIL @VOID@", "1 CHIL @VOID@"}, {63, 63}},
    };
    for (const Case& c : cases) {
        // Each case needs a new run, since the expected person numbers start from an empty data
        // set.
        ImportRun run;
        std::vector<std::string> lines = {"0 @I1@ INDI", "1 NAME Mary /Doe/", "0 @I2@ INDI", "0 @I3@ INDI",
                                          "0 @F1@ FAM", "1 WIFE @I1@"};
        lines = With(lines, c.Children);
        lines.push_back("0 TRLR");
        ASSERT_EQ(run.Import(lines), ImportCompleted) << c.Name;
        // Header, mother and the two INDI persons: neither a void child nor a missing father adds
        // a record.
        EXPECT_EQ(run.Count(FilePersons), 4) << c.Name;
        for (size_t i = 0; i < c.Orders.size(); i++) {
            PersonRecord p = run.Person((int32_t)i + 2);
            // The two low bits hold the sex, so the shift leaves the child order.
            EXPECT_EQ(p.SexAndGroup >> 2, c.Orders[i]) << c.Name << " person " << i + 2;
            EXPECT_EQ(Get32(p.MotherRef), c.Orders[i] == 63 ? 0 : 1) << c.Name << " person " << i + 2;
            EXPECT_EQ(Get32(p.FatherRef), 0) << c.Name;
        }
        EXPECT_EQ(run.Log(), "") << c.Name;
    }
}

// The lines below SLGC have no child to go to. They must be logged, and must not end up with the
// next child, I2.
TEST(ImportVoid, LinesUnderAVoidChildAreRefused) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "0 @F1@ FAM", "1 WIFE @I1@", "1 CHIL @VOID@", "2 SLGC",
                          "3 DATE 1 JAN 1900", "3 TEMP SLAKE", "1 CHIL @I2@", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(6, "3 DATE 1 JAN 1900") + RefusedEntry(7, "3 TEMP SLAKE"));
    // I2 has no INDI record; its CHIL pointer alone makes it person 2.
    EXPECT_EQ(Get32(run.Person(2).OrdinanceRef), 0);
    EXPECT_EQ(run.Person(2).SexAndGroup >> 2, 1);
}

// The id is compared whole and by case, so these two are ordinary pointers that each create a
// person.
TEST(ImportVoid, OnlyTheVoidIdIsVoid) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @F1@ FAM", "1 HUSB @void@", "1 WIFE @VOIDS@", "0 TRLR"}), ImportCompleted);
    EXPECT_EQ(run.Count(FilePersons), 3);
    EXPECT_EQ(Get32(run.Person(1).SpouseRef), 2);
}

// ---- GIVN and SURN ---------------------------------------------------------------------

TEST(ImportNameParts, PartsThatRepeatTheNameAreConsumedAndOthersLogged) {
    struct Case {
        const char* Name;
        const char* Line;
        bool Logged;
    };
    // A part must equal its whole side of the NAME: GIVN the text outside the slashes, SURN the
    // text between them. Letter case and extra spaces don't count, so SMITH matches Smith, but
    // "John" alone doesn't match "John Paul". A name without slashes is all given name, which is
    // why SURN Smith is logged for "John Smith".
    const Case cases[] = {
        {"John Paul /Smith/", "2 GIVN John Paul", false},
        {"John Paul /Smith/", "2 SURN Smith", false},
        {"John Paul /Smith/", "2 SURN SMITH", false},
        {"John  Paul /Smith/", "2 GIVN John Paul ", false},
        {"John /Smith/ Jr.", "2 SURN Smith", false},
        {"/Smith/", "2 SURN Smith", false},
        {"John Smith", "2 GIVN John Smith", false},
        {"John /van der Berg/", "2 SURN van der Berg", false},
        // Anything more, less or else is not the name's.
        {"John Paul /Smith/", "2 GIVN John", true},
        {"John Paul /Smith/", "2 GIVN John Paul Smith", true},
        {"John Paul /Smith/", "2 SURN Smyth", true},
        {"John Paul /Smith/", "2 SURN John Paul", true},
        {"John Paul /Smith/", "2 GIVN Smith", true},
        {"John Smith", "2 SURN Smith", true},
        // A suffix and a nickname are history lines.
        {"John /Smith/ Jr.", "2 NSFX Jr.", false},
        {"John /Smith/", "2 NICK John", false},
    };
    for (const Case& c : cases) {
        ImportRun run;
        // The SEX line after the part shows that the record is read on, whether or not the part
        // was refused.
        ASSERT_EQ(run.Import({"0 @I1@ INDI", std::string("1 NAME ") + c.Name, c.Line, "1 SEX M", "0 TRLR"}),
                  ImportCompleted)
            << c.Line;
        EXPECT_EQ(run.Log(), c.Logged ? RefusedEntry(3, c.Line) : std::string()) << c.Name << " | " << c.Line;
        EXPECT_EQ(run.Person(1).SexAndGroup & 3, 1) << c.Line;
    }
}

// Parts are compared with the latest NAME only: Smith is consumed under the first name and refused
// under Jones. The SOUR line in between doesn't end that name, as the GIVN after it still matches.
TEST(ImportNameParts, EachNameHasItsOwnParts) {
    ImportRun run;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME Mary /Smith/", "2 SURN Smith", "2 GIVN Mary",
                          "1 NAME Mary /Jones/", "2 SURN Smith", "2 SURN Jones", "2 SOUR Marriage record",
                          "2 GIVN Mary", "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), RefusedEntry(6, "2 SURN Smith"));
    // The first name stands; the later one is its history line.
    EXPECT_EQ(run.Name(1), FixtureName("Smith", "Mary"));
    // The later name is the only history line, so it is found in the note text.
    EXPECT_EQ(run.NoteText(Get32(run.Person(1).NoteRef)), "Also named: Mary Jones");
}

// GIVN comes with a space and SURN with an underscore, so both match only if the replacement is
// made in the NAME and in its parts before they are compared.
TEST(ImportNameParts, UnderscoresAreSpacesOnBothSides) {
    ImportRun run;
    run.Settings.ReplaceUnderscores = true;
    ASSERT_EQ(run.Import({"0 @I1@ INDI", "1 NAME Mary_Ann /Le_Blanc/", "2 GIVN Mary Ann", "2 SURN Le_Blanc",
                          "0 TRLR"}),
              ImportCompleted);
    EXPECT_EQ(run.Log(), "");
    EXPECT_EQ(run.Name(1), FixtureName("Le Blanc", "Mary Ann"));
}

}  // namespace

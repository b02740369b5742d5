// The state abbreviation box: shown by Alt-A in a field, placed away from
// the field, removed by the next key with every cell put back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/abbrev.h"
#include "console/console.h"
#include "console/fieldedit.h"
#include "console/headless.h"
#include "console/prompts.h"

namespace {

const KeySet SingleAnswer = MakeKeySet(std::string("\r") + std::string(1, (char)KeyCtrlZ));
const std::string AltA = ExtKey(ScanAltA);

// A screen where every cell differs from its neighbours in character and
// attribute, so a cell put back in the wrong place or half restored shows.
void FillPattern() {
    for (int i = 0; i < ScreenBytes; i += 2) {
        ScreenMem[i] = (uint8_t)(33 + (i / 2) % 90);
        ScreenMem[i + 1] = (uint8_t)(1 + (i / 2) % 251);
    }
}

std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(ScreenMem, ScreenMem + ScreenBytes); }

std::string BoxTop() {
    return "\xDA" + std::string(31, '\xC4') + " ABBREVIATIONS " + std::string(32, '\xC4') + "\xBF";
}
std::string BoxBottom() { return "\xC0" + std::string(78, '\xC4') + "\xD9"; }

class AbbrevTest : public testing::Test {
protected:
    void SetUp() override {
        HeadlessStart(4);
        HighColor = 0x0F;
        NormalColor = 0x07;
        InsertMode = false;
        BuildAbbreviationBox();
    }
    void TearDown() override {
        HideAbbreviations();
        HighColor = 0x0F;
        NormalColor = 0x07;
        PromptColor = 0x70;
    }

    // Edits a field on (col, row) of the current window over the pattern
    // screen until the keys run out; returns the screen as it was right
    // after the field was drawn.
    std::vector<uint8_t> EditOverPattern(int col, int row, const std::string& keys) {
        std::string text = "Ohio";
        char key;
        FillPattern();
        EXPECT_THROW(EditField(text, 10, col, row, SingleAnswer, key, false), HeadlessOutOfKeys);
        std::vector<uint8_t> drawn = Snapshot();
        FillPattern();
        text = "Ohio";
        HeadlessKeys(keys);
        EXPECT_THROW(EditField(text, 10, col, row, SingleAnswer, key, false), HeadlessOutOfKeys);
        return drawn;
    }
};

TEST_F(AbbrevTest, BoxGoesToTheHalfOfTheScreenAwayFromTheField) {
    struct Case {
        int FieldRow;
        int BoxFirst;
    };
    const std::vector<Case> cases = {{25, 2}, {14, 2}, {13, 14}, {3, 14}, {1, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FieldRow);
        HeadlessStart(4);
        std::vector<uint8_t> drawn = EditOverPattern(5, c.FieldRow, AltA);
        ASSERT_TRUE(AbbreviationsShown());
        EXPECT_EQ(ScreenRowText(c.BoxFirst), BoxTop());
        EXPECT_EQ(ScreenRowText(c.BoxFirst + 11), BoxBottom());
        // The field stays visible.
        EXPECT_EQ(ScreenRowText(c.FieldRow).substr(4, 10), "Ohio______");
        // Every row outside the box is untouched.
        for (int r = 1; r <= 25; r++) {
            if (r >= c.BoxFirst && r <= c.BoxFirst + 11) continue;
            EXPECT_EQ(memcmp(ScreenMem + (r - 1) * 160, drawn.data() + (r - 1) * 160, 160), 0) << r;
        }
        HideAbbreviations();
    }
}

TEST_F(AbbrevTest, PositionFollowsTheAbsoluteRowInsideAWindow) {
    // Row 11 of a window starting on row 3 is screen row 13: box below.
    SetWindow(1, 3, 80, 23);
    EditOverPattern(5, 11, AltA);
    EXPECT_EQ(ScreenRowText(14), BoxTop());
    HideAbbreviations();
    // Row 12 of it is screen row 14: box above.
    EditOverPattern(5, 12, AltA);
    EXPECT_EQ(ScreenRowText(2), BoxTop());
}

TEST_F(AbbrevTest, ImageTextAndColours) {
    EditOverPattern(5, 20, AltA);
    EXPECT_EQ(ScreenRowText(3),
              "\xB3" "AL-Alabama     HI-Hawaii     MA-Massachusetts  NM-New Mexico    SD-S. Dakota  \xB3");
    EXPECT_EQ(ScreenRowText(10),
              "\xB3" "DE-Delaware    LA-Louisiana  NV-Nevada         PA-Pennsylvania  WV-W. Virginia\xB3");
    EXPECT_EQ(ScreenRowText(12),
              "\xB3" "GA-Georgia     MD-Maryland   NJ-New Jersey     SC-S. Carolina   WY-Wyoming    \xB3");
    const std::set<int> bright = {1, 2, 3, 17, 18, 31, 32, 49, 50, 66, 67, 80};
    for (int c = 1; c <= 80; c++) {
        EXPECT_EQ(CellAttr(c, 2), 0x0F) << c;
        EXPECT_EQ(CellAttr(c, 13), 0x0F) << c;
        bool isBright = bright.count(c) > 0;
        for (int r = 3; r <= 12; r++) EXPECT_EQ(CellAttr(c, r), isBright ? 0x0F : 0x07) << c << "," << r;
    }
}

TEST_F(AbbrevTest, NextKeyRemovesTheBoxAndRestoresEveryCell) {
    struct Case {
        int FieldRow;
        std::string After;  // a key that changes nothing on the screen
    };
    const std::vector<Case> cases = {
        {20, ExtKey(ScanLeft)}, {8, ExtKey(ScanRight)}, {13, ExtKey(ScanF1)}, {14, ExtKey(ScanHome)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FieldRow);
        HeadlessStart(4);
        std::vector<uint8_t> drawn = EditOverPattern(5, c.FieldRow, AltA + c.After);
        EXPECT_FALSE(AbbreviationsShown());
        EXPECT_TRUE(Snapshot() == drawn);
    }
}

TEST_F(AbbrevTest, KeyThatRemovesTheBoxIsStillTyped) {
    std::vector<uint8_t> drawn = EditOverPattern(5, 20, AltA + "I");
    EXPECT_FALSE(AbbreviationsShown());
    EXPECT_EQ(ScreenRowText(20).substr(4, 10), "Ihio______");
    // Every cell apart from the typed one is as before.
    drawn[(19 * 80 + 4) * 2] = 'I';
    EXPECT_TRUE(Snapshot() == drawn);
}

TEST_F(AbbrevTest, AltATwiceShowsTheBoxAgainAndStillRestores) {
    std::vector<uint8_t> drawn = EditOverPattern(5, 20, AltA + AltA);
    ASSERT_TRUE(AbbreviationsShown());
    EXPECT_EQ(ScreenRowText(2), BoxTop());
    HideAbbreviations();
    EXPECT_TRUE(Snapshot() == drawn);
}

TEST_F(AbbrevTest, ShowingTwiceWithoutHidingKeepsTheScreenUnderneath) {
    FillPattern();
    std::vector<uint8_t> before = Snapshot();
    GotoXY(1, 20);
    ShowAbbreviations();
    GotoXY(1, 5);
    ShowAbbreviations();
    EXPECT_EQ(ScreenRowText(14), BoxTop());
    HideAbbreviations();
    EXPECT_TRUE(Snapshot() == before);
    HideAbbreviations();  // nothing shown: changes nothing
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(AbbrevTest, BoxKeepsWhiteAndGreyUnderALightCyanScheme) {
    HighColor = 0x0B;
    NormalColor = 0x03;
    PromptColor = 0x30;
    BuildAbbreviationBox();
    TextAttr = HighColor;
    EditOverPattern(5, 20, AltA);
    EXPECT_EQ(CellAttr(1, 2), 0x0F);
    EXPECT_EQ(CellAttr(2, 3), 0x0F);
    EXPECT_EQ(CellAttr(5, 3), 0x07);
    EXPECT_EQ(CellAttr(40, 13), 0x0F);
    // The field itself is in the scheme's colour.
    EXPECT_EQ(CellAttr(5, 20), 0x0B);
}

}  // namespace

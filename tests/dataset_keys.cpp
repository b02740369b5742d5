// Key encodings of the index files: packed name keys, cemetery keys,
// Soundex codes and keys, text hashes and location keys.
#include <gtest/gtest.h>

#include <string>

#include "dataset/keys.h"
#include "text/text.h"

namespace {

const std::string Z(1, '\0');
const std::string Open(1, (char)0xAE);   // «
const std::string Close(1, (char)0xAF);  // »

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += (char)x;
    return s;
}

TEST(KeysPackKey, WorkedValuesAndCharacterCodes) {
    struct Case { std::string text, key; } cases[] = {
        {"SMITH", Bytes({0xAB, 0xD7, 0x65, 0x00})},
        {"AB", Bytes({0x19, 0x00})},
        {"", ""},
        {"A", Bytes({0x18})},       // code 3
        {"a", Bytes({0x18})},       // case does not matter
        {"0", Bytes({0x18})},       // digit 0 shares code 3 with A
        {"9", Bytes({0x60})},       // code 12
        {"Z", Bytes({0xE0})},       // code 28
        {Z, Bytes({0x00})},         // code 0
        {" ", Bytes({0x08})},       // code 1
        {"!", Bytes({0x10})},       // code 2
        {"}", Bytes({0x10})},
        {"~", Bytes({0xF0})},       // code 30
        {"\x7F", Bytes({0xF0})},
        {"\x01", Bytes({0xF0})},
        {"\x80", Bytes({0xE8})},    // code 29
        {"\xA7", Bytes({0xE8})},
        {"\xA8", Bytes({0xF0})},
        {"\xAE", Bytes({0xF0})},    // « is code 30
        {"\xDF", Bytes({0xF0})},
        {"\xE0", Bytes({0xE8})},
        {"\xEF", Bytes({0xE8})},
        {"\xF0", Bytes({0xF0})},
        {"\xFE", Bytes({0xF0})},
        {"\xFF", Bytes({0xF8})},    // code 31
        // Eight characters fill exactly five bytes: A B C D E F G H = 3..10.
        {"ABCDEFGH", Bytes({0x19, 0x0A, 0x63, 0xA1, 0x2A})},
    };
    for (const Case& c : cases) EXPECT_EQ(PackKey(c.text), c.key) << "[" << c.text << "]";
}

TEST(KeysPackKey, OrdersAndCutsAtTwentyFourCharacters) {
    EXPECT_LT(PackKey("A" + Z), PackKey("A "));
    EXPECT_LT(PackKey("A "), PackKey("A-"));
    EXPECT_LT(PackKey("A-"), PackKey("AA"));
    EXPECT_LT(PackKey("AZ"), PackKey("A\x82"));
    EXPECT_LT(PackKey("A\x82"), PackKey("A\xAE"));
    EXPECT_LT(PackKey("A\xAE"), PackKey("A\xFF"));
    EXPECT_LT(PackKey("Smith"), PackKey("Smithe"));
    EXPECT_EQ(PackKey("mcDonald"), PackKey("MCDONALD"));
    std::string longName(24, 'Q');
    EXPECT_EQ(PackKey(longName).size(), 15u);
    EXPECT_EQ(PackKey(longName + "ABC"), PackKey(longName + "XYZ"));
    EXPECT_NE(PackKey(longName.substr(1) + "A"), PackKey(longName.substr(1) + "B"));
}

TEST(KeysNameKey, TitlesMoveToTheEnd) {
    struct Case { std::string name, packed; } cases[] = {
        {"Smith" + Z + "John", "Smith" + Z + "John"},
        {"Smith" + Z + Open + "Dr." + Close + " John", "Smith" + Z + "John  Dr."},
        {Open + "Sir" + Close + " Smith" + Z + "John", "Smith" + Z + "John  Sir"},
        {"Smith " + Open + "Jr" + Close + Z + Open + "Rev" + Close + " Paul", "Smith" + Z + "Paul  Jr  Rev"},
        // Only a title as given names: the spaces after the separator go.
        {"Smith" + Z + Open + "Dr." + Close, "Smith" + Z + "Dr."},
        // No separator and no title: the whole text.
        {"Plain Text", "Plain Text"},
        // A title without a separator: both parts are empty.
        {Open + "x" + Close + "Smith", Z},
    };
    for (const Case& c : cases) EXPECT_EQ(NameKey(c.name), PackKey(c.packed));
    // Ordering ignores the title before the given names.
    EXPECT_LT(NameKey("Smith" + Z + Open + "Dr." + Close + " Adam"), NameKey("Smith" + Z + "Bob"));
}

TEST(KeysCemeteryKey, LettersAfterCode31) {
    EXPECT_EQ(CemeteryKey("St. Mary's"), PackKey("\xFFSTMARYS"));
    EXPECT_EQ(CemeteryKey("oak hill 2"), PackKey("\xFFOAKHILL"));
    // Only the first 35 characters take part.
    EXPECT_EQ(CemeteryKey(std::string(34, ' ') + "AB"), PackKey("\xFF" "A"));
    // Every cemetery sorts after every person name.
    EXPECT_GT(CemeteryKey("Aaron"), NameKey("Zzyzx" + Z + "Zed"));
    EXPECT_GT(CemeteryKey(""), NameKey("\xFE\xFE" + Z));
}

TEST(KeysSoundexCode, Examples) {
    struct Case { std::string surname, code; } cases[] = {
        {"Smith", "S530"}, {"Jackson", "J250"}, {"Washington", "W252"}, {"Honeyman", "H555"},
        {"O'Brien", "O165"}, {"Lee", "L000"}, {"Pfister", "P123"}, {"Ashcraft", "A226"},
        {"Rubin", "R150"}, {"123", "@000"}, {"", "@000"}, {"---", "@000"},
        {"  smith", "S530"},          // leading non-letters go, the first letter is upper-cased
        {"'Brien", "B650"},
        {"Lloyd", "L430"},            // the second letter is coded even with the first one's digit
        {"Schmidt", "S253"},          // H separates
        {"Tymczak", "T522"},          // c z adjacent: z not written again
        {"Gutierrez", "G362"},
        {"Bb-b", "B11"  "0"},         // hyphen separates: the third b is coded, fourth place stays 0
        {"Smith" + Open + "Jr" + Close, "S530"},
        {Open + "Sir" + Close + " Lee", "L000"},
        {"S1mith", "S530"},           // a digit separates
        {"Mueller\x81", "M460"},
    };
    for (const Case& c : cases) EXPECT_EQ(SoundexCode(c.surname), c.code) << c.surname;
}

TEST(KeysSoundexKey, CodeAsTwoCharactersAndGivenNames) {
    struct Case { std::string name, text; } cases[] = {
        {"Smith" + Z + "John", "STJJohn"},                   // 530 = 20 * 26 + 10
        {"Lee" + Z + "Ann", "L@@Ann"},
        {"O'Brien" + Z + "Pat", "OFIPat"},                   // 165 = 6 * 26 + 9
        {"Smith" + Z + "Johnathan Q", "STJJohnatha"},        // eight given characters
        {"Smith" + Z, "STJ"},                                // "???" becomes empty
        {"Smith", "@@@"},                                    // no separator: empty parts
        {Z + "John", "@@@John"},
        {"Smith" + Z + Open + "Dr." + Close + " John", "STJJohn"},
    };
    for (const Case& c : cases) {
        std::string expected = PackKey(c.text);
        if (expected.size() > 7) expected.resize(7);
        EXPECT_EQ(SoundexKey(c.name), expected) << c.text;
    }
    EXPECT_EQ(SoundexKey("Smith" + Z + "Johnathan Quincy").size(), 7u);
}

TEST(KeysTextHash, BothForms) {
    struct Case { std::string text; bool county; std::string key; } cases[] = {
        {"abc", true, Bytes({0x01, 0x8E})},
        {"abc", false, Bytes({0x82, 0x4E})},
        {"ABC", false, Bytes({0x81, 0x8E})},
        {"A b-c", true, Bytes({0x01, 0x8E})},   // county form: letters only, upper-cased
        {"", true, Bytes({0x00, 0x00})},
        {"", false, Bytes({0x80, 0x00})},
        {std::string(60, 'z'), false, Bytes({0xE8, 0x1C})},  // 122 * 1830 wraps at 16 bits
        {std::string(60, 'z'), true, Bytes({0x83, 0x5C})},   // 90 * 1830 wraps
        {std::string(60, 'z') + "zzz", true, Bytes({0x83, 0x5C})},  // county form takes 60
    };
    for (const Case& c : cases) EXPECT_EQ(TextHash(c.text, c.county), c.key) << c.text << " " << c.county;
}

TEST(KeysLocationKey, StateCountyPerson) {
    struct Case { std::string state; int32_t county, person; std::string key; } cases[] = {
        {"OH", 5, 7, "OH" + NumberKey(5) + NumberKey(7)},
        {"", 5, 7, std::string(2, '\0') + NumberKey(5) + NumberKey(7)},
        {"X", 3, 7, "X" + Z + NumberKey(3) + NumberKey(7)},
        {"OHIO", 3, 0x01020304, "OH" + NumberKey(3) + Bytes({1, 2, 3, 4})},
        {"O", 0, 9, "O" + Z + NumberKey(0) + NumberKey(9)},
        {"X", 0, 7, ""},
        {"", 0, 7, ""},
    };
    for (const Case& c : cases) {
        std::string k = LocationKey(c.state, c.county, c.person);
        EXPECT_EQ(k, c.key) << c.state << " " << c.county;
        if (!k.empty()) {
            EXPECT_EQ(k.size(), 10u);
        }
    }
}

}  // namespace

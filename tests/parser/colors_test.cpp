// The table of declared colours: the latest declaration of a name wins, and the names are
// listed latest first, a name declared again once for each declaration.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/reader.h"

using namespace korvel;

namespace {

// Puts the letter c in front of the decimal text of the number, so 7 gives "c7" and 36 gives
// "c36".
std::string nameOf(int number) {
    std::string name = std::to_string(number);
    name.insert(name.begin(), 'c');
    return name;
}

// Each name is declared over and over in turn, and the red channel holds the index of that
// declaration, so the red value found for a name tells which of its declarations won.
TEST(ParserColorTableTest, LatestDeclarationOfEachNameWins) {
    constexpr int kNames = 37;
    constexpr int kDeclarations = 2000;
    ColorTable colors;
    for (int i = 0; i < kDeclarations; ++i)
        colors.declare(nameOf(i % kNames), Color{static_cast<double>(i), 0.0, 0.0});
    for (int name = 0; name < kNames; ++name) {
        const NamedColor* found = colors.find(nameOf(name));
        ASSERT_NE(found, nullptr) << name;
        // Finds the last index below 2000 with i % 37 == name. For name 0: 1999 / 37 = 54, and 54
        // * 37 = 1998. For name 1: 1998 / 37 = 54, giving 1998 + 1 = 1999. For name 2: 1997 / 37 =
        // 53, giving 1961 + 2 = 1963.
        const int newest = (kDeclarations - 1 - name) / kNames * kNames + name;
        EXPECT_EQ(found->color.red, newest) << name;
        EXPECT_EQ(found->name, nameOf(name));
    }
    // "c" has no number after it, and "c37" is one past the last name declared, because i % 37
    // only reaches 36.
    EXPECT_EQ(colors.find("c"), nullptr);
    EXPECT_EQ(colors.find("c37"), nullptr);
    EXPECT_EQ(colors.find("C1"), nullptr); // names are compared exactly
}

TEST(ParserColorTableTest, RedeclaringANameKeepsTheOthers) {
    ColorTable colors;
    EXPECT_EQ(colors.find("red"), nullptr);
    EXPECT_TRUE(colors.names().empty());

    colors.declare("red", Color{1.0, 0.0, 0.0});
    ASSERT_NE(colors.find("red"), nullptr);
    EXPECT_EQ(colors.find("blue"), nullptr);

    colors.declare("blue", Color{0.0, 0.0, 1.0});
    colors.declare("green", Color{0.0, 1.0, 0.0});
    // Blue is declared again after green was declared, so the later blue must win without hiding
    // green or red.
    colors.declare("blue", Color{0.0, 0.0, 0.5});
    ASSERT_NE(colors.find("blue"), nullptr);
    EXPECT_EQ(colors.find("blue")->color.blue, 0.5);
    ASSERT_NE(colors.find("green"), nullptr);
    EXPECT_EQ(colors.find("green")->color.green, 1.0);
    ASSERT_NE(colors.find("red"), nullptr);
    EXPECT_EQ(colors.find("red")->color.red, 1.0);

    // The empty name is a name like any other.
    colors.declare("", Color{0.25, 0.25, 0.25});
    ASSERT_NE(colors.find(""), nullptr);
    EXPECT_EQ(colors.find("")->color.red, 0.25);
}

TEST(ParserColorTableTest, NamesListTheLatestDeclarationFirstWithRepeats) {
    ColorTable colors;
    colors.declare("red", Color{1.0, 0.0, 0.0});
    colors.declare("blue", Color{0.0, 0.0, 1.0});
    colors.declare("red", Color{0.5, 0.0, 0.0});
    colors.declare("sea", Color{0.0, 0.4, 0.6});
    // The declarations were red, blue, red, sea. Reading them newest first gives sea, red, blue,
    // red, and red appears once for each of its two declarations.
    const std::vector<std::string_view> expected = {"sea", "red", "blue", "red"};
    EXPECT_EQ(colors.names(), expected);
}

} // namespace

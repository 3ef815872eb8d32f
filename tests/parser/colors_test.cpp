// The index of declared colours: the newest declaration of a name wins, and the index
// follows a list that is replaced or released behind its back.
#include <gtest/gtest.h>

#include <string>

#include "parser/colors.h"
#include "parser/parser.h"
#include "scene/scene.h"

using namespace korvel;

namespace {

std::string nameOf(int number) {
    std::string name = std::to_string(number);
    name.insert(name.begin(), 'c');
    return name;
}

class ParserColorIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSceneState();
        resetParserState();
    }
    void TearDown() override { forgetColors(); }
};

TEST_F(ParserColorIndexTest, NewestDeclarationOfEachNameWins) {
    constexpr int kNames = 37;
    constexpr int kDeclarations = 2000;
    for (int i = 0; i < kDeclarations; ++i)
        declareColor(nameOf(i % kNames), Color{static_cast<double>(i), 0.0, 0.0});
    for (int name = 0; name < kNames; ++name) {
        const NamedColor* found = findColor(nameOf(name));
        ASSERT_NE(found, nullptr) << name;
        const int newest = (kDeclarations - 1 - name) / kNames * kNames + name;
        EXPECT_EQ(found->color.red, newest) << name;
    }
    EXPECT_EQ(findColor("c"), nullptr);
    EXPECT_EQ(findColor("c37"), nullptr);
}

TEST_F(ParserColorIndexTest, FollowsAListReplacedOrReleasedBehindItsBack) {
    declareColor("red", Color{1.0, 0.0, 0.0});
    ASSERT_NE(findColor("red"), nullptr);

    releaseColorList();
    EXPECT_EQ(findColor("red"), nullptr);

    myColorList = new NamedColor{nullptr, "blue", {0.0, 0.0, 1.0}};
    ASSERT_NE(findColor("blue"), nullptr);
    EXPECT_EQ(findColor("blue")->color.blue, 1.0);
    EXPECT_EQ(findColor("red"), nullptr);

    // A declaration on top of a list the index has not seen yet.
    myColorList = new NamedColor{myColorList, "green", {0.0, 1.0, 0.0}};
    declareColor("blue", Color{0.0, 0.0, 0.5});
    EXPECT_EQ(findColor("blue")->color.blue, 0.5);
    EXPECT_EQ(findColor("green")->color.green, 1.0);
}

} // namespace

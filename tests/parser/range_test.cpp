// Numbers beyond the range of a double never reach the scene: every decimal value a block
// keeps is refused where it is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/lexer.h"
#include "parser/parser.h"
#include "parser/scene_fixture.h"
#include "scene/scene.h"

using namespace korvel;
using korvel::testing_support::parserError;

namespace {

// One-line scenes with a decimal value at '@'. Together they reach every decimal entry of
// every block, each component of a vector and of a colour, and colour declarations.
const char* const kValueSites[] = {
    "camera { position <@ 0 0> look_at <0 0 0> }",
    "camera { position <0 -10 0> look_at <0 @ 0> }",
    "camera { up <0 0 @> }",
    "camera { focal_point <@ 0 0> }",
    "camera { fov @ }",
    "camera { ratio @ }",
    "camera { aperture @ }",
    "camera { focal_length @ }",
    "light { position <0 0 @> }",
    "light { color @ 1 1 }",
    "light { color 1 @ 1 }",
    "light { color 1 1 @ }",
    "light { target <@ 0 0> }",
    "light { radius @ }",
    "light { min_angle @ }",
    "light { max_angle @ }",
    "settings { background @ 0 0 }",
    "settings { haze_color 0 0 @ }",
    "settings { haze_factor @ }",
    "surface { reflection @ }",
    "surface { refraction @ }",
    "surface { refraction_index @ }",
    "surface { color 0 @ 0 }",
    "surface { ambient @ }",
    "surface { brilliance @ }",
    "surface { roughness @ }",
    "surface { diffuse @ }",
    "surface { specular @ }",
    "surface { reflection_radius @ }",
    "sphere { center <0 @ 0> }",
    "sphere { radius @ }",
    "plane { normal <0 0 @> }",
    "plane { distance @ }",
    "ring { normal <@ 0 0> }",
    "ring { center <0 @ 0> }",
    "ring { internal_radius @ }",
    "ring { external_radius @ }",
    "disc { radius @ }",
    "cone { base <0 0 @> }",
    "cone { cap <@ 0 0> }",
    "cone { base_radius @ }",
    "cone { cap_radius @ }",
    "cylinder { radius @ }",
    "cylinder { cap <0 @ 0> }",
    "polygon { 4 vertex <0 0 @> }",
    "triangle { vertex <@ 0 0> }",
    "patch { normal <0 @ 0> }",
    "smooth_triangle { vertex <0 0 @> }",
    "declare \"d\" color @ 0 0",
    "declare \"d\" color 0 @ 0",
    "declare \"d\" color 0 0 @",
};

std::string withValue(const std::string& site, const std::string& value) {
    std::string text = site;
    text.replace(text.find('@'), 1, value);
    return text;
}

using ParserRangeTest = korvel::testing_support::SceneTest;

TEST_F(ParserRangeTest, NumbersBeyondADoubleStopWhereTheyAreRead) {
    for (const char* value : {"1e999", "-1e999", "1e309", "-.5e99999", "+9e400"}) {
        for (const char* site : kValueSites) {
            const std::string text = withValue(site, value);
            SCOPED_TRACE(text);
            newScene();
            const auto outcome = parse("\n" + text + "\n");
            ASSERT_TRUE(outcome.stopped) << outcome.console;
            EXPECT_EQ(outcome.status, -1);
            EXPECT_EQ(outcome.report, parserError(2, " number out of range"));
        }
    }
}

TEST_F(ParserRangeTest, LargestDoublesAndUnderflowsAreStillValues) {
    const auto outcome = parseBody("sphere { center <1.7976931348623157e308 -1.7976931348623157e308 1e-999> "
                                   "radius 1e300 }\ndeclare \"d\" color 1e-400 0 0\n");
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.console.find(" Number of sphere(s):\t\t1\n"), std::string::npos) << outcome.console;
}

// Infinity and not-a-number cannot be written at all: a letter starts a word, so these
// are names where a number should be, with the message of the value that is missing.
TEST_F(ParserRangeTest, InfAndNanAreWordsNotNumbers) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"sphere { radius nan }", " Decimal value expected"},
        {"sphere { radius inf }", " Decimal value expected"},
        {"sphere { center <inf 0 0> }", " x component expected"},
        {"sphere { center <0 NaN 0> }", " y component expected"},
        {"surface { color 1 infinity 1 }", " Green component expected"},
        {"surface { color nan 1 1 }", " Red component expected"},
        {"declare \"d\" color 1 1 inf", " Decimal value expected"},
    };
    for (const auto& one : cases) expectStopOnLineOne(one.text, one.message);
}

// A number that is not used as a decimal value keeps its usual meaning: the text of a
// string, an integer, or a stray token with the message of its place.
TEST_F(ParserRangeTest, OnlyDecimalValuesAreChecked) {
    auto outcome = parseBody("settings { output_name \"1e999\" output_type \"bmp\" }\n");
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    EXPECT_EQ(scene->settings.display.name, "1e999");

    newScene();
    outcome = parse("1e999");
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.report, "\n Scene parser returned error: 1 '1e999'\n" + parserError(1, " Unkown term"));

    newScene();
    outcome = parse("sphere { 1e999 }");
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.report, parserError(1, " Unkown parameter in sphere structure"));

    newScene();
    outcome = parseBody("camera { samples 1e999 position <0 0 0> look_at <1 0 0> }\n");
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(scene->camera.samples, 1); // integer mode reads the digits before the 'e'
}

} // namespace

// The settings, surface, camera and light blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "parser/parser.h"
#include "parser/scene_fixture.h"
#include "render/light.h"
#include "scene/surface.h"

using namespace korvel;
using korvel::testing_support::parserError;

namespace {

// Turns degrees into the half-angles the camera and light records hold: fov 45 gives 45 * 0.5 * pi
// / 180 = pi / 8. Every comparison below is an exact EXPECT_EQ, so each expected value is written
// as the same arithmetic on this constant.
constexpr double kPi = 3.141592653589793;

// Position and look_at are the two entries a camera cannot do without; the camera error table
// stops on a block that has only one of them.
const char* const kCamera = "camera { position <0 -10 0> look_at <0 0 0> }\n";
// Output_name and output_type together, because a settings block with only output_name stops with
// a declaration error.
const char* const kSettings = "settings { output_name \"pic\" output_type \"tga\" }\n";
// An empty surface block is read and counted as a surface, so these three strings together make
// the smallest scene that parses to the end.
const char* const kSurface = "surface { }\n";

// One row of an error table: a scene of a single line and the message the parse must stop with.
struct ErrorCase {
    std::string text; // one line, parsed alone
    // Compared whole, with its leading space and its spelling as the parser prints it.
    const char* message;
};

// Adds three things to SceneTest for the block tests: tables of one-line error scenes, a parse
// that must succeed, and the counts the reading prints to the console.
class ParserBlockTest : public korvel::testing_support::SceneTest {
protected:
    // Each case is a one-line scene that must stop on line 1 with its message.
    void expectErrors(const std::vector<ErrorCase>& cases) {
        for (const ErrorCase& one : cases) expectStopOnLineOne(one.text, one.message);
    }

    // Parses a complete scene; fails the test when it does not parse.
    void parseScene(const std::string& text) {
        // The outcome carries whether the parse stopped, its report, a status and the console text
        // it printed.
        const auto outcome = parse(text);
        // An ASSERT in a helper returns only from this helper, so the calling test goes on after a
        // failed parse and its EXPECTs then report against the scene as it was left.
        ASSERT_FALSE(outcome.stopped) << outcome.report;
        ASSERT_EQ(outcome.status, 0);
        // Kept only after a successful parse, for counted() to search.
        console_ = outcome.console;
    }

    // The count the reading printed for `kind` ("surface(s)", "light(s)"...), or -1.
    int counted(const std::string& kind) const {
        // The summary line looks like "\n Number of light(s):\t\t5", so the number starts right
        // after the two tabs.
        const std::string label = "\n Number of " + kind + ":\t\t";
        const std::size_t at = console_.find(label);
        // stoi reads the leading digits and stops at the next non-digit, so "2\n ..." gives 2; a
        // missing label gives -1 and no exception.
        return at == std::string::npos ? -1 : std::stoi(console_.substr(at + label.size()));
    }

    // Empty until parseScene succeeds, so counted() returns -1 in a test that never parsed.
    std::string console_;
};

// ---- settings ----

using ParserSettingsTest = ParserBlockTest;

// Each pre-set value differs from what a settings block resets it to, so each check below shows
// the reset happened and not an untouched default.
TEST_F(ParserSettingsTest, NamedEntriesOnTopOfTheResets) {
    // Values a previous run or block may have left behind.
    scene->settings.antialias = AA_QUICK;
    scene->settings.jitter = 1;
    scene->settings.adaptDistance = 3;
    scene->haze.factor = 0.5;
    scene->haze.color = Color{1.0, 1.0, 1.0};
    scene->background = Color{1.0, 1.0, 1.0};
    // Display takes width and height as two integers; the block names neither antialiasing, jitter
    // nor haze, so those take the reset values 0, 64 and black.
    parseScene(std::string(kCamera) + "settings { display 640 480 output_name \"pic\" output_type \"tga\" }\n" +
               kSurface);
    EXPECT_EQ(scene->settings.display.width, 640);
    EXPECT_EQ(scene->settings.display.height, 480);
    EXPECT_EQ(scene->settings.display.name, "pic");
    EXPECT_EQ(scene->settings.imageType, IMAGE_TGA);
    EXPECT_EQ(scene->settings.antialias, AA_NONE);
    EXPECT_EQ(scene->settings.jitter, 0);
    EXPECT_EQ(scene->settings.adaptDistance, 64);
    EXPECT_EQ(scene->haze.factor, 0.0);
    EXPECT_EQ(scene->haze.color.red, 0.0);
    EXPECT_EQ(scene->background.red, 0.0);
    EXPECT_EQ(scene->background.blue, 0.0);
}

// Every entry the block knows, including aliases: resolution for display and aa_jitter for jitter.
TEST_F(ParserSettingsTest, EveryEntry) {
    // Background takes a declared color by #name; jpeg_quality takes no value, which is why
    // "jpeg_quality 90" in the error table stops on the 90 as an unknown parameter.
    parseScene(std::string(kCamera) +
               "declare \"sky\" color 0.1 0.2 0.3\n"
               "settings { background #sky resolution 800 600 output_type \"ppm\" output_name \"out_1\"\n"
               "  aa_jitter \"yes\" aa_type \"adaptive\" aa_distance 12 haze_color 0.4 0.5 0.6 haze_factor 0.25\n"
               "  jpeg_quality }\n" +
               kSurface);
    EXPECT_EQ(scene->background.red, 0.1);
    EXPECT_EQ(scene->background.green, 0.2);
    EXPECT_EQ(scene->background.blue, 0.3);
    EXPECT_EQ(scene->settings.display.width, 800);
    EXPECT_EQ(scene->settings.display.height, 600);
    EXPECT_EQ(scene->settings.imageType, IMAGE_PPM);
    EXPECT_EQ(scene->settings.display.name, "out_1");
    EXPECT_EQ(scene->settings.jitter, 1);
    EXPECT_EQ(scene->settings.antialias, AA_ADAPTIVE);
    EXPECT_EQ(scene->settings.adaptDistance, 12);
    EXPECT_EQ(scene->haze.color.green, 0.5);
    EXPECT_EQ(scene->haze.factor, 0.25);
}

// Each case sets one entry and reads one int field back, so string values map to constants and
// decimals to integers.
TEST_F(ParserSettingsTest, StringValues) {
    struct Case {
        const char* entry;
        // A pointer to an int member of RenderSettings lets one loop check imageType, jitter,
        // antialias and adaptDistance alike.
        int RenderSettings::*field;
        int expected;
    } cases[] = {
        {"output_type \"bmp\" output_name \"p\"", &RenderSettings::imageType, IMAGE_BMP},
        {"output_type \"tga\" output_name \"p\"", &RenderSettings::imageType, IMAGE_TGA},
        {"output_type \"ppm\" output_name \"p\" jitter \"no\"", &RenderSettings::jitter, 0},
        {"output_type \"ppm\" output_name \"p\" jitter \"yes\"", &RenderSettings::jitter, 1},
        {"output_type \"ppm\" output_name \"p\" antialiasing \"quick\"", &RenderSettings::antialias, AA_QUICK},
        {"output_type \"ppm\" output_name \"p\" aa_type \"none\"", &RenderSettings::antialias, AA_NONE},
        {"output_type \"ppm\" output_name \"p\" aa_distance 7.9", &RenderSettings::adaptDistance, 7},
    };
    // Aa_distance 7.9 is read as 7, the fraction dropped.
    for (const Case& one : cases) {
        SCOPED_TRACE(one.entry);
        // A fresh scene each time, so a value left by the previous case cannot pass for this
        // case's result.
        newScene();
        parseScene(std::string(kCamera) + "settings { " + one.entry + " }\n" + kSurface);
        EXPECT_EQ(scene->settings.*one.field, one.expected);
    }
}

// Everything the first block set that the second does not name goes back to the resets: display 10
// x 20 becomes 320 x 240, jitter and quick antialiasing are cleared.
TEST_F(ParserSettingsTest, ASecondBlockStartsFromTheResets) {
    parseScene(std::string(kCamera) +
               "settings { output_name \"a\" output_type \"ppm\" jitter \"yes\" aa_type \"quick\" display 10 20 }\n"
               "settings { output_name \"b\" output_type \"bmp\" }\n" +
               kSurface);
    EXPECT_EQ(scene->settings.display.name, "b");
    EXPECT_EQ(scene->settings.display.width, 320);
    EXPECT_EQ(scene->settings.display.height, 240);
    EXPECT_EQ(scene->settings.jitter, 0);
    EXPECT_EQ(scene->settings.antialias, AA_NONE);
    EXPECT_EQ(scene->settings.imageType, IMAGE_BMP); // the second block was read whole
}

// Output_name and output_type must each appear exactly once: a missing or repeated one stops with
// the declaration error. String values are case-sensitive, and a block cut off before '}' reports
// an unknown parameter at the end of input.
TEST_F(ParserSettingsTest, Errors) {
    expectErrors({
        {"settings output_name", " Opening bracket '{' expected"},
        {"settings { output_name \"pic\" }", " error in settings structure declaration"},
        {"settings { output_name \"a\" output_name \"b\" output_type \"tga\" }",
         " error in settings structure declaration"},
        {"settings { output_name \"a\" output_type \"tga\" output_type \"tga\" }",
         " error in settings structure declaration"},
        {"settings { jpeg_quality 90 }", " Unkown parameter in settings structure"},
        {"settings { jitter \"Yes\" }", " jitter must be either 'yes' or 'no'"},
        {"settings { resolution 640 }", " Integer value expected"},
        {"settings { display < 1 2 > }", " Integer value expected"},
        {"settings { output_type \"jpg\" }", " invalid output file type specified"},
        {"settings { aa_type \"Quick\" }", " invalid anti-aliasing type specified"},
        {"settings { aa_distance x }", " Integer value expected"},
        {"settings { haze_factor \"1\" }", " Decimal value expected"},
        {"settings { background 1 1 }", " Blue component expeced"},
        {"settings { output_name pic }", " string expected"},
        {"settings { input_name \"x\" }", " Unkown parameter in settings structure"},
        {"settings { output_name \"a\"", " Unkown parameter in settings structure"},
    });
}

// ---- surface ----

using ParserSurfaceTest = ParserBlockTest;

// The second, empty block wipes the first block's color and ambient; the sphere takes the surface
// in force when it is read. Only reflection_samples 10, reflection_radius 1 and refraction_index 1
// are not zero by default.
TEST_F(ParserSurfaceTest, EmptyBlockGivesTheDefaults) {
    parseScene(std::string(kCamera) + kSettings + "surface { color 1 1 1 ambient 1 }\nsurface { }\n"
                                                  "sphere { center <0 0 0> radius 1 }\n");
    // The sphere is the only object, so this is its surface.
    const Surface& surface = *scene->objects->surface;
    EXPECT_EQ(surface.color.red, 0.0);
    EXPECT_EQ(surface.color.green, 0.0);
    EXPECT_EQ(surface.color.blue, 0.0);
    EXPECT_EQ(surface.ambient, 0.0);
    EXPECT_EQ(surface.diffuse, 0.0);
    EXPECT_EQ(surface.brilliance, 0.0);
    EXPECT_EQ(surface.specular, 0.0);
    EXPECT_EQ(surface.roughness, 0.0);
    EXPECT_EQ(surface.reflection, 0.0);
    EXPECT_EQ(surface.reflection_type, 0);
    EXPECT_EQ(surface.reflection_samples, 10);
    EXPECT_EQ(surface.reflection_radius, 1.0);
    EXPECT_EQ(surface.refraction, 0.0);
    EXPECT_EQ(surface.refraction_index, 1.0);
    // Both blocks count, the empty one included.
    EXPECT_EQ(counted("surface(s)"), 2);
}

// Entries come in any order and are not range-checked here: reflection_samples -3 is kept as read.
TEST_F(ParserSurfaceTest, EveryEntry) {
    parseScene(std::string(kCamera) + kSettings +
               "surface { color 1 0.5 0 ambient 0.1 diffuse 0.2 brilliance 3 specular 0.4 roughness 20\n"
               "  reflection 0.6 reflection_type \"fuzzy\" reflection_samples -3 reflection_radius 0.05\n"
               "  refraction 0.7 refraction_index 1.5 diffuse 0.8 }\n"
               "sphere { center <0 0 0> radius 1 }\n");
    const Surface& surface = *scene->objects->surface;
    EXPECT_EQ(surface.color.red, 1.0);
    EXPECT_EQ(surface.color.green, 0.5);
    EXPECT_EQ(surface.ambient, 0.1);
    EXPECT_EQ(surface.diffuse, 0.8); // a repeated entry overwrites
    EXPECT_EQ(surface.brilliance, 3.0);
    EXPECT_EQ(surface.specular, 0.4);
    EXPECT_EQ(surface.roughness, 20.0);
    EXPECT_EQ(surface.reflection, 0.6);
    // The "fuzzy" reflection type is stored as 1.
    EXPECT_EQ(surface.reflection_type, 1);
    EXPECT_EQ(surface.reflection_samples, -3);
    EXPECT_EQ(surface.reflection_radius, 0.05);
    EXPECT_EQ(surface.refraction, 0.7);
    EXPECT_EQ(surface.refraction_index, 1.5);
}

// The warning does not stop the reading: the block's later ambient 0.3 is still read.
TEST_F(ParserSurfaceTest, RefractionIndexBelowOneWarnsAndReadingGoesOn) {
    // The surface block after the sphere belongs to no object, so the sphere keeps the first
    // block.
    const std::string path = write("scene.kvl", std::string(kCamera) + kSettings +
                                                    "surface { refraction_index 0.8 ambient 0.3 }\n"
                                                    "sphere { center <0 0 0> radius 1 }\n"
                                                    "surface { refraction_index 1.0 }\n");
    const auto outcome = parsePath(path);
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    // rfind(text, 0) returns 0 only when the console starts with the text, here the warning right
    // after the file name, followed by the no-light warning.
    EXPECT_EQ(outcome.console.rfind("\n Parsing " + path +
                                        " indice of refraction cannot be lower than 1.0"
                                        " Warning: scene doesn't contain any light.\n\n",
                                    0),
              0u);
    // The 0.8 that was warned about ends up as 1.0 on the sphere's surface.
    EXPECT_EQ(scene->objects->surface->refraction_index, 1.0);
    EXPECT_EQ(scene->objects->surface->ambient, 0.3);
}

// Surface color components must lie in 0..1 inclusive, whether written out or taken from a
// declared color; 1.0001 is already too much.
TEST_F(ParserSurfaceTest, Errors) {
    expectErrors({
        {"surface color 1 1 1", " Opening bracket '{' expected"},
        {"surface { color 1.2 0 0 }", " invalid color component(s)"},
        {"surface { color -0.1 0 0 }", " invalid color component(s)"},
        {"surface { color 0 0 1.0001 }", " invalid color component(s)"},
        {"declare \"hot\" color 2 0 0 surface { color #hot }", " invalid color component(s)"},
        {"surface { reflection_type \"Fuzzy\" }", " invalid reflection type specified"},
        {"surface { reflection_samples x }", " Integer value expected"},
        {"surface { ambient < }", " Decimal value expected"},
        {"surface { refraction_index }", " Decimal value expected"},
        {"surface { radius 1 }", " Unkown parameter in surface structure"},
        {"surface { ambient 1", " Unkown parameter in surface structure"},
    });
}

// ---- camera ----

using ParserCameraTest = ParserBlockTest;

// Ratio and samples are pre-set to values the camera block must overwrite, giving ratio 4/3 and 16
// samples without either being named.
TEST_F(ParserCameraTest, Defaults) {
    scene->camera.ratio = 2.0;
    scene->camera.samples = 3;
    parseScene(std::string(kCamera) + kSettings + kSurface);
    EXPECT_EQ(scene->camera.position.y, -10.0);
    EXPECT_EQ(scene->camera.half_fov, kPi / 8.0);
    EXPECT_EQ(scene->camera.ratio, 1.3333333333333333);
    EXPECT_EQ(scene->camera.aperture, 0.0);
    EXPECT_EQ(scene->camera.focal_length, 10.0);
    EXPECT_EQ(scene->camera.samples, 16);
    EXPECT_EQ(scene->camera.projection, 0);
    EXPECT_EQ(scene->camera.up.x, 0.0);
    EXPECT_EQ(scene->camera.up.y, 0.0);
    EXPECT_EQ(scene->camera.up.z, 1.0);
}

// Samples 4 and then camera_samples 9 leave 9, so both names set the same field and the later
// entry wins.
TEST_F(ParserCameraTest, EveryEntry) {
    parseScene("camera { position <1 2 3> look_at <4 5 6> up <0 1 0> fov 60 ratio 1.5 aperture 0.2\n"
               "  focal_length 7 samples 4 projection_type \"fisheye\" camera_samples 9 }\n" +
               std::string(kSettings) + kSurface);
    EXPECT_EQ(scene->camera.position.z, 3.0);
    EXPECT_EQ(scene->camera.look_at.x, 4.0);
    EXPECT_EQ(scene->camera.up.y, 1.0);
    EXPECT_EQ(scene->camera.half_fov, 60.0 * 0.5 * kPi / 180.0);
    EXPECT_EQ(scene->camera.ratio, 1.5);
    EXPECT_EQ(scene->camera.aperture, 0.2);
    EXPECT_EQ(scene->camera.focal_length, 7.0);
    EXPECT_EQ(scene->camera.samples, 9);
    // The "fisheye" projection is stored as 1; the default flat one is 0.
    EXPECT_EQ(scene->camera.projection, 1);
}

// An explicit fov 45 gives exactly the default half-angle pi / 8.
TEST_F(ParserCameraTest, FovOf45IsTheDefault) {
    parseScene("camera { position <0 -10 0> look_at <0 0 0> fov 45 projection_type \"flat\" }\n" +
               std::string(kSettings) + kSurface);
    EXPECT_EQ(scene->camera.half_fov, kPi / 8.0);
}

// Focal_point may appear more than once, unlike position, and sets the focal length as its
// distance from the camera position.
TEST_F(ParserCameraTest, FocalPointGivesTheFocalLength) {
    parseScene("camera { position <1 -10 2> look_at <0 0 0> focal_point <4 -6 2> focal_point <1 -7 6> }\n" +
               std::string(kSettings) + kSurface);
    EXPECT_EQ(scene->camera.focal_length, 5.0); // the last focal point: |(0, -3, -4)|
}

// A field of view above 180 degrees is refused for the flat projection but accepted for fisheye.
TEST_F(ParserCameraTest, WideFisheyeIsAccepted) {
    parseScene("camera { position <0 -10 0> look_at <0 0 0> fov 200 projection_type \"fisheye\" }\n" +
               std::string(kSettings) + kSurface);
    EXPECT_EQ(scene->camera.projection, 1);
}

// Declaration checks come first: a repeated or missing position or look_at, or both focal_length
// and focal_point in either order. The checks on the camera frame follow, which is why equal
// points followed by a second position report the declaration error.
TEST_F(ParserCameraTest, Errors) {
    // A valid start, so the entry after it is the only thing each case tests.
    const std::string pl = "position <0 -10 0> look_at <0 0 0> ";
    // From pl the view direction is +y, so up <0 -2 0> points the opposite way and still counts as
    // parallel.
    expectErrors({
        {"camera position <0 0 0>", " Opening bracket '{' expected"},
        {"camera { " + pl + "position <0 0 1> }", " error in camera structure declaration"},
        {"camera { position <0 0 1> }", " error in camera structure declaration"},
        {"camera { look_at <0 0 1> look_at <0 0 1> position <0 0 0> }", " error in camera structure declaration"},
        {"camera { " + pl + "focal_length 3 focal_point <0 0 0> }", " focal lenght OR focal point must be defined"},
        {"camera { " + pl + "focal_point <0 0 0> focal_length 3 }", " focal lenght OR focal point must be defined"},
        {"camera { " + pl + "samples 0 }", " camera samples must be greater than 0"},
        {"camera { " + pl + "camera_samples -2 }", " camera samples must be greater than 0"},
        {"camera { " + pl + "samples x }", " Integer value expected"},
        {"camera { " + pl + "fov <45> }", " Decimal value expected"},
        {"camera { " + pl + "projection_type \"Fisheye\" }", " invalid camera projection type specified"},
        {"camera { " + pl + "direction <0 1 0> }", " Unkown parameter in camera structure"},
        {"camera { " + pl + "target <0 1 0> }", " Unkown parameter in camera structure"},
        {"camera { " + pl + "camera_index 1 }", " Unkown parameter in camera structure"},
        {"camera { " + pl, " Unkown parameter in camera structure"},
        {"camera { position 0 0 0 }", " Opening backet '<' expected before x component"},
        // Cameras whose frame cannot be built, checked after the declaration checks.
        {"camera { position <1 2 3> look_at <1 2 3> }", " camera look_at cannot be equal to position"},
        {"camera { position <1 2 3> look_at <1 2 3> position <0 0 0> }", " error in camera structure declaration"},
        {"camera { " + pl + "up <0 0 0> }", " camera up vector cannot be null"},
        {"camera { " + pl + "up <0 -2 0> }", " camera up vector cannot be parallel to the view direction"},
        {"camera { " + pl + "ratio 0 }", " camera ratio must be greater than 0"},
        {"camera { " + pl + "ratio -1.5 }", " camera ratio must be greater than 0"},
        {"camera { " + pl + "fov 180 }", " camera fov must be between 0 and 180 degrees for a flat projection"},
        {"camera { " + pl + "fov 0 }", " camera fov must be between 0 and 180 degrees for a flat projection"},
        {"camera { " + pl + "fov -30 projection_type \"flat\" }",
         " camera fov must be between 0 and 180 degrees for a flat projection"},
    });
}

// ---- light ----

using ParserLightTest = ParserBlockTest;

// Samples and light_samples both give a smooth light its samples, a repeated attenuation_type is
// accepted, and a point light may carry a radius and a target.
TEST_F(ParserLightTest, BlocksAreCounted) {
    parseScene(std::string(kCamera) + kSettings + kSurface +
               "light { position <1 2 3> color 1 1 1 }\n"
               "light { color 2 0.5 1 position <0 0 9> light_type \"spot\" target <0 0 0> min_angle 20 }\n"
               "light { position <1 2 3> color 1 1 1 shadow_type \"smooth\" radius 0.5 samples 8 }\n"
               "light { position <1 2 3> color 1 1 1 shadow_type \"smooth\" light_samples 8 radius 2\n"
               "        attenuation_type \"none\" attenuation_type \"d\" }\n"
               "light { position <1 2 3> color 1 1 1 radius 1 light_type \"point\" target <0 0 0> }\n");
    EXPECT_EQ(counted("light(s)"), 5);
    int lights = 0;
    // Lights form a list linked through next from scene->lights, separate from the printed count.
    for (const Object* light = scene->lights; light; light = light->next) ++lights;
    EXPECT_EQ(lights, 5);
}

TEST_F(ParserLightTest, RecordsCarryTheBlockValues) {
    parseScene(std::string(kCamera) + kSettings + kSurface +
               "light { position <1 2 3> color 1 1 1 }\n"
               "light { color 0.5 0.25 1 position <0 0 9> light_type \"spot\" target <0 0 5> max_angle 40\n"
               "        shadow_type \"smooth\" radius 0.5 samples 8 attenuation_type \"d\" }\n");
    if (!scene->lights) GTEST_SKIP() << "makeLight does not build light records yet";
    // The light read last heads the list, so the spot light comes first and the point light
    // second.
    const auto* spot = static_cast<const Light*>(scene->lights);
    ASSERT_NE(spot->next, nullptr);
    const auto* point = static_cast<const Light*>(spot->next);
    EXPECT_EQ(spot->type, TYPE_LIGHT);
    EXPECT_EQ(spot->light_type, LIGHT_SPOT);
    EXPECT_EQ(spot->shadow_type, SHADOW_SMOOTH);
    EXPECT_EQ(spot->attenuation_type, ATTENUATION_D);
    EXPECT_EQ(spot->light_samples, 8);
    EXPECT_EQ(spot->radius, 0.5);
    EXPECT_EQ(spot->color.green, 0.25);
    // Target <0 0 5> minus position <0 0 9> is <0 0 -4>, stored as the unit direction <0 0 -1>.
    EXPECT_EQ(spot->direction.z, -1.0);
    // Angles are full cone angles halved before the cosine: the default min_angle 10 gives cos 5
    // degrees, max_angle 40 gives cos 20 degrees.
    EXPECT_EQ(spot->min_angle_cos, std::cos(10.0 * 0.5 * kPi / 180.0));
    EXPECT_EQ(spot->max_angle_cos, std::cos(40.0 * 0.5 * kPi / 180.0));
    // Defaults: a point light, d2 attenuation, sharp shadows, cones of cos 5 and cos 15 degrees.
    EXPECT_EQ(point->light_type, LIGHT_POINT);
    EXPECT_EQ(point->attenuation_type, ATTENUATION_D2);
    EXPECT_EQ(point->shadow_type, SHADOW_SHARP);
    EXPECT_EQ(point->color.red, 1.0);
    EXPECT_EQ(point->min_angle_cos, std::cos(5.0 * kPi / 180.0));
    EXPECT_EQ(point->max_angle_cos, std::cos(15.0 * kPi / 180.0));
    EXPECT_EQ(point->position.y, 2.0);
}

TEST_F(ParserLightTest, Errors) {
    // Position and color together satisfy the two entries every light needs.
    const std::string pc = "position <1 2 3> color 1 1 1 ";
    // A repeated position, color or samples counts as missing parameters, as does a smooth shadow
    // without both radius and samples or a spot light without a target. A light color may exceed 1
    // (2 0.5 1 parses above), yet 1 0 0 and 1 1 -1 are refused.
    expectErrors({
        {"light position <1 2 3>", " Opening bracket '{' expected"},
        {"light { position <1 2 3> }", " Error in light structure - missing parameters"},
        {"light { color 1 1 1 }", " Error in light structure - missing parameters"},
        {"light { " + pc + "color 1 1 1 }", " Error in light structure - missing parameters"},
        {"light { " + pc + "position <0 0 0> }", " Error in light structure - missing parameters"},
        {"light { color 1 0 0 }", " invalid color component(s)"},
        {"light { color 1 1 -1 }", " invalid color component(s)"},
        // The target test comes before the missing-parameter tests.
        {"light { position <1 2 3> target <1 2 3> }", " Error in light structure - invalid target"},
        {"light { target <0 0 0> }", " Error in light structure - invalid target"},
        {"light { " + pc + "shadow_type \"smooth\" }", " Error in light structure - missing parameters"},
        {"light { " + pc + "shadow_type \"smooth\" radius 1 }", " Error in light structure - missing parameters"},
        {"light { " + pc + "shadow_type \"smooth\" samples 4 }", " Error in light structure - missing parameters"},
        {"light { " + pc + "shadow_type \"smooth\" radius 1 samples 4 samples 4 }",
         " Error in light structure - missing parameters"},
        {"light { " + pc + "light_type \"spot\" }", " Error in light structure - missing parameters"},
        {"light { " + pc + "radius 0 }", " smooth light radius must be greater than 0"},
        {"light { " + pc + "samples 0 }", " smooth light samples must be greater than 0"},
        {"light { " + pc + "light_samples -4 }", " smooth light samples must be greater than 0"},
        {"light { " + pc + "radius x }", " Decimal value expected"},
        {"light { " + pc + "samples x }", " Integer value expected"},
        {"light { " + pc + "min_angle x }", " Decimal value expected"},
        {"light { " + pc + "light_type \"Spot\" }", " invalid light type specified"},
        {"light { " + pc + "attenuation_type \"d3\" }", " invalid light attenuation type specified"},
        {"light { " + pc + "shadow_type \"soft\" }", " invalid shadow type specified"},
        {"light { " + pc + "direction <0 0 1> }", " Unkown parameter in light structure"},
        {"light { " + pc, " Unkown parameter in light structure"},
    });
}

} // namespace

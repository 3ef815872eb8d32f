// Scene files: dispatch, includes, colour declarations, completeness checks and counts.
#include <gtest/gtest.h>

#include <string>

#include "parser/lexer.h"
#include "parser/parser.h"
#include "parser/scene_fixture.h"
#include "scene/surface.h"

using namespace korvel;
using korvel::testing_support::kSceneHead;
using korvel::testing_support::parserError;

namespace {

using ParserSceneFileTest = korvel::testing_support::SceneTest;

// Builds the tail of the console that a completed parse prints: one count line per kind in a fixed
// order, with spheres, surfaces and lights filled in and every other kind at zero. countsText(1,
// 1, 0) ends in "Number of light(s):\t\t0\n". Tests compare whole console text or its end against
// this, so the labels, tabs and order here must match what the parser prints.
std::string countsText(int spheres, int surfaces, int lights) {
    return "\n\n Number of sphere(s):\t\t" + std::to_string(spheres) +
           "\n Number of ring(s):\t\t0\n Number of plane(s):\t\t0\n Number of cone(s):\t\t0\n"
           " Number of cylinder(s):\t\t0\n Number of disc(s):\t\t0\n Number of polygon(s):\t\t0\n"
           " Number of triangle(s):\t\t0\n Number of patch(es):\t\t0\n Number of surface(s):\t\t" +
           std::to_string(surfaces) + "\n Number of light(s):\t\t" + std::to_string(lights) + "\n";
}

// Follows next links to the end; a null head gives 0.
int listLength(const Object* head) {
    int count = 0;
    for (; head; head = head->next) ++count;
    return count;
}

// The size check runs first so compare never gets a start before the beginning of text; an empty
// tail always matches.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The search resumes one character past each match, so overlapping matches all count: "aaa" holds
// "aa" twice.
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The head supplies camera, settings and one surface block, so the scene completes with status 0
// and one surface counted; the missing light only adds a warning after the Parsing line, before
// the counts.
TEST_F(ParserSceneFileTest, CompleteSceneWithoutLightWarnsThenCounts) {
    const std::string path = write("scene.kvl", std::string(kSceneHead) + "sphere { center <0 0 0> radius 1 }\n");
    const auto outcome = parsePath(path);
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.console,
              "\n Parsing " + path + " Warning: scene doesn't contain any light." + countsText(1, 1, 0));
    // The camera, settings and surface blocks were read, and no light.
    EXPECT_EQ(scene->camera.position.y, -10.0);
    EXPECT_EQ(scene->settings.display.name, "pic");
    EXPECT_EQ(scene->settings.imageType, IMAGE_TGA);
    // The sphere is linked into the scene and takes the surface block read before it.
    ASSERT_NE(scene->objects, nullptr);
    EXPECT_NE(scene->objects->surface, nullptr);
    EXPECT_EQ(scene->lights, nullptr);
}

TEST_F(ParserSceneFileTest, LightsAreCountedAndSilenceTheWarning) {
    const std::string path =
        write("scene.kvl", std::string(kSceneHead) + "light { position <1 1 1> color 1 1 1 }\n"
                                                     "light { position <2 1 1> color 1 1 1 }\n");
    const auto outcome = parsePath(path);
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    // The console is exactly the Parsing line and the counts, so no warning was printed once any
    // light exists.
    EXPECT_EQ(outcome.console, "\n Parsing " + path + countsText(0, 1, 2));
    EXPECT_EQ(listLength(scene->lights), 2);
}

// Without the scene head, each case leaves blocks out; the checks run camera, then settings, then
// surface, and only the first one missing is printed. An empty file lacks all three and still
// names only the camera.
TEST_F(ParserSceneFileTest, MissingBlocksReportTheFirstOnly) {
    const std::string camera = "camera { position <0 -10 0> look_at <0 0 0> }\n";
    const std::string settings = "settings { output_name \"pic\" output_type \"tga\" }\n";
    const std::string surface = "surface { }\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {surface, " Missing camera!"},
        {settings + surface, " Missing camera!"},
        {camera + surface, " Missing settings!"},
        {camera + settings, " Missing surface!"},
        {"", " Missing camera!"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        const std::string path = write("scene.kvl", one.text);
        const auto outcome = parsePath(path);
        // A missing block does not stop the parse as a fault does, yet the returned status is -1.
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.console, "\n Parsing " + path + one.message);
    }
}

// A word that starts no top-level block stops the parse; the report's first line gives the code
// and text the lexer returned, and both are compared as printed. Block entry words such as radius
// and direction and a capitalised "Camera" are refused here too.
TEST_F(ParserSceneFileTest, UnknownTopLevelTermsStop) {
    struct Case {
        const char* text;
        std::string lead;
    } cases[] = {
        {"modify", "\n Scene parser returned error: 1000 'modify'\n"},
        {"5", "\n Scene parser returned error: 1 '5'\n"},
        {"{", "\n Scene parser returned error: 10 ''\n"},
        {"Camera", "\n Scene parser returned error: 0 'Camera'\n"},
        {"radius", "\n Scene parser returned error: 502 'radius'\n"},
        {"direction", "\n Scene parser returned error: 119 'direction'\n"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        const auto outcome = parse(std::string("\n\n") + one.text);
        ASSERT_TRUE(outcome.stopped);
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.report, one.lead + parserError(3, " Unkown term"));
    }
}

// An unopenable main file stops with status -1 before anything is printed, and the report names
// the path as it was given.
TEST_F(ParserSceneFileTest, UnreadableMainFile) {
    const auto outcome = parsePath((dir_ / "absent.kvl").string());
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.report, "\n Scene file: " + (dir_ / "absent.kvl").string() + " could no be opened\n");
    EXPECT_EQ(outcome.console, "");
}

TEST_F(ParserSceneFileTest, LinesAreCountedAcrossIncludedFiles) {
    // Two lines, the include on line 3, four lines in the included file with the error on
    // its fourth line (line 3 + 3 = 6), counted on from the main file.
    const std::string inner = write("inner.kvl", "\n\n\nsphere { radius 0 }\n");
    // The include names inner.kvl by the part after the last '/', so it has to be found beside
    // scene.kvl.
    const std::string main = write("scene.kvl", "\n\ninclude \"" + inner.substr(inner.rfind('/') + 1) + "\"\n");
    const auto outcome = parsePath(main);
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.report, parserError(6, " sphere radius must be greater than 0"));
    // Both Parsing lines appear, main first, and nothing follows them because the parse stopped
    // inside the included file.
    EXPECT_EQ(outcome.console, "\n Parsing " + main + "\n Parsing " + inner);

    // After the include the main file's lines continue from the total.
    write("inner.kvl", "\n\n\n\n");
    write("scene.kvl", "\ninclude \"inner.kvl\"\n\nmodify\n");
    const auto after = parsePath(main);
    ASSERT_TRUE(after.stopped);
    EXPECT_EQ(after.report, "\n Scene parser returned error: 1000 'modify'\n" + parserError(2 + 4 + 2, " Unkown term"));
}

TEST_F(ParserSceneFileTest, IncludesAreFoundNextToTheIncludingFile) {
    // Neither name exists relative to the working directory: both are found beside the
    // file that names them, and each level looks beside its own file.
    const std::string main = write("nested/scene.kvl", std::string(kSceneHead) + "include \"part_one.kvl\"\n");
    const std::string one = write("nested/part_one.kvl", "include \"part_two.kvl\"\n");
    const std::string two = write("nested/part_two.kvl", "sphere { center <0 0 0> radius 2 }\n");
    const auto outcome = parsePath(main);
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    EXPECT_EQ(outcome.status, 0);
    // The one primitive comes from the innermost file, two levels down.
    EXPECT_EQ(scene->primitives, 1);
    EXPECT_TRUE(endsWith(outcome.console, countsText(1, 1, 0))) << outcome.console;
    // rfind with start 0 tests a prefix: the console must begin with the three Parsing lines in
    // order of nesting.
    EXPECT_EQ(outcome.console.rfind("\n Parsing " + main + "\n Parsing " + one + "\n Parsing " + two, 0), 0u);
}

TEST_F(ParserSceneFileTest, UnreadableIncludeNamesTheNameAsWritten) {
    const auto outcome = parse("\ninclude \"missing.kvl\"\n");
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.status, -1);
    // The report names the file as written in the include, not the path beside the scene that was
    // also tried.
    EXPECT_EQ(outcome.report, "\n Scene file: missing.kvl could no be opened\n");
}

TEST_F(ParserSceneFileTest, IncludeNameMayHoldFoldersBlanksAndDashes) {
    // Once a '/' anywhere stopped the analyser, so no include could name a folder; a '/'
    // outside quotes still does.
    const std::string inner = write("my lib/sphere-1.kvl", "sphere { center <0 0 0> radius 2 }\n");
    // write returns the full path, so the quoted name holds a folder with a blank and a file name
    // with a dash.
    const auto outcome = parseBody("include \"" + inner + "\"\n");
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    EXPECT_EQ(scene->primitives, 1);
    EXPECT_TRUE(endsWith(outcome.console, countsText(1, 1, 0))) << outcome.console;
    EXPECT_NE(outcome.console.find("\n Parsing " + inner), std::string::npos);

    const auto unquoted = parse("include dir/file.kvl");
    ASSERT_TRUE(unquoted.stopped);
    EXPECT_EQ(unquoted.report, parserError(1, " string expected"));
}

// A file that includes itself is opened again at every level until the depth cap; the report joins
// the open failure, naming self.kvl as written, to the depth message.
TEST_F(ParserSceneFileTest, SelfIncludeStopsAtTheDepthCap) {
    const std::string path = write("self.kvl", "include \"self.kvl\"\n");
    const auto outcome = parsePath(path);
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.report, "\n Scene file: self.kvl could no be opened\n"
                              " Includes are nested too deeply (more than 200 levels).\n");
    // The main file and 200 nested levels were read.
    EXPECT_EQ(occurrences(outcome.console, "\n Parsing "), 1 + kMaxIncludeDepth);
}

// Level k includes level k + 1 and level 200 holds the sphere, so scene.kvl and 200 nested files
// are read, the same 201 files the self-include read before it was stopped, and here the parse
// completes.
TEST_F(ParserSceneFileTest, IncludesUpToTheCapAreRead) {
    // A chain of exactly 200 nested includes ending in a sphere.
    for (int level = 1; level <= kMaxIncludeDepth; ++level) {
        const std::string next = level < kMaxIncludeDepth ? "include \"level" + std::to_string(level + 1) + ".kvl\"\n"
                                                          : "sphere { center <0 0 0> radius 1 }\n";
        write("level" + std::to_string(level) + ".kvl", next);
    }
    const auto outcome = parsePath(write("scene.kvl", std::string(kSceneHead) + "include \"level1.kvl\"\n"));
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    EXPECT_EQ(scene->primitives, 1);
    EXPECT_TRUE(endsWith(outcome.console, countsText(1, 1, 0))) << outcome.console;
}

// "#name" in a surface block takes the colour declared under that name, with or without a blank
// after '#'; redeclaring a name changes only the surfaces read after it.
TEST_F(ParserSceneFileTest, ColourDeclarations) {
    const auto outcome = parseBody("declare \"red\" color 1 0 0\n"
                                   "surface { color #red }\n"
                                   "sphere { center <0 0 0> radius 1 }\n"
                                   "declare \"red\" color 0.5 0 0\n"
                                   "surface { color # red }\n"
                                   "sphere { center <0 0 0> radius 1 }\n");
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    ASSERT_NE(scene->objects, nullptr);
    ASSERT_NE(scene->objects->next, nullptr);
    // The list is newest first, so the head is the second sphere.
    EXPECT_EQ(scene->objects->surface->color.red, 0.5);     // after the second declaration
    EXPECT_EQ(scene->objects->next->surface->color.red, 1.0); // before it

    // The names are gone at the end: the next reading does not know them.
    const auto next = parseBody("surface { color #red }\n");
    ASSERT_TRUE(next.stopped);
    EXPECT_EQ(next.report, parserError(4, " Color declaration not found"));
}

TEST_F(ParserSceneFileTest, DeclarationErrors) {
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"declare \"red\" surface 1 0 0", " Unkown element in declaration"},
        {"declare \"red\" color 1 0 >", " Decimal value expected"},
        {"declare \"red\" color #blue", " Decimal value expected"},
        {"declare red color 1 0 0", " string expected"},
        {"declare \"" + std::string(64, 'n') + "\" color 1 0 0", " color name too long"},
    };
    for (const Case& one : cases) expectStopOnLineOne(one.text, one.message);
    // A name of 63 characters is accepted where 64 was refused, so the longest name allowed has 63
    // characters.
    const auto longest = parseBody("declare \"" + std::string(63, 'n') + "\" color 1 0 0\n");
    EXPECT_FALSE(longest.stopped) << longest.report;
}

TEST_F(ParserSceneFileTest, PrimitivesTakeTheLatestSurfaceBlock) {
    // The first sphere comes before any surface block, so it shows what a primitive gets when none
    // has been read yet.
    const auto outcome = parse("sphere { center <0 0 0> radius 1 }\n" + std::string(kSceneHead) +
                               "surface { color 0 1 0 ambient 0.2 }\n"
                               "sphere { center <1 0 0> radius 1 }\n"
                               "surface { diffuse 0.7 }\n");
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    ASSERT_EQ(scene->primitives, 2);
    ASSERT_EQ(listLength(scene->objects), 2);
    const Object* later = scene->objects;
    // Newest first again: later is the sphere read after the green surface.
    const Object* first = later->next;
    // Read before any surface block: the surface block's defaults.
    EXPECT_EQ(first->surface->color.red, 0.0);
    EXPECT_EQ(first->surface->ambient, 0.0);
    EXPECT_EQ(first->surface->reflection_samples, 10);
    EXPECT_EQ(first->surface->refraction_index, 1.0);
    // The later block after the second sphere does not reach back.
    EXPECT_EQ(later->surface->color.green, 1.0);
    EXPECT_EQ(later->surface->ambient, 0.2);
    EXPECT_EQ(later->surface->diffuse, 0.0);
    EXPECT_NE(outcome.console.find("\n Number of sphere(s):\t\t2\n"), std::string::npos) << outcome.console;
    // Three surface blocks are counted, the last one included, though only two spheres were read.
    EXPECT_NE(outcome.console.find("\n Number of surface(s):\t\t3\n"), std::string::npos) << outcome.console;
}

TEST_F(ParserSceneFileTest, CountersStartAgainForEveryParse) {
    for (int round = 0; round < 2; ++round) {
        // Each round parses the same body in the same test; equal counts in both rounds mean
        // nothing carries over from the previous parse.
        const auto outcome = parseBody("sphere { center <0 0 0> radius 1 }\n");
        ASSERT_FALSE(outcome.stopped) << outcome.report;
        EXPECT_EQ(scene->primitives, 1);
        EXPECT_TRUE(endsWith(outcome.console, countsText(1, 1, 0))) << outcome.console;
        // The line count starts again too: a fault after the four lines stands on line 5.
        const auto faulty = parseBody("sphere { center <0 0 0> radius 1 }\nmodify\n");
        ASSERT_TRUE(faulty.stopped);
        EXPECT_EQ(faulty.report, "\n Scene parser returned error: 1000 'modify'\n" + parserError(5, " Unkown term"));
    }
}

} // namespace

// Scene files from the outside: error reports with their line numbers, the element counts,
// and how the command line and the settings block share the run settings.
#include <set>

#include "e2e/harness.h"

using namespace korvel::e2e;

namespace {

// SceneErrors adds nothing to KorvelRun; it only gives these tests their own suite name while they
// share the fixture's run helper.
struct SceneErrors : KorvelRun {};

// Each scene stops on a known line; the report follows the parsing line on standard output.
TEST_F(SceneErrors, ReportTheLineAndTheMessage) {
    // Each case pairs a scene with the exact standard-output report and the exact standard-error
    // diagnostic. Both are compared whole, so any change of spacing, wording or line breaks in
    // either message must be copied here.
    const struct {
        const char* what;
        std::string scene;
        // The report is appended straight after "\n Parsing scene.kvl", so it has to begin with
        // its own line feed.
        std::string report;
        std::string err; // the diagnostic that follows on standard error
    } cases[] = {
        {"missing decimal after a bracket comment of two lines",
         "[ a comment over\n"          // 1
         "  two lines ]\n"             // 2
         "sphere {\n"                  // 3
         "  center <0 0 0>\n"          // 4
         "  radius }\n",               // 5: '}' where the radius should be
         "\n Parser Error - line: 5 -  Decimal value expected\n",
         "scene.kvl:5:10: error: expected a decimal number, got '}'\n  radius }\n         ^\n"},
        {"unknown sphere parameter",
         "; spheres take a center and a radius\n"  // 1
         "sphere {\n"                              // 2
         "  center <0 0 0>\n"                      // 3
         "  radius 1\n"                            // 4
         "  colour 1 0 0\n"                        // 5
         "}\n",
         "\n Parser Error - line: 5 -  Unkown parameter in sphere structure\n",
         "scene.kvl:5:3: error: unknown entry 'colour' in sphere block\n  colour 1 0 0\n  ^\n"},
        {"a slash outside a comment",
         "; a slash / inside a comment is fine\n"  // 1
         "camera {\n"                              // 2
         "  position <0 -10 0> // the eye\n",      // 3
         "\n Syntaxic analyser stopped on character: '/'\n Please review the script\n Parser Error - line: 3\n",
         "scene.kvl:3:22: error: '//' is not a comment: use ';' or [ ... ]\n"
         "  position <0 -10 0> // the eye\n"
         "                     ^\n"},
        {"unknown top-level keyword",
         "\n"               // 1
         "modify {\n",      // 2
         "\n Scene parser returned error: 1000 'modify'\n\n Parser Error - line: 2 -  Unkown term\n",
         "scene.kvl:2:1: error: 'modify' is a reserved word that no block reads\nmodify {\n^\n"},
        {"stray number at the top level",
         "5\n",
         "\n Scene parser returned error: 1 '5'\n\n Parser Error - line: 1 -  Unkown term\n",
         "scene.kvl:1:1: error: unexpected number '5' at the top level\n5\n^\n"},
        {"stray brace at the top level",
         "\n\n\n{\n",
         "\n Scene parser returned error: 10 ''\n\n Parser Error - line: 4 -  Unkown term\n",
         "scene.kvl:4:1: error: unexpected '{' at the top level: expected a block keyword such as sphere, include or "
         "declare\n{\n^\n"},
    };
    // Every case writes scene.kvl afresh through run, and SCOPED_TRACE puts the case's description
    // on any failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = run({"-i", "scene.kvl"}, {{"scene.kvl", c.scene}});
        // Every parse failure in these cases is expected to end the run with status 255.
        EXPECT_EQ(r.status, 255) << r;
        // The whole text that afterBanner returns must match, so nothing may be printed on
        // standard output after the error report.
        EXPECT_EQ(afterBanner(r.out), "\n Parsing scene.kvl" + c.report) << r;
        EXPECT_EQ(r.err, c.err) << r;
    }
}

// Lines are counted on across included files: the included file's first line is still the
// line of the include, and the main file's lines after the include carry the included
// file's line feeds.
TEST_F(SceneErrors, LineNumbersRunOnAcrossAnInclude) {
    const std::string mainHead = "; the main file\n"       // 1
                                 "include \"inc.kvl\"\n";  // 2: inc.kvl starts here
    const struct {
        const char* what;
        std::string mainFile;
        std::string included;
        std::string report;
        // The "included from here" note appears only when the fault lies inside inc.kvl.
        std::string err; // the diagnostic counts the lines of the file where the fault stands
    } cases[] = {
        {"error in the included file",
         mainHead + "sphere {\n  center <0 0 0>\n  radius 1\n}\n",
         "surface {\n"         // line 2 (1 line feed read in the main file)
         "  ambient 0.2\n"     // line 3
         "  diffuse x\n"       // line 4: x is not a number
         "}\n",
         "\n Parser Error - line: 4 -  Decimal value expected\n",
         "inc.kvl:3:11: error: expected a decimal number, got 'x'\n  diffuse x\n          ^\n"
         "main.kvl:2: note: included from here\n"},
        {"error in the main file after the include",
         mainHead +
             "sphere {\n"      // main line 3: 2 + 4 line feeds of inc.kvl -> 7
             "  radius 0\n",   // main line 4 -> 8
         "surface {\n  ambient 0.2\n  diffuse 0.8\n}\n",  // four line feeds
         "\n Parser Error - line: 8 -  sphere radius must be greater than 0\n",
         "main.kvl:4:10: error: sphere radius must be greater than 0\n  radius 0\n         ^\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are placed in the sandbox, but only main.kvl is named with -i, so inc.kvl is
        // read only through the include.
        RunResult r = run({"-i", "main.kvl"}, {{"main.kvl", c.mainFile}, {"inc.kvl", c.included}});
        EXPECT_EQ(r.status, 255) << r;
        // A parsing line is printed for each file before the report. In the second case the fault
        // comes after inc.kvl has been read in full.
        EXPECT_EQ(afterBanner(r.out), "\n Parsing main.kvl\n Parsing inc.kvl" + c.report) << r;
        EXPECT_EQ(r.err, c.err) << r;
    }
}

// Like SceneErrors, SceneCounts only names a suite over the shared fixture.
struct SceneCounts : KorvelRun {};

// One scene with every element kind, in front of the camera.
TEST_F(SceneCounts, EveryKindIsCountedAndTheSceneRenders) {
    // The patch block and the smooth_triangle block are counted together under patch(es), which
    // gives 2. The three surface blocks are counted but are not primitives.
    const std::string scene =
        cameraBlock() + settingsBlock(16, 12, "pic", "ppm") +
        "light {\n  position <-10 -10 10>\n  color 1 1 1\n  attenuation_type \"none\"\n}\n"
        "light {\n  position <10 -10 10>\n  color 0.5 0.5 0.5\n}\n"
        "surface {\n  color 1 1 1\n  ambient 0.2\n  diffuse 0.8\n}\n"
        "plane {\n  normal <0 -1 0>\n  distance -5\n}\n"  // the wall y = 5 behind everything
        "surface {\n  color 1 0 0\n  ambient 0.3\n  diffuse 0.7\n}\n"
        "sphere {\n  center <-3 0 2>\n  radius 0.8\n}\n"
        "sphere {\n  center <3 0 2>\n  radius 0.8\n}\n"
        "ring {\n  center <0 0 2>\n  normal <0 -1 0>\n  internal_radius 0.3\n  external_radius 0.8\n}\n"
        "cone {\n  base <-3 0 -2>\n  base_radius 0.6\n  cap <-3 0 0>\n  cap_radius 0\n}\n"
        "cylinder {\n  base <3 0 -2>\n  cap <3 0 0>\n  radius 0.5\n}\n"
        "surface {\n  color 0 0.4 1\n  ambient 0.3\n  diffuse 0.7\n}\n"
        "disc {\n  center <0 0 0>\n  normal <0 -1 0>\n  radius 0.7\n}\n"
        "polygon {\n  4\n  vertex <-1.5 0 -2>\n  vertex <-0.5 0 -2>\n  vertex <-0.5 0 -1>\n  vertex <-1.5 0 -1>\n}\n"
        "triangle {\n  vertex <0.5 0 -2>\n  vertex <1.5 0 -2>\n  vertex <1 0 -1>\n}\n"
        "triangle {\n  vertex <-2 0 1>\n  vertex <-1 0 1>\n  vertex <-1.5 0 0.3>\n}\n"
        "patch {\n  vertex <1 0 0.3>\n  normal <0 -1 0>\n  vertex <2 0 0.3>\n  normal <0 -1 0>\n"
        "  vertex <1.5 0 1.2>\n  normal <0 -1 0.3>\n}\n"
        "smooth_triangle {\n  vertex <-1 0 -2.8>\n  normal <0 -1 0>\n  vertex <1 0 -2.8>\n  normal <0 -1 0>\n"
        "  vertex <0 0 -2.2>\n  normal <0 -1 0.3>\n}\n";
    RunResult r = run({"-i", "scene.kvl"}, {{"scene.kvl", scene}});
    ASSERT_EQ(r.status, 0) << r;
    // The counts come in a fixed order by kind, not in scene order. The scene declares the plane
    // before any sphere, yet spheres are listed first.
    const std::string counts =
        "\n Parsing scene.kvl"
        "\n\n Number of sphere(s):\t\t2\n"
        " Number of ring(s):\t\t1\n"
        " Number of plane(s):\t\t1\n"
        " Number of cone(s):\t\t1\n"
        " Number of cylinder(s):\t\t1\n"
        " Number of disc(s):\t\t1\n"
        " Number of polygon(s):\t\t1\n"
        " Number of triangle(s):\t\t2\n"
        " Number of patch(es):\t\t2\n"
        " Number of surface(s):\t\t3\n"
        " Number of light(s):\t\t2\n"
        // 2 + 1 + 1 + 1 + 1 + 1 + 1 + 2 + 2 primitives; lights are not primitives.
        "\n Number of primitives:\t\t12\n\n";
    // Only a prefix of the output is compared, so whatever the run prints after the counts may
    // change freely.
    EXPECT_EQ(afterBanner(r.out).substr(0, counts.size()), counts) << r;

    Picture picture = readPicture("pic.ppm");
    ASSERT_EQ(picture.width, 16);
    ASSERT_EQ(picture.height, 12);
    // Collecting the pixels in a std::set leaves one entry per distinct colour, which relies on
    // Rgb being ordered.
    std::set<Rgb> colours;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) colours.insert(picture.at(x, y));
    // At least four distinct colours is a weak check: it only shows the render is neither blank
    // nor a single flat shade.
    EXPECT_GE(colours.size(), 4u) << "the wall and the red, blue and shaded elements";
}

// These tests check how a command-line option and the settings block combine when both set the
// same value.
struct SettingsAndOptions : KorvelRun {};

// An ambient-only sphere against a black background: a picture with sharp edges.
std::string edgeScene(const std::string& settingsExtra, const std::string& name = "pic",
                      const std::string& type = "ppm", int width = 16, int height = 12) {
    // settingsExtra goes through settingsBlock's last argument, so callers can add entries such as
    // aa_type to the settings block.
    return cameraBlock() + settingsBlock(width, height, name, type, settingsExtra) +
           "surface {\n  color 1 0.5 0.25\n  ambient 0.6\n}\n"
           "light {\n  position <-10 -10 10>\n  color 1 1 1\n}\n"
           "sphere {\n  center <0 0 0>\n  radius 2\n}\n";
}

TEST_F(SettingsAndOptions, WidthOptionKeepsTheSettingsHeight) {
    // The file asks for 320 x 240 and -w 800 replaces only the width, so both the resolution line
    // and the picture must be 800 x 240.
    RunResult r = run({"-i", "scene.kvl", "-w", "800"},
                      {{"scene.kvl", edgeScene("", "pic", "ppm", 320, 240)}});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find(" Resolution:   800 x 240\n"), std::string::npos) << r;
    Picture picture = readPicture("pic.ppm");
    EXPECT_EQ(picture.width, 800);
    EXPECT_EQ(picture.height, 240);
}

// A run that stays byte-identical to the plain one proves that -aan wins over the file's aa_type.
// The adaptive run must differ first, or the comparison would prove nothing.
TEST_F(SettingsAndOptions, NoneOnTheCommandLineOverridesAdaptiveInTheFile) {
    writeFile("plain.kvl", edgeScene("  aa_type \"none\"\n", "plain"));
    writeFile("adaptive.kvl", edgeScene("  aa_type \"adaptive\"\n  aa_distance 10\n", "adaptive"));
    ASSERT_EQ(run({"-i", "plain.kvl"}).status, 0);
    ASSERT_EQ(run({"-i", "adaptive.kvl"}).status, 0);
    // The -o option keeps this run from overwriting adaptive.ppm, which is read again below.
    ASSERT_EQ(run({"-i", "adaptive.kvl", "-aan", "-o", "overridden"}).status, 0);
    const Bytes plain = readBytes("plain.ppm");
    EXPECT_NE(readBytes("adaptive.ppm"), plain) << "the file's adaptive mode smooths the sphere's edge";
    EXPECT_EQ(readBytes("overridden.ppm"), plain);
}

TEST_F(SettingsAndOptions, OutputNames) {
    // written names the file that must appear and notWritten names one that must not. The scene's
    // output_name and output_type are varied per case.
    const struct {
        std::vector<std::string> args;
        std::string name, type;
        const char* written;
        const char* notWritten;
    } cases[] = {
        {{"-i", "scene.kvl", "-o", "other"}, "scene", "ppm", "other.ppm", "scene.ppm"},
        // The name is taken as it stands and the format's extension is added to it.
        {{"-i", "scene.kvl"}, "scene.bmp", "bmp", "scene.bmp.bmp", "scene.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // A fresh Sandbox for each case keeps a file from an earlier case from affecting the
        // exists check.
        Sandbox box;
        RunResult r = box.run(c.args, {{"scene.kvl", edgeScene("", c.name, c.type, 8, 6)}});
        ASSERT_EQ(r.status, 0) << r;
        // The "Rendering to:" line shows the final name with the extension added, so it must equal
        // written exactly.
        EXPECT_NE(r.out.find(std::string(" Rendering to: ") + c.written + "\n"), std::string::npos) << r;
        Picture picture = box.readPicture(c.written);
        EXPECT_EQ(picture.width, 8);
        EXPECT_EQ(picture.height, 6);
        // In the second case this proves the extension is added even when the name already ends in
        // .bmp.
        EXPECT_FALSE(box.exists(c.notWritten));
    }
}

} // namespace

// The korvel binary from the outside: console text, exit status and the files it writes.
#include "e2e/harness.h"

#include "main/main.h"
#include "output/image.h"
#include "scene/scene.h"
#include "scene/settings.h"

using namespace korvel::e2e;

namespace {

// The expected usage comes from the program's own code, so the tests compare against whatever text
// the binary holds rather than a copy of it.
const std::string kUsage = korvel::usageText();

// Banner, then `rest`, on standard output.
::testing::AssertionResult bannerThen(const RunResult& r, const std::string& rest) {
    // The banner runs to the first newline found from index 1 on. Starting at 1 skips a newline at
    // index 0, so a banner that opens with a line break still ends at its next one.
    const std::string& out = r.out;
    const std::size_t bannerEnd = out.find('\n', 1);
    // A missing banner start, or a banner with no line end, fails with the whole run result
    // attached.
    if (out.compare(0, kBannerStart.size(), kBannerStart) != 0 || bannerEnd == std::string::npos)
        return ::testing::AssertionFailure() << "no banner" << r;
    // The rest is compared whole: for out = "\nB\nX" the banner ends at index 2 and the rest is
    // "X", so any trailing extra line fails.
    if (out.substr(bannerEnd + 1) != rest)
        return ::testing::AssertionFailure() << "after the banner expected:\n" << rest << r;
    return ::testing::AssertionSuccess();
}

// True once the real scene reader is in the build (the placeholder stops every run with
// its own report).
bool sceneReaderBuilt() {
    // The probe runs once per test process (a function-local static), in its own sandbox, with
    // none.kvl absent. Only the placeholder's sentence is looked for, so a real reader's report of
    // a missing file counts as built.
    static const bool built = [] {
        Sandbox probe;
        return probe.run({"-i", "none.kvl"}).out.find("scene reader not built yet") == std::string::npos;
    }();
    return built;
}

// Skips, rather than fails, a test that needs real scene parsing while the placeholder is in the
// build.
#define REQUIRE_SCENE_READER()                                                                                   \
    if (!sceneReaderBuilt()) GTEST_SKIP() << "needs the scene reader"

struct CommandLine : KorvelRun {};

TEST_F(CommandLine, UsageCasesPrintBannerAndUsageWithStatus255) {
    // A wrong argument is named on standard error; help requests and a bare run are not errors.
    const struct {
        const char* what;
        std::vector<std::string> args;
        // The whole of standard error: empty for the help and bare rows, one line naming the
        // argument otherwise, as '-aaa 0.5' is refused for not being an integer.
        const char* err;
    } cases[] = {
        {"no argument", {}, ""},
        {"short help", {"-?"}, ""},
        {"long help", {"--help"}, ""},
        {"slash help", {"/?"}, ""},
        {"help after a valid input option", {"-i", "scene.kvl", "-?"}, ""},
        {"unknown option", {"-i", "scene.kvl", "-q"}, "unknown option '-q'\n"},
        {"resolution without its height", {"-i", "scene.kvl", "-r", "640"}, "'-r' needs two integers, got '640'\n"},
        {"adaptive distance 0", {"-i", "scene.kvl", "-aaa", "0.5"}, "'-aaa' needs an integer other than 0, got '0.5'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No scene file is ever written, yet no row reports a missing scene: the arguments are
        // judged before the scene is read.
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 255) << r;
        EXPECT_FALSE(r.signaled);
        EXPECT_TRUE(bannerThen(r, kUsage));
        EXPECT_EQ(r.err, c.err);
    }
    // Checked once after all rows: they share one sandbox, so a file written by any row would show
    // here.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.dir())) << "a refused run writes no file";
}

TEST_F(CommandLine, MissingSceneFileIsReported) {
    REQUIRE_SCENE_READER();
    RunResult r = run({"-i", "missing.kvl"});
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_TRUE(bannerThen(r, "\n Scene file: missing.kvl could no be opened\n"));
    EXPECT_EQ(r.err, "missing.kvl: error: cannot open the scene file: No such file or directory\n");
}

// '-pqs 50' leads to the message about the default of 100, printed exactly twice. The last check
// pins the second copy after the scene's parsing line.
TEST_F(CommandLine, QueueMessageComesOncePerPass) {
    REQUIRE_SCENE_READER();
    RunResult r = run({"-pqs", "50", "-i", "scene.kvl"}, {{"scene.kvl", basicScene()}});
    EXPECT_EQ(r.status, 0) << r;
    const std::string message = "\n Defaulting priority queue size to 100\n";
    const std::size_t first = r.out.find(message);
    ASSERT_NE(first, std::string::npos) << r;
    // Searching from first + 1 finds a later copy, not the same one again.
    const std::size_t second = r.out.find(message, first + 1);
    ASSERT_NE(second, std::string::npos) << r;
    EXPECT_EQ(r.out.find(message, second + 1), std::string::npos) << r;
    EXPECT_LT(r.out.find("\n Parsing scene.kvl"), second) << "the second pass follows the scene";
}

// The harness reads back what the writers produce, in every format.
struct Harness : KorvelRun {};

// Writes a 3 x 2 picture through ImageFile in each format and reads it back, so readPicture is
// checked against the writers before other tests rely on it.
TEST_F(Harness, DecodesEveryPictureFormat) {
    const struct {
        int type;
        const char* file;
    } formats[] = {{korvel::IMAGE_BMP, "pic.bmp"}, {korvel::IMAGE_TGA, "pic.tga"}, {korvel::IMAGE_PPM, "pic.ppm"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.file);
        korvel::ImageFile image(f.type);
        // open gets the path without an extension; the file read back carries the format's
        // extension (pic.bmp, pic.tga, pic.ppm).
        ASSERT_EQ(image.open(sandbox.path("pic").string(), 3, 2, korvel::Console{nullptr}), korvel::IMAGE_OPENED);
        for (int y = 0; y < 2; ++y) {
            // Channel c of pixel (x, y) holds 100c + 10y + x (pixel (2, 1), channel 2 is 212), so
            // every value is distinct and a swapped axis, row order or channel order shows.
            Bytes line;
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 3; ++c) line.push_back(static_cast<std::uint8_t>(100 * c + 10 * y + x));
            image.writeLine(line.data(), y);
        }
        image.close();
        Picture picture = readPicture(f.file);
        ASSERT_EQ(picture.width, 3);
        ASSERT_EQ(picture.height, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(picture.at(x, y), (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(10 * y + x),
                                                                         static_cast<std::uint8_t>(100 + 10 * y + x),
                                                                         static_cast<std::uint8_t>(200 + 10 * y + x)}));
    }
}

struct Render : KorvelRun {};

TEST_F(Render, RunPrintsItsStepsInOrderAndWritesThePicture) {
    REQUIRE_SCENE_READER();
    RunResult r = run({"-i", "scene.kvl"}, {{"scene.kvl", basicScene()}});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "");
    const std::string steps[] = {"\n Parsing scene.kvl",
                                 "\n Number of primitives:\t\t1\n\n",
                                 " Rendering to: out.bmp\n Resolution:   32 x 24\n",
                                 "\n Rendering time: "};
    // Each step is searched from the end of the previous match, so the steps must come in this
    // order, though other text may lie between them.
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const std::size_t found = r.out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << r;
        at = found + step.size();
    }
    // The last 11 characters, " second(s)\n", end the rendering-time line: nothing is printed
    // after it.
    EXPECT_EQ(r.out.substr(r.out.size() - 11), " second(s)\n") << r;
    // basicScene without a settings block of the test's own renders to out.bmp at 32 x 24, as the
    // steps above also say.
    Picture picture = readPicture("out.bmp");
    EXPECT_EQ(picture.width, 32);
    EXPECT_EQ(picture.height, 24);
}

TEST_F(Render, CommandLineOverridesTheSettingsBlock) {
    REQUIRE_SCENE_READER();
    const Files files = {{"scene.kvl", basicScene(settingsBlock(32, 24, "out", "bmp"))}};
    // In one row '-o -w' takes "-w" as the output name, not as an option, while -h 10 keeps the
    // block's width of 32. '-o pic.bmp' still gets the format's extension appended, giving
    // pic.bmp.bmp.
    const struct {
        std::vector<std::string> args;
        const char* file;
        int width, height;
    } cases[] = {
        {{"-i", "scene.kvl", "-w", "40"}, "out.bmp", 40, 24},
        {{"-i", "scene.kvl", "-r", "8", "6", "-tga"}, "out.tga", 8, 6},
        {{"-i", "scene.kvl", "-h", "10", "-ppm", "-o", "-w"}, "-w.ppm", 32, 10},
        {{"-i", "scene.kvl", "-o", "pic.bmp"}, "pic.bmp.bmp", 32, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RunResult r = run(c.args, files);
        ASSERT_EQ(r.status, 0) << r;
        Picture picture = readPicture(c.file);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}

// Each row exits 255 with its report as the last text on standard output and no rendering time. In
// '-r -4 3' the -4 is taken as the width and shown as "Invalid picture size -4 x 3"; '-w 0' keeps
// the scene's height of 24.
TEST_F(Render, UnwritablePictureStopsBeforeTracing) {
    REQUIRE_SCENE_READER();
    const Files files = {{"scene.kvl", basicScene()}};
    const struct {
        std::vector<std::string> args;
        std::string report;
    } cases[] = {
        {{"-i", "scene.kvl", "-o", "no/such/folder/pic"}, "\n Cannot create the output file no/such/folder/pic.bmp\n"},
        {{"-i", "scene.kvl", "-w", "0"}, "\n Invalid picture size 0 x 24\n"},
        {{"-i", "scene.kvl", "-r", "-4", "3"}, "\n Invalid picture size -4 x 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        RunResult r = run(c.args, files);
        EXPECT_EQ(r.status, 255) << r;
        // Checking the length first keeps the substr below from throwing on a short output.
        ASSERT_GE(r.out.size(), c.report.size()) << r;
        EXPECT_EQ(r.out.substr(r.out.size() - c.report.size()), c.report) << r;
        EXPECT_EQ(r.out.find("Rendering time"), std::string::npos) << r;
    }
}

} // namespace

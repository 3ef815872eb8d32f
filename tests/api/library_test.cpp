// The C++ interface against the korvel program: every picture the library renders is the
// one korvel writes for the same scene and options, byte for byte; faults come back with
// the place and words korvel prints; a cancelled render stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

#include "e2e/float_pictures.h"
#include "e2e/harness.h"
#include "e2e/scenes.h"
#include "korvel/korvel.hpp"

using namespace korvel::e2e;
namespace api = korvel::api;
namespace fs = std::filesystem;

namespace {

// The picture korvel writes for SCENE (a file of the sandbox) with ARGS, as a binary PPM.
Bytes korvelPicture(const Sandbox& box, const std::string& scene, std::vector<std::string> args) {
    // SCENE is named relative to the sandbox, where run executes korvel, and the picture is
    // written there as reference.ppm. A failed run is recorded without stopping the test.
    args.insert(args.begin(), {"-i", scene, "--ppm", "-o", "reference"});
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0) << r;
    return box.readPicture("reference.ppm").rgb;
}

// A place and message as korvel's diagnostic starts: "FILE:LINE:COLUMN: error: MESSAGE".
struct Place {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
};

Place placeOf(const std::string& diagnostic) {
    static const std::regex form("^(.*):([0-9]+):([0-9]+): error: (.*)");
    static const std::regex bare("^(.*): error: (.*)");
    // Only the first line is parsed. For a diagnostic of one line, find returns npos and substr
    // takes the whole string.
    const std::string first = diagnostic.substr(0, diagnostic.find('\n'));
    std::smatch m;
    if (std::regex_match(first, m, form)) return {m[1], std::stoi(m[2]), std::stoi(m[3]), m[4]};
    if (std::regex_match(first, m, bare)) return {m[1], 0, 0, m[2]};
    // Anything else fails the test and returns an empty Place, so the comparisons that follow fail
    // too.
    ADD_FAILURE() << "not a diagnostic: " << diagnostic;
    return {};
}

// ---- Each scan, random draws, regions, sizes: the library's picture is korvel's. ----

struct Case {
    const char* name;
    // The antialiasing word written into the scene's settings: "none", "quick" or "adaptive".
    const char* sceneAntialiasing; /**< the scene's settings block */
    bool drawing;                  /**< smooth shadows and a fuzzy mirror */
    // Unset optional fields leave the choice to the scene, just as leaving the matching words off
    // korvel's command line does.
    api::RenderOptions options;
    std::vector<std::string> args; /**< the same on korvel's command line */
};

// Options with only the thread count set, plus the antialiasing mode and adaptive distance when
// given. Cases with 0 threads pass no --threads to korvel, so both sides choose the count.
api::RenderOptions with(int threads, std::optional<api::Antialias> antialias = {}, std::optional<int> distance = {}) {
    api::RenderOptions options;
    options.threads = threads;
    options.antialias = antialias;
    options.adaptiveDistance = distance;
    return options;
}

api::RenderOptions region(int threads, api::Region area) {
    api::RenderOptions options = with(threads);
    options.region = area;
    return options;
}

api::RenderOptions jittered(int threads) {
    api::RenderOptions options = with(threads);
    options.jitter = true;
    return options;
}

api::RenderOptions sized(int width, int height, int threads) {
    api::RenderOptions options = with(threads);
    options.width = width;
    options.height = height;
    return options;
}

// Lets gtest print a case by its name in failure messages, instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SameAsKorvel : public ::testing::TestWithParam<Case> {};

TEST_P(SameAsKorvel, PictureIsKorvels) {
    const Case& c = GetParam();
    Sandbox box;
    // Every case uses a 40 x 30 scene; the width and height checks below confirm that the library
    // reads this size.
    box.writeFile("scene.kvl", mixedScene(40, 30, c.sceneAntialiasing, c.drawing));
    const Bytes expected = korvelPicture(box, "scene.kvl", c.args);
    ASSERT_FALSE(expected.empty());

    const api::Scene scene = api::Scene::fromFile(box.path("scene.kvl").string());
    EXPECT_EQ(scene.width(), 40);
    EXPECT_EQ(scene.height(), 30);
    // The library renders the scene it read itself, while korvel read the same file. The vector
    // comparison checks the sizes and every byte.
    const std::vector<std::uint8_t> picture = scene.render(c.options);
    EXPECT_TRUE(picture == expected) << picture.size() << " bytes against korvel's " << expected.size();
    // Rendered again, from the same scene: the same picture (the draws start afresh each time).
    EXPECT_TRUE(scene.render(c.options) == picture);
}

// Each case pairs an options value with the command-line words that ask korvel for the same
// render. The name generator turns each case name into its test name, so names must stay unique
// and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Library, SameAsKorvel,
    ::testing::Values(
        Case{"NoneOneThread", "none", false, with(1), {"--threads", "1"}},
        Case{"NoneTwoThreads", "none", false, with(2), {"--threads", "2"}},
        Case{"QuickAsked", "none", false, with(2, api::Antialias::Quick), {"-aaq", "--threads", "2"}},
        Case{"QuickOneThread", "quick", false, with(1), {"--threads", "1"}},
        Case{"AdaptiveAsked", "quick", false, with(2, api::Antialias::Adaptive, 8), {"-aaa", "8", "--threads", "2"}},
        Case{"AdaptiveOwnDistance", "adaptive", false, with(3), {"--threads", "3"}},
        Case{"NoneAsked", "adaptive", false, with(2, api::Antialias::None), {"-aan", "--threads", "2"}},
        Case{"ThreadsPickedAsKorvel", "quick", false, with(0), {}},
        Case{"DrawingTwoThreads", "quick", true, with(2), {"--threads", "2"}},
        Case{"DrawingAdaptiveThreeThreads", "adaptive", true, with(3), {"--threads", "3"}},
        Case{"JitterTwoThreads", "none", false, jittered(2), {"-j", "--threads", "2"}},
        Case{"DrawingOneThread", "quick", true, with(1), {"--threads", "1"}},
        Case{"DrawingThreadsPickedAsKorvel", "none", true, jittered(0), {"-j"}},
        Case{"RegionOneThread", "quick", true, region(1, {5, 3, 29, 17}), {"--region", "5", "3", "29", "17", "--threads", "1"}},
        Case{"RegionTwoThreads", "adaptive", true, region(2, {0, 11, 40, 30}),
             {"--region", "0", "11", "40", "30", "--threads", "2"}},
        Case{"RegionOneColumn", "none", false, region(2, {39, 0, 40, 30}), {"--region", "39", "0", "40", "30", "--threads", "2"}},
        Case{"Resized", "quick", false, sized(48, 20, 2), {"-r", "48", "20", "--threads", "2"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- Several renders in one process. ----

TEST(Library, TwoScenesRenderedAtOnceOnTwoThreads) {
    Sandbox box;
    box.writeFile("a.kvl", mixedScene(36, 24, "quick", true));
    box.writeFile("b.kvl", mixedScene(28, 32, "adaptive", false));
    // Both expected pictures are made before the threads start. b.kvl gets -aaq here, which the
    // second thread matches with Antialias::Quick.
    const Bytes expectedA = korvelPicture(box, "a.kvl", {"--threads", "2"});
    const Bytes expectedB = korvelPicture(box, "b.kvl", {"-aaq", "--threads", "2"});

    std::vector<std::uint8_t> pictureA, pictureB;
    std::atomic<int> failures{0};
    // Exceptions are caught inside the thread function, because one escaping a std::thread calls
    // std::terminate. The counter is atomic since both threads may write it.
    auto work = [&](const std::string& file, api::RenderOptions options, std::vector<std::uint8_t>& out) {
        try {
            const api::Scene scene = api::Scene::fromFile(box.path(file).string());
            out = scene.render(options);
        } catch (const std::exception& error) {
            ++failures;
            ADD_FAILURE() << file << ": " << error.what();
        }
    };
    // std::ref makes the thread write into pictureA itself; without it std::thread would copy the
    // vector and the result would be lost.
    std::thread first(work, "a.kvl", with(2), std::ref(pictureA));
    std::thread second(work, "b.kvl", with(2, api::Antialias::Quick), std::ref(pictureB));
    first.join();
    second.join();
    // Checked first, because a thread that failed leaves its picture empty.
    ASSERT_EQ(failures.load(), 0);
    EXPECT_TRUE(pictureA == expectedA);
    EXPECT_TRUE(pictureB == expectedB);
}

TEST(Library, OneSceneRenderedOnTwoThreadsWithOtherOptions) {
    Sandbox box;
    box.writeFile("scene.kvl", mixedScene(40, 30, "none", true));
    const Bytes plain = korvelPicture(box, "scene.kvl", {"--threads", "2"});
    const Bytes part = korvelPicture(box, "scene.kvl", {"-aaa", "6", "--region", "8", "4", "33", "21", "--threads", "2"});

    const api::Scene scene = api::Scene::fromFile(box.path("scene.kvl").string());
    api::RenderOptions partOptions = with(2, api::Antialias::Adaptive, 6);
    partOptions.region = api::Region{8, 4, 33, 21};
    std::vector<std::uint8_t> a, b;
    // One const scene is rendered from two threads at once with different antialiasing and region
    // options. Each result must match the korvel run with the same settings.
    std::thread first([&] { a = scene.render(with(2)); });
    std::thread second([&] { b = scene.render(partOptions); });
    first.join();
    second.join();
    EXPECT_TRUE(a == plain);
    EXPECT_TRUE(b == part);
}

TEST(Library, SceneTextWithIncludesFromItsFolder) {
    Sandbox box;
    // The scene's camera and settings in a file of their own, included by name.
    const std::string scene = mixedScene(30, 20, "quick", false);
    // The text is cut at its first light block: the camera and settings go to sub/head.kvl, and
    // the rest follows an include of it in sub/scene.kvl.
    const std::size_t lights = scene.find("light {");
    box.writeFile("sub/head.kvl", scene.substr(0, lights));
    box.writeFile("sub/scene.kvl", "include \"head.kvl\"\n" + scene.substr(lights));
    const Bytes expected = korvelPicture(box, "sub/scene.kvl", {"--threads", "2"});

    // The same text, given with the sub folder, must find head.kvl there, just as korvel did when
    // it read sub/scene.kvl.
    const api::Scene fromText = api::Scene::fromText("include \"head.kvl\"\n" + scene.substr(lights),
                                                     box.path("sub").string());
    EXPECT_EQ(fromText.width(), 30);
    EXPECT_TRUE(fromText.render(with(2)) == expected);
    // Nothing is left behind in the folder.
    std::vector<std::string> names;
    // Listing the folder afterwards shows whether reading the text left any extra file in it.
    for (const auto& entry : fs::directory_iterator(box.path("sub"))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"head.kvl", "scene.kvl"}));
}

TEST(Library, IntoTheCallersBufferAndProgressToTheEnd) {
    Sandbox box;
    box.writeFile("scene.kvl", mixedScene(24, 18, "quick", false));
    const Bytes expected = korvelPicture(box, "scene.kvl", {"--threads", "2"});
    const api::Scene scene = api::Scene::fromFile(box.path("scene.kvl").string());

    std::vector<double> shares;
    api::RenderOptions options = with(2);
    options.progress = [&](double done) {
        shares.push_back(done); // called one at a time
        return true;
    };
    // Five bytes longer than the picture and filled with 0xAB, so any write past the picture's end
    // is detected.
    std::vector<std::uint8_t> buffer(expected.size() + 5, 0xAB);
    scene.render(options, buffer.data(), buffer.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_EQ(std::count(buffer.begin() + expected.size(), buffer.end(), 0xAB), 5); // nothing past the picture
    // 18 is the scene's height: one report for each row of the 24 x 18 picture.
    ASSERT_EQ(shares.size(), 18u);                                                  // once per row
    // The reported shares must never decrease and must end at exactly 1.0.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);

    // A buffer one byte short of the picture must throw.
    EXPECT_THROW(scene.render(options, buffer.data(), expected.size() - 1), std::invalid_argument);
}

// renderValues gives the floats korvel --exr writes, bit for bit, for the whole picture and
// for a region, and asking for them leaves the 8-bit picture as it is.
TEST(Library, FloatValuesAreThoseOfKorvelsExr) {
    Sandbox box;
    box.writeFile("scene.kvl", mixedScene(30, 22, "adaptive", true));
    const api::Scene scene = api::Scene::fromFile(box.path("scene.kvl").string());
    const struct {
        const char* name;
        api::RenderOptions options;
        std::vector<std::string> args;
    } cases[] = {
        {"whole", with(2), {"--threads", "2"}},
        {"region", region(3, {4, 3, 25, 19}), {"--region", "4", "3", "25", "19", "--threads", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-i", "scene.kvl", "--exr", "-o", "reference"});
        ASSERT_EQ(box.run(args).status, 0);
        // rgbz holds four floats per pixel, red, green, blue and Z, the layout that renderValues
        // returns.
        const ExrPicture expected = readExr(box.path("reference.exr").string());
        ASSERT_TRUE(expected.ok);
        const std::vector<float> values = scene.renderValues(c.options);
        ASSERT_EQ(values.size(), expected.rgbz.size());
        // memcmp compares the floats as bits, so NaN patterns and zeros of either sign must also
        // match exactly.
        EXPECT_EQ(std::memcmp(values.data(), expected.rgbz.data(), values.size() * sizeof(float)), 0);
        // After the float render, the 8-bit picture for the same options must still be korvel's.
        EXPECT_EQ(scene.render(c.options), korvelPicture(box, "scene.kvl", c.args));
        // A buffer one float short must throw std::invalid_argument.
        EXPECT_THROW(scene.renderValues(c.options, std::vector<float>(values.size() - 1).data(), values.size() - 1),
                     std::invalid_argument);
    }
}

TEST(Library, VersionIsKorvels) {
    Sandbox box;
    const RunResult r = box.run({"--version"});
    ASSERT_EQ(r.status, 0) << r;
    // The library's version string, with korvel's "korvel " prefix and trailing newline, must be
    // exactly what korvel prints.
    EXPECT_EQ("korvel " + api::version() + "\n", r.out);
}

// ---- Faults. ----

struct Fault {
    const char* name;
    // Maps each file name, relative to the scenes folder, to its content. scene.kvl is the file
    // that is read; the others are reached only through includes.
    Files files; /**< scene.kvl and what it includes */
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

class SceneFaults : public ::testing::TestWithParam<Fault> {};

// The record carries what korvel prints on standard error, and the place and message of
// its first line.
TEST_P(SceneFaults, RecordIsWhatKorvelPrints) {
    Sandbox box;
    // In a folder of their own: korvel, run in the sandbox, finds no include in its working
    // folder, so both read the same files.
    for (const auto& [name, content] : GetParam().files) box.writeFile("scenes/" + name, content);
    // The same absolute path goes to korvel and to the library, so both name the same file in
    // their diagnostics.
    const std::string path = box.path("scenes/scene.kvl").string();
    const RunResult r = box.run({"-i", path});
    ASSERT_NE(r.status, 0) << r;
    // The first line korvel writes to standard error gives the place and message the library must
    // report.
    const Place expected = placeOf(r.err);

    try {
        (void)api::Scene::fromFile(path);
        FAIL() << "the scene was read";
    } catch (const api::SceneError& error) {
        const api::ErrorRecord& record = error.record();
        EXPECT_EQ(record.file, expected.file);
        EXPECT_EQ(record.line, expected.line);
        EXPECT_EQ(record.column, expected.column);
        EXPECT_EQ(record.message, expected.message);
        // diagnostic must be all of korvel's standard error, while report need only appear
        // somewhere in its standard output.
        EXPECT_EQ(record.diagnostic, r.err);
        EXPECT_NE(r.out.find(record.report), std::string::npos) << record.report;
        // what() gives the message alone, without file, line or column.
        EXPECT_STREQ(error.what(), record.message.c_str());
    }
}

// A basic scene with a 20 x 10 PPM settings block, with FAULT added as the faulty text.
std::string withOneFault(const std::string& fault) { return basicScene(settingsBlock(20, 10, "out", "ppm"), fault); }

INSTANTIATE_TEST_SUITE_P(
    Library, SceneFaults,
    ::testing::Values(
        Fault{"MissingValue", {{"scene.kvl", withOneFault("sphere {\n  center <0 0 0>\n  radius\n}\n")}}},
        Fault{"UnknownWord", {{"scene.kvl", withOneFault("spehre { center <0 0 0> radius 1 }\n")}}},
        Fault{"InIncludedFile",
              {{"scene.kvl", withOneFault("include \"sub/part.kvl\"\n")},
               {"sub/part.kvl", "include \"inner.kvl\"\n"},
               {"sub/inner.kvl", "sphere { center <0 0 0> radius 1 }\n\n  cone { base <0 0 0> apex }\n"}}},
        Fault{"MissingInclude", {{"scene.kvl", withOneFault("include \"nowhere.kvl\"\n")}}},
        Fault{"UnclosedBlock", {{"scene.kvl", withOneFault("sphere { center <0 0 0> radius 1\n")}}}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(Library, MissingSceneFileIsAFaultWithoutPlace) {
    Sandbox box;
    const std::string path = box.path("absent.kvl").string();
    const RunResult r = box.run({"-i", path});
    ASSERT_NE(r.status, 0) << r;
    try {
        (void)api::Scene::fromFile(path);
        FAIL() << "an absent file was read";
    } catch (const api::SceneError& error) {
        // An absent file has no position: the record names the path, and its message comes from
        // korvel's bare FILE: error: MESSAGE line.
        EXPECT_EQ(error.record().file, path);
        EXPECT_EQ(error.record().line, 0);
        EXPECT_EQ(error.record().message, placeOf(r.err).message);
        EXPECT_EQ(error.record().diagnostic, r.err);
    }
}

TEST(Library, FaultInSceneTextIsPlacedInTheText) {
    Sandbox box;
    // The fault is the sphere with no radius value, on the line after the plane.
    const std::string text = withOneFault("plane { normal <0 0 1> distance 0 }\nsphere { center <0 0 0> radius }\n");
    box.writeFile("scene.kvl", text);
    const std::string path = box.path("scene.kvl").string();
    const RunResult r = box.run({"-i", path});
    ASSERT_NE(r.status, 0) << r;
    const Place expected = placeOf(r.err);
    try {
        (void)api::Scene::fromText(text, box.dir().string());
        FAIL() << "the text was read";
    } catch (const api::SceneError& error) {
        EXPECT_EQ(error.record().file, "");
        EXPECT_EQ(error.record().line, expected.line);
        EXPECT_EQ(error.record().column, expected.column);
        EXPECT_EQ(error.record().message, expected.message);
        EXPECT_EQ(error.record().diagnostic, std::regex_replace(r.err, std::regex(path), "<text>"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(box.dir()), fs::directory_iterator()), 1); // scene.kvl alone
}

TEST(Library, SceneWithoutCameraIsRefused) {
    Sandbox box;
    // The settings block with its default arguments and a surface, but no camera block.
    box.writeFile("scene.kvl", settingsBlock() + "surface { color 1 1 1 }\n");
    try {
        (void)api::Scene::fromFile(box.path("scene.kvl").string());
        FAIL() << "a scene without a camera was read";
    } catch (const api::SceneError& error) {
        EXPECT_NE(error.record().message.find("camera"), std::string::npos) << error.record().message;
    }
}

// Options the command line refuses are refused, and the scene still renders afterwards.
TEST(Library, OptionsThatCannotBeRenderedAreRefused) {
    Sandbox box;
    box.writeFile("scene.kvl", mixedScene(20, 10, "none", false));
    const api::Scene scene = api::Scene::fromFile(box.path("scene.kvl").string());
    // A region past the 20-pixel width (x1 of 21), a negative left edge, a region with no width
    // (x0 and x1 both 5), a zero width and a negative height; each must throw SceneError.
    const api::RenderOptions refused[] = {region(1, {0, 0, 21, 10}), region(1, {-1, 0, 5, 5}),
                                          region(1, {5, 5, 5, 8}), sized(0, 10, 1), sized(20, -3, 1)};
    for (const api::RenderOptions& options : refused) EXPECT_THROW(scene.render(options), api::SceneError);
    const Bytes expected = korvelPicture(box, "scene.kvl", {"--threads", "2"});
    // The same scene object must still render korvel's picture after the refused calls.
    EXPECT_TRUE(scene.render(with(2)) == expected);
}

// ---- Cancelling. ----

TEST(Library, CancelledRenderStopsAndSaysSo) {
    Sandbox box;
    // A 160 x 120 adaptive scene with drawing, so a cancelled render can leave most of its 120
    // rows untouched.
    box.writeFile("scene.kvl", mixedScene(160, 120, "adaptive", true));
    const api::Scene scene = api::Scene::fromFile(box.path("scene.kvl").string());
    for (int threads : {1, 2}) {
        std::atomic<int> calls{0};
        api::RenderOptions options = with(threads);
        // Cancels at the first report by returning false. The count is atomic because reports may
        // come from render threads.
        options.progress = [&](double) {
            ++calls;
            return false;
        };
        // Zeroed, so rows the render never wrote stay all zero.
        std::vector<std::uint8_t> buffer(160 * 120 * 3, 0);
        EXPECT_THROW(scene.render(options, buffer.data(), buffer.size()), api::RenderCancelled);
        EXPECT_EQ(calls.load(), 1) << threads << " threads: the callback was asked on after it cancelled";
        // The rows other threads were tracing are finished, then the render stops: almost
        // the whole picture is left as it was.
        std::size_t rowsWritten = 0;
        // Each row is 160 x 3 = 480 bytes; a row counts as written if any of its bytes is no
        // longer zero.
        for (int y = 0; y < 120; ++y)
            rowsWritten += std::any_of(buffer.begin() + y * 480, buffer.begin() + (y + 1) * 480,
                                       [](std::uint8_t b) { return b != 0; });
        // At most 8 of the 120 rows may have been written before the render stopped.
        EXPECT_LE(rowsWritten, 8u) << threads << " threads";
    }
    // The scene renders as before afterwards.
    const Bytes expected = korvelPicture(box, "scene.kvl", {"--threads", "2", "--region", "0", "0", "40", "20"});
    EXPECT_TRUE(scene.render(region(2, {0, 0, 40, 20})) == expected);
}

} // namespace

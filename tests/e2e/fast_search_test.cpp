// --fast-search from the outside: the same picture and console text as the default search
// on every example scene and on 1 and 2 threads, a scene whose queue overflows rendered all
// the same, and what --stats adds.
#include <cstdlib>
#include <filesystem>

#include "e2e/harness.h"
#include "e2e/scenes.h"

#ifndef KORVEL_SOURCE_DIR
#error "KORVEL_SOURCE_DIR must name the source tree"
#endif

using namespace korvel::e2e;

namespace {

struct FastSearch : KorvelRun {
    // The second hierarchy for every scene, however small (small ones are otherwise left to the walk).
    static void SetUpTestSuite() { setenv("KORVEL_FAST_SEARCH_FEWEST", "0", 1); }
    static void TearDownTestSuite() { unsetenv("KORVEL_FAST_SEARCH_FEWEST"); }

    // Renders `scene` with `args` added: the picture's bytes and the console text less the time.
    Bytes render(const std::string& scene, const std::vector<std::string>& args, std::string* console) {
        std::vector<std::string> all = {"-i", scene, "-o", "out", "-ppm"};
        all.insert(all.end(), args.begin(), args.end());
        std::filesystem::remove(sandbox.path("out.ppm"));
        const RunResult r = run(all);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.err, "");
        *console = withoutTime(r.out);
        return readBytes("out.ppm");
    }
};

struct SceneCase {
    const char* name;           // examples/NAME.kvl, or "mixed" / "mixed-drawing" (scenes.h)
    std::vector<std::string> options;
};

std::ostream& operator<<(std::ostream& os, const SceneCase& c) { return os << c.name; }

struct BothSearches : FastSearch, ::testing::WithParamInterface<SceneCase> {
    static void SetUpTestSuite() { FastSearch::SetUpTestSuite(); }
    static void TearDownTestSuite() { FastSearch::TearDownTestSuite(); }
};

TEST_P(BothSearches, SamePictureAndConsoleOnOneAndTwoThreads) {
    const SceneCase& c = GetParam();
    std::string scene = std::string(KORVEL_SOURCE_DIR) + "/examples/" + c.name + ".kvl";
    if (std::string(c.name).rfind("mixed", 0) == 0) {
        writeFile("scene.kvl", mixedScene(64, 48, "adaptive", std::string(c.name) == "mixed-drawing"));
        scene = "scene.kvl";
    }
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        std::vector<std::string> args = {"-r", "96", "72", "--threads", threads};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string walked, fast;
        const Bytes expected = render(scene, args, &walked);
        args.push_back("--fast-search");
        const Bytes actual = render(scene, args, &fast);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(actual == expected) << c << ": the pictures differ";
        EXPECT_EQ(fast, walked);
    }
}

const SceneCase kScenes[] = {
    {"primitives", {}}, {"smooth", {}},   {"lights", {}},   {"shadows", {}},     {"reflection", {}},
    {"glass", {}},      {"haze", {}},     {"focus", {}},    {"fisheye", {}},     {"showcase", {}},
    {"mesh", {}},       {"mixed", {}},    {"mixed-drawing", {"-j"}},
    {"lights", {"-aaa", "4"}},          {"instances", {}}, {"highlights", {}},
};

INSTANTIATE_TEST_SUITE_P(Examples, BothSearches, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name + "_" + std::to_string(info.index);
                         });

// 400 spheres nested around the camera: every primary ray crosses all their boxes, which a
// queue of 100 cannot hold. The default search stops with the out-of-space report; the fast
// search renders, and its picture is the one a big enough queue gives.
TEST_F(FastSearch, SceneThatOverflowsTheQueueRenders) {
    std::string scene = "camera {\n  position <0 0 0>\n  look_at <0.2 0.1 1>\n  up <0 1 0>\n  fov 50\n}\n"
                        "settings {\n  display 24 18\n  output_name \"out\"\n  output_type \"ppm\"\n"
                        "  antialiasing \"none\"\n}\n"
                        "light {\n  position <0.2 0.3 0.1>\n  color 1 1 1\n  attenuation_type \"none\"\n}\n"
                        "surface {\n  color 0.8 0.5 0.3\n  ambient 0.2\n  diffuse 0.7\n}\n";
    for (int i = 0; i < 400; ++i)
        scene += "sphere { center <0 0 0> radius " + std::to_string(2.0 + 0.01 * ((i * 37) % 400)) + " }\n";
    writeFile("nested.kvl", scene);

    const RunResult small = run({"-i", "nested.kvl", "-pqs", "100"});
    EXPECT_EQ(small.status, 1) << small;
    EXPECT_NE(small.err.find("KORVEL is out of space"), std::string::npos) << small;

    std::string walked, fast;
    const Bytes expected = render("nested.kvl", {"-pqs", "5000"}, &walked);
    const Bytes actual = render("nested.kvl", {"-pqs", "100", "--fast-search"}, &fast);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(actual == expected);
}

// --stats adds the fast search's own lines: as many searches as rays, and the fall-backs.
TEST_F(FastSearch, StatsReportTheSearchesAndTheFallBacks) {
    writeFile("scene.kvl", mixedScene(40, 30, "none", false));
    const RunResult plain = run({"-i", "scene.kvl", "--stats"});
    // Left to the walk: no fast search to report.
    unsetenv("KORVEL_FAST_SEARCH_FEWEST");
    const RunResult few = run({"-i", "scene.kvl", "--stats", "--fast-search"});
    setenv("KORVEL_FAST_SEARCH_FEWEST", "0", 1);
    ASSERT_EQ(few.status, 0) << few;
    EXPECT_EQ(few.out.find("Fast search"), std::string::npos) << "six primitives are the walk's";
    ASSERT_EQ(plain.status, 0) << plain;
    EXPECT_EQ(plain.out.find("Fast search"), std::string::npos) << "the default search reports none";

    const RunResult r = run({"-i", "scene.kvl", "--stats", "--fast-search"});
    ASSERT_EQ(r.status, 0) << r;
    const std::regex rays(R"(in all +(\d+)\n)");
    const std::regex shadowRays(R"(shadow +(\d+)\n)");
    const std::regex searches(
        R"(Fast search +searches +(\d+)\n +walked +(\d+)\n +share +[0-9.]+ %\n +blocker +(\d+)\n)");
    std::smatch total, shadow, fast;
    ASSERT_TRUE(std::regex_search(r.out, total, rays)) << r.out;
    ASSERT_TRUE(std::regex_search(r.out, shadow, shadowRays)) << r.out;
    ASSERT_TRUE(std::regex_search(r.out, fast, searches)) << r.out;
    // Every ray, shadow rays included, is one search; the last blocker settles only shadow rays.
    EXPECT_EQ(fast[1].str(), total[1].str());
    EXPECT_EQ(fast[2].str(), "0") << "no ties in this scene";
    EXPECT_LE(std::stoull(fast[3].str()), std::stoull(shadow[1].str()));
}

} // namespace

// --stats from the outside: the block comes after the time line and only when asked for,
// its counts add up (camera rays by the scan, nothing counted that the scene cannot make,
// the same totals on one thread and on two), and the picture is the same with and without.
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include "e2e/harness.h"

#ifndef KORVEL_SOURCE_DIR
#error "KORVEL_SOURCE_DIR must name the source tree"
#endif

using namespace korvel::e2e;

namespace {

constexpr std::string_view kBlockStart = "\n Render statistics\n";

// The numbers of each line of the block, by the line's words: "camera", "in all",
// "sphere" (tests, hits), "Nodes visited", "Wall time", ... The first line of the rays
// is "Rays camera". A line without numbers (the primitives' heading) is left out.
using Block = std::map<std::string, std::vector<double>>;

Block parseBlock(const std::string& text) {
    Block block;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, key;
        std::vector<double> numbers;
        while (words >> word) {
            char* end = nullptr;
            const double value = std::strtod(word.c_str(), &end);
            if (end != word.c_str() && *end == '\0') {
                numbers.push_back(value);
            } else if (word != "s" && numbers.empty()) {
                key += (key.empty() ? "" : " ") + word;
            }
        }
        if (!numbers.empty()) block[key] = numbers;
    }
    return block;
}

const char* const kKinds[] = {"sphere", "plane", "ring", "triangle", "polygon", "cone", "patch"};

// A picture of `width` x `height` seen from <0 -10 0>; `lights` and `objects` follow the
// settings and a plain surface.
std::string scene(int width, int height, const std::string& antialiasing, const std::string& lights,
                  const std::string& objects) {
    return cameraBlock() +
           settingsBlock(width, height, "out", "bmp", "  antialiasing \"" + antialiasing + "\"\n") +
           "surface {\n  color 1 1 1\n  ambient 0.2\n  diffuse 0.8\n}\n" + lights + objects;
}

// The scene's camera with a lens: four samples a ray, focused on the origin.
std::string withLens(std::string text) {
    const std::string lens = "  aperture 0.1\n  focal_point <0 0 0>\n  samples 4\n";
    return text.insert(text.find("}\n"), lens);
}

const std::string kLight = "light {\n  position <-10 -10 10>\n  color 1 1 1\n}\n";
const std::string kSphere = "sphere {\n  center <0 0 0>\n  radius 2\n}\n";
const std::string kMirrorSphere =
    "surface {\n  color 1 1 1\n  diffuse 0.2\n  reflection 0.8\n}\n" + kSphere;
const std::string kGlassSphere =
    "surface {\n  color 0.9 0.9 1\n  diffuse 0.1\n  refraction 0.9\n  refraction_index 1.5\n}\n" + kSphere;
// One primitive of every kind, two rows of three in front of a wall.
const std::string kEveryKind =
    "plane { normal <0 -1 0> distance -6 }\n"
    "sphere { center <-2.5 0 1.2> radius 0.8 }\n"
    "ring { center <0 0 1.2> normal <0 -1 0> internal_radius 0.3 external_radius 0.8 }\n"
    "triangle { vertex <1.7 0 0.5> vertex <3.3 0 0.5> vertex <2.5 0 2> }\n"
    "polygon { 4 vertex <-3.3 0 -2> vertex <-1.7 0 -2> vertex <-1.7 0 -0.5> vertex <-3.3 0 -0.5> }\n"
    "cone { base <0 0 -2> base_radius 0.8 cap <0 0 -0.5> cap_radius 0 }\n"
    "patch { vertex <1.7 0 -2> normal <0 -1 0> vertex <3.3 0 -2> normal <0 -1 0>\n"
    "        vertex <2.5 0 -0.5> normal <0 -1 0> }\n";

struct Stats : KorvelRun {
    // Renders with `args` and --stats and returns the numbers of the block.
    Block render(std::vector<std::string> all) {
        all.push_back("--stats");
        const RunResult r = run(all);
        EXPECT_EQ(r.status, 0) << r;
        const std::size_t at = r.out.find(kBlockStart);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no statistics" << r;
            return {};
        }
        return parseBlock(r.out.substr(at));
    }
};

// The block follows the time line and ends the output; without --stats the output is as
// it was, and the picture is the same either way. With --quiet the block is all there is:
// it was asked for by name.
TEST_F(Stats, BlockFollowsTheTimeLineOnlyWhenAskedFor) {
    writeFile("scene.kvl", basicScene());
    std::vector<Bytes> pictures;
    auto render = [&](const std::vector<std::string>& args) {
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.err, "") << r;
        pictures.push_back(readBytes("out.bmp"));
        return r;
    };
    const RunResult plain = render({"scene.kvl"});
    const RunResult counted = render({"scene.kvl", "--stats"});
    const RunResult quiet = render({"scene.kvl", "--stats", "--quiet"});
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_EQ(pictures[2], pictures[0]);
    EXPECT_EQ(plain.out.find("statistics"), std::string::npos) << plain;

    static const std::regex timeLine("\n\n Rendering time: [0-9.]+ second\\(s\\)\n");
    std::smatch plainTime, countedTime;
    ASSERT_TRUE(std::regex_search(plain.out, plainTime, timeLine)) << plain;
    ASSERT_TRUE(std::regex_search(counted.out, countedTime, timeLine)) << counted;
    EXPECT_EQ(plainTime.suffix().str(), "") << "the time line ends a run without --stats";
    EXPECT_EQ(countedTime.prefix().str(), plainTime.prefix().str()) << "the same text before the time line";
    const std::string block = countedTime.suffix().str();
    EXPECT_EQ(block.rfind(kBlockStart, 0), 0u) << counted;

    // Every line of the block, in its order, and nothing after it.
    const std::regex shape("\n Render statistics\n"
                           "   Rays +camera +[0-9]+\n +reflected +[0-9]+\n +refracted +[0-9]+\n"
                           " +shadow +[0-9]+\n +in all +[0-9]+\n"
                           "   Primitives +tests +hits\n"
                           "( +[a-z]+ +[0-9]+ +[0-9]+\n){7}"
                           "   Nodes visited +[0-9]+\n   Queue peak +[0-9]+\n"
                           "   Wall time +[0-9]+\\.[0-9]{3} s\n   Processor time +[0-9]+\\.[0-9]{3} s\n"
                           "   Rays per second +[0-9]+\n");
    EXPECT_TRUE(std::regex_match(block, shape)) << block;

    EXPECT_EQ(quiet.out.rfind(kBlockStart, 0), 0u) << quiet;
    EXPECT_TRUE(std::regex_match(quiet.out, shape)) << quiet;

}

// The counts of small scenes, where they can be known: a lone primitive is tested once by
// every ray that searches (a shadow ray leaves out the primitive it starts on, so a lone
// one is never tested by it); a scene without lights casts no shadow ray, one without a
// mirror no reflected ray.
TEST_F(Stats, CountsAddUp) {
    constexpr int W = 24, H = 18;
    constexpr double kMore = -1; // any count above 0
    const struct {
        const char* what;
        std::string scene;
        std::vector<std::string> args;
        std::map<std::string, double> expect; // by key, the first number of the line
    } cases[] = {
        {"lone sphere, one thread", scene(W, H, "none", kLight, kSphere), {"--threads", "1"},
         {{"Rays camera", W * H}, {"reflected", 0}, {"refracted", 0}, {"shadow", kMore},
          {"sphere", W * H}, {"Nodes visited", 0}, {"Queue peak", 0}}},
        {"lone sphere, two threads", scene(W, H, "none", kLight, kSphere), {"--threads", "2"},
         {{"Rays camera", W * H}, {"reflected", 0}, {"refracted", 0}, {"shadow", kMore}, {"sphere", W * H}}},
        {"quick scan: the corners", scene(W, H, "quick", kLight, kSphere), {"--threads", "1"},
         {{"Rays camera", (W + 1) * (H + 1)}, {"sphere", (W + 1) * (H + 1)}}},
        {"adaptive scan", scene(W, H, "none", kLight, kSphere), {"-aaa", "8", "--threads", "2"},
         {{"Rays camera", kMore}, {"reflected", 0}, {"refracted", 0}}},
        {"depth of field: four lens rays a pixel", withLens(scene(W, H, "none", kLight, kSphere)),
         {"--threads", "2"}, {{"Rays camera", 4 * W * H}, {"sphere", 4 * W * H}}},
        {"no light", scene(W, H, "none", "", kSphere), {"--threads", "2"},
         {{"Rays camera", W * H}, {"shadow", 0}}},
        {"mirror", scene(W, H, "none", kLight, kMirrorSphere), {}, {{"reflected", kMore}, {"refracted", 0}}},
        {"glass", scene(W, H, "none", kLight, kGlassSphere), {}, {{"reflected", 0}, {"refracted", kMore}}},
        // Straight between two mirrors: the reflected rays stop at the depth limit.
        {"facing mirrors, one pixel",
         scene(1, 1, "none", "",
               "surface {\n  color 1 1 1\n  reflection 1\n}\n"
               "plane { normal <0 -1 0> distance -5 }\nplane { normal <0 1 0> distance -20 }\n"),
         {"--threads", "1"},
         {{"Rays camera", 1}, {"reflected", 5}, {"refracted", 0}, {"shadow", 0}, {"plane", kMore}}},
        {"every kind", scene(W, H, "none", kLight, kEveryKind), {},
         {{"Rays camera", W * H}, {"sphere", kMore}, {"plane", kMore}, {"ring", kMore}, {"triangle", kMore},
          {"polygon", kMore}, {"cone", kMore}, {"patch", kMore}, {"Nodes visited", kMore},
          {"Queue peak", kMore}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("scene.kvl", c.scene);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "scene.kvl");
        const Block b = render(args);
        ASSERT_EQ(b.size(), 4u + 1u + 7u + 2u + 3u) << "every line with numbers";
        for (const auto& [key, value] : c.expect) {
            ASSERT_EQ(b.count(key), 1u) << key;
            if (value == kMore)
                EXPECT_GT(b.at(key)[0], 0) << key;
            else
                EXPECT_EQ(b.at(key)[0], value) << key;
        }
        const double rays = b.at("Rays camera")[0] + b.at("reflected")[0] + b.at("refracted")[0] + b.at("shadow")[0];
        EXPECT_EQ(b.at("in all")[0], rays);
        for (const char* kind : kKinds) {
            ASSERT_EQ(b.at(kind).size(), 2u) << kind;
            EXPECT_LE(b.at(kind)[1], b.at(kind)[0]) << kind << ": no more hits than tests";
        }
        if (c.scene.find(kSphere) != std::string::npos) { // the lone sphere
            EXPECT_EQ(b.at("sphere")[0], rays - b.at("shadow")[0]) << "every ray but the shadow rays tests it";
        }
        EXPECT_GT(b.at("Rays per second")[0], 0);
    }
}

// Without random draws every count is the same on one thread and on two: each thread
// counts its own samples and the sums do not depend on who traced what.
TEST_F(Stats, SameTotalsOnOneAndTwoThreads) {
    for (const char* mode : {"-aan", "-aaq"}) {
        SCOPED_TRACE(mode);
        std::string source = std::string(KORVEL_SOURCE_DIR) + "/examples/primitives.kvl";
        Block one = render({"-i", source, "-r", "48", "36", mode, "--threads", "1"});
        Block two = render({"-i", source, "-r", "48", "36", mode, "--threads", "2"});
        for (Block* b : {&one, &two})
            for (const char* timing : {"Wall time", "Processor time", "Rays per second"}) b->erase(timing);
        if (std::string(mode) == "-aan") {
            EXPECT_EQ(one, two);
        } else {
            // The quick scan's bands each trace the row above them again; the rest is alike.
            EXPECT_GT(two.at("Rays camera")[0], one.at("Rays camera")[0]);
            EXPECT_EQ(one.at("Queue peak"), two.at("Queue peak"));
        }
    }
}

// Counting changes no byte of the picture: every scan, one and two threads, random draws
// (jitter, lens samples, smooth shadows, fuzzy mirrors).
TEST_F(Stats, PictureIsTheSameWithAndWithout) {
    const struct {
        const char* scene;
        std::vector<std::string> args;
    } cases[] = {
        {"glass", {}},                       // adaptive with jitter
        {"glass", {"--threads", "2"}},       //
        {"focus", {"--threads", "2"}},       // lens samples
        {"shadows", {}},                     // quick, smooth shadows
        {"reflection", {"--threads", "2"}},  // fuzzy mirrors
        {"lights", {"-aaa", "16", "--threads", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + c.scene);
        std::vector<std::string> args = {"-i", std::string(KORVEL_SOURCE_DIR) + "/examples/" + c.scene + ".kvl",
                                         "-r", "64", "48", "-ppm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> plain = args, counted = args;
        plain.insert(plain.end(), {"-o", "plain"});
        counted.insert(counted.end(), {"-o", "counted", "--stats"});
        const RunResult p = run(plain);
        const RunResult s = run(counted);
        ASSERT_EQ(p.status, 0) << p;
        ASSERT_EQ(s.status, 0) << s;
        EXPECT_NE(s.out.find(kBlockStart), std::string::npos) << s;
        EXPECT_EQ(readBytes("counted.ppm"), readBytes("plain.ppm"));
    }
}

} // namespace

// Rendered pixels checked against values worked out by hand, repeatable randomness, and
// the search queue running out of space.
//
// The pictures are 5 x 3 so that the centre pixel (2, 1) looks exactly along the view
// direction: u = (2.5 + 2.5) / 5 - 1 = 0 and v = (1.5 + 1.5) / 3 - 1 = 0. Bytes are the
// integer part of component x 255.
#include "e2e/harness.h"

using namespace korvel::e2e;

namespace {

// Camera, a 5 x 3 PPM settings block with `settingsExtra`, one surface block, then `rest`.
std::string smallScene(const std::string& settingsExtra, const std::string& surface, const std::string& rest,
                       const std::string& camera = cameraBlock()) {
    return camera + settingsBlock(5, 3, "pic", "ppm", settingsExtra) + "surface {\n" + surface + "}\n" + rest;
}

// A primitive the camera at <0 -10 0> looking along +y never sees: it lies behind it.
const std::string kOutOfSight = "sphere {\n  center <0 -20 0>\n  radius 1\n}\n";

struct PixelValues : KorvelRun {};

TEST_F(PixelValues, MatchTheHandArithmetic) {
    const std::string background = "  background 0.25 0.5 1.5\n";
    const std::string orange = "  color 1 0.5 0.25\n";
    const std::string lightAtEye = "light {\n  position <0 -10 0>\n  color 1 1 1\n  attenuation_type \"none\"\n}\n";
    const int kEveryPixel = -1;
    const struct {
        const char* what;
        std::string scene;
        std::vector<std::string> options;
        int x, y;  // the pixel checked, or every pixel
        Rgb expected;
    } cases[] = {
        // 0.25 x 255 = 63.75 -> 63; 0.5 x 255 = 127.5 -> 127; 1.5 x 255 = 382.5 is above
        // the byte range -> 255.
        {"background", smallScene(background, orange + "  ambient 1\n", kOutOfSight), {}, kEveryPixel, kEveryPixel,
         {63, 127, 255}},
        // Haze factor above 0: a miss takes the haze colour, 0.5 x 255 = 127.5 -> 127,
        // whatever the background.
        {"haze on a miss",
         smallScene("  background 1 0 0.2\n  haze_factor 0.3\n  haze_color 0.5 0.5 0.5\n", orange + "  ambient 1\n",
                    kOutOfSight),
         {}, kEveryPixel, kEveryPixel, {127, 127, 127}},
        // The camera inside a sphere of radius 100: every ray hits it from inside. Ambient
        // only: (1, 0.5, 0.25) x 0.3 = (0.3, 0.15, 0.075) -> 76.5, 38.25, 19.125 -> 76, 38, 19.
        {"ambient-only sphere filling the view",
         smallScene("", orange + "  ambient 0.3\n", lightAtEye + "sphere {\n  center <0 0 0>\n  radius 100\n}\n"), {},
         kEveryPixel, kEveryPixel, {76, 38, 19}},
        // The centre ray from (0, -10, 0) along (0, 1, 0) meets the sphere of radius 2 at
        // (0, -2, 0) (b = 10, disc = 100 - 100 + 4, t = 10 - 2 = 8); normal (0, -1, 0).
        // Light at (3, -6, 0): L = (3, -4, 0) / 5 = (0.6, -0.8, 0), N.L = 0.8, no
        // attenuation. Colour = colour x 0.2 + colour x 0.8 x 0.7:
        // red 0.2 + 0.56 = 0.76 -> 193.8; green 0.1 + 0.28 = 0.38 -> 96.9;
        // blue 0.05 + 0.14 = 0.19 -> 48.45.
        {"diffuse light on a sphere",
         smallScene("", orange + "  ambient 0.2\n  diffuse 0.7\n",
                    "light {\n  position <3 -6 0>\n  color 1 1 1\n  attenuation_type \"none\"\n}\n"
                    "sphere {\n  center <0 0 0>\n  radius 2\n}\n"),
         {}, 2, 1, {193, 96, 48}},
        // The camera at (0, -10, 10) looks at the origin on the floor z = 0; the light is
        // straight above it at (0, 0, 10), so N.L = 1 (up to the rounding of the hit point).
        // Lit: 0.3 + 0.4 = 0.7 -> 178.5; 0.15 + 0.2 = 0.35 -> 89.25; 0.075 + 0.1 = 0.175
        // -> 44.625.
        {"lit floor",
         smallScene("", orange + "  ambient 0.3\n  diffuse 0.4\n",
                    "light {\n  position <0 0 10>\n  color 1 1 1\n  attenuation_type \"none\"\n}\n"
                    "plane {\n  normal <0 0 1>\n  distance 0\n}\n",
                    cameraBlock("<0 -10 10>")),
         {}, 2, 1, {178, 89, 44}},
        // The same floor with a sphere between the point and the light (the view ray passes
        // it at a distance of 2.5 x sqrt(2) from its centre): ambient only, 76, 38, 19.
        {"shadowed floor",
         smallScene("", orange + "  ambient 0.3\n  diffuse 0.4\n",
                    "light {\n  position <0 0 10>\n  color 1 1 1\n  attenuation_type \"none\"\n}\n"
                    "plane {\n  normal <0 0 1>\n  distance 0\n}\n"
                    "sphere {\n  center <0 0 5>\n  radius 1\n}\n",
                    cameraBlock("<0 -10 10>")),
         {}, 2, 1, {76, 38, 19}},
        // Quick anti-aliasing averages four corner bytes of 127: 127 on every line, the first
        // one included.
        {"quick anti-aliasing of a uniform background",
         smallScene("  background 0.5 0.5 0.5\n", orange + "  ambient 1\n", kOutOfSight), {"-aaq"}, kEveryPixel,
         kEveryPixel, {127, 127, 127}},
        // The plane y = 0 facing the camera, lit from the eye: hit at the origin, N.L = 1.
        // 0.1 + 0.8 = 0.9 -> 229.5; 0.05 + 0.4 = 0.45 -> 114.75; 0.025 + 0.2 = 0.225 -> 57.375.
        {"plane seen from its front",
         smallScene(background, orange + "  ambient 0.1\n  diffuse 0.8\n",
                    lightAtEye + "plane {\n  normal <0 -1 0>\n  distance 0\n}\n"),
         {}, 2, 1, {229, 114, 57}},
        // The same plane facing away: every ray passes through it to the background.
        {"plane seen from its back",
         smallScene(background, orange + "  ambient 0.1\n  diffuse 0.8\n",
                    lightAtEye + "plane {\n  normal <0 1 0>\n  distance 0\n}\n"),
         {}, kEveryPixel, kEveryPixel, {63, 127, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        std::vector<std::string> args = {"-i", "scene.kvl"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = box.run(args, {{"scene.kvl", c.scene}});
        ASSERT_EQ(r.status, 0) << r;
        Picture picture = box.readPicture("pic.ppm");
        ASSERT_EQ(picture.width, 5);
        ASSERT_EQ(picture.height, 3);
        if (c.x != kEveryPixel) {
            EXPECT_EQ(picture.at(c.x, c.y), c.expected);
            continue;
        }
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                EXPECT_EQ(picture.at(x, y), c.expected) << "pixel " << x << ", " << y;
    }
}

struct Repeatable : KorvelRun {};

// The random generator is never seeded: jittered samples and smooth shadows come out the
// same in every run.
TEST_F(Repeatable, JitterAndSmoothShadowsGiveIdenticalFiles) {
    const std::string scene =
        cameraBlock("<0 -10 4>") + settingsBlock(16, 12, "pic", "ppm") +
        "surface {\n  color 1 0.8 0.6\n  ambient 0.2\n  diffuse 0.8\n}\n"
        "light {\n  position <-4 -4 8>\n  color 1 1 1\n  attenuation_type \"none\"\n"
        "  shadow_type \"smooth\"\n  radius 1.5\n  samples 6\n}\n"
        "plane {\n  normal <0 0 1>\n  distance -2\n}\n"
        "sphere {\n  center <0 0 0>\n  radius 1.5\n}\n";
    writeFile("scene.kvl", scene);
    ASSERT_EQ(run({"-i", "scene.kvl", "-j", "-o", "first"}).status, 0);
    ASSERT_EQ(run({"-i", "scene.kvl", "-j", "-o", "second"}).status, 0);
    ASSERT_EQ(run({"-i", "scene.kvl", "-o", "centred"}).status, 0);
    const Bytes first = readBytes("first.ppm");
    EXPECT_EQ(readBytes("second.ppm"), first);
    EXPECT_NE(readBytes("centred.ppm"), first) << "jitter moves the samples off the pixel centres";
}

struct QueueSpace : KorvelRun {};

// 300 spheres around the origin, all containing the camera, radii in a scrambled order:
// every box holds the ray's origin, so the search queues far more than 99 entries.
TEST_F(QueueSpace, OverflowStopsTheRunAndALargerQueueRendersIt) {
    std::string scene = cameraBlock() + settingsBlock(4, 3, "pic", "ppm") +
                        "surface {\n  color 1 1 1\n  ambient 0.5\n}\n";
    for (int k = 0; k < 300; ++k) {
        // 20 + (k x 7919 mod 300) / 10: 300 different radii from 20 to 49.9.
        const int step = k * 7919 % 300;
        scene += "sphere {\n  center <0 0 0>\n  radius " + std::to_string(20 + step / 10) + "." +
                 std::to_string(step % 10) + "\n}\n";
    }
    writeFile("scene.kvl", scene);

    RunResult small = run({"-i", "scene.kvl", "-pqs", "100"});
    EXPECT_EQ(small.status, 1) << small;
    EXPECT_FALSE(small.signaled);
    EXPECT_EQ(small.err,
              "\n\n KORVEL is out of space...\n Please use the -pqs or --pqsize switch to increase the priority queue "
              "size\n");

    RunResult large = run({"-i", "scene.kvl", "-pqs", "1000"});
    ASSERT_EQ(large.status, 0) << large;
    EXPECT_EQ(large.err, "");
    // 1 x 0.5 x 255 = 127.5 -> 127, the inside of the smallest sphere, everywhere.
    Picture picture = readPicture("pic.ppm");
    ASSERT_EQ(picture.width, 4);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) EXPECT_EQ(picture.at(x, y), (Rgb{127, 127, 127}));
}

} // namespace

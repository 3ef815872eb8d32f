// Flat primitives in the plane y = 0, seen head-on: which pixels they cover, worked out by
// hand.
//
// The camera at (0, -10, 0) looks along +y with the default field of view: the ray of pixel
// (i, j) of an 8 x 6 picture is (fw u, 1, -fh v) normalised, with fw = tan(pi / 8) =
// 0.41421, fh = tan(pi / 8 / (4 / 3)) = 0.30335, u = (2i + 1) / 8 - 1, v = (2j + 1) / 6 - 1.
// It meets y = 0 at x = 10 fw u and z = -10 fh v:
//   columns 0..7: x = -3.62, -2.59, -1.55, -0.52, 0.52, 1.55, 2.59, 3.62
//   lines   0..5: z =  2.53,  1.52,  0.51, -0.51, -1.52, -2.53
#include "e2e/harness.h"

using namespace korvel::e2e;

namespace {

struct FlatPrimitives : KorvelRun {};

TEST_F(FlatPrimitives, CoverThePixelsWorkedOutByHand) {
    // Background 0.25 0.5 1.5 -> 63, 127, 255. Ambient only, (1, 0.5, 0.25) x 0.3 ->
    // 76.5, 38.25, 19.125 -> 76, 38, 19.
    const Rgb back{63, 127, 255};
    const Rgb inside{76, 38, 19};
    const struct {
        const char* what;
        std::string block;
        std::vector<std::string> mask;  // '#' the primitive, '.' the background
    } cases[] = {
        // Radius 1: the four centre pixels lie at x^2 + z^2 = 0.27 + 0.26 = 0.53; the next
        // ones out at 1.55^2 + 0.51^2 = 2.66 or 0.52^2 + 1.52^2 = 2.57. The normal points
        // away from the camera: both faces are seen.
        {"disc",
         "disc {\n  center <0 0 0>\n  normal <0 1 0>\n  radius 1\n}\n",
         {"........",
          "........",
          "...##...",
          "...##...",
          "........",
          "........"}},
        // Radii 1 to 2 (given the wrong way round: the block swaps them): 0.53 is in the
        // hole, 2.66 and 2.57 on the ring, 1.55^2 + 1.52^2 = 4.71 and 2.59^2 + 0.51^2 = 6.96
        // outside.
        {"ring",
         "ring {\n  center <0 0 0>\n  normal <0 -1 0>\n  internal_radius 2\n  external_radius 1\n}\n",
         {"........",
          "...##...",
          "..#..#..",
          "..#..#..",
          "...##...",
          "........"}},
        // Inside: z >= -2 and |x| <= (2 - z) / 2. Line 4 (z = -1.52): |x| <= 1.76; lines 3
        // and 2: |x| <= 1.25 and 0.75; line 1: |x| <= 0.24; line 5 lies below z = -2.
        {"triangle",
         "triangle {\n  vertex <-2 0 -2>\n  vertex <2 0 -2>\n  vertex <0 0 2>\n}\n",
         {"........",
          "........",
          "...##...",
          "...##...",
          "..####..",
          "........"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        const std::string scene = cameraBlock() + settingsBlock(8, 6, "pic", "ppm", "  background 0.25 0.5 1.5\n") +
                                  "surface {\n  color 1 0.5 0.25\n  ambient 0.3\n}\n" + c.block;
        RunResult r = box.run({"-i", "scene.kvl"}, {{"scene.kvl", scene}});
        ASSERT_EQ(r.status, 0) << r;
        Picture picture = box.readPicture("pic.ppm");
        ASSERT_EQ(picture.width, 8);
        ASSERT_EQ(picture.height, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(picture.at(x, y), c.mask[y][x] == '#' ? inside : back) << "pixel " << x << ", " << y;
    }
}

} // namespace

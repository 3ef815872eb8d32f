// Adaptive anti-aliasing against the plain scan: it may change a pixel only where the
// picture has an edge.
#include "e2e/harness.h"

using namespace korvel::e2e;

namespace {

struct Adaptive : KorvelRun {
    // Renders `scene` plainly (plain.ppm) and with -aaa 10 (adaptive.ppm).
    void renderBoth(const std::string& scene) {
        writeFile("scene.kvl", scene);
        RunResult plain = run({"-i", "scene.kvl", "-o", "plain"});
        ASSERT_EQ(plain.status, 0) << plain;
        RunResult adaptive = run({"-i", "scene.kvl", "-aaa", "10", "-o", "adaptive"});
        ASSERT_EQ(adaptive.status, 0) << adaptive;
    }
};

std::string sceneWith(const std::string& objects) {
    return cameraBlock() + settingsBlock(16, 12, "pic", "ppm", "  background 0.3 0.6 0.9\n") +
           "surface {\n  color 1 0.5 0.25\n  ambient 0.6\n}\n" + objects;
}

TEST_F(Adaptive, UniformPictureIsTheSameAsThePlainOne) {
    // Every corner sample is the background: the mean equals each corner, nothing is split.
    renderBoth(sceneWith("sphere {\n  center <0 -20 0>\n  radius 1\n}\n"));  // behind the camera
    const Bytes plain = readBytes("plain.ppm");
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(readBytes("adaptive.ppm"), plain);
}

TEST_F(Adaptive, OnlyPixelsNextToAnEdgeChange) {
    // An ambient-only sphere: one flat colour against the background, so the only edge is
    // its outline.
    renderBoth(sceneWith("sphere {\n  center <0 0 0>\n  radius 2\n}\n"));
    const Picture plain = readPicture("plain.ppm");
    const Picture adaptive = readPicture("adaptive.ppm");
    ASSERT_EQ(plain.width, 16);
    ASSERT_EQ(adaptive.width, 16);
    ASSERT_EQ(adaptive.height, 12);
    ASSERT_NE(plain.at(0, 0), plain.at(8, 6)) << "the sphere is in the middle of the picture";

    // A pixel whose plain neighbours (within the picture) all share its colour has its
    // four corners in a region of that colour.
    auto uniformAround = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < plain.width && ny < plain.height && plain.at(nx, ny) != plain.at(x, y))
                    return false;
            }
        return true;
    };
    int changed = 0;
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x) {
            if (adaptive.at(x, y) == plain.at(x, y)) continue;
            ++changed;
            EXPECT_FALSE(uniformAround(x, y)) << "pixel " << x << ", " << y << " changed away from any edge";
        }
    EXPECT_GT(changed, 0) << "the outline is smoothed";
}

} // namespace

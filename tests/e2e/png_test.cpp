// --png from the outside: the same scene rendered to PPM and to PNG gives the same pixels.
#include <png.h>

#include "e2e/harness.h"

using namespace korvel::e2e;

namespace {

// The pixels of a PNG file as libpng's simplified reader gives them in 8-bit RGB.
Picture decodePng(const Sandbox& sandbox, const std::string& name) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, sandbox.path(name).c_str())) {
        ADD_FAILURE() << name << ": " << image.message;
        return p;
    }
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << name << ": " << image.message;
        png_image_free(&image);
        return Picture{};
    }
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    return p;
}

// A surface of the given colour on a sphere of radius 2 at the origin, seen from the
// harness's camera, in front of `background`. The settings ask for TGA, so every other
// format comes from the command line.
std::string sphereScene(const std::string& surfaceColor, const std::string& background) {
    return "camera {\n  position <0 -10 0>\n  look_at <0 0 0>\n}\n" +
           settingsBlock(32, 24, "pic", "tga", "  background " + background + "\n") + "surface {\n  color " +
           surfaceColor + "\n  ambient 0.3\n  diffuse 0.7\n}\n" +
           "light {\n  position <-10 -10 10>\n  color 1 1 1\n}\n"
           "sphere {\n  center <0 0 0>\n  radius 2\n}\n";
}

// True once the pixel scans, the tracer and the search are in the build: a black sphere on
// a white background comes out as exactly that (the placeholders write no lines at all).
bool rendererBuilt() {
    static const bool built = [] {
        Sandbox probe;
        RunResult r = probe.run({"-i", "probe.kvl", "-ppm"}, {{"probe.kvl", sphereScene("0 0 0", "1 1 1")}});
        if (r.status != 0 || !probe.exists("pic.ppm")) return false;
        Picture p = probe.readPicture("pic.ppm");
        using Rgb = std::array<std::uint8_t, 3>;
        return p.width == 32 && p.height == 24 && p.at(0, 0) == Rgb{255, 255, 255} && p.at(16, 12) == Rgb{0, 0, 0};
    }();
    return built;
}

#define REQUIRE_RENDERER()                                                                                       \
    if (!rendererBuilt()) GTEST_SKIP() << "needs the renderer (a black sphere on white did not come out)"

struct PngOutput : KorvelRun {};

TEST_F(PngOutput, SamePixelsAsThePpmOfTheSameScene) {
    REQUIRE_RENDERER();
    const Files files = {{"scene.kvl", sphereScene("1 0.5 0.25", "0.2 0.4 0.9")}};

    RunResult ppm = run({"-i", "scene.kvl", "--png", "-ppm"}, files); // the later option wins
    ASSERT_EQ(ppm.status, 0) << ppm;
    EXPECT_NE(ppm.out.find(" Rendering to: pic.ppm\n Resolution:   32 x 24\n"), std::string::npos) << ppm;
    EXPECT_FALSE(sandbox.exists("pic.png"));

    RunResult png = run({"-ppm", "-i", "scene.kvl", "--png"}, files);
    ASSERT_EQ(png.status, 0) << png;
    EXPECT_EQ(png.err, "");
    EXPECT_NE(png.out.find(" Rendering to: pic.png\n Resolution:   32 x 24\n"), std::string::npos) << png;
    EXPECT_FALSE(sandbox.exists("pic.tga")) << "the settings block's format is overridden";

    const Picture expected = readPicture("pic.ppm");
    const Picture actual = decodePng(sandbox, "pic.png");
    ASSERT_EQ(expected.width, 32);
    ASSERT_EQ(expected.height, 24);
    ASSERT_NE(expected.at(0, 0), expected.at(16, 12)) << "the sphere must stand out from the background";
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            ASSERT_EQ(actual.at(x, y), expected.at(x, y)) << "pixel " << x << ", line " << y;
}

TEST_F(PngOutput, UncreatableFileStopsBeforeTracing) {
    RunResult r = run({"-i", "scene.kvl", "--png", "-o", "no/such/folder/pic"},
                      {{"scene.kvl", sphereScene("1 1 1", "0 0 0")}});
    EXPECT_EQ(r.status, 255) << r;
    const std::string report = "\n Cannot create the output file no/such/folder/pic.png\n";
    ASSERT_GE(r.out.size(), report.size()) << r;
    EXPECT_EQ(r.out.substr(r.out.size() - report.size()), report) << r;
    EXPECT_NE(r.out.find(" Rendering to: no/such/folder/pic.png\n"), std::string::npos) << r;
    EXPECT_EQ(r.out.find("Rendering time"), std::string::npos) << r;
}

} // namespace

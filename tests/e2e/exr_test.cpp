// --exr and --png16 from the outside: the files read back through OpenEXR's reader and
// libpng, against the 8-bit picture of the same scene and options.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "e2e/float_pictures.h"
#include "e2e/harness.h"
#include "e2e/scenes.h"
#include "output/exr.h"
#include "render/sampler.h"

using namespace korvel::e2e;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A camera at <0 -10 0> looking at the origin (fov 45, ratio 4/3), the settings asking for
// TGA, and `objects`.
std::string sceneWith(const std::string& objects, const std::string& settingsExtra = "", int width = 33,
                      int height = 25) {
    return cameraBlock() + settingsBlock(width, height, "pic", "tga", settingsExtra) +
           "surface {\n  color 1 1 1\n  ambient 0.2\n  diffuse 0.8\n}\n" + objects;
}

struct FloatPictures : KorvelRun {
    // Renders with `args` and reads back the EXR it wrote.
    ExrPicture exr(const std::vector<std::string>& args, const std::string& name = "pic.exr") {
        std::vector<std::string> all = {"-i", "scene.kvl", "--exr"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = sandbox.run(all);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.err, "");
        return readExr(sandbox.path(name).string());
    }
    // The 8-bit picture of the same scene and options.
    Picture eightBit(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-i", "scene.kvl", "-ppm"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = sandbox.run(all);
        EXPECT_EQ(r.status, 0) << r;
        return readPicture("pic.ppm");
    }
};

TEST_F(FloatPictures, HeaderChannelsAndAFlatBackgroundReadBackExactly) {
    // Nothing in view (the sphere is behind the camera): every pixel is the background.
    writeFile("scene.kvl", sceneWith("sphere {\n  center <0 -30 0>\n  radius 1\n}\n", "  background 0.5 0.25 1\n"));
    const RunResult r = sandbox.run({"-i", "scene.kvl", "--exr"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find(" Rendering to: pic.exr\n Resolution:   33 x 25\n"), std::string::npos) << r;
    EXPECT_FALSE(sandbox.exists("pic.tga")) << "instead of the settings block's format";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-aan"}, {"-aaq"}, {"-aaa", "4"},
          {"--threads", "3", "--region", "2", "3", "9", "7"}}) {
        SCOPED_TRACE(args[0]);
        const ExrPicture p = exr(args);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.width, args[0] == "--threads" ? 7 : 33);
        EXPECT_EQ(p.height, args[0] == "--threads" ? 4 : 25);
        EXPECT_EQ(p.channels, (std::vector<std::string>{"B", "G", "R", "Z"}));
        EXPECT_EQ(p.channelTypes, (std::vector<int>{Imf::FLOAT, Imf::FLOAT, Imf::FLOAT, Imf::FLOAT}));
        EXPECT_EQ(p.compression, "zip");
        EXPECT_EQ(p.program, "korvel 0.1 beta 14");
        EXPECT_EQ(p.sceneFile, "scene.kvl");
        EXPECT_GE(p.renderingTime, 0.0);
        EXPECT_LT(p.renderingTime, 60.0);
        EXPECT_EQ(p.cameraPosition, Imath::V3d(0, -10, 0));
        EXPECT_EQ(p.cameraLookAt, Imath::V3d(0, 0, 0));
        EXPECT_NEAR(p.fieldOfView, 45.0, 1e-12);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                ASSERT_EQ(p.at(x, y, 0), 0.5f) << x << ", " << y;
                ASSERT_EQ(p.at(x, y, 1), 0.25f) << x << ", " << y;
                ASSERT_EQ(p.at(x, y, 2), 1.0f) << x << ", " << y;
                ASSERT_EQ(p.at(x, y, 3), kInf) << x << ", " << y;
            }
    }
}

TEST_F(FloatPictures, ALightStrongEnoughGoesAboveOneWhereTheBytesShow255) {
    writeFile("scene.kvl", sceneWith("light {\n  position <-10 -10 10>\n  color 4 4 4\n  attenuation_type \"none\"\n}\n"
                                     "sphere {\n  center <0 0 0>\n  radius 3\n}\n"));
    const ExrPicture p = exr({});
    const Picture bytes = eightBit({});
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(bytes.width, p.width);
    int above = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (p.at(x, y, c) > 1.0f) {
                    ++above;
                    ASSERT_EQ(bytes.at(x, y)[c], 255) << x << ", " << y;
                }
    EXPECT_GT(p.at(16, 12, 0), 1.5f) << "the sphere's lit centre";
    EXPECT_GT(above, 100) << "a good part of the sphere is above 1";
}

TEST_F(FloatPictures, ZIsTheDistanceToAPlaneSeenHeadOn) {
    // The plane y = 0 faces the camera 10 away and fills the picture.
    writeFile("scene.kvl", sceneWith("light {\n  position <0 -10 0>\n  color 1 1 1\n}\n"
                                     "plane {\n  normal <0 -1 0>\n  distance 0\n}\n"));
    const double tanH = std::tan(45 * 0.5 * M_PI / 180), tanV = std::tan(45 * 0.5 * M_PI / 180 / (4.0 / 3.0));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-aan"}, {"-aaq"}, {"-aaa", "4", "-j"}, {"--threads", "2", "-j"}}) {
        SCOPED_TRACE(args[0]);
        const ExrPicture p = exr(args);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.at(16, 12, 3), 10.0f) << "the centre pixel's ray is the view direction";
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // The ray through the pixel centre, in the camera frame: (b, 1, a) unnormalised.
                const double b = tanH * ((x + 0.5) * 2 / p.width - 1);
                const double a = -tanV * ((y + 0.5) * 2 / p.height - 1);
                const double expected = 10 * std::sqrt(1 + a * a + b * b);
                ASSERT_NEAR(p.at(x, y, 3), expected, expected * 1e-6) << x << ", " << y;
            }
    }
}

// The bytes of a corner: what a pixel centre's sample gives in the 8-bit picture.
int quantised(float value) { return korvel::colorToByte(value); }

TEST_F(FloatPictures, TheEightBitPictureIsTheValuesQuantised) {
    struct Case {
        const char* name;
        std::string scene;
        bool withinOne; /**< no sample above 1: no clamp before the adaptive means */
    };
    const Case cases[] = {
        {"mirror, glass, spot, haze", mixedScene(41, 29, "none", false), true},
        {"strong light", sceneWith("light {\n  position <-10 -10 10>\n  color 4 4 4\n  attenuation_type \"none\"\n}\n"
                                   "sphere {\n  center <0 0 0>\n  radius 3\n}\n", "  background 0.3 0.6 0.9\n"), false},
        {"thick haze", sceneWith("light {\n  position <-10 -10 10>\n  color 1 1 1\n}\n"
                                 "sphere {\n  center <1 5 0>\n  radius 3\n}\n",
                                 "  haze_factor 0.08\n  haze_color 0.7 0.8 0.9\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("scene.kvl", c.scene);
        const std::string name = c.scene.find("\"out\"") != std::string::npos ? "out" : "pic";
        auto renderBoth = [&](const std::vector<std::string>& args, ExrPicture& values, Picture& bytes) {
            values = exr(args, name + ".exr");
            std::vector<std::string> all = {"-i", "scene.kvl", "-ppm"};
            all.insert(all.end(), args.begin(), args.end());
            EXPECT_EQ(sandbox.run(all).status, 0);
            bytes = readPicture(name + ".ppm");
            ASSERT_TRUE(values.ok);
            ASSERT_EQ(bytes.width, values.width);
            ASSERT_EQ(bytes.height, values.height);
        };
        // No anti-aliasing: each byte is its value quantised.
        ExrPicture none;
        Picture noneBytes;
        renderBoth({"-aan"}, none, noneBytes);
        float largest = 0;
        for (int y = 0; y < none.height; ++y)
            for (int x = 0; x < none.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_EQ(noneBytes.at(x, y)[ch], quantised(none.at(x, y, ch))) << x << ", " << y << " " << ch;
                    largest = std::max(largest, none.at(x, y, ch));
                }
        EXPECT_EQ(largest <= 1.0f, c.withinOne) << largest;

        // Quick: pixel (x, y) takes the samples at the centres of pixels x and x + 1 of lines
        // y - 1 and y, which are those of the plain picture: its byte is the mean of their
        // quantised values, its value the mean of their values.
        ExrPicture quick;
        Picture quickBytes;
        renderBoth({"-aaq"}, quick, quickBytes);
        for (int y = 1; y < quick.height; ++y)
            for (int x = 0; x + 1 < quick.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const float corner[4] = {none.at(x, y, ch), none.at(x + 1, y, ch), none.at(x, y - 1, ch),
                                             none.at(x + 1, y - 1, ch)};
                    int sum = 0;
                    double mean = 0;
                    for (float v : corner) {
                        sum += quantised(v);
                        mean += v;
                    }
                    ASSERT_EQ(quickBytes.at(x, y)[ch], sum / 4) << x << ", " << y << " " << ch;
                    ASSERT_NEAR(quick.at(x, y, ch), mean / 4, 1e-6 * (1 + std::fabs(mean))) << x << ", " << y;
                }

        // Adaptive: a byte never exceeds its value quantised; where no sample is clamped, the
        // bytes are rounded down at each of at most three levels of means.
        ExrPicture adaptive;
        Picture adaptiveBytes;
        renderBoth({"-aaa", "8"}, adaptive, adaptiveBytes);
        for (int y = 0; y < adaptive.height; ++y)
            for (int x = 0; x < adaptive.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int byte = adaptiveBytes.at(x, y)[ch];
                    const float v = adaptive.at(x, y, ch);
                    ASSERT_LE(byte, quantised(v)) << x << ", " << y << " " << ch;
                    if (c.withinOne) {
                        ASSERT_GE(byte, quantised(v) - 3) << x << ", " << y << " " << ch;
                    }
                }
    }
}

// Scenes that draw random numbers, on one thread (the C library's sequence) and with jitter:
// the values are taken from the very samples the bytes are, so asking for them must not
// add, drop or move a draw. Without anti-aliasing each byte is then its value quantised.
TEST_F(FloatPictures, ScenesThatDrawGiveTheirBytesFromTheSameSamples) {
    const struct {
        const char* scene;
        const char* draws;
    } cases[] = {{"focus", "depth of field"}, {"shadows", "smooth shadows"}, {"reflection", "fuzzy reflection"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draws);
        const std::string path = std::string(KORVEL_SOURCE_DIR) + "/examples/" + c.scene + ".kvl";
        const std::vector<std::string> args = {"-i", path, "-o", "pic", "-r", "48", "36", "-aan", "-j", "--threads", "1"};
        std::vector<std::string> exrArgs = args, ppmArgs = args;
        exrArgs.push_back("--exr");
        ppmArgs.push_back("-ppm");
        ASSERT_EQ(sandbox.run(exrArgs).status, 0);
        ASSERT_EQ(sandbox.run(ppmArgs).status, 0);
        const ExrPicture values = readExr(sandbox.path("pic.exr").string());
        const Picture bytes = readPicture("pic.ppm");
        ASSERT_TRUE(values.ok);
        ASSERT_EQ(bytes.width, values.width);
        int clamped = 0;
        for (int y = 0; y < values.height; ++y)
            for (int x = 0; x < values.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // With depth of field a lens ray above 1 is clamped before the mean: such
                    // a pixel's byte can only be below its value quantised.
                    const int byte = bytes.at(x, y)[ch], expected = quantised(values.at(x, y, ch));
                    if (byte != expected && std::string(c.scene) == "focus" && byte < expected) {
                        ++clamped;
                        continue;
                    }
                    ASSERT_EQ(byte, expected) << x << ", " << y << " " << ch;
                }
        EXPECT_LT(clamped, values.width * values.height / 50) << "only a few highlights";
    }
}

// The depth search is not a ray of the picture: --stats counts what the 8-bit render counts.
TEST_F(FloatPictures, StatisticsCountTheRaysOfThe8BitRender) {
    writeFile("scene.kvl", mixedScene(31, 23, "adaptive", true));
    const auto counts = [&](const char* format) {
        const RunResult r = sandbox.run({"-i", "scene.kvl", "--stats", format});
        EXPECT_EQ(r.status, 0) << r;
        const std::size_t from = r.out.find("\n Render statistics\n"), to = r.out.find("   Wall time");
        return from == std::string::npos || to == std::string::npos ? std::string() : r.out.substr(from, to - from);
    };
    const std::string expected = counts("-ppm");
    ASSERT_NE(expected, "");
    EXPECT_EQ(counts("--exr"), expected);
    EXPECT_EQ(counts("--png16"), expected);
}

TEST_F(FloatPictures, Png16IsTheValuesClampedAndRounded) {
    writeFile("scene.kvl", mixedScene(41, 29, "quick", false));
    const ExrPicture values = exr({}, "out.exr");
    const RunResult r = sandbox.run({"-i", "scene.kvl", "--png16"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find(" Rendering to: out.png\n"), std::string::npos) << r;
    const Png16Picture png = readPng16(sandbox.path("out.png").string());
    ASSERT_TRUE(png.ok && values.ok);
    EXPECT_EQ(png.bitDepth, 16);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(png.width, values.width);
    ASSERT_EQ(png.height, values.height);
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(png.at(x, y, ch), korvel::png16Level(values.at(x, y, ch))) << x << ", " << y;
}

TEST(Png16Level, ClampsAndRoundsHalvesUp) {
    const struct {
        float value;
        unsigned level;
    } cases[] = {{0.0f, 0},          {-1.0f, 0},    {std::nanf(""), 0}, {1.0f, 65535},  {7.5f, 65535},
                 {kInf, 65535},      {0.5f, 32768}, {1.0f / 65535, 1}, {0.4f / 65535, 0}, {0.6f / 65535, 1},
                 {65534.4f / 65535, 65534}};
    for (const auto& c : cases) EXPECT_EQ(korvel::png16Level(c.value), c.level) << c.value;
}

TEST_F(FloatPictures, RegionsAndThreadsGiveTheWholePicturesValues) {
    for (bool drawing : {false, true}) {
        SCOPED_TRACE(drawing ? "drawing" : "no draws");
        writeFile("scene.kvl", mixedScene(37, 27, "adaptive", drawing));
        // Without draws one thread gives the picture of several; with draws the keyed
        // generator of two or more threads, which a region also uses.
        const std::vector<int> threads = drawing ? std::vector<int>{2, 3} : std::vector<int>{1, 2, 3};
        const ExrPicture whole = exr({"--threads", std::to_string(threads[0])}, "out.exr");
        ASSERT_TRUE(whole.ok);
        std::vector<std::uint8_t> png16;
        for (int n : threads) {
            SCOPED_TRACE(testing::Message() << n << " threads");
            const ExrPicture p = exr({"--threads", std::to_string(n)}, "out.exr");
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(std::memcmp(p.rgbz.data(), whole.rgbz.data(), whole.rgbz.size() * sizeof(float)), 0);
            ASSERT_EQ(sandbox.run({"-i", "scene.kvl", "--png16", "--threads", std::to_string(n)}).status, 0);
            const Bytes file = readBytes("out.png");
            if (png16.empty()) png16 = file;
            EXPECT_EQ(file, png16) << "the 16-bit PNG's bytes";
        }
        for (int n : {1, 3}) {
            const ExrPicture part = exr({"--region", "5", "4", "30", "21", "--threads", std::to_string(n)}, "out.exr");
            ASSERT_TRUE(part.ok);
            ASSERT_EQ(part.width, 25);
            ASSERT_EQ(part.height, 17);
            for (int y = 0; y < part.height; ++y)
                for (int x = 0; x < part.width; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(part.at(x, y, ch), whole.at(x + 5, y + 4, ch)) << x << ", " << y << " " << ch;
        }
    }
}

TEST_F(FloatPictures, TheLaterFormatOptionWinsAndOutputNamesTakeTheExtension) {
    writeFile("scene.kvl", sceneWith("sphere {\n  center <0 0 0>\n  radius 2\n}\n"));
    struct Case {
        std::vector<std::string> args;
        const char* file;
    };
    const Case cases[] = {
        {{"--exr", "-ppm"}, "pic.ppm"},         {{"-ppm", "--exr"}, "pic.exr"},
        {{"--png16", "--png"}, "pic.png"},      {{"--exr", "--png16"}, "pic.png"},
        {{"-o", "shot", "--exr"}, "shot.exr"},  {{"--png16", "-o", "shot.exr"}, "shot.exr.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> all = {"-i", "scene.kvl"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        const RunResult r = sandbox.run(all);
        ASSERT_EQ(r.status, 0) << r;
        EXPECT_NE(r.out.find(std::string(" Rendering to: ") + c.file + "\n"), std::string::npos) << r;
        EXPECT_TRUE(sandbox.exists(c.file));
        std::filesystem::remove(sandbox.path(c.file));
    }
    const RunResult r = sandbox.run({"-i", "scene.kvl", "--exr", "-o", "no/such/folder/pic"});
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_NE(r.out.find("\n Cannot create the output file no/such/folder/pic.exr\n"), std::string::npos) << r;
    EXPECT_EQ(r.out.find("Rendering time"), std::string::npos) << r;
    // A device that takes no byte: the encoded file cannot be written, and the run says so.
    for (const char* option : {"--exr", "--png16"}) {
        const std::string file = std::string("full") + (option[2] == 'e' ? ".exr" : ".png");
        std::filesystem::create_symlink("/dev/full", sandbox.path(file));
        const RunResult full = sandbox.run({"-i", "scene.kvl", option, "-o", "full"});
        EXPECT_EQ(full.status, 255) << full;
        EXPECT_NE(full.out.find("\n Cannot write the output file " + file + "\n"), std::string::npos) << full;
        EXPECT_NE(full.err.find(file + ": error: cannot write the output file"), std::string::npos) << full;
    }
}

// OpenEXR is loaded for the first EXR picture. Where it cannot be, the run stops before
// rendering and says why. The library is hidden from one run only: an empty file mounted
// over it in a mount namespace of the run's own (root only; skipped elsewhere).
TEST_F(FloatPictures, AMissingOpenExrLibraryStopsTheRunBeforeRendering) {
    void* library = dlopen(KORVEL_OPENEXR_SONAME, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
    const std::string path = std::filesystem::canonical(map->l_name).string();
    dlclose(library);
    if (geteuid() != 0) GTEST_SKIP() << "hiding a library needs root";
    sandbox.writeFile("scene.kvl", sceneWith("sphere { center <0 0 0> radius 1 }"));
    const std::string korvel = KORVEL_BIN;
    const RunResult r = sandbox.runCommand(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
         "mount --bind /dev/null '" + path + "' || exit 97; exec '" + korvel + "' -i scene.kvl --exr"});
    if (r.status == 97 || r.err.find("unshare:") != std::string::npos) GTEST_SKIP() << "no mount namespace here" << r;
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_NE(r.out.find("\n Cannot write an OpenEXR picture: OpenEXR (" KORVEL_OPENEXR_SONAME ") cannot be loaded: "),
              std::string::npos)
        << r;
    EXPECT_EQ(r.out.find("Rendering time"), std::string::npos) << r;
    EXPECT_FALSE(sandbox.exists("pic.exr"));
}

} // namespace

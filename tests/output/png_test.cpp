// PNG output: what libpng reads back from the writer, the front's naming, the failures, and
// the --png option among the other format options.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/image.h"
#include "output/picture_files.h"
#include "output/png.h"
#include "scene/settings.h"
#include "scene/error.h"

using namespace korvel;

namespace {

using testing_support::Bytes;
using testing_support::readBytes;

// A picture of width x height pixels, red, green, blue, top line first. The bytes follow a
// small linear congruential sequence, so they differ from pixel to pixel and do not compress.
Bytes noisePicture(int width, int height, std::uint32_t seed) {
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::uint8_t& byte : rgb) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return rgb;
}

// What libpng's simplified reader makes of a file: its own format and the pixels as 8-bit RGB.
struct Decoded {
    bool ok = false;
    std::string message;
    png_uint_32 width = 0, height = 0, fileFormat = 0;
    Bytes rgb;
};

Decoded decodePng(const std::string& path) {
    Decoded d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        d.message = image.message;
        return d;
    }
    d.width = image.width;
    d.height = image.height;
    d.fileFormat = image.format;
    image.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    d.ok = png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr) != 0;
    if (!d.ok) d.message = image.message;
    png_image_free(&image);
    return d;
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

struct PngTest : testing_support::PictureFileTest {
    // Hands `rgb` to the open writer line by line, the odd lines first and then the even
    // ones bottom-up (the writer keeps every line until close), and checks that the
    // caller's buffer is left as it was.
    void handOver(const Bytes& rgb, int width, int height) {
        const std::size_t lineSize = static_cast<std::size_t>(width) * 3;
        std::vector<int> order;
        for (int y = 1; y < height; y += 2) order.push_back(y);
        for (int y = (height - 1) / 2 * 2; y >= 0; y -= 2) order.push_back(y);
        ASSERT_EQ(order.size(), static_cast<std::size_t>(height));
        for (int y : order) {
            Bytes line(rgb.begin() + y * lineSize, rgb.begin() + (y + 1) * lineSize);
            const Bytes before = line;
            writeImageLine(line.data(), y);
            EXPECT_EQ(line, before) << "the PNG writer must not reorder the caller's line " << y;
        }
    }
};

TEST_F(PngTest, LibpngReadsBackEveryByte) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {5, 3}, {3, 7}, {64, 2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        imageType = IMAGE_PNG;
        const std::string name = stem(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Bytes rgb = noisePicture(size.width, size.height, static_cast<std::uint32_t>(size.width * 31 + size.height));
        testing::internal::CaptureStdout();
        const int opened = openImage(name, size.width, size.height);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, IMAGE_OPENED);
        made.push_back(name + ".png");
        EXPECT_EQ(out, format(" Rendering to: %s.png\n Resolution:   %d x %d\n", name.c_str(), size.width, size.height));
        handOver(rgb, size.width, size.height);
        closeImage();

        const Decoded d = decodePng(name + ".png");
        ASSERT_TRUE(d.ok) << d.message;
        EXPECT_EQ(d.width, static_cast<png_uint_32>(size.width));
        EXPECT_EQ(d.height, static_cast<png_uint_32>(size.height));
        EXPECT_EQ(d.fileFormat, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << "8-bit RGB without alpha";
        ASSERT_EQ(d.rgb.size(), rgb.size());
        for (std::size_t i = 0; i < rgb.size(); ++i)
            ASSERT_EQ(d.rgb[i], rgb[i]) << "pixel " << i / 3 % size.width << ", line " << i / 3 / size.width
                                        << ", channel " << i % 3;

        // The header chunk as written: size, bit depth 8, colour type 2 (RGB), no interlace.
        const Bytes file = readBytes(name + ".png");
        ASSERT_GE(file.size(), 33u);
        EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
        EXPECT_EQ(be32(file, 16), static_cast<std::uint32_t>(size.width));
        EXPECT_EQ(be32(file, 20), static_cast<std::uint32_t>(size.height));
        EXPECT_EQ(file[24], 8);
        EXPECT_EQ(file[25], 2);
        EXPECT_EQ(file[28], 0);
    }
}

TEST_F(PngTest, NameGetsThePngExtension) {
    imageType = IMAGE_PNG;
    EXPECT_EQ(imageFileName("scene"), "scene.png");
    EXPECT_EQ(imageFileName("scene.png"), "scene.png.png");
}

TEST_F(PngTest, FailedOpensLeaveNothingBehind) {
    imageType = IMAGE_PNG;
    const struct {
        std::string name;
        int width, height, result;
    } cases[] = {
        {stem("nofolder") + "/deeper/picture", 4, 4, IMAGE_CANNOT_CREATE},
        {stem("zero"), 0, 240, IMAGE_BAD_SIZE},
        {stem("negative"), 320, -1, IMAGE_BAD_SIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(openImage(c.name, c.width, c.height), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, format(" Rendering to: %s.png\n Resolution:   %d x %d\n", c.name.c_str(), c.width, c.height));
        EXPECT_FALSE(std::filesystem::exists(c.name + ".png"));
        Bytes line(12, 7);
        EXPECT_EQ(writeImageLine(line.data(), 0), 0);
        EXPECT_NO_THROW(closeImage());
        EXPECT_FALSE(std::filesystem::exists(c.name + ".png"));
    }
}

// Both ways a write can fail on a full device: a small picture stays in the stream's buffer
// until the final flush, a large one makes libpng's own write fail half-way.
TEST_F(PngTest, WriteFailureIsFatalAndNamesTheFile) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    for (int size : {2, 256}) {
        SCOPED_TRACE(testing::Message() << size << " x " << size);
        PictureStore store;
        ASSERT_EQ(openPNG(store, "/dev/full", size, size), IMAGE_OPENED);
        const Bytes rgb = noisePicture(size, size, 7);
        for (int y = 0; y < size; ++y) {
            Bytes line(rgb.begin() + y * size * 3, rgb.begin() + (y + 1) * size * 3);
            writePNGLine(store, line.data(), y);
        }
        try {
            closePNG(store);
            ADD_FAILURE() << "closing on a full device must fail";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.status, -1);
            EXPECT_EQ(error.report, "\n Cannot write the output file /dev/full\n");
            EXPECT_FALSE(error.toStderr);
        }
        EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "a device is never removed";
        EXPECT_NO_THROW(closePNG(store)) << "the writer is closed after a failure";
    }
}

// The child of CutOffFileIsRemoved: writes a picture under a file size limit of 1000 bytes
// and exits with 0 when closing fails with the right report and the file is gone.
[[noreturn]] void writeUnderSizeLimit(const std::string& path) {
    signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1000;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(4);
    PictureStore store;
    if (openPNG(store, path, 128, 128) != IMAGE_OPENED) std::_Exit(3);
    const Bytes rgb = noisePicture(128, 128, 11);
    for (int y = 0; y < 128; ++y) {
        Bytes line(rgb.begin() + y * 128 * 3, rgb.begin() + (y + 1) * 128 * 3);
        writePNGLine(store, line.data(), y);
    }
    try {
        closePNG(store);
    } catch (const FatalError& error) {
        const bool exists = std::filesystem::exists(path);
        std::fprintf(stderr, "status %d, report \"%s\", file left: %d\n", error.status, error.report.c_str(),
                     static_cast<int>(exists));
        const bool right = error.status == -1 && error.report == "\n Cannot write the output file " + path + "\n";
        std::_Exit(right && !exists ? 0 : 1);
    }
    std::fprintf(stderr, "closing did not fail\n");
    std::_Exit(2);
}

// A regular file that cannot grow is removed rather than left cut off.
TEST_F(PngTest, CutOffFileIsRemoved) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = stem("cut") + ".png";
    made.push_back(path);
    EXPECT_EXIT(writeUnderSizeLimit(path), testing::ExitedWithCode(0), "");
}

} // namespace

// Pictures a format cannot describe are refused before any file is made, and a picture
// whose body cannot be written is reported and leaves no cut-off file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/image.h"
#include "output/picture_files.h"
#include "scene/settings.h"
#include "scene/error.h"

using namespace korvel;

namespace {

struct ImageLimitTest : testing_support::PictureFileTest {
    int open(int type, const std::string& name, int width, int height) {
        imageType = type;
        made.push_back(imageFileName(name));
        testing::internal::CaptureStdout();
        const int result = openImage(name, width, height);
        testing::internal::GetCapturedStdout();
        return result;
    }

    // Fills every line of an open width x height picture and closes it; the report of a
    // failed close, or empty.
    std::string fillAndClose(int width, int height) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 3, 7);
        for (int row = 0; row < height; ++row) writeImageLine(line.data(), row);
        try {
            closeImage();
        } catch (const FatalError& error) {
            EXPECT_EQ(error.status, -1);
            return error.report;
        }
        return "";
    }
};

TEST_F(ImageLimitTest, SizesBeyondTheHeaderFieldsAreRefusedWithoutAFile) {
    const struct {
        int type;
        int width, height;
    } cases[] = {
        {IMAGE_TGA, 65536, 1},  {IMAGE_TGA, 1, 65536},      {IMAGE_TGA, 100000, 100000},
        {IMAGE_BMP, INT_MAX, 1}, {IMAGE_BMP, 1431655764, 1}, {IMAGE_BMP, 100000, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string name = stem("huge");
        EXPECT_EQ(open(c.type, name, c.width, c.height), IMAGE_TOO_LARGE);
        EXPECT_FALSE(std::filesystem::exists(imageFileName(name)));
    }
}

TEST_F(ImageLimitTest, LargestSizesTheHeadersHoldStillOpen) {
    // TGA: 65535 a side (BMP has no such limit a test can afford: 4 GiB of picture).
    EXPECT_EQ(open(IMAGE_TGA, stem("wide"), 65535, 2), IMAGE_OPENED);
    EXPECT_EQ(fillAndClose(65535, 2), "");
    EXPECT_EQ(std::filesystem::file_size(made.back()), 18u + 65535u * 2u * 3u);
}

TEST_F(ImageLimitTest, BodyThatCannotBeWrittenIsReported) {
    // A link to the device that is always full: every write fails, the link stays.
    for (int type : {IMAGE_TGA, IMAGE_BMP, IMAGE_PPM}) {
        SCOPED_TRACE(type);
        const std::string name = stem("full");
        imageType = type;
        const std::string file = imageFileName(name);
        std::filesystem::create_symlink("/dev/full", file);
        ASSERT_EQ(open(type, name, 64, 64), IMAGE_OPENED);
        EXPECT_EQ(fillAndClose(64, 64), "\n Cannot write the output file " + file + "\n");
        EXPECT_TRUE(std::filesystem::is_symlink(file));
    }
}

TEST_F(ImageLimitTest, DiscardedPictureLeavesNoFile) {
    for (int type : {int{IMAGE_TGA}, int{IMAGE_BMP}, int{IMAGE_PPM}, int{IMAGE_PNG}}) {
        SCOPED_TRACE(type);
        const std::string name = stem("dropped");
        ASSERT_EQ(open(type, name, 8, 8), IMAGE_OPENED);
        discardImage();
        EXPECT_FALSE(std::filesystem::exists(imageFileName(name)));

        // A link is not the writer's to remove.
        const std::string linked = stem("linked");
        imageType = type;
        std::filesystem::create_symlink("/dev/null", imageFileName(linked));
        ASSERT_EQ(open(type, linked, 8, 8), IMAGE_OPENED);
        discardImage();
        EXPECT_TRUE(std::filesystem::is_symlink(imageFileName(linked)));
    }
}

TEST_F(ImageLimitTest, CutOffRegularFileIsRemoved) {
    // A file size limit makes the body's writes fail half-way (the signal it would send
    // is ignored for the test).
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (int type : {IMAGE_TGA, IMAGE_BMP, IMAGE_PPM}) {
        SCOPED_TRACE(type);
        const std::string name = stem("cut");
        ASSERT_EQ(open(type, name, 300, 300), IMAGE_OPENED);
        rlimit small = saved;
        small.rlim_cur = 10000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string report = fillAndClose(300, 300);
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(report, "\n Cannot write the output file " + imageFileName(name) + "\n");
        EXPECT_FALSE(std::filesystem::exists(imageFileName(name)));
    }
    sigaction(SIGXFSZ, &previous, nullptr);
}

} // namespace

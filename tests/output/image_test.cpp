// Image files: headers, row order, byte order and the front's naming and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/image.h"
#include "output/picture_files.h"
#include "scene/settings.h"
#include "scene/error.h"

using namespace korvel;

namespace {

using testing_support::Bytes;
using testing_support::readBytes;

// A different byte for every channel of every pixel of a small picture.
std::uint8_t sample(int x, int y, int channel) { return static_cast<std::uint8_t>(1 + x * 7 + y * 61 + channel * 3); }

// Reads four bytes at `at` as a little-endian number; the last byte is widened to 32 bits unsigned
// before its shift by 24, since a promoted byte of 128 or more shifted that far would not fit a
// signed int. For example, bytes 0x36, 0x84, 0x03, 0x00 give 0x38436 = 230454.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// Two bytes, low one first: 300 is stored as 0x2C then 0x01.
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

struct ImageTest : testing_support::PictureFileTest {

    // Writes a width x height picture of `sample` bytes in format `type`, lines handed over
    // bottom line first (the writers must not care), and returns the file's bytes.
    Bytes render(int type, int width, int height) {
        // imageType is a setting that openImage and imageFileName both read, so it is set before
        // either is called.
        imageType = type;
        const std::string name = stem("picture");
        // openImage prints the file name and resolution; capturing stdout keeps that out of the
        // test's output.
        testing::internal::CaptureStdout();
        int opened = openImage(name, width, height);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(opened, IMAGE_OPENED);
        // The name is recorded even if the open failed, so that whatever was made can be found
        // again.
        made.push_back(imageFileName(name));
        // Lines go in from the bottom (y = height - 1) up, so a writer that placed lines by
        // arrival order instead of by y would fail the row checks.
        for (int y = height - 1; y >= 0; --y) {
            Bytes line(static_cast<std::size_t>(width) * 3);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) line[x * 3 + c] = sample(x, y, c);
            // A new line buffer is built for each call, because writeImageLine may reorder the
            // caller's bytes in place for some formats.
            writeImageLine(line.data(), y);
        }
        closeImage();
        return readBytes(made.back());
    }
};

// 320 pixels of 3 bytes make 960 bytes a row, already a multiple of 4, so there is no fill: 320 *
// 240 * 3 = 230400 bytes of data plus a 54-byte header gives 230454.
TEST_F(ImageTest, Bmp320x240HeaderFields) {
    Bytes file = render(IMAGE_BMP, 320, 240);
    ASSERT_EQ(file.size(), 230454u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(le32(file, 2), 230454u); // file size
    EXPECT_EQ(le32(file, 6), 0u);
    EXPECT_EQ(le32(file, 10), 54u);    // pixel data offset
    EXPECT_EQ(le32(file, 14), 40u);    // information header size
    EXPECT_EQ(le32(file, 18), 320u);
    EXPECT_EQ(le32(file, 22), 240u);
    // One plane and 24 bits a pixel; the compression field at 30 is 0.
    EXPECT_EQ(le16(file, 26), 1u);
    EXPECT_EQ(le16(file, 28), 24u);
    EXPECT_EQ(le32(file, 30), 0u);
    EXPECT_EQ(le32(file, 34), 230400u); // data size
    // The last four fields of the information header, from offset 38 to 53, must all be zero.
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(file, at), 0u) << "offset " << at;
}

// A 3-pixel row is 9 bytes, filled to 12 to reach a multiple of 4: two rows make 24 bytes, and 54
// + 24 = 78.
TEST_F(ImageTest, Bmp3x2RowsAreFilledAndBottomUp) {
    Bytes file = render(IMAGE_BMP, 3, 2);
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(le32(file, 2), 78u);
    EXPECT_EQ(le32(file, 34), 24u);
    // Stored row 0 is picture line 1 (the bottom), row 1 is line 0; blue, green, red; 3 zero bytes.
    for (int stored = 0; stored < 2; ++stored) {
        const int y = 1 - stored;
        const std::size_t row = 54 + static_cast<std::size_t>(stored) * 12;
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << "line " << y << " pixel " << x);
            EXPECT_EQ(file[row + x * 3 + 0], sample(x, y, 2));
            EXPECT_EQ(file[row + x * 3 + 1], sample(x, y, 1));
            EXPECT_EQ(file[row + x * 3 + 2], sample(x, y, 0));
        }
        EXPECT_EQ(file[row + 9], 0);
        EXPECT_EQ(file[row + 10], 0);
        EXPECT_EQ(file[row + 11], 0);
    }
}

// The 18-byte TGA header holds type 2 at offset 2, width and height at 12 and 14, 24 bits, and
// descriptor 0x20, which puts the top line first; the one pixel follows as blue, green, red.
TEST_F(ImageTest, Tga1x1IsTheHeaderAndOnePixel) {
    Bytes file = render(IMAGE_TGA, 1, 1);
    const Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20,
                            sample(0, 0, 2), sample(0, 0, 1), sample(0, 0, 0)};
    EXPECT_EQ(file, expected);
}

// A width of 300 needs both bytes of its field, so a wrong byte order would show here.
TEST_F(ImageTest, TgaSizeFieldsAreLittleEndian) {
    Bytes file = render(IMAGE_TGA, 300, 2);
    ASSERT_EQ(file.size(), 18u + 300 * 2 * 3);
    EXPECT_EQ(le16(file, 12), 300u);
    EXPECT_EQ(le16(file, 14), 2u);
}

// "P6\n320 240\n255\n" is 15 characters, with the raw body right after it.
TEST_F(ImageTest, PpmHeaderIsText) {
    Bytes file = render(IMAGE_PPM, 320, 240);
    ASSERT_EQ(file.size(), 15u + 320 * 240 * 3);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 15), "P6\n320 240\n255\n");
}

// Where the body starts, which line comes first, and the byte order of its first pixel.
struct FirstPixelCase {
    int type;
    std::size_t bodyStart;
    int firstLine;
    int order[3]; // channel of the first, second and third stored byte
};

TEST_F(ImageTest, WholeBodyOrderPerFormat) {
    // PPM's header is 11 characters for a 4 x 4 picture and keeps red, green, blue; TGA and BMP
    // store blue, green, red, and only BMP stores its last line first.
    const FirstPixelCase cases[] = {
        {IMAGE_PPM, 11, 0, {0, 1, 2}}, // "P6\n4 4\n255\n"
        {IMAGE_TGA, 18, 0, {2, 1, 0}},
        {IMAGE_BMP, 54, 3, {2, 1, 0}},
    };
    const int width = 4, height = 4; // 12 bytes a row: no BMP fill
    for (const FirstPixelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.type);
        Bytes file = render(c.type, width, height);
        ASSERT_EQ(file.size(), c.bodyStart + width * height * 3);
        for (int stored = 0; stored < height; ++stored) {
            const int y = c.firstLine == 0 ? stored : height - 1 - stored;
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(file[c.bodyStart + (stored * width + x) * 3 + k], sample(x, y, c.order[k]))
                        << "stored row " << stored << " pixel " << x << " byte " << k;
        }
    }
}

// For TGA and BMP the caller's own buffer is swapped into blue, green, red order pixel by pixel;
// for PPM it is handed back untouched.
TEST_F(ImageTest, CallersLineIsReorderedForTgaAndBmpOnly) {
    const struct {
        int type;
        Bytes after;
    } cases[] = {
        {IMAGE_TGA, {30, 20, 10, 60, 50, 40}},
        {IMAGE_BMP, {30, 20, 10, 60, 50, 40}},
        {IMAGE_PPM, {10, 20, 30, 40, 50, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.type);
        imageType = c.type;
        const std::string name = stem("line");
        testing::internal::CaptureStdout();
        ASSERT_EQ(openImage(name, 2, 1), IMAGE_OPENED);
        testing::internal::GetCapturedStdout();
        made.push_back(imageFileName(name));
        Bytes line = {10, 20, 30, 40, 50, 60};
        writeImageLine(line.data(), 0);
        EXPECT_EQ(line, c.after);
        closeImage();
    }
}

// The format's extension is always appended, even to a name that already ends in one, so the file
// here is scene.bmp.bmp; imageFileName depends only on imageType.
TEST_F(ImageTest, ExtensionIsAppendedWhateverTheName) {
    imageType = IMAGE_BMP;
    const std::string name = stem("scene") + ".bmp";
    testing::internal::CaptureStdout();
    ASSERT_EQ(openImage(name, 3, 2), IMAGE_OPENED);
    const std::string out = testing::internal::GetCapturedStdout();
    made.push_back(name + ".bmp");
    closeImage();
    EXPECT_EQ(out, " Rendering to: " + name + ".bmp\n Resolution:   3 x 2\n");
    EXPECT_EQ(readBytes(name + ".bmp").size(), 78u);
    EXPECT_EQ(imageFileName("scene"), "scene.bmp");
    imageType = IMAGE_TGA;
    EXPECT_EQ(imageFileName("scene"), "scene.tga");
    imageType = IMAGE_PPM;
    EXPECT_EQ(imageFileName("scene.bmp"), "scene.bmp.ppm");
}

// Each failure keeps the same two printed lines as a successful open, leaves no file behind, and
// leaves the writer closed.
TEST_F(ImageTest, FailedOpensReportWhyAndStillPrintTheLines) {
    const std::string missingFolder = stem("nofolder") + "/deeper/picture";
    const struct {
        std::string name;
        int width, height, result;
    } cases[] = {
        {missingFolder, 4, 4, IMAGE_CANNOT_CREATE},
        {stem("zero"), 0, 240, IMAGE_BAD_SIZE},
        {stem("negative"), 320, -1, IMAGE_BAD_SIZE},
    };
    for (int type : {IMAGE_TGA, IMAGE_BMP, IMAGE_PPM}) {
        imageType = type;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << type << ", " << c.name);
            testing::internal::CaptureStdout();
            EXPECT_EQ(openImage(c.name, c.width, c.height), c.result);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(out, format(" Rendering to: %s\n Resolution:   %d x %d\n", imageFileName(c.name).c_str(),
                                  c.width, c.height));
            EXPECT_FALSE(std::ifstream(imageFileName(c.name)).good()) << "no file may be left behind";
            // Nothing is open: lines and close are ignored rather than crashing.
            Bytes line(12, 7);
            // With nothing open, writeImageLine returns 0 and closeImage has no effect.
            EXPECT_EQ(writeImageLine(line.data(), 0), 0);
            closeImage();
        }
    }
}

// INT_MAX by INT_MAX pixels cannot be held in memory, so the open must fail with IMAGE_NO_MEMORY
// and leave no file behind.
TEST_F(ImageTest, PictureTooBigForMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer aborts on impossible allocation sizes";
#endif
    imageType = IMAGE_PPM; // no size limit of its own: only memory refuses it
    const std::string name = stem("huge");
    testing::internal::CaptureStdout();
    EXPECT_EQ(openImage(name, INT_MAX, INT_MAX), IMAGE_NO_MEMORY);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::ifstream(imageFileName(name)).good());
}

// Only y from 0 to height - 1 is kept, so the lines given for y = 2 and y = -1 are dropped.
TEST_F(ImageTest, LinesOutsideThePictureAreIgnored) {
    imageType = IMAGE_PPM;
    const std::string name = stem("rows");
    testing::internal::CaptureStdout();
    ASSERT_EQ(openImage(name, 1, 2), IMAGE_OPENED);
    testing::internal::GetCapturedStdout();
    made.push_back(imageFileName(name));
    Bytes top = {1, 2, 3}, bottom = {4, 5, 6}, stray = {9, 9, 9};
    writeImageLine(top.data(), 0);
    writeImageLine(bottom.data(), 1);
    writeImageLine(stray.data(), 2);
    writeImageLine(stray.data(), -1);
    closeImage();
    Bytes file = readBytes(imageFileName(name));
    EXPECT_EQ(Bytes(file.begin() + 11, file.end()), (Bytes{1, 2, 3, 4, 5, 6}));
}

} // namespace

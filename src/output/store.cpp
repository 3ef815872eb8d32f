// store.cpp - the in-memory picture shared by the three writers, and header byte helpers.
#include "output/store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "output/image.h"
#include "scene/error.h"

namespace korvel {

namespace {

// A line on standard error beside the console text: why the picture file failed.
void tellError(const std::string& line) {
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

int PictureStore::open(const std::string& path, int width, int height, std::size_t pixelBytes) {
    discard();
    if (width <= 0 || height <= 0) return IMAGE_BAD_SIZE;
    // Width times height stays within 64 bits for any pair of ints; times the bytes of a
    // pixel it may not (2^30 x 2^30 pixels of 16 bytes would wrap round to 0).
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > std::numeric_limits<std::size_t>::max() / pixelBytes) return IMAGE_NO_MEMORY;
    const std::uint64_t bytes = pixels * pixelBytes;
    // The store is taken before the file is created, so a picture too big for memory
    // leaves no half-made file behind. It is not cleared: every line is expected.
    image_ = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (!image_) return IMAGE_NO_MEMORY;
    if (!file_.create(path)) {
        std::free(image_);
        image_ = nullptr;
        tellError(path + ": error: cannot create the output file: " + std::strerror(file_.error()) + "\n");
        return IMAGE_CANNOT_CREATE;
    }
    if (file_.inPlace())
        tellError(path + ": warning: its folder takes no temporary file (" + std::strerror(file_.tempRefused()) +
                  "): the picture is written over the earlier one in place, not atomically\n");
    path_ = path;
    pixelBytes_ = pixelBytes;
    width_ = width;
    height_ = height;
    rowsWritten_ = 0;
    pause_.arm(height);
    return IMAGE_OPENED;
}

void PictureStore::finish(bool bodyWritten) {
    if (!file_.isOpen()) return;
    bool written = false;
    if (bodyWritten)
        written = file_.commit();
    else
        file_.abandon();
    const std::string path = path_;
    const int error = file_.error();
    discard();
    if (!written) {
        tellError(path + ": error: cannot write the output file: " +
                  (error != 0 ? std::strerror(error) : "the picture could not be encoded") + "\n");
        fatal(-1, format("\n Cannot write the output file %s\n", path.c_str()));
    }
}

void PictureStore::abandon() { discard(); }

std::uint8_t* PictureStore::line(int row) const {
    if (!image_ || row < 0 || row >= height_) return nullptr;
    return image_ + static_cast<std::uint64_t>(row) * lineSize();
}

void PictureStore::putLine(const std::uint8_t* bytes, int row) {
    std::uint8_t* target = line(row);
    if (target) std::copy(bytes, bytes + lineSize(), target);
}

void PictureStore::writeLinesTopDown() {
    for (int row = 0; row < height_; ++row) writeRow(line(row), static_cast<std::size_t>(lineSize()));
}

void PictureStore::writeRow(const std::uint8_t* bytes, std::size_t size) {
    std::fwrite(bytes, 1, size, file_.stream());
    rowWritten();
}

void PictureStore::discard() {
    std::free(image_);
    image_ = nullptr;
    file_.abandon();
    width_ = 0;
    height_ = 0;
}

void swapRedBlue(std::uint8_t* line, int width) {
    for (int i = 0; i < width; ++i) {
        std::uint8_t* pixel = line + static_cast<std::size_t>(i) * 3;
        std::uint8_t red = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = red;
    }
}

void putByte(std::FILE* fp, unsigned value) { std::fputc(static_cast<int>(value & 0xFF), fp); }

void putLE16(std::FILE* fp, std::uint64_t value) {
    putByte(fp, static_cast<unsigned>(value % 256));
    putByte(fp, static_cast<unsigned>(value / 256 % 256));
}

void putLE32(std::FILE* fp, std::uint64_t value) {
    putByte(fp, static_cast<unsigned>(value % 256));
    putByte(fp, static_cast<unsigned>(value / 256 % 256));
    putByte(fp, static_cast<unsigned>(value / 65536 % 256));
    putByte(fp, static_cast<unsigned>(value / 16777216 % 256));
}

} // namespace korvel

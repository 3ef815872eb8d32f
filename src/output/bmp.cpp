// bmp.cpp - the BMP writer: a 54-byte header, then the lines bottom-up in blue, green, red,
// each row filled with zero bytes to a multiple of 4.
#include "output/bmp.h"

#include <algorithm>
#include <vector>

#include "output/image.h"
#include "output/store.h"

namespace korvel {

namespace {

// Bytes of one stored row: width * 3 rounded up to a multiple of 4.
std::uint64_t rowSize(int width) { return (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4; }

} // namespace

int openBMP(PictureStore& store, const std::string& path, int width, int height) {
    // The header holds the file size in 32 bits.
    if (width > 0 && height > 0 && 54 + rowSize(width) * static_cast<std::uint64_t>(height) > 0xFFFFFFFFu)
        return IMAGE_TOO_LARGE;
    int result = store.open(path, width, height);
    if (result == IMAGE_OPENED) writeBMPHeader(store, width, height);
    return result;
}

void writeBMPHeader(PictureStore& store, int width, int height) {
    std::FILE* fp = store.file();
    const std::uint64_t dataSize = rowSize(width) * static_cast<std::uint64_t>(height);
    putByte(fp, 'B');
    putByte(fp, 'M');
    putLE32(fp, 54 + dataSize); // file size
    putLE32(fp, 0);             // reserved
    putLE32(fp, 54);            // offset of the pixel data
    putLE32(fp, 40);            // size of the information header
    putLE32(fp, static_cast<std::uint64_t>(width));
    putLE32(fp, static_cast<std::uint64_t>(height)); // positive: rows bottom-up
    putLE16(fp, 1);             // planes
    putLE16(fp, 24);            // bits per pixel
    putLE32(fp, 0);             // no compression
    putLE32(fp, dataSize);
    putLE32(fp, 0);             // horizontal resolution
    putLE32(fp, 0);             // vertical resolution
    putLE32(fp, 0);             // colours used
    putLE32(fp, 0);             // important colours
}

void writeBMPLine(PictureStore& store, std::uint8_t* line, int row) {
    if (!store.line(row)) return;
    swapRedBlue(line, store.width());
    store.putLine(line, row);
}

void closeBMP(PictureStore& store) {
    if (!store.isOpen()) return;
    // One write per row: the pixel bytes and the zero fill go out together.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowSize(store.width())), 0);
    for (int n = store.height() - 1; n >= 0; --n) {
        const std::uint8_t* source = store.line(n);
        std::copy(source, source + store.lineSize(), row.begin());
        store.writeRow(row.data(), row.size());
    }
    store.finish();
}

void discardBMP(PictureStore& store) { store.abandon(); }

} // namespace korvel

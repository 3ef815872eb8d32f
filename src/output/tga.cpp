// tga.cpp - the TGA writer: an 18-byte header, then the lines top-down in blue, green, red.
#include "output/tga.h"

#include <algorithm>

#include "output/image.h"
#include "output/store.h"

namespace korvel {

int openTGA(PictureStore& store, const std::string& path, int width, int height) {
    // The header holds each side in 16 bits.
    if (width > 65535 || height > 65535) return IMAGE_TOO_LARGE;
    int result = store.open(path, width, height);
    if (result == IMAGE_OPENED) writeTGAHeader(store, width, height);
    return result;
}

void writeTGAHeader(PictureStore& store, int width, int height) {
    std::FILE* fp = store.file();
    putByte(fp, 0);                         // no identification field
    putByte(fp, 0);                         // no colour map
    putByte(fp, 2);                         // uncompressed true colour
    for (int i = 0; i < 5; ++i) putByte(fp, 0); // no colour map: its five bytes are zero
    putLE16(fp, 0);                         // x origin
    putLE16(fp, 0);                         // y origin
    putLE16(fp, static_cast<std::uint64_t>(width));
    putLE16(fp, static_cast<std::uint64_t>(height));
    putByte(fp, 24);                        // bits per pixel
    putByte(fp, 0x20);                      // origin at the top left, no alpha bits
}

void writeTGALine(PictureStore& store, std::uint8_t* line, int row) {
    if (!store.line(row)) return;
    swapRedBlue(line, store.width());
    store.putLine(line, row);
}

void closeTGA(PictureStore& store) {
    if (!store.isOpen()) return;
    store.writeLinesTopDown();
    store.finish();
}

void discardTGA(PictureStore& store) { store.abandon(); }

} // namespace korvel

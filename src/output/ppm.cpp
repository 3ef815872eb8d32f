// ppm.cpp - the PPM writer: a text header, then the lines top-down in red, green, blue.
#include "output/ppm.h"

#include <algorithm>

#include "output/image.h"
#include "output/store.h"

namespace korvel {

int openPPM(PictureStore& store, const std::string& path, int width, int height) {
    int result = store.open(path, width, height);
    if (result == IMAGE_OPENED) writePPMHeader(store, width, height);
    return result;
}

void writePPMHeader(PictureStore& store, int width, int height) {
    std::fprintf(store.file(), "P6\n%ld %ld\n%d\n", static_cast<long>(width), static_cast<long>(height), 255);
}

void writePPMLine(PictureStore& store, std::uint8_t* line, int row) {
    store.putLine(line, row);
}

void closePPM(PictureStore& store) {
    if (!store.isOpen()) return;
    store.writeLinesTopDown();
    store.finish();
}

void discardPPM(PictureStore& store) { store.abandon(); }

} // namespace korvel

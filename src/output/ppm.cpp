// ppm.cpp - the PPM writer: a text header, then the lines top-down in red, green, blue.
#include "output/ppm.h"

#include <algorithm>

#include "output/image.h"
#include "output/store.h"

namespace korvel {

namespace {
PictureStore store;
} // namespace

int openPPM(const std::string& path, int width, int height) {
    int result = store.open(path, width, height);
    if (result == IMAGE_OPENED) writePPMHeader(width, height);
    return result;
}

void writePPMHeader(int width, int height) {
    std::fprintf(store.file(), "P6\n%ld %ld\n%d\n", static_cast<long>(width), static_cast<long>(height), 255);
}

void writePPMLine(std::uint8_t* line, int row) {
    std::uint8_t* target = store.line(row);
    if (!target) return;
    std::copy(line, line + store.lineSize(), target);
}

void closePPM() {
    if (!store.isOpen()) return;
    for (int row = 0; row < store.height(); ++row)
        std::fwrite(store.line(row), 1, static_cast<std::size_t>(store.lineSize()), store.file());
    store.finish();
}

void discardPPM() { store.abandon(); }

} // namespace korvel

// png.cpp - the PNG writer: the lines are kept in memory and handed to libpng at close,
// top line first, 8-bit red, green, blue, no interlace, default compression and filters.
#include "output/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "output/image.h"
#include "output/store.h"
#include "scene/records.h"

namespace korvel {

namespace {

// libpng's error path ends in longjmp. It jumps back only into encodeRows, whose frame
// holds nothing with a destructor; libpng's warnings are not shown.
void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onPngWarning(png_structp, png_const_charp) {}

// Writes the signature, the header chunk, every line and the end chunk. Returns false when
// libpng reported an error (it also reports short writes to the stream).
bool encodeRows(png_structp png, png_infop info, PictureStore& picture, int bitDepth, const PngRows& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, picture.file());
    // The default limit (a million pixels a side) is for readers; every int size is a valid PNG.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()), static_cast<png_uint_32>(picture.height()),
                 bitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < picture.height(); ++row) {
        png_write_row(png, rows(row));
        picture.rowWritten();
    }
    png_write_end(png, info);
    return true;
}

} // namespace

bool encodePNG(PictureStore& store, int bitDepth, const PngRows& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    const bool written = info != nullptr && encodeRows(png, info, store, bitDepth, rows);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return written;
}

int openPNG(PictureStore& store, const std::string& path, int width, int height) {
    return store.open(path, width, height);
}

void writePNGLine(PictureStore& store, std::uint8_t* line, int row) {
    store.putLine(line, row);
}

void closePNG(PictureStore& store) {
    if (!store.isOpen()) return;
    store.finish(encodePNG(store, 8, [&store](int row) -> const std::uint8_t* { return store.line(row); }));
}

void discardPNG(PictureStore& store) { store.abandon(); }

} // namespace korvel

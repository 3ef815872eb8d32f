// png.h - the PNG writer: 8-bit RGB, no interlace, encoded by libpng when the image is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korvel {

class PictureStore;

// Creates PATH and allocates the picture store; the whole file is written at close.
// Returns an IMAGE_ code (output/image.h); on failure nothing is allocated or left open.
int openPNG(PictureStore& store, const std::string& path, int width, int height);
// Stores line `row` of the open picture (red, green, blue; the caller's buffer is not changed).
void writePNGLine(PictureStore& store, std::uint8_t* line, int row);
// Encodes the picture into the file, releases the store and closes the file. When libpng or
// the stream fails, the temporary file is removed and FatalError (status -1) is thrown.
void closePNG(PictureStore& store);
// Releases the store and closes the file without writing the picture.
void discardPNG(PictureStore& store);

// Row `row` of a picture as PNG samples: width x 3 of them (red, green, blue), one byte each
// at bit depth 8, two (most significant first) at 16. Valid until the next call.
using PngRows = std::function<const std::uint8_t*(int row)>;
// Encodes the open picture's rows, as `rows` gives them, into its stream: RGB of `bitDepth`
// (8 or 16) bits a sample, no interlace, default compression and filters. True when libpng
// reported no error (bytes still buffered are checked when the store closes the stream).
bool encodePNG(PictureStore& store, int bitDepth, const PngRows& rows);

} // namespace korvel

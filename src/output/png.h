// png.h - the PNG writer: 8-bit RGB, no interlace, encoded by libpng when the image is closed.
#pragma once

#include <cstdint>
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

} // namespace korvel

// tga.h - the TGA writer: uncompressed 24-bit TGA, top-left origin, rows top-down in blue, green, red.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

class PictureStore;

// Creates PATH, writes the header and allocates the picture store. Returns an IMAGE_ code
// (output/image.h); on failure nothing is written, allocated or left open.
int openTGA(PictureStore& store, const std::string& path, int width, int height);
void writeTGAHeader(PictureStore& store, int width, int height);
// Stores line `row` of the open picture.
void writeTGALine(PictureStore& store, std::uint8_t* line, int row);
// Writes the picture, releases the store and closes the file.
void closeTGA(PictureStore& store);
// Releases the store and closes the file without writing the picture.
void discardTGA(PictureStore& store);

} // namespace korvel

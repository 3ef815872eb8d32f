// bmp.h - the BMP writer: 24-bit BMP, rows bottom-up in blue, green, red, each filled to a multiple of 4 bytes.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

class PictureStore;

// Creates PATH, writes the header and allocates the picture store. Returns an IMAGE_ code
// (output/image.h); on failure nothing is written, allocated or left open.
int openBMP(PictureStore& store, const std::string& path, int width, int height);
void writeBMPHeader(PictureStore& store, int width, int height);
// Stores line `row` of the open picture.
void writeBMPLine(PictureStore& store, std::uint8_t* line, int row);
// Writes the picture, releases the store and closes the file.
void closeBMP(PictureStore& store);
// Releases the store and closes the file without writing the picture.
void discardBMP(PictureStore& store);

} // namespace korvel

// ppm.h - the PPM writer: binary PPM (P6), rows top-down in red, green, blue.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

class PictureStore;

// Creates PATH, writes the header and allocates the picture store. Returns an IMAGE_ code
// (output/image.h); on failure nothing is written, allocated or left open.
int openPPM(PictureStore& store, const std::string& path, int width, int height);
void writePPMHeader(PictureStore& store, int width, int height);
// Stores line `row` of the open picture.
void writePPMLine(PictureStore& store, std::uint8_t* line, int row);
// Writes the picture, releases the store and closes the file.
void closePPM(PictureStore& store);
// Releases the store and closes the file without writing the picture.
void discardPPM(PictureStore& store);

} // namespace korvel

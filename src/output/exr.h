// exr.h - the float pictures: OpenEXR (red, green, blue and Z as 32-bit floats) and 16-bit
// PNG, both made from the values the scans hand over beside the bytes.
#pragma once

#include <string>

namespace korvel {

class PictureStore;
struct PictureInfo;

// Floats a float picture keeps for each pixel: red, green, blue, Z.
inline constexpr int kPixelValues = 4;

// Creates PATH and allocates a store of kPixelValues floats a pixel; the whole file is
// written at close. Returns an IMAGE_ code (output/image.h).
int openValues(PictureStore& store, const std::string& path, int width, int height);
// Stores line `row` of the open picture: kPixelValues floats for each column.
void writeValuesLine(PictureStore& store, const float* values, int row);

// Why OpenEXR cannot write here (its library missing or incomplete); null when it can.
// The first call loads it.
const char* exrUnavailable();

// Encodes the stored values through OpenEXR (ZIP compression, FLOAT channels B, G, R, Z,
// the header attributes of `info`) into the file, releases the store and closes the file.
// When OpenEXR or the stream fails, the temporary file is removed and FatalError (status -1)
// is thrown.
void closeEXR(PictureStore& store, const PictureInfo& info);
// Encodes red, green and blue of the stored values as a 16-bit RGB PNG: each value
// clamped to [0, 1] and rounded to the nearest of 65535 levels (png16Level), then as closeEXR.
void closePNG16(PictureStore& store);

// The 16-bit level of a value: 0 for values not above 0 (and not-a-number), 65535 from 1
// up, otherwise the integer part of v * 65535 + 0.5 (the nearest level, halves upward).
unsigned png16Level(float v);

} // namespace korvel

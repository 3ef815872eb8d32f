// image.h - the image front: picks the writer of iImageType and forwards to it.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

// Opens NAME plus the format's extension and prints the file name and resolution.
// Returns the writer's result: 0, or -1 when the file could not be created.
int openImage(const std::string& name, int width, int height);
// Stores line `row` (width * 3 bytes, red, green, blue). TGA and BMP reorder the
// caller's buffer in place.
int writeImageLine(std::uint8_t* line, int row);
void closeImage();

} // namespace korvel

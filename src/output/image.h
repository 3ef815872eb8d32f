// image.h - the image front: picks the writer of iImageType and forwards to it.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

// What a writer's open reports. Anything but IMAGE_OPENED leaves no writer open.
enum : int {
    IMAGE_OPENED = 0,
    IMAGE_CANNOT_CREATE = -1, /**< the output file could not be created */
    IMAGE_BAD_SIZE = -2,      /**< width or height is 0 or less */
    IMAGE_NO_MEMORY = -3,     /**< the picture store could not be allocated */
    IMAGE_BAD_FORMAT = -4,    /**< iImageType names no writer */
    IMAGE_TOO_LARGE = -5,     /**< the format cannot describe a picture of this size */
};

// Opens NAME plus the format's extension and prints the file name and resolution.
// Returns the writer's result (one of the codes above).
int openImage(const std::string& name, int width, int height);
// Stores line `row` (width * 3 bytes, red, green, blue). TGA and BMP reorder the
// caller's buffer in place. Safe to call from several threads for different rows.
int writeImageLine(std::uint8_t* line, int row);
// Writes the stored picture to the file, releases the store and closes the file. Throws
// FatalError when the PNG writer cannot finish the file.
void closeImage();
// Drops an open image without writing its body (a run that stops half-way); the
// header-only file it had created is removed.
void discardImage();

// The name openImage writes to: NAME plus ".tga", ".bmp", ".ppm" or ".png" by iImageType.
std::string imageFileName(const std::string& name);

} // namespace korvel

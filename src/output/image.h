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
// Returns the writer's result (one of the codes above). The picture is written under a
// temporary name beside the final file and replaces it only when closed whole
// (output/outfile.h).
int openImage(const std::string& name, int width, int height);
// Stores line `row` (width * 3 bytes, red, green, blue). TGA and BMP reorder the
// caller's buffer in place. Safe to call from several threads for different rows.
int writeImageLine(std::uint8_t* line, int row);
// Writes the stored picture to the file, releases the store, closes the file and puts it
// in place under its final name. Throws FatalError ("Cannot write the output file") when
// any of that fails; the earlier file of that name is then left as it was.
void closeImage();
// Drops an open image without writing its body (a run that stops half-way); its
// temporary file is removed and the earlier file of that name is left as it was.
void discardImage();

// The name openImage writes to: NAME plus ".tga", ".bmp", ".ppm" or ".png" by iImageType.
std::string imageFileName(const std::string& name);

} // namespace korvel

// image.h - the image front: picks the writer of the image type and forwards to it.
#pragma once

#include <cstdint>
#include <string>

#include "output/store.h"
#include "scene/console.h"
#include "scene/records.h"

namespace korvel {

// What a writer's open reports. Anything but IMAGE_OPENED leaves no writer open.
enum : int {
    IMAGE_OPENED = 0,
    IMAGE_CANNOT_CREATE = -1, /**< the output file could not be created */
    IMAGE_BAD_SIZE = -2,      /**< width or height is 0 or less */
    IMAGE_NO_MEMORY = -3,     /**< the picture store could not be allocated */
    IMAGE_BAD_FORMAT = -4,    /**< the image type names no writer */
    IMAGE_TOO_LARGE = -5,     /**< the format cannot describe a picture of this size */
    IMAGE_NO_LIBRARY = -6,    /**< the library that writes the format cannot be loaded */
};

// What an EXR header tells besides the pixels.
struct PictureInfo {
    std::string sceneFile;
    double seconds = 0.0;     /**< the rendering time the console shows */
    Vector cameraPosition{0.0, 0.0, 0.0};
    Vector lookAt{0.0, 0.0, 0.0};
    double fieldOfView = 0.0; /**< horizontal, in degrees */
};

// One picture file being written, in one of the formats (IMAGE_TGA ... IMAGE_PNG16). The
// picture is written under a temporary name beside the final file and replaces it only
// when closed whole (output/outfile.h); dropped unclosed, the earlier file stays.
class ImageFile {
public:
    explicit ImageFile(int imageType) : type_(imageType) {}
    ~ImageFile() { discard(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens NAME plus the format's extension and prints the file name and resolution on
    // `console`. Returns the writer's result (one of the codes above).
    int open(const std::string& name, int width, int height, const Console& console);
    // Stores line `row` (width * 3 bytes, red, green, blue). TGA and BMP reorder the
    // caller's buffer in place. Safe to call from several threads for different rows.
    void writeLine(std::uint8_t* line, int row);
    // A float picture (EXR, 16-bit PNG) stores `values` (4 floats a column: red, green,
    // blue, Z); any other the bytes as writeLine does.
    void writeLine(std::uint8_t* line, const float* values, int row);
    bool takesValues() const { return isFloatPicture(type_); }
    bool takesDepth() const; // EXR alone has a Z channel
    static bool isFloatPicture(int imageType);
    // Writes the stored picture to the file, releases the store, closes the file and puts
    // it in place under its final name. Throws FatalError ("Cannot write the output file")
    // when any of that fails; the earlier file of that name is then left as it was.
    void close(const PictureInfo& info = {});
    // Drops an open image without writing its body (a run that stops half-way); its
    // temporary file is removed and the earlier file of that name is left as it was.
    void discard();

private:
    int type_;
    PictureStore store_;
};

// The name a picture of `imageType` is written to: NAME plus ".tga", ".bmp", ".ppm" or
// ".png" (".exr" for EXR, ".png" for 16-bit PNG; NAME alone for a type that names no writer).
std::string imageFileName(const std::string& name, int imageType);

} // namespace korvel

// image.cpp - the image front: chooses the writer by the image type and forwards every call.
#include "output/image.h"

#include "output/bmp.h"
#include "output/exr.h"
#include "output/png.h"
#include "output/ppm.h"
#include "output/tga.h"
#include "scene/settings.h"

namespace korvel {

std::string imageFileName(const std::string& name, int imageType) {
    // The extension is added whatever the name already ends with.
    switch (imageType) {
    case IMAGE_TGA: return name + ".tga";
    case IMAGE_BMP: return name + ".bmp";
    case IMAGE_PPM: return name + ".ppm";
    case IMAGE_PNG: return name + ".png";
    case IMAGE_EXR: return name + ".exr";
    // A 16-bit PNG gets the same ".png" as an 8-bit one, so both types given one name write the
    // same file.
    case IMAGE_PNG16: return name + ".png";
    default: return name;
    }
}

int ImageFile::open(const std::string& name, int width, int height, const Console& console) {
    const std::string path = imageFileName(name, type_);
    // Stays IMAGE_BAD_FORMAT for a type that names no writer; the path and resolution are still
    // printed below.
    int result = IMAGE_BAD_FORMAT;
    switch (type_) {
    case IMAGE_TGA: result = openTGA(store_, path, width, height); break;
    case IMAGE_BMP: result = openBMP(store_, path, width, height); break;
    case IMAGE_PPM: result = openPPM(store_, path, width, height); break;
    case IMAGE_PNG: result = openPNG(store_, path, width, height); break;
    case IMAGE_EXR:
        // The library is checked, and loaded on the first call, before anything is created, so a
        // missing OpenEXR fails here rather than at close.
        result = exrUnavailable() ? IMAGE_NO_LIBRARY : openValues(store_, path, width, height);
        break;
    case IMAGE_PNG16: result = openValues(store_, path, width, height); break;
    default: break;
    }
    // Printed whatever the result, failures included.
    console.print(" Rendering to: %s\n", path.c_str());
    console.print(" Resolution:   %d x %d\n", width, height);
    return result;
}

// The float pictures fall to the default and store nothing here; their lines come through the
// overload that takes values.
void ImageFile::writeLine(std::uint8_t* line, int row) {
    switch (type_) {
    case IMAGE_TGA: writeTGALine(store_, line, row); break;
    case IMAGE_BMP: writeBMPLine(store_, line, row); break;
    case IMAGE_PPM: writePPMLine(store_, line, row); break;
    case IMAGE_PNG: writePNGLine(store_, line, row); break;
    default: break;
    }
}

bool ImageFile::isFloatPicture(int imageType) { return imageType == IMAGE_EXR || imageType == IMAGE_PNG16; }

bool ImageFile::takesDepth() const { return type_ == IMAGE_EXR; }

void ImageFile::writeLine(std::uint8_t* line, const float* values, int row) {
    // With a null `values` a float picture stores nothing for that row.
    if (isFloatPicture(type_))
        writeValuesLine(store_, values, row);
    else
        writeLine(line, row);
}

void ImageFile::close(const PictureInfo& info) {
    // A type that names no writer closes nothing.
    switch (type_) {
    case IMAGE_TGA: closeTGA(store_); break;
    case IMAGE_BMP: closeBMP(store_); break;
    case IMAGE_PPM: closePPM(store_); break;
    case IMAGE_PNG: closePNG(store_); break;
    case IMAGE_EXR: closeEXR(store_, info); break;
    case IMAGE_PNG16: closePNG16(store_); break;
    default: break;
    }
}

// The same for every type; the store removes the temporary file.
void ImageFile::discard() { store_.abandon(); }

} // namespace korvel

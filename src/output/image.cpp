// image.cpp - the image front: chooses the writer by iImageType and forwards every call.
#include "output/image.h"

#include <cstdio>

#include "output/bmp.h"
#include "output/png.h"
#include "output/ppm.h"
#include "output/tga.h"
#include "scene/settings.h"

namespace korvel {

std::string imageFileName(const std::string& name) {
    // The extension is added whatever the name already ends with.
    switch (iImageType) {
    case IMAGE_TGA: return name + ".tga";
    case IMAGE_BMP: return name + ".bmp";
    case IMAGE_PPM: return name + ".ppm";
    case IMAGE_PNG: return name + ".png";
    default: return name;
    }
}

int openImage(const std::string& name, int width, int height) {
    const std::string path = imageFileName(name);
    int result = IMAGE_BAD_FORMAT;
    switch (iImageType) {
    case IMAGE_TGA: result = openTGA(path, width, height); break;
    case IMAGE_BMP: result = openBMP(path, width, height); break;
    case IMAGE_PPM: result = openPPM(path, width, height); break;
    case IMAGE_PNG: result = openPNG(path, width, height); break;
    default: break;
    }
    std::printf(" Rendering to: %s\n", path.c_str());
    std::printf(" Resolution:   %d x %d\n", width, height);
    return result;
}

int writeImageLine(std::uint8_t* line, int row) {
    switch (iImageType) {
    case IMAGE_TGA: writeTGALine(line, row); break;
    case IMAGE_BMP: writeBMPLine(line, row); break;
    case IMAGE_PPM: writePPMLine(line, row); break;
    case IMAGE_PNG: writePNGLine(line, row); break;
    default: break;
    }
    return 0;
}

void closeImage() {
    switch (iImageType) {
    case IMAGE_TGA: closeTGA(); break;
    case IMAGE_BMP: closeBMP(); break;
    case IMAGE_PPM: closePPM(); break;
    case IMAGE_PNG: closePNG(); break;
    default: break;
    }
}

void discardImage() {
    discardTGA();
    discardBMP();
    discardPPM();
    discardPNG();
}

} // namespace korvel

// float_pictures.h - reading back what --exr and --png16 write, through OpenEXR's own reader
// and libpng, for the end-to-end tests.
#pragma once

#include <ImfChannelList.h>
#include <ImfDoubleAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace korvel::e2e {

// The pixels of an EXR file: red, green, blue, Z for each, top row first, with its channel
// names and the attributes korvel writes. `ok` is false (and a test failure added) when
// OpenEXR could not read it.
struct ExrPicture {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<std::string> channels; /**< names, in the file's order */
    std::vector<int> channelTypes;     /**< Imf::PixelType of each */
    // Four floats a pixel in R, G, B, Z order; it is prefilled with -12345 before the pixels are
    // read.
    std::vector<float> rgbz;
    std::string compression;
    std::string program, sceneFile;
    // The -1 defaults stay when the header lacks these attributes, so a test can tell a missing
    // attribute from a written one.
    double renderingTime = -1.0, fieldOfView = -1.0;
    Imath::V3d cameraPosition{-1.0, -1.0, -1.0}, cameraLookAt{-1.0, -1.0, -1.0};

    // There is no bounds check; for example, width 4, x 1, y 2 and channel 3 (Z) give (2*4+1)*4+3
    // = 39.
    float at(int x, int y, int channel) const {
        return rgbz[(static_cast<std::size_t>(y) * width + x) * 4 + channel];
    }
};

inline ExrPicture readExr(const std::string& path) {
    ExrPicture p;
    try {
        Imf::InputFile file(path.c_str());
        const Imf::Header& header = file.header();
        const Imath::Box2i window = header.dataWindow();
        // The data window's corners are inclusive, so min 0 and max 159 give a width of 160.
        p.width = window.max.x - window.min.x + 1;
        p.height = window.max.y - window.min.y + 1;
        for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
            p.channels.emplace_back(c.name());
            p.channelTypes.push_back(static_cast<int>(c.channel().type));
        }
        // Only ZIP and no compression are named; every other method reads as "other".
        p.compression = header.compression() == Imf::ZIP_COMPRESSION    ? "zip"
                        : header.compression() == Imf::NO_COMPRESSION ? "none"
                                                                        : "other";
        if (auto* a = header.findTypedAttribute<Imf::StringAttribute>("program")) p.program = a->value();
        if (auto* a = header.findTypedAttribute<Imf::StringAttribute>("sceneFile")) p.sceneFile = a->value();
        if (auto* a = header.findTypedAttribute<Imf::DoubleAttribute>("renderingTime")) p.renderingTime = a->value();
        if (auto* a = header.findTypedAttribute<Imf::DoubleAttribute>("fieldOfView")) p.fieldOfView = a->value();
        if (auto* a = header.findTypedAttribute<Imf::V3dAttribute>("cameraPosition")) p.cameraPosition = a->value();
        if (auto* a = header.findTypedAttribute<Imf::V3dAttribute>("cameraLookAt")) p.cameraLookAt = a->value();

        p.rgbz.assign(static_cast<std::size_t>(p.width) * p.height * 4, -12345.0f);
        // OpenEXR addresses a slice at base + x*xStride + y*yStride with the file's own
        // coordinates. Moving base back by the window's origin puts pixel (min.x, min.y) at
        // rgbz[0], with 16 bytes (four floats) to a pixel.
        char* base = reinterpret_cast<char*>(p.rgbz.data()) -
                     (static_cast<std::ptrdiff_t>(window.min.y) * p.width + window.min.x) * 16;
        Imf::FrameBuffer frame;
        const char* names[] = {"R", "G", "B", "Z"};
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), 16,
                                              static_cast<std::size_t>(p.width) * 16));
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        p.ok = true;
    } catch (const std::exception& error) {
        ADD_FAILURE() << path << ": " << error.what();
    }
    return p;
}

// A 16-bit RGB PNG read with libpng: its bit depth and colour type, and the samples.
struct Png16Picture {
    bool ok = false;
    int width = 0, height = 0, bitDepth = 0, colorType = -1;
    std::vector<std::uint16_t> rgb; /**< 3 samples a pixel, top row first */
    std::uint16_t at(int x, int y, int channel) const {
        return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + channel];
    }
};

namespace detail {
// libpng reports errors by longjmp back to the setjmp below, which then returns false. The locals
// here are trivial, so the jump skips no destructors, and `bytes` belongs to the caller.
inline bool readPng16Rows(png_structp png, png_infop info, std::FILE* fp, Png16Picture& p,
                          std::vector<std::uint8_t>& bytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, fp);
    png_read_info(png, info);
    p.width = static_cast<int>(png_get_image_width(png, info));
    p.height = static_cast<int>(png_get_image_height(png, info));
    p.bitDepth = png_get_bit_depth(png, info);
    p.colorType = png_get_color_type(png, info);
    // No transformations are set, so rows hold the file's raw samples; 16-bit RGB at width 160
    // gives 960 bytes a row.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    bytes.assign(rowBytes * static_cast<std::size_t>(p.height), 0);
    for (int y = 0; y < p.height; ++y)
        png_read_row(png, bytes.data() + rowBytes * static_cast<std::size_t>(y), nullptr);
    png_read_end(png, nullptr);
    return true;
}
} // namespace detail

inline Png16Picture readPng16(const std::string& path) {
    Png16Picture p;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) {
        ADD_FAILURE() << path << ": cannot open";
        return p;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // The info struct is only created when the read struct exists, and nothing is read unless both
    // exist.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<std::uint8_t> bytes;
    const bool read = png && info && detail::readPng16Rows(png, info, fp, p, bytes);
    // Both structs are freed before the result is checked, and a missing info struct is passed as
    // null.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(fp);
    if (!read) {
        ADD_FAILURE() << path << ": libpng could not read it";
        return p;
    }
    // Only 16-bit RGB is unpacked. Any other format still sets ok but leaves rgb empty, so tests
    // must check bitDepth and colorType.
    if (p.bitDepth == 16 && p.colorType == PNG_COLOR_TYPE_RGB) {
        p.rgb.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < p.rgb.size(); ++i)
            p.rgb[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    p.ok = true;
    return p;
}

} // namespace korvel::e2e

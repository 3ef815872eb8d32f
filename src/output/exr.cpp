// exr.cpp - the float pictures: OpenEXR through its own library, 16-bit PNG through the PNG writer.
//
// OpenEXR writes its table of line offsets by seeking back, and the picture's stream is a
// plain sequence of writes (output/outfile.h): the file is encoded into memory first and
// written to the stream in one piece.
#include "output/exr.h"

#include <ImfChannelList.h>
#include <ImfDoubleAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "output/image.h"
#include "output/png.h"
#include "output/store.h"

#ifndef KORVEL_VERSION_TEXT
#error "KORVEL_VERSION_TEXT must give the version text"
#endif

namespace korvel {

namespace {

// An OpenEXR output stream into memory, with the seeks OpenEXR makes.
class MemoryStream final : public Imf::OStream {
public:
    MemoryStream() : Imf::OStream("memory") {}
    void write(const char c[], int n) override {
        const std::size_t end = at_ + static_cast<std::size_t>(n);
        if (end > bytes_.size()) bytes_.resize(end);
        std::copy(c, c + n, bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ = end;
    }
    uint64_t tellp() override { return at_; }
    void seekp(uint64_t pos) override { at_ = static_cast<std::size_t>(pos); }
    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
    std::size_t at_ = 0;
};

Imath::V3d vector3(const Vector& v) { return Imath::V3d(v.x, v.y, v.z); }

// The whole EXR file of the stored values; false when OpenEXR failed.
bool encodeEXR(PictureStore& store, const PictureInfo& info, MemoryStream& out) {
    try {
        const int width = store.width(), height = store.height();
        Imf::Header header(width, height);
        header.compression() = Imf::ZIP_COMPRESSION;
        const char* const names[kPixelValues] = {"R", "G", "B", "Z"};
        for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        header.insert("program", Imf::StringAttribute("korvel " KORVEL_VERSION_TEXT));
        header.insert("sceneFile", Imf::StringAttribute(info.sceneFile));
        header.insert("renderingTime", Imf::DoubleAttribute(info.seconds));
        header.insert("cameraPosition", Imf::V3dAttribute(vector3(info.cameraPosition)));
        header.insert("cameraLookAt", Imf::V3dAttribute(vector3(info.lookAt)));
        header.insert("fieldOfView", Imf::DoubleAttribute(info.fieldOfView));

        auto* base = reinterpret_cast<char*>(store.line(0));
        const std::size_t pixel = sizeof(float) * kPixelValues;
        const std::size_t line = pixel * static_cast<std::size_t>(width);
        Imf::FrameBuffer frame;
        for (int c = 0; c < kPixelValues; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), pixel, line));
        Imf::OutputFile file(out, header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

const float* valuesAt(const PictureStore& store, int row) { return reinterpret_cast<const float*>(store.line(row)); }

} // namespace

int openValues(PictureStore& store, const std::string& path, int width, int height) {
    return store.open(path, width, height, sizeof(float) * kPixelValues);
}

void writeValuesLine(PictureStore& store, const float* values, int row) {
    if (values) store.putLine(reinterpret_cast<const std::uint8_t*>(values), row);
}

unsigned png16Level(float v) {
    const double c = v;
    if (!(c > 0.0)) return 0;
    if (c >= 1.0) return 65535;
    return static_cast<unsigned>(c * 65535.0 + 0.5);
}

void closeEXR(PictureStore& store, const PictureInfo& info) {
    if (!store.isOpen()) return;
    MemoryStream out;
    bool written = encodeEXR(store, info, out);
    if (written) {
        const std::vector<char>& bytes = out.bytes();
        written = std::fwrite(bytes.data(), 1, bytes.size(), store.file()) == bytes.size();
    }
    store.finish(written);
}

void closePNG16(PictureStore& store) {
    if (!store.isOpen()) return;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(store.width()) * 6);
    const auto row = [&](int y) -> const std::uint8_t* {
        const float* values = valuesAt(store, y);
        // PNG's samples are big-endian.
        for (int x = 0; x < store.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned level = png16Level(values[x * kPixelValues + c]);
                std::uint8_t* at = samples.data() + (static_cast<std::size_t>(x) * 3 + c) * 2;
                at[0] = static_cast<std::uint8_t>(level >> 8);
                at[1] = static_cast<std::uint8_t>(level & 0xFF);
            }
        return samples.data();
    };
    store.finish(encodePNG(store, 16, row));
}

} // namespace korvel

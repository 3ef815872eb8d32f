// sampler.h - what the pixel scans take their samples from and hand their lines to, and
// the conversion of a sample's colour to bytes that every scan uses.
#pragma once

#include <cstdint>

#include "render/context.h"
#include "render/stats.h"
#include "scene/records.h"

namespace korvel {

// Colour of the picture at a position in picture coordinates.
class PrimarySampler {
public:
    virtual ~PrimarySampler() = default;
    virtual void sample(double x, double y, Color& colour) = 0;
};

// Receives every finished line: 3 bytes (red, green, blue) for each column of the scan's
// range, its first column first; the buffer may be changed by the receiver and is rebuilt
// before the next line.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void putLine(std::uint8_t* line, int row) = 0;
};

// The camera's sampler: initRay through the position, then shoot. A render picks the
// sampler of its Stats policy (render/stats.h) once; everything it traces then counts,
// or not, by that policy.
template <class Stats = NoStats>
class CameraSampler final : public PrimarySampler {
public:
    CameraSampler(const Ray& primary, RenderContext& context) : ray_(primary), context_(context) {}
    void sample(double x, double y, Color& colour) override;

private:
    Ray ray_;
    int depth_ = 0;
    RenderContext& context_;
};

// Integer part of c * 255, clamped to 0..255.
std::uint8_t colorToByte(double c);

} // namespace korvel

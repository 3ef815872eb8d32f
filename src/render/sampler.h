// sampler.h - what the pixel scans take their samples from and hand their lines to, and
// the conversion of a sample's colour to bytes that every scan uses.
#pragma once

#include <cstdint>
#include <limits>

#include "render/context.h"
#include "render/stats.h"
#include "scene/records.h"

namespace korvel {

// Colour of the picture at a position in picture coordinates.
class PrimarySampler {
public:
    virtual ~PrimarySampler() = default;
    virtual void sample(double x, double y, Color& colour) = 0;
    // For a float picture: `colour` as sample() gives it, and in `value` the same colour
    // without the clamp to 1 that a primary ray's hit takes (lens samples averaged alike).
    virtual void sampleValue(double x, double y, Color& colour, Color& value) {
        sample(x, y, colour);
        value = colour;
    }
    // Distance from the camera along the ray through (x, y) to its first hit; +infinity
    // when it meets nothing. Draws no random number.
    virtual double distance(double, double) { return std::numeric_limits<double>::infinity(); }
};

// Floats a line carries beside its bytes for each column: red, green, blue and Z.
inline constexpr int kLineValues = 4;

// The Z of pixel centre (x, y) for a sink: the sampler's distance, or +infinity when the
// sink takes no depth.
inline double depthFor(PrimarySampler& sampler, bool depth, double x, double y) {
    return depth ? sampler.distance(x, y) : std::numeric_limits<double>::infinity();
}

// Receives every finished line: 3 bytes (red, green, blue) for each column of the scan's
// range, its first column first; the buffer may be changed by the receiver and is rebuilt
// before the next line.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void putLine(std::uint8_t* line, int row) = 0;
    // True when the sink wants the float values of every pixel beside the bytes: the scans
    // then compute them (nothing otherwise) and hand lines to putLineValues instead.
    virtual bool takesValues() const { return false; }
    // With takesValues(): whether Z is wanted too; when not, the scans search no depth and
    // Z is +infinity.
    virtual bool takesDepth() const { return true; }
    // The line's bytes and kLineValues floats per column (red, green, blue, Z).
    virtual void putLineValues(std::uint8_t* line, const float* /*values*/, int row) { putLine(line, row); }
};

// The camera's sampler: initRay through the position, then shoot. A render picks the
// sampler of its Stats policy (render/stats.h) once; everything it traces then counts,
// or not, by that policy.
template <class Stats = NoStats>
class CameraSampler final : public PrimarySampler {
public:
    CameraSampler(const Ray& primary, RenderContext& context) : ray_(primary), context_(context) {}
    void sample(double x, double y, Color& colour) override;
    void sampleValue(double x, double y, Color& colour, Color& value) override;
    double distance(double x, double y) override;

private:
    Ray ray_;
    int depth_ = 0;
    RenderContext& context_;
};

// Integer part of c * 255, clamped to 0..255.
std::uint8_t colorToByte(double c);

} // namespace korvel

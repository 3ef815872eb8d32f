// scan.h - the plain and quick pixel scans, colour to byte, and the progress bar.
//
// A scan is split in two: scanNone / scanCorners / scanAdaptive set up the camera and a
// render context and hand the picture to the image writer; the render... functions walk
// one line range with everything per line held locally, taking their samples from a
// PrimarySampler and handing finished lines to a LineSink. Several ranges can so be
// rendered apart from each other, and tests can feed a scan a made-up picture.
#pragma once

#include <cstdint>

#include "render/context.h"
#include "scene/data.h"

namespace korvel {

// Colour of the picture at a position in picture coordinates.
class PrimarySampler {
public:
    virtual ~PrimarySampler() = default;
    virtual void sample(double x, double y, Color& colour) = 0;
};

// Receives every finished line (width * 3 bytes, red, green, blue; the buffer may be
// changed by the receiver and is rebuilt before the next line).
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void putLine(std::uint8_t* line, int row) = 0;
};

// The camera's sampler: initRay through the position, then shoot.
class CameraSampler final : public PrimarySampler {
public:
    CameraSampler(const Ray& primary, RenderContext& context) : ray_(primary), context_(context) {}
    void sample(double x, double y, Color& colour) override;

private:
    Ray ray_;
    int depth_ = 0;
    RenderContext& context_;
};

// The render run's sink: writeImageLine, then showProgress.
class ImageLineSink final : public LineSink {
public:
    void putLine(std::uint8_t* line, int row) override;
};

void scanNone(int index);
void scanCorners(int index);
// The lines of iBounds[index]; jitter draws come from context.random.
void renderNone(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink);
void renderCorners(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink);

void showProgressInit();
void showProgress(int line);
// Integer part of c * 255, clamped to 0..255.
std::uint8_t colorToByte(double c);

} // namespace korvel

// scan.h - the plain and quick pixel scans, colour to byte, and the progress bar.
//
// A scan is split in two: scanNone / scanCorners / scanAdaptive set up the camera and a
// render context and hand the picture to the image writer; the render... functions walk
// one line range with everything per line held locally, taking their samples from a
// PrimarySampler and handing finished lines to a LineSink. Several ranges can so be
// rendered apart from each other, and tests can feed a scan a made-up picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "render/context.h"
#include "scene/records.h"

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

// The render run's sink: writeImageLine, then showProgress. Safe from several threads.
class ImageLineSink final : public LineSink {
public:
    void putLine(std::uint8_t* line, int row) override;
};

// The single-threaded render run's scan of range `index`: the camera, the C library's
// generator, a CameraSampler and the image writer around `render`.
using ScanRange = void (*)(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink);
void scanOnCamera(int index, ScanRange render);

void scanNone(int index);
void scanCorners(int index);
// The lines of iBounds[index]; jitter draws come from context.random.
void renderNone(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink);
void renderCorners(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink);
// The lines first to end - 1. Before every primary sample the scan keys context.random
// with the sample's position: the pixel (i, j), the corner (k, j) (j = first - 1 for the
// row above the range).
void renderNone(int first, int end, RenderContext& context, PrimarySampler& sampler, LineSink& sink);
void renderCorners(int first, int end, RenderContext& context, PrimarySampler& sampler, LineSink& sink);

// ---- Several threads. ----
//
// A scan's lines depend only on the positions of their samples, not on what the scan
// remembered before them, as long as the samples do. The picture is therefore cut into
// bands of lines that threads take one after another; a band of the quick scan traces
// the corner row above its first line again, a band of the adaptive scan starts with
// empty edge arrays. Every thread draws from its own KeyedRandom.

// Makes the sampler of one thread around that thread's context.
using SamplerFactory = std::function<std::unique_ptr<PrimarySampler>(RenderContext&)>;

// Renders lines 0 to height - 1 with the scan of `antialias` (AA_NONE, AA_QUICK,
// AA_ADAPTIVE) on up to `threads` threads (at most 256, and no more than there are
// bands), the calling one among them. `sink` is shared
// by all of them and must take lines from several threads at once. The first exception
// of any thread stops the others after their current line and is rethrown here.
void renderParallel(int antialias, int height, int threads, const SamplerFactory& makeSampler, LineSink& sink);
// The render run's scan on `threads` threads: the camera, a CameraSampler per thread,
// the image writer and the progress bar.
void scanParallel(int antialias, int threads);
// Lines per band of a scan: one for the plain scan, at least 8 for the others so that
// the traced-again rows stay few, and about eight bands per thread.
int bandLines(int antialias, int height, int threads);

// Whether rendering the current scene draws random numbers: jitter, depth of field, or
// what the scene noted while it was read (a smooth-shadow light or a primitive whose
// surface reflects fuzzily; see sceneDrawsRandom).
bool renderDrawsRandom();

void showProgressInit();
// Several threads may call it: a mark is written and flushed under a lock.
void showProgress(int line);
// Integer part of c * 255, clamped to 0..255.
std::uint8_t colorToByte(double c);

} // namespace korvel

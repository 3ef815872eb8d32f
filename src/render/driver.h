// driver.h - what runs the scans for the render run: the camera, the random source, the
// image writer and the progress bar around a scan, on one thread or on several.
//
// The scans (render/scan.h, render/adapt.h) walk a line range on a sampler and a sink;
// the driver picks the scan for the anti-aliasing mode and gives it those.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "render/context.h"
#include "render/sampler.h"
#include "render/stats.h"

namespace korvel {

// The render run's sink: writeImageLine, then showProgress. Safe from several threads.
class ImageLineSink final : public LineSink {
public:
    void putLine(std::uint8_t* line, int row) override;
};

// The render run's scan of the lines of iBounds[index] on the calling thread with the scan
// of `antialias` (AA_NONE, AA_QUICK, AA_ADAPTIVE; any other value renders nothing): the
// camera, the C library's generator, a CameraSampler and the image writer. With `stats`,
// the render counts (CountStats) and its counts are added to *stats.
void scanOneThread(int antialias, int index, RenderStats* stats = nullptr);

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
// of any thread stops the others after their current line and is rethrown here. With
// `total`, the counts of every thread's context are added to *total once it is done.
void renderParallel(int antialias, int height, int threads, const SamplerFactory& makeSampler, LineSink& sink,
                    RenderStats* total = nullptr);
// The render run's scan on `threads` threads: the camera, a CameraSampler per thread,
// the image writer and the progress bar. With `stats`, the render counts (CountStats)
// and the threads' counts are added to *stats.
void scanParallel(int antialias, int threads, RenderStats* stats = nullptr);
// Lines per band of a scan: one for the plain scan, at least 8 for the others so that
// the traced-again rows stay few, and about eight bands per thread.
int bandLines(int antialias, int height, int threads);

// Whether rendering the current scene draws random numbers: jitter, depth of field, or
// what the scene noted while it was read (a smooth-shadow light or a primitive whose
// surface reflects fuzzily; see sceneDrawsRandom).
bool renderDrawsRandom();

} // namespace korvel

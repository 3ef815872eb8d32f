// driver.h - what runs the scans for the render run: the camera, the random source, the
// image writer and the progress bar around a scan, on one thread or on several.
//
// The scans (render/scan.h, render/adapt.h) walk a line range on a sampler and a sink;
// the driver picks the scan for the anti-aliasing mode and gives it those.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "render/context.h"
#include "render/sampler.h"
#include "render/stats.h"

namespace korvel {

// A rectangle of the picture: columns x0 to x1 - 1 of lines y0 to y1 - 1.
struct PictureArea {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    ColumnRange columns() const { return {x0, x1}; }
    bool operator==(const PictureArea&) const = default;
};

// The whole picture of the current scene.
PictureArea wholePicture();

// The render run's sink: writeImageLine, then showProgress. Safe from several threads.
// Given an area, the image is of the area's size: line `row` of the picture is stored as
// line row - y0, and the progress bar is shown the picture's lines that the area's line
// stands for (each line of the picture once over the area), so it fills as for the whole
// picture.
class ImageLineSink final : public LineSink {
public:
    ImageLineSink() = default;
    ImageLineSink(const PictureArea& area, int pictureHeight) : area_(area), pictureHeight_(pictureHeight) {}
    void putLine(std::uint8_t* line, int row) override;

private:
    PictureArea area_{};
    int pictureHeight_ = 0; /**< 0: the image is the whole picture */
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

// Where the threads of a band render take their bands from; called from several threads.
class BandSource {
public:
    virtual ~BandSource() = default;
    // The next band, lines first to end - 1; false when no band is left for this thread.
    virtual bool next(int& first, int& end) = 0;
    // A thread has failed: the run stops, so threads waiting in next() or calling it
    // later should get false.
    virtual void stop() {}
};

// The bands of an area's lines in order: band n is lines y0 + n * band to the band's end
// or y1, whichever comes first. Safe from several threads.
class BandCounter final : public BandSource {
public:
    BandCounter(int y0, int y1, int band) : y0_(y0), y1_(y1), band_(band) {}
    bool next(int& first, int& end) override;
    void stop() override { stopped_.store(true); }
    int bands() const { return y1_ > y0_ ? (y1_ - y0_ + band_ - 1) / band_ : 0; }

private:
    int y0_;
    int y1_;
    int band_;
    std::atomic<long long> next_{0};
    std::atomic<bool> stopped_{false};
};

// Renders the bands `source` hands out, over `columns`, with the scan of `antialias` on
// up to `threads` threads (at most 256), the calling one among them; each thread draws
// from its own KeyedRandom. The first exception of any thread stops the others after
// their current line (and the source, through stop()) and is rethrown here.
// With `total`, the counts of every thread's context are added to *total once it is done.
void renderBands(int antialias, ColumnRange columns, int threads, BandSource& source,
                 const SamplerFactory& makeSampler, LineSink& sink, RenderStats* total = nullptr);

// Renders lines 0 to height - 1 with the scan of `antialias` (AA_NONE, AA_QUICK,
// AA_ADAPTIVE) on up to `threads` threads (at most 256, and no more than there are
// bands), the calling one among them. `sink` is shared
// by all of them and must take lines from several threads at once. The first exception
// of any thread stops the others after their current line and is rethrown here. With
// `total`, the counts of every thread's context are added to *total once it is done.
void renderParallel(int antialias, int height, int threads, const SamplerFactory& makeSampler, LineSink& sink,
                    RenderStats* total = nullptr);
// The same over an area of the picture, cut into bands of its own height's band lines
// from its first line on. Its pixels are those the whole picture has there: samples
// depend on their positions alone, and the quick and adaptive scans trace the corners and
// edges they share with pixels outside the area again.
void renderParallel(int antialias, const PictureArea& area, int threads, const SamplerFactory& makeSampler,
                    LineSink& sink, RenderStats* total = nullptr);
// A CameraSampler on `ray` for each thread; counting (CountStats) or not (NoStats).
SamplerFactory cameraSamplers(const Ray& ray, bool counting = false);
// The render run's scan on `threads` threads: the camera, a CameraSampler per thread,
// the image writer and the progress bar. With `stats`, the render counts (CountStats)
// and the threads' counts are added to *stats.
void scanParallel(int antialias, int threads, RenderStats* stats = nullptr);
// The render run's scan of an area on `threads` threads (one included) into an image of
// the area's size (ImageLineSink); `stats` as for the whole picture.
void scanParallel(int antialias, const PictureArea& area, int threads, RenderStats* stats = nullptr);
// Lines per band of a scan: one for the plain scan, at least 8 for the others so that
// the traced-again rows stay few, and about eight bands per thread.
int bandLines(int antialias, int height, int threads);

// Whether rendering the current scene draws random numbers: jitter, depth of field, or
// what the scene noted while it was read (a smooth-shadow light or a primitive whose
// surface reflects fuzzily; see sceneDrawsRandom).
bool renderDrawsRandom();

} // namespace korvel

// driver.h - what runs the scans for a render: the camera, the random source and the sink
// around a scan, on one thread or on several.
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

class ImageFile;
class ProgressBar;

// The render run's sink: the image file, then the progress bar (when there is one). Safe
// from several threads. Given an area, the image is of the area's size: line `row` of the
// picture is stored as line row - y0, and the progress bar is shown the picture's lines
// that the area's line stands for (each line of the picture once over the area), so it
// fills as for the whole picture.
class ImageLineSink final : public LineSink {
public:
    ImageLineSink(ImageFile& image, ProgressBar* bar) : image_(image), bar_(bar) {}
    ImageLineSink(ImageFile& image, ProgressBar* bar, const PictureArea& area, int pictureHeight)
        : image_(image), bar_(bar), area_(area), pictureHeight_(pictureHeight) {}
    void putLine(std::uint8_t* line, int row) override;
    // A float picture (--exr, --png16) takes the values; the file of any other format the bytes.
    bool takesValues() const override;
    bool takesDepth() const override; // EXR alone has a Z channel
    void putLineValues(std::uint8_t* line, const float* values, int row) override;

private:
    ImageFile& image_;
    ProgressBar* bar_;
    PictureArea area_{};
    int pictureHeight_ = 0; /**< 0: the image is the whole picture */
};

// The whole picture of `input` on the calling thread, with the scan of its settings'
// anti-aliasing mode (any other value renders nothing) and the C library's sequence of
// draws. With `stats`, the render counts (CountStats) and its counts are added to *stats.
void scanOneThread(const RenderInput& input, LineSink& sink, RenderStats* stats = nullptr);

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

// Renders the bands `source` hands out, over `columns`, with the scan of the settings'
// anti-aliasing mode on up to `threads` threads (at most 256), the calling one among them;
// each thread draws from its own KeyedRandom, and its context reads `settings` and `input`
// (none for samplers that trace nothing). The first exception of any thread stops the
// others after their current line (and the source, through stop()) and is rethrown here.
// With `total`, the counts of every thread's context are added to *total once it is done.
void renderBands(const RenderSettings& settings, const RenderInput* input, ColumnRange columns, int threads,
                 BandSource& source, const SamplerFactory& makeSampler, LineSink& sink, RenderStats* total = nullptr);

// Renders an area of the picture on up to `threads` threads (no more than there are bands),
// cut into bands of bandLines lines from its first line on; otherwise as renderBands. Its
// pixels are those the whole picture has there: samples depend on their positions alone,
// and the quick and adaptive scans trace the corners and edges they share with pixels
// outside the area again. `sink` is shared by the threads and must take lines from several
// at once.
void renderParallel(const RenderSettings& settings, const RenderInput* input, const PictureArea& area, int threads,
                    const SamplerFactory& makeSampler, LineSink& sink, RenderStats* total = nullptr);
// A CameraSampler on the context's input for each thread; counting (CountStats) or not (NoStats).
SamplerFactory cameraSamplers(bool counting = false);
// An area of `input`'s picture on `threads` threads (one included): a CameraSampler per
// thread into `sink`. With `stats`, the render counts and the threads' counts are added to *stats.
void scanParallel(const RenderInput& input, const PictureArea& area, int threads, LineSink& sink,
                  RenderStats* stats = nullptr);
// Lines per band of a scan: one for the plain scan, at least 8 for the others so that
// the traced-again rows stay few, and about eight bands per thread.
int bandLines(int antialias, int height, int threads);

// Whether rendering `scene` with `settings` draws random numbers: jitter, depth of field,
// or what the scene noted while it was read (a smooth-shadow light or a primitive whose
// surface reflects fuzzily).
bool renderDrawsRandom(const Scene& scene, const RenderSettings& settings);

// How many threads render: the settings' thread count when given; otherwise every hardware
// thread, or one when the whole picture is rendered and the render draws random numbers
// (one thread keeps the C library's sequence of draws; a region draws from the keyed
// generator on any number of threads).
int renderThreads(const Scene& scene, const RenderSettings& settings);

// The render of `input` as the program runs it, on `threads` threads: one thread scans the
// whole picture with the C library's sequence; several threads, and a region on any number,
// scan in bands with the keyed generator. Lines reach `sink` by their row in the picture.
void renderPicture(const RenderInput& input, int threads, LineSink& sink, RenderStats* stats = nullptr);

} // namespace korvel

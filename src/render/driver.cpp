// driver.cpp - the scans run for the render run, on one thread or on several.
#include "render/driver.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "output/exr.h"
#include "output/image.h"
#include "render/adapt.h"
#include "render/progress.h"
#include "render/random.h"
#include "render/ray.h"
#include "render/scan.h"
#include "scene/parallel.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace korvel {

static_assert(kLineValues == kPixelValues, "the scans' values are what a float picture stores");

// Rows are disjoint, so the writer takes lines from several threads; the bar locks.
void ImageLineSink::putLine(std::uint8_t* line, int row) { putLineValues(line, nullptr, row); }

bool ImageLineSink::takesValues() const { return image_.takesValues(); }

bool ImageLineSink::takesDepth() const { return image_.takesDepth(); }

void ImageLineSink::putLineValues(std::uint8_t* line, const float* values, int row) {
    if (pictureHeight_ <= 0) {
        image_.writeLine(line, values, row);
        if (bar_) bar_->lineDone(row);
        return;
    }
    const long long local = row - area_.y0;
    image_.writeLine(line, values, static_cast<int>(local));
    // Line n of an area of h lines stands for the picture's lines n * H / h up to
    // (n + 1) * H / h: over the area, every line of the picture once.
    const long long lines = area_.height();
    const int from = static_cast<int>(local * pictureHeight_ / lines);
    const int to = static_cast<int>((local + 1) * pictureHeight_ / lines);
    if (bar_)
        for (int m = from; m < to; ++m) bar_->lineDone(m);
}

namespace {

// A scan of lines first to end - 1 over a column range (render/scan.h, render/adapt.h).
using ScanLines = void (*)(int first, int end, ColumnRange columns, RenderContext& context,
                           PrimarySampler& sampler, LineSink& sink);

// The scan of an anti-aliasing mode; null for a value that is none.
ScanLines scanFor(int antialias) {
    switch (antialias) {
    case AA_NONE: return renderNone;
    case AA_QUICK: return renderCorners;
    case AA_ADAPTIVE: return renderAdaptive;
    default: return nullptr;
    }
}

} // namespace

void scanOneThread(const RenderInput& input, LineSink& sink, RenderStats* stats) {
    const ScanLines scan = scanFor(input.settings.antialias);
    if (!scan) return;
    LibcRandom random;
    RenderContext context(input.settings, random, &input);
    const PictureArea whole = input.settings.wholePicture();
    const std::unique_ptr<PrimarySampler> sampler = cameraSamplers(stats != nullptr)(context);
    scan(0, input.settings.display.height, whole.columns(), context, *sampler, sink);
    if (stats) *stats += context.stats;
}

// ---- Several threads. ----

bool BandCounter::next(int& first, int& end) {
    if (stopped_.load()) return false;
    const long long start = y0_ + next_.fetch_add(1) * band_;
    if (start >= y1_) return false;
    first = static_cast<int>(start);
    end = static_cast<int>(std::min<long long>(start + band_, y1_));
    return true;
}

namespace {

// Thrown into a thread's scan when another thread has failed: the scan is left after its
// current line.
struct ScanStopped {};

// Hands lines on to the shared sink while no thread has failed.
class StoppableSink final : public LineSink {
public:
    StoppableSink(LineSink& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}
    void putLine(std::uint8_t* line, int row) override {
        if (stop_.load(std::memory_order_relaxed)) throw ScanStopped{};
        inner_.putLine(line, row);
    }
    bool takesValues() const override { return inner_.takesValues(); }
    bool takesDepth() const override { return inner_.takesDepth(); }
    void putLineValues(std::uint8_t* line, const float* values, int row) override {
        if (stop_.load(std::memory_order_relaxed)) throw ScanStopped{};
        inner_.putLineValues(line, values, row);
    }

private:
    LineSink& inner_;
    const std::atomic<bool>& stop_;
};

// What the threads of one band render share.
struct ScanWork {
    ScanWork(const RenderSettings& settings_, const RenderInput* input_, ColumnRange columns_, BandSource& source_,
             const SamplerFactory& makeSampler_, LineSink& sink_, RenderStats* total_)
        : settings(settings_), input(input_), columns(columns_), source(source_), makeSampler(makeSampler_),
          sink(sink_), total(total_) {}
    const RenderSettings& settings;
    const RenderInput* input;
    ColumnRange columns;
    BandSource& source;
    const SamplerFactory& makeSampler;
    LineSink& sink;
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    RenderStats* total; /**< where each thread adds its counts when done; may be null */
    std::mutex totalLock;
};

// One thread: takes bands until none is left or another thread has failed.
void scanBands(ScanWork& work) {
    try {
        KeyedRandom random;
        RenderContext context(work.settings, random, work.input);
        const std::unique_ptr<PrimarySampler> sampler = work.makeSampler(context);
        StoppableSink sink(work.sink, work.stop);
        const ScanLines scan = scanFor(work.settings.antialias);
        if (!scan) return;
        int first = 0, end = 0;
        while (!work.stop.load(std::memory_order_relaxed) && work.source.next(first, end))
            scan(first, end, work.columns, context, *sampler, sink);
        if (work.total) {
            const std::lock_guard<std::mutex> lock(work.totalLock);
            *work.total += context.stats;
        }
    } catch (const ScanStopped&) {
        // another thread failed; its exception is the one reported
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(work.failureLock);
            if (!work.failure) work.failure = std::current_exception();
            work.stop.store(true);
        }
        work.source.stop();
    }
}

} // namespace

int bandLines(int antialias, int height, int threads) {
    if (antialias == AA_NONE || height <= 0) return 1;
    const long long bands = static_cast<long long>(std::max(threads, 1)) * 8;
    const long long lines = (height + bands - 1) / bands;
    return static_cast<int>(std::max<long long>(lines, 8));
}

void renderBands(const RenderSettings& settings, const RenderInput* input, ColumnRange columns, int threads,
                 BandSource& source, const SamplerFactory& makeSampler, LineSink& sink, RenderStats* total) {
    ScanWork work(settings, input, columns, source, makeSampler, sink, total);
    // Past kMaxThreads more threads only cost memory.
    constexpr int kMaxThreads = 256;
    const int helpers = std::max(0, std::min(threads, kMaxThreads) - 1);

    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(helpers));
    for (int n = 0; n < helpers; ++n) {
        try {
            pool.emplace_back(scanBands, std::ref(work));
        } catch (const std::system_error&) {
            break; // the threads already running share the bands among them
        }
    }
    scanBands(work);
    for (std::thread& thread : pool) thread.join();
    if (work.failure) std::rethrow_exception(work.failure);
}

void renderParallel(const RenderSettings& settings, const RenderInput* input, const PictureArea& area, int threads,
                    const SamplerFactory& makeSampler, LineSink& sink, RenderStats* total) {
    if (area.height() <= 0) return;
    BandCounter bands(area.y0, area.y1, bandLines(settings.antialias, area.height(), threads));
    // More threads than bands would idle.
    renderBands(settings, input, area.columns(), std::min(threads, bands.bands()), bands, makeSampler, sink, total);
}

SamplerFactory cameraSamplers(bool counting) {
    return [counting](RenderContext& context) -> std::unique_ptr<PrimarySampler> {
        const Ray& primary = context.input->primary;
        if (context.input->fast) {
            if (counting) return std::make_unique<CameraSampler<CountStatsFast>>(primary, context);
            return std::make_unique<CameraSampler<NoStatsFast>>(primary, context);
        }
        if (counting) return std::make_unique<CameraSampler<CountStats>>(primary, context);
        return std::make_unique<CameraSampler<NoStats>>(primary, context);
    };
}

void scanParallel(const RenderInput& input, const PictureArea& area, int threads, LineSink& sink, RenderStats* stats) {
    renderParallel(input.settings, &input, area, threads, cameraSamplers(stats != nullptr), sink, stats);
}

bool renderDrawsRandom(const Scene& scene, const RenderSettings& settings) {
    if (settings.jitter) return true;
    if (scene.camera.aperture > 0 && scene.camera.samples > 0) return true;
    return scene.drawsRandom;
}

int renderThreads(const Scene& scene, const RenderSettings& settings) {
    if (settings.threads <= 0 && renderDrawsRandom(scene, settings) && !settings.region) return 1;
    return threadsOrCores(settings.threads);
}

void renderPicture(const RenderInput& input, int threads, LineSink& sink, RenderStats* stats) {
    const RenderSettings& settings = input.settings;
    if (settings.antialias != AA_NONE && settings.antialias != AA_QUICK && settings.antialias != AA_ADAPTIVE) return;
    if (settings.region)
        scanParallel(input, *settings.region, threads, sink, stats);
    else if (threads == 1)
        scanOneThread(input, sink, stats);
    else
        scanParallel(input, settings.wholePicture(), threads, sink, stats);
}

} // namespace korvel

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

#include "output/image.h"
#include "render/adapt.h"
#include "render/progress.h"
#include "render/random.h"
#include "render/ray.h"
#include "render/scan.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace korvel {

PictureArea wholePicture() { return {0, 0, std::max(myDisplay.width, 0), std::max(myDisplay.height, 0)}; }

// Rows are disjoint, so the writer takes lines from several threads; showProgress locks.
void ImageLineSink::putLine(std::uint8_t* line, int row) {
    if (pictureHeight_ <= 0) {
        writeImageLine(line, row);
        showProgress(row);
        return;
    }
    const long long local = row - area_.y0;
    writeImageLine(line, static_cast<int>(local));
    // Line n of an area of h lines stands for the picture's lines n * H / h up to
    // (n + 1) * H / h: over the area, every line of the picture once.
    const long long lines = area_.height();
    const int from = static_cast<int>(local * pictureHeight_ / lines);
    const int to = static_cast<int>((local + 1) * pictureHeight_ / lines);
    for (int m = from; m < to; ++m) showProgress(m);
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

void scanOneThread(int antialias, int index, RenderStats* stats) {
    const ScanLines scan = scanFor(antialias);
    if (!scan) return;
    Ray ray;
    screenInit(&ray);
    LibcRandom random;
    RenderContext context(random);
    ImageLineSink sink;
    const ColumnRange columns = wholePicture().columns();
    if (stats) {
        CameraSampler<CountStats> sampler(ray, context);
        scan(iBounds[index][0], iBounds[index][1], columns, context, sampler, sink);
        *stats += context.stats;
    } else {
        CameraSampler<NoStats> sampler(ray, context);
        scan(iBounds[index][0], iBounds[index][1], columns, context, sampler, sink);
    }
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

private:
    LineSink& inner_;
    const std::atomic<bool>& stop_;
};

// What the threads of one band render share.
struct ScanWork {
    ScanWork(int antialias_, ColumnRange columns_, BandSource& source_, const SamplerFactory& makeSampler_,
             LineSink& sink_, RenderStats* total_)
        : antialias(antialias_), columns(columns_), source(source_), makeSampler(makeSampler_), sink(sink_),
          total(total_) {}
    int antialias;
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
        RenderContext context(random);
        const std::unique_ptr<PrimarySampler> sampler = work.makeSampler(context);
        StoppableSink sink(work.sink, work.stop);
        const ScanLines scan = scanFor(work.antialias);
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

void renderBands(int antialias, ColumnRange columns, int threads, BandSource& source,
                 const SamplerFactory& makeSampler, LineSink& sink, RenderStats* total) {
    ScanWork work(antialias, columns, source, makeSampler, sink, total);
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

void renderParallel(int antialias, int height, int threads, const SamplerFactory& makeSampler, LineSink& sink,
                    RenderStats* total) {
    renderParallel(antialias, PictureArea{0, 0, std::max(myDisplay.width, 0), height}, threads, makeSampler, sink,
                   total);
}

void renderParallel(int antialias, const PictureArea& area, int threads, const SamplerFactory& makeSampler,
                    LineSink& sink, RenderStats* total) {
    if (area.height() <= 0) return;
    BandCounter bands(area.y0, area.y1, bandLines(antialias, area.height(), threads));
    // More threads than bands would idle.
    renderBands(antialias, area.columns(), std::min(threads, bands.bands()), bands, makeSampler, sink, total);
}

SamplerFactory cameraSamplers(const Ray& ray, bool counting) {
    return [&ray, counting](RenderContext& context) -> std::unique_ptr<PrimarySampler> {
        if (counting) return std::make_unique<CameraSampler<CountStats>>(ray, context);
        return std::make_unique<CameraSampler<NoStats>>(ray, context);
    };
}

void scanParallel(int antialias, int threads, RenderStats* stats) {
    Ray ray;
    screenInit(&ray);
    ImageLineSink sink;
    renderParallel(antialias, myDisplay.height, threads, cameraSamplers(ray, stats != nullptr), sink, stats);
}

void scanParallel(int antialias, const PictureArea& area, int threads, RenderStats* stats) {
    Ray ray;
    screenInit(&ray);
    ImageLineSink sink(area, myDisplay.height);
    renderParallel(antialias, area, threads, cameraSamplers(ray, stats != nullptr), sink, stats);
}

bool renderDrawsRandom() {
    if (jitter) return true;
    if (myViewPoint.aperture > 0 && myViewPoint.samples > 0) return true;
    return sceneDrawsRandom;
}

} // namespace korvel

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

// Rows are disjoint, so the writer takes lines from several threads; showProgress locks.
void ImageLineSink::putLine(std::uint8_t* line, int row) {
    writeImageLine(line, row);
    showProgress(row);
}

namespace {

// A scan of lines first to end - 1 (render/scan.h, render/adapt.h).
using ScanLines = void (*)(int first, int end, RenderContext& context, PrimarySampler& sampler, LineSink& sink);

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
    if (stats) {
        CameraSampler<CountStats> sampler(ray, context);
        scan(iBounds[index][0], iBounds[index][1], context, sampler, sink);
        *stats += context.stats;
    } else {
        CameraSampler<NoStats> sampler(ray, context);
        scan(iBounds[index][0], iBounds[index][1], context, sampler, sink);
    }
}

// ---- Several threads. ----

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

// What the threads of one parallel scan share.
struct ScanWork {
    ScanWork(int antialias_, int height_, int band_, const SamplerFactory& makeSampler_, LineSink& sink_,
             RenderStats* total_)
        : antialias(antialias_), height(height_), band(band_), makeSampler(makeSampler_), sink(sink_),
          total(total_) {}
    int antialias;
    int height;
    int band;
    const SamplerFactory& makeSampler;
    LineSink& sink;
    std::atomic<int> nextBand{0};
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
        while (!work.stop.load(std::memory_order_relaxed)) {
            const long long first = static_cast<long long>(work.nextBand.fetch_add(1)) * work.band;
            if (first >= work.height) break;
            const int end = static_cast<int>(std::min<long long>(first + work.band, work.height));
            scan(static_cast<int>(first), end, context, *sampler, sink);
        }
        if (work.total) {
            const std::lock_guard<std::mutex> lock(work.totalLock);
            *work.total += context.stats;
        }
    } catch (const ScanStopped&) {
        // another thread failed; its exception is the one reported
    } catch (...) {
        const std::lock_guard<std::mutex> lock(work.failureLock);
        if (!work.failure) work.failure = std::current_exception();
        work.stop.store(true);
    }
}

} // namespace

int bandLines(int antialias, int height, int threads) {
    if (antialias == AA_NONE || height <= 0) return 1;
    const long long bands = static_cast<long long>(std::max(threads, 1)) * 8;
    const long long lines = (height + bands - 1) / bands;
    return static_cast<int>(std::max<long long>(lines, 8));
}

void renderParallel(int antialias, int height, int threads, const SamplerFactory& makeSampler, LineSink& sink,
                    RenderStats* total) {
    if (height <= 0) return;
    ScanWork work(antialias, height, bandLines(antialias, height, threads), makeSampler, sink, total);
    const int bands = (height + work.band - 1) / work.band;
    // More threads than bands would idle; past kMaxThreads they only cost memory.
    constexpr int kMaxThreads = 256;
    const int helpers = std::max(0, std::min({threads, bands, kMaxThreads}) - 1);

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

void scanParallel(int antialias, int threads, RenderStats* stats) {
    Ray ray;
    screenInit(&ray);
    ImageLineSink sink;
    const SamplerFactory makeSampler = [&ray, stats](RenderContext& context) -> std::unique_ptr<PrimarySampler> {
        if (stats) return std::make_unique<CameraSampler<CountStats>>(ray, context);
        return std::make_unique<CameraSampler<NoStats>>(ray, context);
    };
    renderParallel(antialias, myDisplay.height, threads, makeSampler, sink, stats);
}

bool renderDrawsRandom() {
    if (jitter) return true;
    if (myViewPoint.aperture > 0 && myViewPoint.samples > 0) return true;
    return sceneDrawsRandom;
}

} // namespace korvel

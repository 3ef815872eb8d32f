// scan.cpp - the plain and quick pixel scans, colour to byte, and the progress bar.
#include "render/scan.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "output/image.h"
#include "render/adapt.h"
#include "render/random.h"
#include "render/ray.h"
#include "scene/scene.h"

namespace korvel {

namespace {

// Pixel centre, or a random point of the pixel with jitter (x drawn first). Keys the
// random source with (i, j) first, so the jitter and every draw of the sample belong to it.
void samplePosition(int i, int j, RandomSource& random, double& x, double& y) {
    random.setKey(i, j);
    if (jitter) {
        x = i + random.unit();
        y = j + random.unit();
    } else {
        x = i + 0.5;
        y = j + 0.5;
    }
}

void storeBytes(const Color& colour, std::uint8_t* at) {
    at[0] = colorToByte(colour.red);
    at[1] = colorToByte(colour.green);
    at[2] = colorToByte(colour.blue);
}

int displayWidth() { return myDisplay.width > 0 ? myDisplay.width : 0; }

} // namespace

void CameraSampler::sample(double x, double y, Color& colour) {
    initRay(x, y, &ray_);
    shoot(ray_, colour, depth_, context_);
}

// Rows are disjoint, so the writer takes lines from several threads; showProgress locks.
void ImageLineSink::putLine(std::uint8_t* line, int row) {
    writeImageLine(line, row);
    showProgress(row);
}

std::uint8_t colorToByte(double c) {
    const double scaled = c * 255.0;
    if (!(scaled > 0.0)) return 0; // negative (or not a number)
    if (scaled >= 255.0) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(scaled));
}

void scanOnCamera(int index, ScanRange render) {
    Ray ray;
    screenInit(&ray);
    LibcRandom random;
    RenderContext context(random);
    CameraSampler sampler(ray, context);
    ImageLineSink sink;
    render(index, context, sampler, sink);
}

void scanNone(int index) { scanOnCamera(index, renderNone); }

void renderNone(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink) {
    renderNone(iBounds[index][0], iBounds[index][1], context, sampler, sink);
}

void renderNone(int first, int end, RenderContext& context, PrimarySampler& sampler, LineSink& sink) {
    const int width = displayWidth();
    std::vector<std::uint8_t> line;
    try {
        line.assign(static_cast<std::size_t>(width) * 3, 0);
    } catch (const std::bad_alloc&) {
        std::printf("Memory alloction failed.\n");
        return;
    }

    Color colour;
    double x, y;
    for (int j = first; j < end; ++j) {
        for (int i = 0; i < width; ++i) {
            samplePosition(i, j, *context.random, x, y);
            sampler.sample(x, y, colour);
            storeBytes(colour, &line[static_cast<std::size_t>(i) * 3]);
        }
        sink.putLine(line.data(), j);
    }
}

void scanCorners(int index) { scanOnCamera(index, renderCorners); }

// Each pixel is the byte mean of its four corners; the corners of line j are sampled at
// the positions of line j's pixels, so a pixel takes the rows of lines j - 1 and j. The
// first line of the range takes its upper row from the positions of the line above it;
// that row is traced after the rest of the range, so every other line draws the same
// random numbers as a range without it would.
void renderCorners(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink) {
    renderCorners(iBounds[index][0], iBounds[index][1], context, sampler, sink);
}

void renderCorners(int first, int end, RenderContext& context, PrimarySampler& sampler, LineSink& sink) {
    const int width = displayWidth();
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 1) * 3;
    std::vector<std::uint8_t> current(rowBytes), previous(rowBytes), firstRow(rowBytes), output(rowBytes);

    auto takeRow = [&](int j, std::vector<std::uint8_t>& row) {
        Color colour;
        double x, y;
        for (int k = 0; k <= width; ++k) {
            samplePosition(k, j, *context.random, x, y);
            sampler.sample(x, y, colour);
            storeBytes(colour, &row[static_cast<std::size_t>(k) * 3]);
        }
    };
    auto average = [&](const std::vector<std::uint8_t>& lower, const std::vector<std::uint8_t>& upper) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(width) * 3; ++c)
            output[c] = static_cast<std::uint8_t>((lower[c] + lower[c + 3] + upper[c] + upper[c + 3]) / 4);
    };

    bool started = false;
    for (int j = first; j < end; ++j) {
        takeRow(j, current);
        if (started) {
            average(current, previous);
            sink.putLine(output.data(), j);
        } else {
            firstRow = current;
            started = true;
        }
        std::swap(current, previous);
    }
    if (started) {
        takeRow(first - 1, current);
        average(firstRow, current);
        sink.putLine(output.data(), first);
    }
}

void showProgressInit() {
    if (myDisplay.height % 10 == 0) {
        std::printf("\n 0%%------------------------------------------------------100%%\n ");
    } else {
        std::printf("\n 0%%------------------------------------------------------------100%%\n ");
    }
}

// Ten marks (eleven for some heights) over the picture; a picture of fewer than ten lines
// has a mark after every line.
void showProgress(int line) {
    const int step = myDisplay.height / 10;
    if (step > 0 && line % step != 0) return;
    static const unsigned char mark[6] = {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1};
    static std::mutex console;
    const std::lock_guard<std::mutex> lock(console);
    std::fwrite(mark, 1, sizeof mark, stdout);
    std::fflush(stdout);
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
    ScanWork(int antialias_, int height_, int band_, const SamplerFactory& makeSampler_, LineSink& sink_)
        : antialias(antialias_), height(height_), band(band_), makeSampler(makeSampler_), sink(sink_) {}
    int antialias;
    int height;
    int band;
    const SamplerFactory& makeSampler;
    LineSink& sink;
    std::atomic<int> nextBand{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;
};

// One thread: takes bands until none is left or another thread has failed.
void scanBands(ScanWork& work) {
    try {
        KeyedRandom random;
        RenderContext context(random);
        const std::unique_ptr<PrimarySampler> sampler = work.makeSampler(context);
        StoppableSink sink(work.sink, work.stop);
        while (!work.stop.load(std::memory_order_relaxed)) {
            const long long first = static_cast<long long>(work.nextBand.fetch_add(1)) * work.band;
            if (first >= work.height) break;
            const int end = static_cast<int>(std::min<long long>(first + work.band, work.height));
            switch (work.antialias) {
            case AA_NONE: renderNone(static_cast<int>(first), end, context, *sampler, sink); break;
            case AA_QUICK: renderCorners(static_cast<int>(first), end, context, *sampler, sink); break;
            case AA_ADAPTIVE: renderAdaptive(static_cast<int>(first), end, context, *sampler, sink); break;
            default: return;
            }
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

void renderParallel(int antialias, int height, int threads, const SamplerFactory& makeSampler, LineSink& sink) {
    if (height <= 0) return;
    ScanWork work(antialias, height, bandLines(antialias, height, threads), makeSampler, sink);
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

void scanParallel(int antialias, int threads) {
    Ray ray;
    screenInit(&ray);
    ImageLineSink sink;
    const SamplerFactory makeSampler = [&ray](RenderContext& context) -> std::unique_ptr<PrimarySampler> {
        return std::make_unique<CameraSampler>(ray, context);
    };
    renderParallel(antialias, myDisplay.height, threads, makeSampler, sink);
}

bool renderDrawsRandom() {
    if (jitter) return true;
    if (myViewPoint.aperture > 0 && myViewPoint.samples > 0) return true;
    return sceneDrawsRandom;
}

} // namespace korvel

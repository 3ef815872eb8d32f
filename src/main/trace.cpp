// trace.cpp - the render run: open the image, scan, time, close, release.
#include "main/trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output/exr.h"
#include "output/image.h"
#include "render/progress.h"
#include "render/stats.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/error.h"

namespace korvel {

namespace {

constexpr double kPi = 3.141592653589793;

[[noreturn]] void badSize(int width, int height) {
    fatal(-1, format("\n Invalid picture size %d x %d\n", width, height));
}

// Ends the run before any line is traced when the picture cannot be written.
void checkOpened(int result, int width, int height, const RenderSettings& settings) {
    switch (result) {
    case IMAGE_OPENED: return;
    case IMAGE_CANNOT_CREATE:
        fatal(-1, format("\n Cannot create the output file %s\n",
                         imageFileName(settings.display.name, settings.imageType).c_str()));
    case IMAGE_BAD_SIZE: badSize(width, height);
    case IMAGE_TOO_LARGE:
        fatal(-1, format("\n Picture size %d x %d is too large for the output format\n", width, height));
    case IMAGE_NO_MEMORY: fatal(-1, format("\n Not enough memory for a %d x %d picture\n", width, height));
    case IMAGE_NO_LIBRARY: fatal(-1, format("\n Cannot write an OpenEXR picture: %s\n", exrUnavailable()));
    default: fatal(-1, format("\n Unknown output format %d\n", settings.imageType));
    }
}

// Both clocks over a scan: the statistics give both, the time line one of them.
struct ScanTimes {
    double processor; /**< of every thread, in seconds */
    double wall;
};

// Runs the scan of the whole picture, or of a region, counting into `counts` when given.
ScanTimes scan(const RenderInput& input, int threads, LineSink& sink, RenderStats* counts) {
    const std::clock_t processorStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    renderPicture(input, threads, sink, counts);
    // The processor clock counts microseconds.
    return {static_cast<double>(std::clock() - processorStart) / 1000000.0,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count()};
}

// TEXT broken into lines of at most WIDTH characters at its blanks, each line indented by
// one blank as the console text is.
std::string wrapped(const std::string& text, std::size_t width) {
    std::string out;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += " " + word;
        at = end + 1;
    }
    return out + line + "\n";
}

// Why a scene with random draws renders on one thread unless --threads says otherwise, and
// how to use more: said to a user at a terminal only, as scripts read the console text.
void noteOneThread(const Scene& scene, const RenderSettings& settings) {
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware <= 1) return; // one thread is all there is anyway
    std::vector<std::string> draws;
    if (settings.jitter) draws.emplace_back("jitter");
    if (scene.camera.aperture > 0 && scene.camera.samples > 0) draws.emplace_back("depth of field");
    if (scene.drawsRandom) draws.emplace_back("smooth shadows or fuzzy reflection");
    std::string what;
    for (const std::string& draw : draws) {
        what += what.empty() ? " (" : ", ";
        what += draw;
    }
    if (!what.empty()) what += ")";
    std::string note = "\n";
    note += wrapped(format("This scene draws random numbers%s, so it renders on one thread, which draws them "
                           "in the same order every run. --threads N renders on N threads (this machine has "
                           "%u); the noise then differs from the one-thread picture.",
                           what.c_str(), hardware),
                    78);
    noteOnTerminal(note, settings);
}

} // namespace

RenderRun::RenderRun(const Scene& scene, const RenderSettings& settings)
    : settings_(settings), input_(scene, settings), image_(settings.imageType) {}

RenderRun::~RenderRun() {
    if (!closed_) image_.discard();
}

void RenderRun::open() {
    const RenderSettings& s = settings_;
    const Console& console = s.console;
    if (!s.region) {
        const int width = s.display.width;
        const int height = s.display.height;
        checkOpened(image_.open(s.display.name, width, height, console), width, height, s);
        return;
    }
    // A region of a picture that cannot be is no picture either.
    if (s.display.width <= 0 || s.display.height <= 0) badSize(s.display.width, s.display.height);
    const PictureArea& area = *s.region;
    checkOpened(image_.open(s.display.name, area.width(), area.height(), console), area.width(), area.height(), s);
    console.print(" Region:       %d %d %d %d of %d x %d\n", area.x0, area.y0, area.x1, area.y1, s.display.width,
                  s.display.height);
}

ImageLineSink RenderRun::sink(ProgressBar* bar) {
    if (settings_.region) return ImageLineSink(image_, bar, *settings_.region, settings_.display.height);
    return ImageLineSink(image_, bar);
}

void RenderRun::finish(double seconds, ProgressBar* bar) {
    if (bar) bar->end();
    settings_.console.print("\n\n Rendering time: %4.2f second(s)\n", seconds);
    PictureInfo info;
    info.sceneFile = settings_.sceneFile;
    info.seconds = seconds;
    info.cameraPosition = input_.view.position;
    info.lookAt = input_.view.look_at;
    info.fieldOfView = input_.view.half_fov * 2.0 * 180.0 / kPi;
    image_.close(info);
    closed_ = true;
}

std::string doTrace(const Scene& scene, const RenderSettings& settings) {
    RenderRun run(scene, settings);
    run.open();
    const int threads = renderThreads(scene, settings);
    if (threads == 1 && settings.threads == 0 && renderDrawsRandom(scene, settings)) noteOneThread(scene, settings);
    // Under --quiet there is no bar.
    std::optional<ProgressBar> bar;
    if (!settings.quiet) bar.emplace(settings.display.height, threads, settings.consoleForwarded);
    ImageLineSink sink = run.sink(bar ? &*bar : nullptr);
    // Counted only when asked for: the scans then trace with CountStats (render/stats.h).
    RenderStats stats;
    RenderStats* const counts = settings.stats ? &stats : nullptr;
    const ScanTimes times = scan(run.input(), threads, sink, counts);
    // Processor time would add up the threads: with several, the wall clock tells what the
    // user waited.
    run.finish(threads == 1 ? times.processor : times.wall, bar ? &*bar : nullptr);
    return counts ? statsReport(stats, times.wall, times.processor) : std::string();
}

} // namespace korvel

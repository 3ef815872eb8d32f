// trace.cpp - the render run: open the image, scan, time, close, release.
#include "main/trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "output/image.h"
#include "render/driver.h"
#include "render/progress.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/error.h"

namespace korvel {

namespace {

// Ends the run before any line is traced when the picture cannot be written.
void checkOpened(int result, int width, int height) {
    switch (result) {
    case IMAGE_OPENED: return;
    case IMAGE_CANNOT_CREATE:
        fatal(-1, format("\n Cannot create the output file %s\n", imageFileName(myDisplay.name).c_str()));
    case IMAGE_BAD_SIZE: fatal(-1, format("\n Invalid picture size %d x %d\n", width, height));
    case IMAGE_TOO_LARGE:
        fatal(-1, format("\n Picture size %d x %d is too large for the output format\n", width, height));
    case IMAGE_NO_MEMORY: fatal(-1, format("\n Not enough memory for a %d x %d picture\n", width, height));
    default: fatal(-1, format("\n Unknown output format %d\n", iImageType));
    }
}

// Drops the open image when the scan stops with an exception.
struct ImageGuard {
    bool closed = false;
    ~ImageGuard() {
        if (!closed) discardImage();
    }
};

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
void noteOneThread() {
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware <= 1) return; // one thread is all there is anyway
    std::vector<std::string> draws;
    if (jitter) draws.emplace_back("jitter");
    if (myViewPoint.aperture > 0 && myViewPoint.samples > 0) draws.emplace_back("depth of field");
    if (sceneDrawsRandom) draws.emplace_back("smooth shadows or fuzzy reflection");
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
    noteOnTerminal(note);
}

} // namespace

int renderThreads() {
    if (iThreads > 0) return iThreads;
    if (renderDrawsRandom()) return 1;
    return std::max(1u, std::thread::hardware_concurrency());
}

void doTrace() {
    const int width = myDisplay.width;
    const int height = myDisplay.height;
    checkOpened(openImage(myDisplay.name, width, height), width, height);
    ImageGuard guard;

    iBounds[0][0] = 0;
    iBounds[0][1] = height;
    const int threads = renderThreads();
    if (threads == 1 && iThreads == 0 && renderDrawsRandom()) noteOneThread();
    showProgressInit(threads);
    double seconds = 0.0;
    if (threads == 1) {
        const std::clock_t start = std::clock();
        scanOneThread(iAntialias, 0);
        // Processor time; the clock counts microseconds.
        seconds = static_cast<double>(std::clock() - start) / 1000000.0;
    } else {
        // Processor time would add up the threads: the wall clock tells what the user waited.
        const auto start = std::chrono::steady_clock::now();
        if (iAntialias == AA_NONE || iAntialias == AA_QUICK || iAntialias == AA_ADAPTIVE)
            scanParallel(iAntialias, threads);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    showProgressEnd();
    std::printf("\n\n Rendering time: %4.2f second(s)\n", seconds);

    closeImage();
    guard.closed = true;
    freeList(&myObjectList);
    freeList(&myLightList);
}

} // namespace korvel

// trace.cpp - the render run: open the image, scan, time, close, release.
#include "main/trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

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
    showProgressInit();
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
    std::printf("\n\n Rendering time: %4.2f second(s)\n", seconds);

    closeImage();
    guard.closed = true;
    freeList(&myObjectList);
    freeList(&myLightList);
}

} // namespace korvel

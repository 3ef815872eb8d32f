// trace.h - the render run.
#pragma once

#include <optional>
#include <string>

#include "render/driver.h"

namespace korvel {

// The --region rectangle of the run; empty when the whole picture is rendered.
extern std::optional<PictureArea> renderRegion;

// The part of the picture the run renders: the region, or the whole picture.
PictureArea renderArea();

// How many threads render the current scene: the --threads count when given; otherwise
// every hardware thread, or one when the whole picture is rendered and the render draws
// random numbers (one thread keeps the C library's sequence of draws; a region draws from
// the keyed generator on any number of threads).
int renderThreads();

// Opens the image of the render area (the region's size for a region) and prints its name
// and size, and for a region where it lies in the picture:
//   " Region:       X0 Y0 X1 Y1 of W x H\n"
// Ends the run (FatalError, status -1) when the picture cannot be written.
void openRenderImage();

// Ends the progress display, prints the rendering time, closes the image (the file is put
// in place) and releases the lists.
void finishRender(double seconds);

// Drops the open image when the render stops with an exception.
struct RenderImageGuard {
    RenderImageGuard() = default;
    RenderImageGuard(const RenderImageGuard&) = delete;
    RenderImageGuard& operator=(const RenderImageGuard&) = delete;
    ~RenderImageGuard();
    bool closed = false;
};

// Opens the image, scans the picture, prints the time, closes the image, releases the lists.
// One thread scans the whole picture with the C library's generator and the time is
// processor time; several threads scan in bands with a generator keyed by sample position,
// timed by the wall clock. A region is always scanned in bands with the keyed generator
// (on one thread too, timed then in processor time). Returns the statistics block after
// --stats (showStats), for the caller to print even under --quiet; empty otherwise.
std::string doTrace();

} // namespace korvel

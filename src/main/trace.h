// trace.h - the render run: the picture file and the console text around the scan.
#pragma once

#include <string>

#include "output/image.h"
#include "render/driver.h"
#include "render/input.h"
#include "render/progress.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace korvel {

// The picture file of one render run. Dropped unfinished (a render that stops with an
// exception), the file is not written and the earlier one stays.
class RenderRun {
public:
    // The scene's hierarchy must be built; both must outlive the run.
    RenderRun(const Scene& scene, const RenderSettings& settings);
    ~RenderRun();
    RenderRun(const RenderRun&) = delete;
    RenderRun& operator=(const RenderRun&) = delete;

    // Opens the image of the render area (the region's size for a region) and prints its
    // name and size, and for a region where it lies in the picture:
    //   " Region:       X0 Y0 X1 Y1 of W x H\n"
    // Ends the run (FatalError, status -1) when the picture cannot be written.
    void open();
    // The sink of the open image, lines counted on `bar` (none: no bar).
    ImageLineSink sink(ProgressBar* bar);
    // Ends the progress display, prints the rendering time and closes the image (the file
    // is put in place).
    void finish(double seconds, ProgressBar* bar);
    const RenderInput& input() const { return input_; }

private:
    const RenderSettings& settings_;
    RenderInput input_;
    ImageFile image_;
    bool closed_ = false;
};

// Opens the image, scans the picture, prints the time, closes the image. One thread scans
// the whole picture with the C library's sequence of draws and the time is processor time;
// several threads scan in bands with a generator keyed by sample position, timed by the
// wall clock. A region is always scanned in bands with the keyed generator (on one thread
// too, timed then in processor time). Returns the statistics block when the settings ask
// for it, for the caller to print even under --quiet; empty otherwise.
std::string doTrace(const Scene& scene, const RenderSettings& settings);

} // namespace korvel

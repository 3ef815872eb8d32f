// settings.h - the settings of one render: start-up values, then the scene's settings block,
// then the command line. A value: each render gets its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "scene/console.h"

namespace korvel {

// Values of RenderSettings::antialias.
enum : int { AA_NONE = 0, AA_QUICK = 1, AA_ADAPTIVE = 2 };
// Values of RenderSettings::imageType. The settings block knows the first three; only the
// command line's --png, --exr and --png16 select the others. EXR and 16-bit PNG are float
// pictures: made from the pixels' float values, not from the bytes.
enum : int { IMAGE_TGA = 0, IMAGE_BMP = 1, IMAGE_PPM = 2, IMAGE_PNG = 3, IMAGE_EXR = 4, IMAGE_PNG16 = 5 };

// Text limits of the settings.
constexpr std::size_t kMaxOutputName = 255;
constexpr std::size_t kMaxInputName = 511;

// Members of a bounding node at most: groups larger than this are split.
constexpr int kBunching = 4;

struct Display {
    int width = 0;
    int height = 0;
    std::string name; /**< output file name without extension, at most 255 characters */
};

// Columns first to end - 1 of the picture: the part of every line a scan renders.
struct ColumnRange {
    int first = 0;
    int end = 0;
    int count() const { return end > first ? end - first : 0; }
};

// A rectangle of the picture: columns x0 to x1 - 1 of lines y0 to y1 - 1.
struct PictureArea {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    ColumnRange columns() const { return {x0, x1}; }
    bool operator==(const PictureArea&) const = default;
};

struct RenderSettings {
    Display display;
    int antialias = AA_NONE;
    int adaptDistance = 20;
    int imageType = IMAGE_BMP;
    int jitter = 0;            /**< 1: jitter every primary sample */
    int queueSize = 128;       /**< entries of the search queue */
    int threads = 0;           /**< threads asked for with --threads; 0 when not given */
    bool stats = false;        /**< report the render's counts */
    bool fastSearch = false;   /**< search on a second hierarchy built for speed (accel/fast_search.h) */
    bool quiet = false;        /**< print nothing but errors */
    std::optional<PictureArea> region; /**< --region; empty for the whole picture */
    std::string sceneFile;     /**< the scene file as named on the command line (a float picture's header) */
    Console console;           /**< where the run's console text goes */
    bool consoleForwarded = false; /**< the console is a launcher's pseudo-terminal: drawn on as on a file */

    // The whole picture (0 x 0 when a size is not positive).
    PictureArea wholePicture() const {
        return {0, 0, display.width > 0 ? display.width : 0, display.height > 0 ? display.height : 0};
    }
    // The part of the picture the render covers: the region, or the whole picture.
    PictureArea area() const { return region ? *region : wholePicture(); }
};

} // namespace korvel

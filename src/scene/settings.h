// settings.h - the run settings: start-up values, then the scene's settings block, then
// the command line.
#pragma once

#include <cstddef>
#include <string>

namespace korvel {

// Values of iAntialias.
enum : int { AA_NONE = 0, AA_QUICK = 1, AA_ADAPTIVE = 2 };
// Values of iImageType. The settings block knows the first three; only the command line's
// --png selects IMAGE_PNG.
enum : int { IMAGE_TGA = 0, IMAGE_BMP = 1, IMAGE_PPM = 2, IMAGE_PNG = 3 };

// Text limits of the settings.
constexpr std::size_t kMaxOutputName = 255;
constexpr std::size_t kMaxInputName = 511;

extern int iAntialias;
extern int adapt_dist;
extern int iImageType;
extern int jitter;
extern int iPQSize;
extern int bunching;
extern std::string inputFileName; /**< at most 511 characters */
extern int iBounds[8][2];         /**< scan ranges: first line, line one past the last */
extern int iThreads;              /**< threads asked for with --threads; 0 when not given */
extern int showStats;             /**< 1 after --stats: report the render's counts */
extern int quiet;                 /**< 1 after --quiet: print nothing but errors */

} // namespace korvel

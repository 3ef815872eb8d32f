// stats.h - the counts of a render that asks for statistics (--stats), and the block of
// text that reports them.
//
// Each rendering thread counts into the RenderStats of its own RenderContext, so no count
// is shared while rendering; the driver adds the threads' counts together when they are
// done. Whether anything is counted is decided once per render, at compile time: the
// tracing functions take a policy, NoStats or CountStats. Under NoStats every counting
// step is discarded by `if constexpr`, so a render without --stats runs the code it would
// run if counting did not exist.
#pragma once

#include <cstdint>
#include <string>

#include "accel/search_stats.h"

namespace korvel {

// Rays by what made them.
enum class RayKind : int {
    Camera,    /**< from the camera: one per primary sample, one per lens sample with depth of field */
    Reflected, /**< mirror rays, one per fuzzy-reflection sample */
    Refracted, /**< rays through a refracting surface */
    Shadow,    /**< towards a light, one per smooth-shadow sample */
};
inline constexpr int kRayKinds = 4;

struct RenderStats {
    std::uint64_t rays[kRayKinds] = {}; /**< rays traced, by RayKind */
    SearchStats search;                 /**< what their searches did */

    std::uint64_t& operator[](RayKind kind) { return rays[static_cast<int>(kind)]; }
    std::uint64_t totalRays() const;
    // Adds OTHER's counts (the queue peak is the larger of the two).
    RenderStats& operator+=(const RenderStats& other);
};

// The policies of the tracing functions: count nothing, or count into the thread's stats;
// and whether every search goes to the fast search (--fast-search), so that a render
// without it has no test for it in its tracing code either.
struct NoStats {
    static constexpr bool kCounting = false;
    static constexpr bool kFast = false;
};
struct CountStats {
    static constexpr bool kCounting = true;
    static constexpr bool kFast = false;
};
struct NoStatsFast {
    static constexpr bool kCounting = false;
    static constexpr bool kFast = true;
};
struct CountStatsFast {
    static constexpr bool kCounting = true;
    static constexpr bool kFast = true;
};

// The lines --stats prints after the rendering time: rays by kind, tests and hits by
// primitive kind, nodes visited, the queue's peak, wall and processor seconds and rays
// per wall-clock second. Starts with an empty line, ends with a line feed.
std::string statsReport(const RenderStats& stats, double wallSeconds, double processorSeconds);

} // namespace korvel

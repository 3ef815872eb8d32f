// search_stats.h - what the nearest-hit search counts for a render that asks for statistics.
//
// One SearchStats belongs to one thread and is written only by it; a render sums its
// threads' counts when they are done (render/stats.h). The search counts into it only in
// its counting form; the form every other render uses has no counting code at all
// (accel/intersec.cpp).
#pragma once

#include <cstdint>

#include "scene/records.h"

namespace korvel {

// The primitive kinds, in the order of their type numbers: TYPE_SPHERE is index 0.
inline constexpr int kPrimitiveKinds = TYPE_PATCH - TYPE_SPHERE + 1;

struct SearchStats {
    std::uint64_t tests[kPrimitiveKinds] = {}; /**< exact primitive tests, by kind index */
    std::uint64_t hits[kPrimitiveKinds] = {};  /**< tests that found the ray meeting the primitive */
    std::uint64_t nodes = 0;                   /**< hierarchy nodes opened: children tested and queued */
    int queuePeak = 0;                         /**< the most entries the queue held at once */
    std::uint64_t fastSearches = 0; /**< searches made by --fast-search (accel/fast_search.h) */
    std::uint64_t fallbacks = 0;    /**< of those, searched again by the walk */
    std::uint64_t hinted = 0;       /**< shadow searches settled by the last blocker of their light */
    // Instances entered (each a search of its object, whose own tests are not counted) and
    // those that gave a hit; reported only when a scene has instances.
    std::uint64_t instanceTests = 0, instanceHits = 0;

    // One exact test of a primitive of type TYPE; FOUND when it reported a hit.
    void tested(int type, bool found) {
        if (type == TYPE_INSTANCE) {
            ++instanceTests;
            if (found) ++instanceHits;
            return;
        }
        const int kind = type - TYPE_SPHERE;
        if (kind < 0 || kind >= kPrimitiveKinds) return; // not a primitive: never handed over
        ++tests[kind];
        if (found) ++hits[kind];
    }
    // The queue holds COUNT entries.
    void queued(int count) {
        if (count > queuePeak) queuePeak = count;
    }

    // Adds OTHER's counts; the peak is the larger of the two (each thread has its own queue).
    SearchStats& operator+=(const SearchStats& other) {
        for (int k = 0; k < kPrimitiveKinds; ++k) {
            tests[k] += other.tests[k];
            hits[k] += other.hits[k];
        }
        nodes += other.nodes;
        fastSearches += other.fastSearches;
        fallbacks += other.fallbacks;
        hinted += other.hinted;
        instanceTests += other.instanceTests;
        instanceHits += other.instanceHits;
        if (other.queuePeak > queuePeak) queuePeak = other.queuePeak;
        return *this;
    }
};

} // namespace korvel

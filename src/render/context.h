// context.h - what one rendering thread owns while it traces rays.
#pragma once

#include "accel/intersec.h"
#include "accel/pqueue.h"
#include "render/random.h"
#include "render/stats.h"
#include "scene/settings.h"

namespace korvel {

struct RenderContext {
    explicit RenderContext(RandomSource& source) : queue(iPQSize), random(&source) {}
    PriorityQueue queue;  /**< search queue storage, reused by every search of this thread */
    RandomSource* random; /**< every random draw of this thread */
    RenderStats stats;    /**< this thread's counts; written only when it renders with CountStats */
};

// The nearest-hit search of the tracing functions, counting into the thread's stats
// under CountStats.
template <class Stats>
inline int findHit(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, RenderContext& context) {
    if constexpr (Stats::kCounting)
        return intersect(ray, limit, hit, leaveOut, context.queue, context.stats.search);
    else
        return intersect(ray, limit, hit, leaveOut, context.queue);
}

} // namespace korvel

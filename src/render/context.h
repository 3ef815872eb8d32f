// context.h - what one rendering thread owns while it traces rays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "accel/instance_search.h"
#include "accel/intersec.h"
#include "accel/pqueue.h"
#include "render/input.h"
#include "render/random.h"
#include "render/stats.h"
#include "scene/settings.h"

namespace korvel {

// The primitive that last blocked a shadow ray towards a light, by light (a few slots, each
// kept for the last light that used it): the fast search tries it first on the next shadow
// ray towards that light.
class BlockerHints {
public:
    const FastSearch::Entry** slot(const void* light) {
        const std::size_t i = (reinterpret_cast<std::uintptr_t>(light) >> 4) % kSlots;
        if (lights_[i] != light) {
            lights_[i] = light;
            blockers_[i] = nullptr;
        }
        return &blockers_[i];
    }

private:
    static constexpr std::size_t kSlots = 32;
    const void* lights_[kSlots] = {};
    const FastSearch::Entry* blockers_[kSlots] = {};
};

struct RenderContext {
    // A thread of the render of `input`. Without an input (a scan driven by a sampler of
    // its own, in tests), only the scans' settings are read.
    RenderContext(const RenderSettings& settings_, RandomSource& source, const RenderInput* input_ = nullptr)
        : settings(&settings_), input(input_), queue(settings_.queueSize), random(&source) {}
    const RenderSettings* settings; /**< jitter, the adaptive threshold, the queue size */
    const RenderInput* input;       /**< the scene and camera every ray reads */
    PriorityQueue queue;  /**< search queue storage, reused by every search of this thread */
    RandomSource* random; /**< every random draw of this thread */
    RenderStats stats;    /**< this thread's counts; written only when it renders with CountStats */
    BlockerHints blockers; /**< the fast search's shadow rays' last blockers */
};

// The nearest-hit search of the tracing functions, counting into the thread's stats
// under CountStats.
template <class Stats>
inline int findHit(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, RenderContext& context) {
    if (context.input->scene.placed) leaveOutInInstances(leaveOut);
    if constexpr (Stats::kFast)
        return context.input->fast->nearest(ray, limit, hit, leaveOut,
                                            Stats::kCounting ? &context.stats.search : nullptr);
    const Object* root = context.input->root();
    if constexpr (Stats::kCounting)
        return intersect(root, ray, limit, hit, leaveOut, context.queue, context.stats.search);
    else
        return intersect(root, ray, limit, hit, leaveOut, context.queue);
}

// Whether anything lies on the shadow ray towards `light` nearer than `limit`: findHit's
// answer, without the hit (the fast search stops at the first primitive that settles it,
// trying first the one that blocked the last shadow ray towards the same light).
template <class Stats>
inline int findBlocker(const Ray& ray, double limit, const Object* leaveOut, const void* light,
                       RenderContext& context) {
    if constexpr (Stats::kFast) {
        if (context.input->scene.placed) leaveOutInInstances(leaveOut);
        return context.input->fast->blocked(ray, limit, leaveOut, Stats::kCounting ? &context.stats.search : nullptr,
                                            context.blockers.slot(light));
    } else {
        Hit hit;
        return findHit<Stats>(ray, limit, hit, leaveOut, context);
    }
}

} // namespace korvel

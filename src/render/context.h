// context.h - what one rendering thread owns while it traces rays.
#pragma once

#include "accel/pqueue.h"
#include "render/random.h"
#include "scene/settings.h"

namespace korvel {

struct RenderContext {
    explicit RenderContext(RandomSource& source) : queue(iPQSize), random(&source) {}
    PriorityQueue queue;  /**< search queue storage, reused by every search of this thread */
    RandomSource* random; /**< every random draw of this thread */
};

} // namespace korvel

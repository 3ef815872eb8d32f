// pqueue.h - the bounded binary min-heap of the nearest-hit search.
#pragma once

#include <vector>

#include "scene/data.h"

namespace korvel {

struct QueueEntry {
    double key;            /**< distance at which the ray enters the element's box */
    const Object* object;  /**< bounding node or primitive */
};

// Heap storage of one search, stored from slot 1; holds at most capacity - 1 entries.
// Allocated once per thread and reused by every search.
struct PriorityQueue {
    explicit PriorityQueue(int capacity);
    std::vector<QueueEntry> slots;
    int count = 0;
};

void priorityQueueInsert(double key, const Object* object, PriorityQueue& queue);
void priorityQueueDelete(double& key, const Object*& object, PriorityQueue& queue);

} // namespace korvel

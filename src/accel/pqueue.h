// pqueue.h - the bounded binary min-heap of the nearest-hit search.
//
// Entries live in slots 1 .. count of one array (slot 0 is never used; the children of
// slot i are 2i and 2i + 1), so a queue of capacity N holds at most N - 1 entries.
// Insert and delete are inline: they sit in the inner loop of every ray.
#pragma once

#include <vector>

#include "scene/records.h"

namespace korvel {

struct QueueEntry {
    double key;            /**< distance at which the ray enters the element's box */
    const Object* object;  /**< bounding node or primitive */
};

// Heap storage of one search, stored from slot 1; holds at most capacity - 1 entries.
// Reused by every search of a thread (each search resets `count`). The storage starts
// small and grows, by doubling up to the capacity, the few times a search needs more: a
// search holds each element of the hierarchy at most once, so a huge capacity (-pqs)
// costs only what the scene can use. Storage that cannot be had ends the run with the
// out-of-memory report.
struct PriorityQueue {
    explicit PriorityQueue(int capacity);
    std::vector<QueueEntry> slots;
    int capacity = 0; /**< the queue size of the render at allocation */
    int room = 0;     /**< the smaller of capacity and slots.size() */
    int count = 0;
    // Called when count reaches room: grows the storage, or ends the run when the
    // capacity is reached (out of space) or memory is (out of memory).
    void makeRoom();
};

// The two ways a search can run the queue dry of room or of entries; both end the run.
[[noreturn]] void priorityQueueOutOfSpace();
[[noreturn]] void priorityQueueEmpty();

// Adds an entry and sifts it up; an entry never passes a parent with an equal key. The
// entry rides up as a hole: each larger parent moves down one level, and the entry is
// written once where it stops, which leaves every slot as the pairwise swaps would.
inline void priorityQueueInsert(double key, const Object* object, PriorityQueue& queue) {
    int i = ++queue.count;
    if (i >= queue.room) [[unlikely]]
        queue.makeRoom();
    QueueEntry* slot = queue.slots.data();
    while (i > 1 && key < slot[i / 2].key) {
        slot[i] = slot[i / 2];
        i /= 2;
    }
    slot[i] = QueueEntry{key, object};
}

// The element the next delete hands out (the queue must not be empty).
inline const Object* priorityQueueFront(const PriorityQueue& queue) { return queue.slots.data()[1].object; }

// Takes out the entry of the smallest key. The last entry sinks from the top as a hole;
// between two children with equal keys the sift-down follows the right one.
inline void priorityQueueDelete(double& key, const Object*& object, PriorityQueue& queue) {
    if (queue.count == 0) [[unlikely]]
        priorityQueueEmpty();
    QueueEntry* slot = queue.slots.data();
    key = slot[1].key;
    object = slot[1].object;
    const QueueEntry held = slot[queue.count];
    const int count = --queue.count;
    int i = 1;
    while (2 * i <= count) {
        // The right child when there is one and the left one's key is not smaller.
        int child = 2 * i;
        if (child != count && slot[child].key >= slot[child + 1].key) child = child + 1;
        if (held.key <= slot[child].key) break;
        slot[i] = slot[child];
        i = child;
    }
    slot[i] = held;
}

} // namespace korvel

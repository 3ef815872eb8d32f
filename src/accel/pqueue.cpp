// pqueue.cpp - storage and failure reports of the search queue.
#include "accel/pqueue.h"
#include "scene/error.h"

#include <new>
#include <stdexcept>

namespace korvel {

namespace {

// Starting room is the capacity clamped to 0 .. kFirstRoom: a capacity of 300 gives 300 slots,
// 5000 gives 1024, and a negative one gives none.
constexpr int kFirstRoom = 1024; // slots allocated before any search has asked for more

// A failed allocation and a size past the vector's limit both end with the same out-of-memory
// report.
void resizeSlots(std::vector<QueueEntry>& slots, int size) {
    try {
        slots.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        fatal(1, "\n\n KORVEL is out of memory...\n", true);
    } catch (const std::length_error&) {
        fatal(1, "\n\n KORVEL is out of memory...\n", true);
    }
}

} // namespace

PriorityQueue::PriorityQueue(int capacity) : capacity(capacity) {
    room = capacity < kFirstRoom ? (capacity > 0 ? capacity : 0) : kFirstRoom;
    resizeSlots(slots, room);
}

void PriorityQueue::makeRoom() {
    if (count >= capacity) priorityQueueOutOfSpace();
    // Doubles while that stays within the capacity, then steps to the capacity itself: with
    // capacity 5000 the room goes 1024, 2048, 4096, 5000.
    const int wanted = room <= capacity / 2 ? 2 * room : capacity;
    // The insert has already raised count and writes slot count, so the storage never ends below
    // count + 1.
    resizeSlots(slots, wanted > count ? wanted : count + 1);
    room = static_cast<int>(slots.size()) < capacity ? static_cast<int>(slots.size()) : capacity;
}

void priorityQueueOutOfSpace() {
    fatal(1,
          "\n\n KORVEL is out of space...\n Please use the -pqs or --pqsize switch to increase the "
          "priority queue size\n",
          true);
}

void priorityQueueEmpty() {
    fatal(1,
          " Priority queue is empty, dying...\n Please use the -pqs or --pqsize switch to increase the "
          "priority queue size\n",
          false);
}

} // namespace korvel

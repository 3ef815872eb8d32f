// pqueue.cpp - storage and failure reports of the search queue.
#include "accel/pqueue.h"

#include <new>
#include <stdexcept>

namespace korvel {

PriorityQueue::PriorityQueue(int capacity) : capacity(capacity) {
    try {
        slots.resize(capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
    } catch (const std::bad_alloc&) {
        fatal(1, "\n\n KORVEL is out of memory...\n", true);
    } catch (const std::length_error&) {
        fatal(1, "\n\n KORVEL is out of memory...\n", true);
    }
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

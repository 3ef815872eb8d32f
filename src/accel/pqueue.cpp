// pqueue.cpp - placeholder until the queue lands.
#include "accel/pqueue.h"

namespace korvel {

PriorityQueue::PriorityQueue(int capacity) : slots(capacity > 0 ? capacity : 1) {}
void priorityQueueInsert(double, const Object*, PriorityQueue&) {}
void priorityQueueDelete(double&, const Object*&, PriorityQueue&) {}

} // namespace korvel

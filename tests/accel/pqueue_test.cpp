// The bounded min-heap of the nearest-hit search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "accel/pqueue.h"
#include "queue_reports.h"

using namespace korvel;
using korvel::testing_support::expectOutOfSpace;

namespace {

// Distinct addresses to tell entries apart; the heap never looks behind the pointer.
Object elements[16];

// Pops entries until the count reaches zero and returns their objects in the order they came out,
// with their keys too when `keys` is given. The queue is left empty.
std::vector<const Object*> drain(PriorityQueue& queue, std::vector<double>* keys = nullptr) {
    std::vector<const Object*> order;
    while (queue.count > 0) {
        double key;
        const Object* object;
        priorityQueueDelete(key, object, queue);
        order.push_back(object);
        if (keys) keys->push_back(key);
    }
    return order;
}

TEST(PriorityQueue, HandsOutKeysInAscendingOrder) {
    PriorityQueue queue(32);
    const double keys[] = {5.0, -1.0, 3.5, 9.0, 0.0, -7.25, 3.5, 2.0, 11.0, -1e10, 4.0};
    // Every entry shares elements[0], so only the keys are checked. The keys include a duplicate
    // 3.5 and extremes such as -1e10, and they must come back equal to a sorted copy.
    for (double key : keys) priorityQueueInsert(key, &elements[0], queue);
    ASSERT_EQ(queue.count, 11);

    std::vector<double> out;
    drain(queue, &out);
    std::vector<double> expected(std::begin(keys), std::end(keys));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out, expected);
}

TEST(PriorityQueue, EqualKeyNeverPassesItsParent) {
    PriorityQueue queue(8);
    priorityQueueInsert(1.0, &elements[0], queue);
    priorityQueueInsert(1.0, &elements[1], queue);
    // Slots are counted from 1, with the root in slot 1. The second 1.0 stays in slot 2 because
    // sift-up only moves a key that is strictly smaller than its parent's.
    EXPECT_EQ(queue.slots[1].object, &elements[0]);
    EXPECT_EQ(queue.slots[2].object, &elements[1]);

    // A smaller key does climb.
    priorityQueueInsert(0.5, &elements[2], queue);
    // 0.5 lands in slot 3, and since 0.5 is less than the root's 1.0 it swaps up to slot 1.
    EXPECT_EQ(queue.slots[1].object, &elements[2]);
}

TEST(PriorityQueue, SiftDownTakesTheRightChildOnEqualKeys) {
    PriorityQueue queue(8);
    priorityQueueInsert(0.0, &elements[0], queue); // slot 1
    priorityQueueInsert(5.0, &elements[1], queue); // slot 2
    priorityQueueInsert(5.0, &elements[2], queue); // slot 3
    priorityQueueInsert(9.0, &elements[3], queue); // slot 4
    // Taking elements[0] moves elements[3] to the top; of the two equal children the
    // right one (elements[2]) rises.
    EXPECT_EQ(drain(queue), (std::vector<const Object*>{&elements[0], &elements[2], &elements[1], &elements[3]}));
}

// All keys are 1.0. Removing elements[0] moves elements[2] from slot 3 to the root, and
// elements[1] in slot 2 is not smaller, so no swap happens.
TEST(PriorityQueue, SiftDownStopsAtAnEqualChild) {
    PriorityQueue queue(8);
    priorityQueueInsert(1.0, &elements[0], queue);
    priorityQueueInsert(1.0, &elements[1], queue);
    priorityQueueInsert(1.0, &elements[2], queue);
    // elements[2] moves to the top and stays there: its key is not above its child's.
    EXPECT_EQ(drain(queue), (std::vector<const Object*>{&elements[0], &elements[2], &elements[1]}));
}

TEST(PriorityQueue, HoldsOneEntryLessThanItsCapacity) {
    PriorityQueue queue(4);
    // With capacity 4 the count must stay below 4, so slots 1 to 3 fill.
    for (int i = 0; i < 3; ++i) priorityQueueInsert(i, &elements[i], queue);
    expectOutOfSpace([&] { priorityQueueInsert(3.0, &elements[3], queue); }, "the fourth entry must not fit");
}

TEST(PriorityQueue, DeleteFromEmptyQueueEndsTheRun) {
    PriorityQueue queue(4);
    priorityQueueInsert(2.0, &elements[0], queue);
    drain(queue);
    double key = 0.0;
    const Object* object = nullptr;
    try {
        priorityQueueDelete(key, object, queue);
        FAIL() << "an empty queue has nothing to hand out";
    } catch (const FatalError& error) {
        // Unlike the out-of-space report, this one is not sent to standard error, but it still
        // ends the run with status 1.
        EXPECT_EQ(error.status, 1);
        EXPECT_FALSE(error.toStderr);
        EXPECT_EQ(error.report,
                  " Priority queue is empty, dying...\n Please use the -pqs or --pqsize switch to increase the "
                  "priority queue size\n");
    }
}

} // namespace

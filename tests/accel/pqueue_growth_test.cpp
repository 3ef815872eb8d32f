// The search queue takes memory as searches need it, so its capacity (-pqs) may be far
// larger than memory while its bound stays exactly the capacity.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "accel/pqueue.h"
#include "queue_reports.h"

using namespace korvel;
using korvel::testing_support::expectOutOfSpace;

namespace {

// Inserts `n` entries with keys n - 1 down to 0 (each insert sifts to the top).
void fillDescending(PriorityQueue& queue, int n, std::vector<Object>& elements) {
    elements.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) priorityQueueInsert(n - 1 - i, &elements[static_cast<std::size_t>(i)], queue);
}

TEST(PriorityQueueGrowth, LargestCapacityCostsOnlyWhatTheEntriesNeed) {
    PriorityQueue queue(INT_MAX);
    EXPECT_LT(queue.slots.size(), 1u << 20) << "storage is taken as it is needed";
    std::vector<Object> elements;
    const int n = 5000;
    fillDescending(queue, n, elements);
    EXPECT_EQ(queue.count, n);
    EXPECT_LT(queue.slots.size(), 4u * n);
    for (int expected = 0; expected < n; ++expected) {
        double key = -1.0;
        const Object* object = nullptr;
        priorityQueueDelete(key, object, queue);
        ASSERT_EQ(key, expected);
        ASSERT_EQ(object, &elements[static_cast<std::size_t>(n - 1 - expected)]);
    }
}

TEST(PriorityQueueGrowth, GrownQueueStillHoldsOneEntryLessThanItsCapacity) {
    for (int capacity : {1, 2, 1024, 1025, 3000, 4096}) {
        SCOPED_TRACE(capacity);
        PriorityQueue queue(capacity);
        std::vector<Object> elements;
        fillDescending(queue, capacity - 1, elements);
        EXPECT_EQ(queue.count, capacity - 1);
        Object extra;
        expectOutOfSpace([&] { priorityQueueInsert(-1.0, &extra, queue); },
                         "entry number " + std::to_string(capacity) + " must not fit");
    }
}

TEST(PriorityQueueGrowth, NoCapacityHoldsNothing) {
    for (int capacity : {0, -5}) {
        PriorityQueue queue(capacity);
        Object element;
        EXPECT_THROW(priorityQueueInsert(1.0, &element, queue), FatalError);
    }
}

} // namespace

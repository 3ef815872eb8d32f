// Summing the counts of a render's threads: every count adds up, except the queue's peak,
// which is the largest of the threads' peaks (each thread has a queue of its own).
#include <gtest/gtest.h>

#include "render/stats.h"

using namespace korvel;

namespace {

RenderStats counts(std::uint64_t base, int peak) {
    RenderStats s;
    for (int k = 0; k < kRayKinds; ++k) s.rays[k] = base + k;
    for (int k = 0; k < kPrimitiveKinds; ++k) {
        s.search.tests[k] = base * 10 + k;
        s.search.hits[k] = base + 2 * k;
    }
    s.search.nodes = base * 100;
    s.search.queuePeak = peak;
    return s;
}

TEST(RenderStatsSum, AddsCountsAndKeepsTheLargestPeak) {
    const struct {
        int firstPeak, secondPeak, peak;
    } cases[] = {{3, 9, 9}, {9, 3, 9}, {0, 0, 0}, {7, 7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstPeak << " + " << c.secondPeak);
        RenderStats sum = counts(1, c.firstPeak);
        sum += counts(1000, c.secondPeak);
        for (int k = 0; k < kRayKinds; ++k) EXPECT_EQ(sum.rays[k], 1001u + 2 * k) << "ray kind " << k;
        for (int k = 0; k < kPrimitiveKinds; ++k) {
            EXPECT_EQ(sum.search.tests[k], 10010u + 2 * k) << "kind " << k;
            EXPECT_EQ(sum.search.hits[k], 1001u + 4 * k) << "kind " << k;
        }
        EXPECT_EQ(sum.search.nodes, 100100u);
        EXPECT_EQ(sum.search.queuePeak, c.peak);
        EXPECT_EQ(sum.totalRays(), 4 * 1001u + 2 * (0 + 1 + 2 + 3));
    }
}

} // namespace

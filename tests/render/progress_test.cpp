// The status line a terminal shows under the progress marks.
#include <gtest/gtest.h>

#include <string>

#include "render/progress.h"

using namespace korvel;

namespace {

// Percent done rounded down, elapsed time rounded down, the time left estimated from the
// pace so far and rounded up, hours shown past the hour; no estimate before a line is done,
// in the first second, or once every line is done.
TEST(ProgressStatus, PercentTimesAndThreads) {
    const struct {
        int done, total;
        double elapsed;
        int threads;
        const char* status;
    } cases[] = {
        {0, 240, 0.0, 1, "   0%  0:00 elapsed, 1 thread"},
        {0, 240, 12.0, 2, "   0%  0:12 elapsed, 2 threads"},
        {1, 3, 0.9, 4, "  33%  0:00 elapsed, 4 threads"},
        {120, 240, 5.2, 2, "  50%  0:05 elapsed, about 0:06 left, 2 threads"},
        {239, 240, 3599.5, 8, "  99%  59:59 elapsed, about 0:16 left, 8 threads"},
        {10, 100, 400.0, 1, "  10%  6:40 elapsed, about 1:00:00 left, 1 thread"},
        {50, 100, 3725.0, 16, "  50%  1:02:05 elapsed, about 1:02:05 left, 16 threads"},
        {240, 240, 7.9, 2, " 100%  0:07 elapsed, 2 threads"},
        {300, 240, 2.0, 1, " 100%  0:02 elapsed, 1 thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(progressStatus(c.done, c.total, c.elapsed, c.threads), c.status);
    }
}

} // namespace

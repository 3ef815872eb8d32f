// Rendering a part of the picture: each scan over an area of lines and columns gives the
// pixels the whole picture has there, on any number of threads, with random draws too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "render/driver.h"
#include "edgy_sampler.h"
#include "render_fixture.h"
#include "scene/settings.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

// The lines handed over, by row; a row handed over twice is a failure.
class Lines final : public LineSink {
public:
    explicit Lines(int width) : width_(width) {}
    void putLine(std::uint8_t* line, int row) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        const bool fresh = rows.emplace(row, std::vector<std::uint8_t>(line, line + width_ * 3)).second;
        EXPECT_TRUE(fresh) << "row " << row << " came twice";
    }
    std::map<int, std::vector<std::uint8_t>> rows;

private:
    int width_;
    std::mutex mutex_;
};

struct RegionTest : korvel::test::RenderTest {
    std::map<int, std::vector<std::uint8_t>> render(int antialias, const PictureArea& area, int threads,
                                                    bool drawing) {
        Lines sink(area.width());
        RenderSettings run = settings;
        run.antialias = antialias;
        renderParallel(run, nullptr, area, threads,
                       [drawing](RenderContext& c) { return std::make_unique<DrawingSampler>(c, drawing); }, sink);
        return sink.rows;
    }
};

TEST_F(RegionTest, AnAreaHasThePixelsOfTheWholePicture) {
    const int width = 23, height = 19;
    settings.display.width = width;
    settings.display.height = height;
    settings.adaptDistance = 16;
    const PictureArea areas[] = {
        {0, 0, 1, 1},     {22, 18, 23, 19}, {11, 7, 12, 8},  // single pixels: corners and middle
        {0, 0, 23, 19},   {0, 6, 23, 9},    {8, 0, 15, 19},  // everything, a strip of lines, of columns
        {3, 4, 20, 17},   {22, 0, 23, 19},  {0, 18, 23, 19}, // inside; the last column, the last line
    };
    for (int antialias : {AA_NONE, AA_QUICK, AA_ADAPTIVE}) {
        for (bool drawing : {false, true}) {
            settings.jitter = drawing ? 1 : 0;
            const auto whole = render(antialias, {0, 0, width, height}, 2, drawing);
            ASSERT_EQ(whole.size(), static_cast<std::size_t>(height));
            for (const PictureArea& area : areas) {
                for (int threads : {1, 3}) {
                    SCOPED_TRACE(::testing::Message() << "mode " << antialias << (drawing ? ", drawing" : "")
                                                    << ", area " << area.x0 << " " << area.y0 << " " << area.x1
                                                    << " " << area.y1 << ", threads " << threads);
                    const auto got = render(antialias, area, threads, drawing);
                    ASSERT_EQ(got.size(), static_cast<std::size_t>(area.height()));
                    for (int row = area.y0; row < area.y1; ++row) {
                        const std::vector<std::uint8_t>& line = whole.at(row);
                        const std::vector<std::uint8_t> expected(line.begin() + area.x0 * 3,
                                                                 line.begin() + area.x1 * 3);
                        ASSERT_EQ(got.at(row), expected) << "row " << row;
                    }
                }
            }
        }
    }
}

// The bands of an area start at its first line, and every line is handed out once.
TEST(BandCounter, HandsOutTheAreaInBandsFromItsFirstLine) {
    BandCounter counter(5, 27, 8);
    EXPECT_EQ(counter.bands(), 3);
    int first = 0, end = 0;
    const int expected[][2] = {{5, 13}, {13, 21}, {21, 27}};
    for (const auto& band : expected) {
        ASSERT_TRUE(counter.next(first, end));
        EXPECT_EQ(first, band[0]);
        EXPECT_EQ(end, band[1]);
    }
    EXPECT_FALSE(counter.next(first, end));

    BandCounter stopped(0, 100, 10);
    stopped.stop();
    EXPECT_FALSE(stopped.next(first, end)) << "a stopped counter hands out nothing";
}

} // namespace

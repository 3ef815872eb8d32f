// The adaptive scan on made-up pictures: byte arithmetic, splitting and lattice reuse.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "render/adapt.h"
#include "render_fixture.h"

using namespace korvel;
using korvel::test::FixedRandom;

namespace {

// Grey level whose byte is exactly `level`.
Color grey(int level) {
    const double c = (level + 0.5) / 255.0;
    return {c, c, c};
}

// A picture as a function of position; counts samples and records their positions.
class PictureSampler final : public PrimarySampler {
public:
    explicit PictureSampler(std::function<Color(double, double)> picture) : picture_(std::move(picture)) {}
    void sample(double x, double y, Color& colour) override {
        positions.emplace_back(x, y);
        colour = picture_(x, y);
    }
    std::vector<std::pair<double, double>> positions;

private:
    std::function<Color(double, double)> picture_;
};

// Keeps every line and how many samples the scan had taken when it was handed over.
class LineRecorder final : public LineSink {
public:
    LineRecorder(const PictureSampler& sampler, int width) : sampler_(sampler), width_(width) {}
    void putLine(std::uint8_t* line, int row) override {
        rows.push_back(row);
        lines.emplace_back(line, line + width_ * 3);
        samplesSoFar.push_back(sampler_.positions.size());
    }
    std::vector<int> rows;
    std::vector<std::vector<std::uint8_t>> lines;
    std::vector<std::size_t> samplesSoFar;

private:
    const PictureSampler& sampler_;
    int width_;
};

struct AdaptTest : korvel::test::RenderTest {
    // Renders a width x height picture, returning the lines.
    LineRecorder render(int width, int height, PictureSampler& sampler) {
        settings.display.width = width;
        settings.display.height = height;
        LineRecorder sink(sampler, width);
        renderAdaptive(0, height, settings.wholePicture().columns(), context, sampler, sink);
        return sink;
    }
};

// A one-pixel picture given by its lattice: level[q][p] is the byte at (p / 4, q / 4).
PictureSampler latticePicture(std::vector<std::vector<int>> level) {
    return PictureSampler([level](double x, double y) {
        const int p = static_cast<int>(std::lround(x * 4));
        const int q = static_cast<int>(std::lround(y * 4));
        return grey(level[q][p]);
    });
}

TEST_F(AdaptTest, CornersOfPixelZeroComeFirst) {
    PictureSampler sampler([](double, double) { return grey(7); });
    LineRecorder sink = render(1, 1, sampler);
    const std::vector<std::pair<double, double>> expected = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    EXPECT_EQ(sampler.positions, expected);
    EXPECT_EQ(sink.lines[0], (std::vector<std::uint8_t>{7, 7, 7}));
}

TEST_F(AdaptTest, JitterMovesEachCoordinateByAtMostAnEighth) {
    settings.jitter = 1;
    FixedRandom draws({0.0, 1.0, 0.5, 0.25});
    RenderContext jittered(settings, draws);
    PictureSampler sampler([](double, double) { return grey(7); });
    settings.display.width = 1;
    settings.display.height = 1;
    LineRecorder sink(sampler, 1);
    renderAdaptive(0, 1, settings.wholePicture().columns(), jittered, sampler, sink);
    const std::vector<std::pair<double, double>> expected = {
        {-0.125, 0.125}, {1.0, 0.0 - 0.0625}, {-0.125, 1.125}, {1.0, 1.0 - 0.0625}};
    EXPECT_EQ(sampler.positions, expected);
}

TEST_F(AdaptTest, CloseCornersAreAveraged) {
    settings.adaptDistance = 64;
    // 100, 100, 100, 160: mean 115, largest difference 45.
    PictureSampler sampler = latticePicture({{100, 0, 0, 0, 100}, {}, {}, {}, {100, 0, 0, 0, 160}});
    LineRecorder sink = render(1, 1, sampler);
    EXPECT_EQ(sampler.positions.size(), 4u);
    EXPECT_EQ(sink.lines[0][0], 115);
}

TEST_F(AdaptTest, FarCornersSplitDownToAQuarterPixel) {
    settings.adaptDistance = 64;
    // 0, 0, 0, 200: mean 50, difference 150. Only the bottom-right quarter splits again;
    // its own bottom-right quarter gives 50, the quarter 50 / 4 = 12, the pixel 12 / 4 = 3.
    PictureSampler sampler = latticePicture(
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 200}});
    LineRecorder sink = render(1, 1, sampler);
    EXPECT_EQ(sampler.positions.size(), 14u);
    EXPECT_EQ(sink.lines[0][0], 3);
}

TEST_F(AdaptTest, DifferenceEqualToTheToleranceSplitsAndEveryLevelRoundsDown) {
    settings.adaptDistance = 2;
    // Corners 9, 12, 12, 12: mean 11, difference 2 -> split. Quarters give 10, 11, 11, 11
    // (each within 1 of its mean): the pixel is 43 / 4 = 10, where no split would give 11.
    PictureSampler sampler = latticePicture({{9, -1, 10, -1, 12},
                                             {-1, -1, -1, -1, -1},
                                             {10, -1, 11, -1, 12},
                                             {-1, -1, -1, -1, -1},
                                             {12, -1, 12, -1, 12}});
    LineRecorder sink = render(1, 1, sampler);
    EXPECT_EQ(sampler.positions.size(), 9u);
    EXPECT_EQ(sink.lines[0], (std::vector<std::uint8_t>{10, 10, 10}));
}

// Rays per pixel, from the sample count at each line's hand-over for widths 1 to 3.
std::vector<std::vector<std::size_t>> raysPerPixel(AdaptTest& test, int distance) {
    std::vector<std::vector<std::size_t>> perLine(2);
    std::vector<std::size_t> before(2, 0);
    for (int width = 1; width <= 3; ++width) {
        test.settings.adaptDistance = distance;
        PictureSampler sampler([](double, double) { return grey(90); });
        LineRecorder sink = test.render(width, 2, sampler);
        const std::size_t line0 = sink.samplesSoFar[0];
        const std::size_t line1 = sink.samplesSoFar[1] - sink.samplesSoFar[0];
        perLine[0].push_back(line0 - before[0]);
        perLine[1].push_back(line1 - before[1]);
        before = {line0, line1};
    }
    return perLine;
}

TEST_F(AdaptTest, RaysPerPixelWhenEverySquareSplits) {
    const auto rays = raysPerPixel(*this, 0);
    EXPECT_EQ(rays[0], (std::vector<std::size_t>{25, 20, 20}));
    EXPECT_EQ(rays[1], (std::vector<std::size_t>{21, 16, 16}));
}

TEST_F(AdaptTest, RaysPerPixelOnAUniformPicture) {
    const auto rays = raysPerPixel(*this, 20);
    EXPECT_EQ(rays[0], (std::vector<std::size_t>{4, 2, 2}));
    EXPECT_EQ(rays[1], (std::vector<std::size_t>{3, 1, 1}));
}

TEST_F(AdaptTest, EveryLatticePointIsTracedOnceWhileRemembered) {
    settings.adaptDistance = 0;
    PictureSampler sampler([](double x, double y) { return grey(static_cast<int>(x * 8 + y * 16) % 200); });
    render(3, 3, sampler);
    std::map<std::pair<double, double>, int> seen;
    for (const auto& at : sampler.positions) ++seen[at];
    for (const auto& [at, count] : seen) {
        // Only the left edge of a later line is traced again (once per line that needs it).
        const bool leftEdge = at.first == 0.0 && at.second >= 1.0 && std::fmod(at.second, 1.0) == 0.0 &&
                              at.second < 3.0;
        EXPECT_EQ(count, leftEdge ? 2 : 1) << at.first << ", " << at.second;
    }
}

} // namespace

// Colour to byte, the progress bar, and the plain and quick scans on made-up pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "render/progress.h"
#include "render/ray.h"
#include "render/scan.h"
#include "render_fixture.h"

using namespace korvel;
using korvel::test::FixedRandom;

namespace {

// The defaulted == lets vectors of sample positions be compared with EXPECT_EQ. PrintTo makes
// gtest print them readably on failure.
struct Position {
    double x, y;
    bool operator==(const Position&) const = default;
};

void PrintTo(const Position& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

// A picture given as a function of position; records where it was sampled.
class PictureSampler final : public PrimarySampler {
public:
    // Records every sample position in call order, so the tests can check the order a scan visits.
    explicit PictureSampler(std::function<Color(double, double)> picture) : picture_(std::move(picture)) {}
    void sample(double x, double y, Color& colour) override {
        positions.push_back({x, y});
        colour = picture_(x, y);
    }
    std::vector<Position> positions;

private:
    std::function<Color(double, double)> picture_;
};

// Keeps a copy of every line handed over, with its row.
class LineRecorder final : public LineSink {
public:
    // Holds a reference to the settings and reads the width at each putLine. The settings must
    // outlive the recorder, and the width must be set before lines arrive; each line is three
    // bytes per pixel.
    explicit LineRecorder(const RenderSettings& settings) : settings_(settings) {}
    void putLine(std::uint8_t* line, int row) override {
        rows.push_back(row);
        lines.emplace_back(line, line + settings_.display.width * 3);
    }
    std::vector<int> rows;
    std::vector<std::vector<std::uint8_t>> lines;

private:
    const RenderSettings& settings_;
};

// Grey level whose byte is exactly `level`.
Color grey(int level) {
    const double c = (level + 0.5) / 255.0;
    return {c, c, c};
}

TEST(ColorToByte, TruncatesAndClamps) {
    struct Case {
        double c;
        int byte;
    };
    // The cases show truncation (0.5 gives 127.5, then 127), clamping of values outside [0, 1],
    // and NaN giving 0.
    const Case cases[] = {{0.0, 0}, {1.0, 255}, {0.999, 254}, {0.5, 127}, {-0.2, 0},
                          {1.0000001, 255}, {1.5, 255}, {2.0, 255}, {300.0, 255}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(colorToByte(c.c), c.byte);
    }
}

struct ProgressTest : korvel::test::RenderTest {
    // Console text of the bar and of showProgress over every line of the picture.
    std::string run(int height) {
        testing::internal::CaptureStdout();
        ProgressBar bar(height, 1);
        for (int line = 0; line < height; ++line) bar.lineDone(line);
        return testing::internal::GetCapturedStdout();
    }
};

// The bar's expected text is a header with the given number of dashes between " 0%" and "100%",
// then six characters per mark.
std::string bar(int dashes, int marks) {
    return "\n 0%" + std::string(dashes, '-') + "100%\n " + std::string(6 * marks, '\xB1');
}

// The mark counts agree with a step of height / 10 rounded down, at least one. For 245 lines the
// step is 24, with marks at 0, 24, … 240, eleven in all. The header has 54 dashes with ten marks
// and 60 in the other cases.
TEST_F(ProgressTest, BarsAndMarks) {
    EXPECT_EQ(run(240), bar(54, 10));
    EXPECT_EQ(run(245), bar(60, 11));
    EXPECT_EQ(run(19), bar(60, 19));
    EXPECT_EQ(run(5), bar(60, 5));
    EXPECT_EQ(run(10), bar(54, 10));
}

TEST_F(ProgressTest, MarksFallOnMultiplesOfTheStep) {
    testing::internal::CaptureStdout();
    ProgressBar bar(240, 1);
    // Discards the constructor's header, so each later capture holds one line's output only.
    testing::internal::GetCapturedStdout();
    for (int line : {0, 24, 216}) {
        testing::internal::CaptureStdout();
        bar.lineDone(line);
        EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 6u) << line;
    }
    for (int line : {1, 23, 239}) {
        testing::internal::CaptureStdout();
        bar.lineDone(line);
        EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 0u) << line;
    }
}

using ScanTest = korvel::test::RenderTest;

TEST_F(ScanTest, PlainScanSamplesPixelCentresLineByLine) {
    settings.display.width = 3;
    settings.display.height = 2;
        PictureSampler sampler([](double x, double y) { return Color{x / 3.0, y / 2.0, 1.0}; });
    LineRecorder sink{settings};
    renderNone(0, 2, settings.wholePicture().columns(), context, sampler, sink);

    const std::vector<Position> expected = {{0.5, 0.5}, {1.5, 0.5}, {2.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {2.5, 1.5}};
    EXPECT_EQ(sampler.positions, expected);
    EXPECT_EQ(sink.rows, (std::vector<int>{0, 1}));
    EXPECT_EQ(sink.lines[1], (std::vector<std::uint8_t>{42, 191, 255, 127, 191, 255, 212, 191, 255}));
    EXPECT_EQ(random.draws, 0u);
}

// Jitter puts each sample at the pixel corner plus one draw per axis, x first. The first pixel
// takes (0 + 0.125, 0 + 0.75) and the second (1 + 0.5, 0 + 0.25).
TEST_F(ScanTest, PlainScanJittersXFirst) {
    settings.display.width = 2;
    settings.display.height = 1;
        settings.jitter = 1;
    FixedRandom draws({0.125, 0.75, 0.5, 0.25});
    RenderContext jittered(settings, draws);
    PictureSampler sampler([](double, double) { return Color{0, 0, 0}; });
    LineRecorder sink{settings};
    renderNone(0, 1, settings.wholePicture().columns(), jittered, sampler, sink);
    EXPECT_EQ(sampler.positions, (std::vector<Position>{{0.125, 0.75}, {1.5, 0.25}}));
}

// Every ray of the empty 4 x 3 scene misses. The background 0.25 × 255 = 63.75 gives 63.
TEST_F(ScanTest, PlainScanOfAnEmptySceneThroughTheCamera) {
    korvel::test::defaultCamera(scene, settings, 4, 3);
        scene.background = {0.5, 0.25, 1.0};
    Ray ray;
    ray = screen();
    CameraSampler sampler(ray, context);
    LineRecorder sink{settings};
    renderNone(0, 3, settings.wholePicture().columns(), context, sampler, sink);
    ASSERT_EQ(sink.rows, (std::vector<int>{0, 1, 2}));
    for (const auto& line : sink.lines)
        EXPECT_EQ(line, (std::vector<std::uint8_t>{127, 63, 255, 127, 63, 255, 127, 63, 255, 127, 63, 255}));
}

// Corner rows sit at line + 0.5 and corner columns at column + 0.5. Each pixel takes the mean of
// the bytes of its four corners.
TEST_F(ScanTest, QuickScanAveragesCornerBytes) {
    settings.display.width = 2;
    settings.display.height = 2;
        // Corner rows at y = -0.5 (traced last), 0.5 and 1.5; columns at x = 0.5, 1.5, 2.5.
    //   y -0.5:  255 255   1
    //   y  0.5:    0   0   1
    //   y  1.5:    0   0   0
    PictureSampler sampler([](double x, double y) {
        if (x > 2.0) return grey(y < 1.0 ? 1 : 0);
        return grey(y < 0.0 ? 255 : 0);
    });
    LineRecorder sink{settings};
    renderCorners(0, 2, settings.wholePicture().columns(), context, sampler, sink);

    const std::vector<Position> expected = {{0.5, 0.5},  {1.5, 0.5},  {2.5, 0.5}, {0.5, 1.5}, {1.5, 1.5},
                                            {2.5, 1.5},  {0.5, -0.5}, {1.5, -0.5}, {2.5, -0.5}};
    EXPECT_EQ(sampler.positions, expected);
    // Line 1 is finished first; line 0 waits for the row above it.
    ASSERT_EQ(sink.rows, (std::vector<int>{1, 0}));
    EXPECT_EQ(sink.lines[0], (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0}));
    // 255 + 255 + 0 + 0 -> 127; 255 + 1 + 0 + 1 -> 64.
    EXPECT_EQ(sink.lines[1], (std::vector<std::uint8_t>{127, 127, 127, 64, 64, 64}));
}

// The corners of the single pixel are (0.5, 0.5), (1.5, 0.5), (0.5, -0.5) and (1.5, -0.5), and
// only (1.5, 0.5) is black. The byte mean 3/4 is cut down to 0.
TEST_F(ScanTest, QuickScanRoundsTheMeanDown) {
    settings.display.width = 1;
    settings.display.height = 1;
        // 1, 1, 1, 0 -> 0.
    PictureSampler sampler([](double x, double y) { return grey(x > 1.0 && y > 0.0 ? 0 : 1); });
    LineRecorder sink{settings};
    renderCorners(0, 1, settings.wholePicture().columns(), context, sampler, sink);
    ASSERT_EQ(sink.rows, (std::vector<int>{0}));
    EXPECT_EQ(sink.lines[0], (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST_F(ScanTest, QuickScanOfAUniformPicture) {
    settings.display.width = 5;
    settings.display.height = 4;
        PictureSampler sampler([](double, double) { return Color{0.5, 0.5, 0.5}; });
    LineRecorder sink{settings};
    renderCorners(0, 4, settings.wholePicture().columns(), context, sampler, sink);
    EXPECT_EQ(sink.rows, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(sampler.positions.size(), 5u * 6u);
    for (const auto& line : sink.lines) EXPECT_EQ(line, std::vector<std::uint8_t>(15, 127));
}

TEST_F(ScanTest, QuickScanOfALaterRangeWithJitter) {
    settings.display.width = 1;
    settings.display.height = 6;
    settings.jitter = 1;
    FixedRandom draws({0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875});
    RenderContext jittered(settings, draws);
    PictureSampler sampler([](double, double) { return Color{0, 0, 0}; });
    LineRecorder sink{settings};
    renderCorners(3, 5, settings.wholePicture().columns(), jittered, sampler, sink);
    EXPECT_EQ(sink.rows, (std::vector<int>{4, 3}));
    // Rows of lines 3 and 4 draw first, in order; the row above line 3 comes last.
    const std::vector<Position> expected = {{0.125, 3.25}, {1.375, 3.5}, {0.625, 4.75}, {1.875, 4.125},
                                            {0.25, 2.375}, {1.5, 2.625}};
    EXPECT_EQ(sampler.positions, expected);
}

} // namespace

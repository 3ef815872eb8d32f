// The float values the scans hand beside the bytes when the sink asks for them: on a made-up
// picture with colours above 1, against the bytes of the same scan without values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/adapt.h"
#include "render/scan.h"
#include "render_fixture.h"

using namespace korvel;

namespace {

// Open colours up to 3 at odd places; the sample's colour is the open one clamped to 1, as
// the camera's primary rays are. The distance of (x, y) is x * 1000 + y, so each pixel's Z
// tells where it was asked for.
Color openPicture(double x, double y) {
    return {std::fmod(x * 0.61 + y * 0.23, 3.0), (x - 4.2) * (x - 4.2) + (y - 3.3) * (y - 3.3) < 6.0 ? 2.5 : 0.2,
            0.5 + 0.45 * std::sin(x * 1.3) * std::cos(y * 0.9)};
}

class OpenSampler final : public PrimarySampler {
public:
    explicit OpenSampler(RenderContext& context) : context_(context) {}
    void sample(double x, double y, Color& colour) override {
        Color value;
        sampleValue(x, y, colour, value);
    }
    void sampleValue(double x, double y, Color& colour, Color& value) override {
        // A draw per sample, as a smooth shadow takes: both paths must draw alike.
        const double shift = context_.random->unit() * 0.01;
        value = openPicture(x + shift, y);
        colour = {std::fmin(value.red, 1.0), std::fmin(value.green, 1.0), std::fmin(value.blue, 1.0)};
    }
    double distance(double x, double y) override { return x * 1000 + y; }

private:
    RenderContext& context_;
};

// Keeps the bytes, and the values when `values`.
class Recorder final : public LineSink {
public:
    Recorder(int width, int height, bool values, bool depth = true)
        : width_(width), values_(values), depth_(depth), bytes(static_cast<std::size_t>(width) * height * 3),
          floats(static_cast<std::size_t>(width) * height * kLineValues, -1.0f) {}
    void putLine(std::uint8_t* line, int row) override {
        std::copy(line, line + width_ * 3, bytes.begin() + static_cast<std::ptrdiff_t>(row) * width_ * 3);
    }
    bool takesValues() const override { return values_; }
    bool takesDepth() const override { return depth_; }
    void putLineValues(std::uint8_t* line, const float* values, int row) override {
        putLine(line, row);
        std::copy(values, values + width_ * kLineValues,
                  floats.begin() + static_cast<std::ptrdiff_t>(row) * width_ * kLineValues);
    }
    float value(int x, int y, int channel) const {
        return floats[(static_cast<std::size_t>(y) * width_ + x) * kLineValues + channel];
    }

    int width_;
    bool values_;
    bool depth_;
    std::vector<std::uint8_t> bytes;
    std::vector<float> floats;
};

using Scan = void (*)(int, int, ColumnRange, RenderContext&, PrimarySampler&, LineSink&);

struct ValuesTest : korvel::test::RenderTest {
    static constexpr int kWidth = 9, kHeight = 7;
    // The scan over the whole made-up picture; returns the draws it took.
    std::size_t run(Scan scan, Recorder& sink) {
        korvel::test::FixedRandom draws({0.1, 0.7, 0.4, 0.9, 0.3});
        RenderContext own(settings, draws);
        OpenSampler sampler(own);
        scan(0, kHeight, settings.wholePicture().columns(), own, sampler, sink);
        return draws.draws;
    }
    void SetUp() override {
        settings.display.width = kWidth;
        settings.display.height = kHeight;
    }
};

// With jitter and a draw in every sample: the values must not add, drop or move a draw.
TEST_F(ValuesTest, BytesAndDrawsAreThoseOfTheScanWithoutValues) {
    const struct {
        const char* name;
        Scan scan;
        int jitter;
    } cases[] = {{"none", renderNone, 0},          {"none, jitter", renderNone, 1},
                 {"quick", renderCorners, 0},       {"quick, jitter", renderCorners, 1},
                 {"adaptive", renderAdaptive, 0},   {"adaptive, jitter", renderAdaptive, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.jitter = c.jitter;
        settings.adaptDistance = 12;
        Recorder plain(kWidth, kHeight, false), valued(kWidth, kHeight, true);
        const std::size_t plainDraws = run(c.scan, plain);
        EXPECT_EQ(run(c.scan, valued), plainDraws);
        EXPECT_EQ(valued.bytes, plain.bytes);
        EXPECT_EQ(plain.floats[0], -1.0f) << "a sink that takes no values gets none";
        // A sink without depth (a 16-bit PNG) gets the same colours and an infinite Z.
        Recorder flat(kWidth, kHeight, true, false);
        EXPECT_EQ(run(c.scan, flat), plainDraws);
        EXPECT_EQ(flat.bytes, plain.bytes);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                ASSERT_EQ(valued.value(x, y, 3), static_cast<float>((x + 0.5) * 1000 + y + 0.5))
                    << "Z: the distance of the pixel centre, in every mode; " << x << ", " << y;
                ASSERT_EQ(flat.value(x, y, 3), std::numeric_limits<float>::infinity()) << x << ", " << y;
                for (int k = 0; k < 3; ++k) ASSERT_EQ(flat.value(x, y, k), valued.value(x, y, k)) << x << ", " << y;
            }
    }
}

// A sampler that draws nothing and gives openPicture exactly.
class ExactSampler final : public PrimarySampler {
public:
    void sample(double x, double y, Color& colour) override {
        Color value;
        sampleValue(x, y, colour, value);
    }
    void sampleValue(double x, double y, Color& colour, Color& value) override {
        value = openPicture(x, y);
        colour = {std::fmin(value.red, 1.0), std::fmin(value.green, 1.0), std::fmin(value.blue, 1.0)};
    }
};

double channel(const Color& c, int k) { return k == 0 ? c.red : k == 1 ? c.green : c.blue; }

TEST_F(ValuesTest, EachModeAveragesTheOpenColoursOfItsSamples) {
    ExactSampler sampler;
    auto render = [&](Scan scan) {
        Recorder sink(kWidth, kHeight, true);
        scan(0, kHeight, settings.wholePicture().columns(), context, sampler, sink);
        return sink;
    };
    const Recorder none = render(renderNone);
    const Recorder quick = render(renderCorners);
    settings.adaptDistance = 1000; // no square is split: the mean of the pixel's corners
    const Recorder whole = render(renderAdaptive);
    settings.adaptDistance = -1; // every square is split down to a quarter pixel
    const Recorder split = render(renderAdaptive);

    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(testing::Message() << x << ", " << y << " channel " << k);
                const auto at = [k](double px, double py) { return channel(openPicture(px, py), k); };
                EXPECT_EQ(none.value(x, y, k), static_cast<float>(at(x + 0.5, y + 0.5)));
                // Quick: corners at the centres of pixels x, x + 1 of lines y and y - 1.
                EXPECT_FLOAT_EQ(quick.value(x, y, k), static_cast<float>((at(x + 0.5, y + 0.5) + at(x + 1.5, y + 0.5) +
                                                                          at(x + 0.5, y - 0.5) + at(x + 1.5, y - 0.5)) /
                                                                         4));
                EXPECT_FLOAT_EQ(whole.value(x, y, k),
                                static_cast<float>((at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) / 4));
                // Split to quarter pixels: each of the 16 small squares weighs a sixteenth.
                double sum = 0;
                for (int q = 0; q < 4; ++q)
                    for (int p = 0; p < 4; ++p) {
                        const double sx = x + p * 0.25, sy = y + q * 0.25;
                        sum += (at(sx, sy) + at(sx + 0.25, sy) + at(sx, sy + 0.25) + at(sx + 0.25, sy + 0.25)) / 4;
                    }
                EXPECT_FLOAT_EQ(split.value(x, y, k), static_cast<float>(sum / 16));
            }
    EXPECT_GT(none.value(4, 3, 1), 1.0f) << "the picture has values above 1";
}

} // namespace

// scan.cpp - the plain and quick pixel scans.
#include "render/scan.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "render/random.h"

namespace korvel {

namespace {

// Pixel centre, or a random point of the pixel with jitter (x drawn first). Keys the
// random source with (i, j) first, so the jitter and every draw of the sample belong to it.
void samplePosition(int i, int j, bool jitter, RandomSource& random, double& x, double& y) {
    random.setKey(i, j);
    if (jitter) {
        x = i + random.unit();
        y = j + random.unit();
    } else {
        x = i + 0.5;
        y = j + 0.5;
    }
}

void storeBytes(const Color& colour, std::uint8_t* at) {
    at[0] = colorToByte(colour.red);
    at[1] = colorToByte(colour.green);
    at[2] = colorToByte(colour.blue);
}

} // namespace

namespace {

// The float values of a pixel (kLineValues at `at`): its colour and the distance of its centre.
void storeValues(const Color& value, double distance, float* at) {
    at[0] = static_cast<float>(value.red);
    at[1] = static_cast<float>(value.green);
    at[2] = static_cast<float>(value.blue);
    at[3] = static_cast<float>(distance);
}

// Values: the sink takes float values beside the bytes (sampleValue, and the pixel
// centre's distance); otherwise nothing of them is computed or allocated.
template <bool Values>
void scanNone(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
              LineSink& sink) {
    const int width = columns.count();
    std::vector<std::uint8_t> line;
    std::vector<float> values;
    try {
        line.assign(static_cast<std::size_t>(width) * 3, 0);
        if constexpr (Values) values.assign(static_cast<std::size_t>(width) * kLineValues, 0.0f);
    } catch (const std::bad_alloc&) {
        context.settings->console.print("Memory alloction failed.\n");
        return;
    }

    Color colour, value;
    double x, y;
    [[maybe_unused]] const bool depth = Values && sink.takesDepth();
    for (int j = first; j < end; ++j) {
        for (int n = 0; n < width; ++n) {
            const int i = columns.first + n;
            samplePosition(i, j, context.settings->jitter, *context.random, x, y);
            if constexpr (Values) {
                sampler.sampleValue(x, y, colour, value);
                storeValues(value, depthFor(sampler, depth, i + 0.5, j + 0.5),
                            &values[static_cast<std::size_t>(n) * kLineValues]);
            } else {
                sampler.sample(x, y, colour);
            }
            storeBytes(colour, &line[static_cast<std::size_t>(n) * 3]);
        }
        if constexpr (Values)
            sink.putLineValues(line.data(), values.data(), j);
        else
            sink.putLine(line.data(), j);
    }
}

// Each pixel is the byte mean of its four corners; the corners of line j are sampled at
// the positions of line j's pixels, so a pixel takes the rows of lines j - 1 and j. The
// first line of the range takes its upper row from the positions of the line above it;
// that row is traced after the rest of the range, so every other line draws the same
// random numbers as a range without it would.
// Over a column range the corner rows run from the range's first column to the corner
// right of its last pixel. With values, each corner row also keeps its corners' open
// colours, and a pixel's value is their mean, taken in the order of the byte mean.
template <bool Values>
void scanCorners(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                 LineSink& sink) {
    const int width = columns.count();
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 1) * 3;
    std::vector<std::uint8_t> current(rowBytes), previous(rowBytes), firstRow(rowBytes), output(rowBytes);
    // Corner colours of the rows above, as doubles, and the values of the output line.
    const std::size_t rowValues = Values ? rowBytes : 0;
    std::vector<double> currentValue(rowValues), previousValue(rowValues), firstValue(rowValues);
    std::vector<float> values(Values ? static_cast<std::size_t>(width) * kLineValues : 0);
    [[maybe_unused]] const bool depth = Values && sink.takesDepth();

    auto takeRow = [&](int j, std::vector<std::uint8_t>& row, std::vector<double>& rowValue) {
        Color colour, value;
        double x, y;
        for (int k = 0; k <= width; ++k) {
            samplePosition(columns.first + k, j, context.settings->jitter, *context.random, x, y);
            if constexpr (Values) {
                sampler.sampleValue(x, y, colour, value);
                double* at = &rowValue[static_cast<std::size_t>(k) * 3];
                at[0] = value.red;
                at[1] = value.green;
                at[2] = value.blue;
            } else {
                sampler.sample(x, y, colour);
            }
            storeBytes(colour, &row[static_cast<std::size_t>(k) * 3]);
        }
    };
    auto average = [&](const std::vector<std::uint8_t>& lower, const std::vector<std::uint8_t>& upper) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(width) * 3; ++c)
            output[c] = static_cast<std::uint8_t>((lower[c] + lower[c + 3] + upper[c] + upper[c + 3]) / 4);
    };
    // The values of line j, whose corners are `lower` (line j) and `upper` (line j - 1).
    auto averageValues = [&](int j, const std::vector<double>& lower, const std::vector<double>& upper) {
        for (int n = 0; n < width; ++n) {
            const std::size_t c = static_cast<std::size_t>(n) * 3;
            float* at = &values[static_cast<std::size_t>(n) * kLineValues];
            for (int k = 0; k < 3; ++k)
                at[k] = static_cast<float>((lower[c + k] + lower[c + k + 3] + upper[c + k] + upper[c + k + 3]) / 4);
            at[3] = static_cast<float>(depthFor(sampler, depth, columns.first + n + 0.5, j + 0.5));
        }
    };
    auto hand = [&](int j) {
        if constexpr (Values)
            sink.putLineValues(output.data(), values.data(), j);
        else
            sink.putLine(output.data(), j);
    };

    bool started = false;
    for (int j = first; j < end; ++j) {
        takeRow(j, current, currentValue);
        if (started) {
            average(current, previous);
            if constexpr (Values) averageValues(j, currentValue, previousValue);
            hand(j);
        } else {
            firstRow = current;
            if constexpr (Values) firstValue = currentValue;
            started = true;
        }
        std::swap(current, previous);
        if constexpr (Values) std::swap(currentValue, previousValue);
    }
    if (started) {
        takeRow(first - 1, current, currentValue);
        average(firstRow, current);
        if constexpr (Values) averageValues(first, firstValue, currentValue);
        hand(first);
    }
}

} // namespace

void renderNone(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                LineSink& sink) {
    if (sink.takesValues())
        scanNone<true>(first, end, columns, context, sampler, sink);
    else
        scanNone<false>(first, end, columns, context, sampler, sink);
}

void renderCorners(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                   LineSink& sink) {
    if (sink.takesValues())
        scanCorners<true>(first, end, columns, context, sampler, sink);
    else
        scanCorners<false>(first, end, columns, context, sampler, sink);
}

} // namespace korvel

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

void renderNone(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                LineSink& sink) {
    const int width = columns.count();
    std::vector<std::uint8_t> line;
    try {
        line.assign(static_cast<std::size_t>(width) * 3, 0);
    } catch (const std::bad_alloc&) {
        context.settings->console.print("Memory alloction failed.\n");
        return;
    }

    Color colour;
    double x, y;
    for (int j = first; j < end; ++j) {
        for (int n = 0; n < width; ++n) {
            samplePosition(columns.first + n, j, context.settings->jitter, *context.random, x, y);
            sampler.sample(x, y, colour);
            storeBytes(colour, &line[static_cast<std::size_t>(n) * 3]);
        }
        sink.putLine(line.data(), j);
    }
}

// Each pixel is the byte mean of its four corners; the corners of line j are sampled at
// the positions of line j's pixels, so a pixel takes the rows of lines j - 1 and j. The
// first line of the range takes its upper row from the positions of the line above it;
// that row is traced after the rest of the range, so every other line draws the same
// random numbers as a range without it would.
// Over a column range the corner rows run from the range's first column to the corner
// right of its last pixel.
void renderCorners(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                   LineSink& sink) {
    const int width = columns.count();
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 1) * 3;
    std::vector<std::uint8_t> current(rowBytes), previous(rowBytes), firstRow(rowBytes), output(rowBytes);

    auto takeRow = [&](int j, std::vector<std::uint8_t>& row) {
        Color colour;
        double x, y;
        for (int k = 0; k <= width; ++k) {
            samplePosition(columns.first + k, j, context.settings->jitter, *context.random, x, y);
            sampler.sample(x, y, colour);
            storeBytes(colour, &row[static_cast<std::size_t>(k) * 3]);
        }
    };
    auto average = [&](const std::vector<std::uint8_t>& lower, const std::vector<std::uint8_t>& upper) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(width) * 3; ++c)
            output[c] = static_cast<std::uint8_t>((lower[c] + lower[c + 3] + upper[c] + upper[c + 3]) / 4);
    };

    bool started = false;
    for (int j = first; j < end; ++j) {
        takeRow(j, current);
        if (started) {
            average(current, previous);
            sink.putLine(output.data(), j);
        } else {
            firstRow = current;
            started = true;
        }
        std::swap(current, previous);
    }
    if (started) {
        takeRow(first - 1, current);
        average(firstRow, current);
        sink.putLine(output.data(), first);
    }
}

} // namespace korvel

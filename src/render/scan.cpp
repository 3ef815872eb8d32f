// scan.cpp - the plain and quick pixel scans, colour to byte, and the progress bar.
#include "render/scan.h"

#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "output/image.h"
#include "render/random.h"
#include "render/ray.h"

namespace korvel {

namespace {

// Pixel centre, or a random point of the pixel with jitter (x drawn first).
void samplePosition(int i, int j, RandomSource& random, double& x, double& y) {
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

int displayWidth() { return myDisplay.width > 0 ? myDisplay.width : 0; }

} // namespace

void CameraSampler::sample(double x, double y, Color& colour) {
    initRay(x, y, &ray_);
    shoot(ray_, colour, depth_, context_);
}

void ImageLineSink::putLine(std::uint8_t* line, int row) {
    writeImageLine(line, row);
    showProgress(row);
}

std::uint8_t colorToByte(double c) {
    const double scaled = c * 255.0;
    if (!(scaled > 0.0)) return 0; // negative (or not a number)
    if (scaled >= 255.0) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(scaled));
}

void scanNone(int index) {
    Ray ray;
    screenInit(&ray);
    LibcRandom random;
    RenderContext context(random);
    CameraSampler sampler(ray, context);
    ImageLineSink sink;
    renderNone(index, context, sampler, sink);
}

void renderNone(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink) {
    const int width = displayWidth();
    std::vector<std::uint8_t> line;
    try {
        line.assign(static_cast<std::size_t>(width) * 3, 0);
    } catch (const std::bad_alloc&) {
        std::printf("Memory alloction failed.\n");
        return;
    }

    Color colour;
    double x, y;
    for (int j = iBounds[index][0]; j < iBounds[index][1]; ++j) {
        for (int i = 0; i < width; ++i) {
            samplePosition(i, j, *context.random, x, y);
            sampler.sample(x, y, colour);
            storeBytes(colour, &line[static_cast<std::size_t>(i) * 3]);
        }
        sink.putLine(line.data(), j);
    }
}

void scanCorners(int index) {
    Ray ray;
    screenInit(&ray);
    LibcRandom random;
    RenderContext context(random);
    CameraSampler sampler(ray, context);
    ImageLineSink sink;
    renderCorners(index, context, sampler, sink);
}

// Each pixel is the byte mean of its four corners; the corners of line j are sampled at
// the positions of line j's pixels, so a pixel takes the rows of lines j - 1 and j. The
// first line of the range takes its upper row from the positions of the line above it;
// that row is traced after the rest of the range, so every other line draws the same
// random numbers as a range without it would.
void renderCorners(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink) {
    const int width = displayWidth();
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 1) * 3;
    std::vector<std::uint8_t> current(rowBytes), previous(rowBytes), firstRow(rowBytes), output(rowBytes);

    auto takeRow = [&](int j, std::vector<std::uint8_t>& row) {
        Color colour;
        double x, y;
        for (int k = 0; k <= width; ++k) {
            samplePosition(k, j, *context.random, x, y);
            sampler.sample(x, y, colour);
            storeBytes(colour, &row[static_cast<std::size_t>(k) * 3]);
        }
    };
    auto average = [&](const std::vector<std::uint8_t>& lower, const std::vector<std::uint8_t>& upper) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(width) * 3; ++c)
            output[c] = static_cast<std::uint8_t>((lower[c] + lower[c + 3] + upper[c] + upper[c + 3]) / 4);
    };

    const int first = iBounds[index][0];
    bool started = false;
    for (int j = first; j < iBounds[index][1]; ++j) {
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

void showProgressInit() {
    if (myDisplay.height % 10 == 0) {
        std::printf("\n 0%%------------------------------------------------------100%%\n ");
    } else {
        std::printf("\n 0%%------------------------------------------------------------100%%\n ");
    }
}

// Ten marks (eleven for some heights) over the picture; a picture of fewer than ten lines
// has a mark after every line.
void showProgress(int line) {
    const int step = myDisplay.height / 10;
    if (step > 0 && line % step != 0) return;
    static const unsigned char mark[6] = {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1};
    std::fwrite(mark, 1, sizeof mark, stdout);
    std::fflush(stdout);
}

} // namespace korvel

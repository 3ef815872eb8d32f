// adapt.cpp - the adaptive anti-aliasing scan.
//
// A pixel is a square on a lattice of 5 x 5 points a quarter pixel apart. Its corners
// are sampled; a square whose corners differ too much from their mean is split in four,
// down to a quarter pixel. A point is traced once while it is remembered: within the
// pixel, from a pixel to its right-hand neighbour (right column to left column) and from
// a line to the next (bottom row to the edge arrays). Colours are compared and averaged
// as bytes. For a float picture the same squares are averaged again on the open colours
// of the points (render/sampler.h), beside the bytes and decided by them.
#include "render/adapt.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/random.h"

namespace korvel {

namespace {

struct LatticePoint {
    std::uint8_t rgb[3];
    std::uint8_t known; /**< 1 when rgb holds the point's sample */
};

// Everything one scan keeps for the pixel it is working on.
struct PixelWork {
    LatticePoint lattice[5][5]; /**< [p][q]: p across, q down */
    RenderContext& context;
    PrimarySampler& sampler;
    int column = 0; /**< pixel being worked on */
    int line = 0;
    double value[5][5][3] = {}; /**< a float picture's open colour of each known point */
};

template <bool Values>
const LatticePoint& latticeSample(PixelWork& work, int p, int q, double x, double y) {
    LatticePoint& point = work.lattice[p][q];
    if (point.known) return point;
    work.context.random->setKey(std::int64_t{work.column} * 4 + p, std::int64_t{work.line} * 4 + q);
    double px = x + p * 0.25;
    double py = y + q * 0.25;
    if (work.context.settings->jitter) {
        px = px + (work.context.random->unit() * 0.25 - 0.125);
        py = py + (work.context.random->unit() * 0.25 - 0.125);
    }
    Color colour;
    if constexpr (Values) {
        Color value;
        work.sampler.sampleValue(px, py, colour, value);
        work.value[p][q][0] = value.red;
        work.value[p][q][1] = value.green;
        work.value[p][q][2] = value.blue;
    } else {
        work.sampler.sample(px, py, colour);
    }
    point.rgb[0] = colorToByte(colour.red);
    point.rgb[1] = colorToByte(colour.green);
    point.rgb[2] = colorToByte(colour.blue);
    point.known = 1;
    return point;
}

// Colour in byte units (whole numbers 0..255) of the square with top-left point (p, q)
// and side `size` lattice steps, of the pixel whose top-left corner is (x, y). With
// Values, `value` gets the mean of the same corners' open colours, or of the quarters'
// values when the square is split.
template <bool Values>
void adapt(int p, int q, double x, double y, Color& colour, int size, PixelWork& work,
           [[maybe_unused]] double* value) {
    const LatticePoint* corner[4];
    corner[0] = &latticeSample<Values>(work, p, q, x, y);
    corner[1] = &latticeSample<Values>(work, p + size, q, x, y);
    corner[2] = &latticeSample<Values>(work, p, q + size, x, y);
    corner[3] = &latticeSample<Values>(work, p + size, q + size, x, y);

    int mean[3];
    for (int c = 0; c < 3; ++c)
        mean[c] = (corner[0]->rgb[c] + corner[1]->rgb[c] + corner[2]->rgb[c] + corner[3]->rgb[c]) / 4;

    bool split = false;
    if (size > 1) {
        for (int k = 0; k < 4 && !split; ++k)
            for (int c = 0; c < 3 && !split; ++c)
                if (std::abs(mean[c] - corner[k]->rgb[c]) >= work.context.settings->adaptDistance) split = true;
    }

    if (split) {
        const int h = size / 2;
        int sum[3] = {0, 0, 0};
        [[maybe_unused]] double valueSum[3] = {0.0, 0.0, 0.0};
        double partValue[3];
        Color part;
        const int quarter[4][2] = {{p, q}, {p + h, q}, {p, q + h}, {p + h, q + h}};
        for (const auto& at : quarter) {
            adapt<Values>(at[0], at[1], x, y, part, h, work, partValue);
            sum[0] += static_cast<int>(part.red);
            sum[1] += static_cast<int>(part.green);
            sum[2] += static_cast<int>(part.blue);
            if constexpr (Values)
                for (int c = 0; c < 3; ++c) valueSum[c] += partValue[c];
        }
        for (int c = 0; c < 3; ++c) mean[c] = sum[c] >> 2;
        if constexpr (Values)
            for (int c = 0; c < 3; ++c) value[c] = valueSum[c] / 4;
    } else if constexpr (Values) {
        const double(&v)[5][5][3] = work.value;
        for (int c = 0; c < 3; ++c)
            value[c] = (v[p][q][c] + v[p + size][q][c] + v[p][q + size][c] + v[p + size][q + size][c]) / 4;
    }

    colour.red = mean[0];
    colour.green = mean[1];
    colour.blue = mean[2];
}

template <bool Values>
void scanAdaptive(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                  LineSink& sink) {
    const int width = columns.count();
    const std::size_t edgeCount = static_cast<std::size_t>(width) * 4 + 1;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 3);
    // Bottom edge of every pixel of the line above: entry n * 4 + p is point (p, 4) of the
    // range's pixel n.
    std::vector<LatticePoint> edge(edgeCount, LatticePoint{{0, 0, 0}, 0});
    // With values: the edge's open colours (3 per entry) and the line's values.
    std::vector<double> edgeValue(Values ? edgeCount * 3 : 0);
    std::vector<float> values(Values ? static_cast<std::size_t>(width) * kLineValues : 0);
    [[maybe_unused]] const bool depth = Values && sink.takesDepth();

    PixelWork work{{}, context, sampler};
    Color colour;
    double value[3];
    for (int j = first; j < end; ++j) {
        work.line = j;
        // A line starts with no left column, even where the line above knew it.
        for (int q = 0; q <= 4; ++q) work.lattice[0][q].known = 0;

        for (int n = 0; n < width; ++n) {
            const int i = columns.first + n;
            work.column = i;
            const std::size_t base = static_cast<std::size_t>(n) * 4;
            for (int p = 1; p <= 4; ++p) work.lattice[p][0] = edge[base + p];
            if constexpr (Values)
                for (int p = 1; p <= 4; ++p)
                    for (int c = 0; c < 3; ++c) work.value[p][0][c] = edgeValue[(base + p) * 3 + c];
            for (int p = 1; p <= 4; ++p)
                for (int q = 1; q <= 4; ++q) work.lattice[p][q].known = 0;

            adapt<Values>(0, 0, i, j, colour, 4, work, value);
            std::uint8_t* pixel = &line[base / 4 * 3];
            pixel[0] = static_cast<std::uint8_t>(colour.red);
            pixel[1] = static_cast<std::uint8_t>(colour.green);
            pixel[2] = static_cast<std::uint8_t>(colour.blue);
            if constexpr (Values) {
                float* at = &values[static_cast<std::size_t>(n) * kLineValues];
                for (int c = 0; c < 3; ++c) at[c] = static_cast<float>(value[c]);
                at[3] = static_cast<float>(depthFor(sampler, depth, i + 0.5, j + 0.5));
            }

            for (int p = 0; p <= 4; ++p) edge[base + p] = work.lattice[p][4];
            for (int q = 0; q <= 4; ++q) work.lattice[0][q] = work.lattice[4][q];
            if constexpr (Values) {
                for (int p = 0; p <= 4; ++p)
                    for (int c = 0; c < 3; ++c) edgeValue[(base + p) * 3 + c] = work.value[p][4][c];
                for (int q = 0; q <= 4; ++q)
                    for (int c = 0; c < 3; ++c) work.value[0][q][c] = work.value[4][q][c];
            }
        }
        if constexpr (Values)
            sink.putLineValues(line.data(), values.data(), j);
        else
            sink.putLine(line.data(), j);
    }
}

} // namespace

void renderAdaptive(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                    LineSink& sink) {
    if (sink.takesValues())
        scanAdaptive<true>(first, end, columns, context, sampler, sink);
    else
        scanAdaptive<false>(first, end, columns, context, sampler, sink);
}

} // namespace korvel

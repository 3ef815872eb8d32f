// bench_scenes.cpp - scenes and rays the micro-benchmarks share.
#include "bench_scenes.h"

#include <cmath>
#include <cstdio>

#include "accel/bound.h"
#include "objects/plane.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel::bench {

namespace {

// Height of the terrain surface at (x, z), at most 0.6 either way since the two terms are at most
// 0.5 and 0.1; buildTerrain and writeTerrainFile both sample it, so the built and the written
// terrain agree.
double terrainHeight(double x, double z) { return 0.5 * std::sin(0.9 * x) * std::cos(0.7 * z) + 0.1 * std::sin(3.1 * x + z); }

} // namespace

// Each ray takes three draws from the generator, for x, y and z in that order, so the same seed
// and count always give the same rays.
std::vector<Ray> raysTowards(const Vector& eye, const Vector& lo, const Vector& hi, int count, std::uint64_t seed) {
    Rng rng(seed);
    std::vector<Ray> rays;
    rays.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Vector target{rng.range(lo.x, hi.x), rng.range(lo.y, hi.y), rng.range(lo.z, hi.z)};
        Vector d = sub(target, eye);
        VecNorm(&d);
        rays.push_back(Ray{eye, d});
    }
    return rays;
}

void buildSphereGrid() {
    // Clears whatever an earlier benchmark built, so the scene holds only this grid.
    resetSceneState();
    makePlane(0.0, 1.0, 0.0, -1.0);
    // Centres run 1 apart from -4.5 to 4.5 in x and z and from 0.5 to 9.5 in y; with radius 0.35,
    // neighbouring spheres leave a 0.3 gap.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            for (int k = 0; k < 10; ++k) makeSphere(-4.5 + i, 0.5 + j, -4.5 + k, 0.35);
    // The hierarchy is built only after every object exists.
    buildBoundingSlabs();
}

void buildTerrain(int cells) {
    resetSceneState();
    // Cell size over the 12-wide square, e.g. cells = 100 gives step 0.12 and 20 000 triangles.
    const double step = 12.0 / cells;
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            const double x0 = -6.0 + i * step, x1 = x0 + step;
            const double z0 = -6.0 + j * step, z1 = z0 + step;
            const Vector a{x0, terrainHeight(x0, z0), z0}, b{x1, terrainHeight(x1, z0), z0};
            const Vector c{x0, terrainHeight(x0, z1), z1}, d{x1, terrainHeight(x1, z1), z1};
            // Both triangles of a cell share the diagonal b–c.
            const Vector first[3] = {a, c, b};
            const Vector second[3] = {b, c, d};
            makeTriangle(first);
            makeTriangle(second);
        }
    }
    buildBoundingSlabs();
}

long writeTerrainFile(const char* path, int cells) {
    std::FILE* file = std::fopen(path, "w");
    if (!file) return -1;
    // Writes the scene header before the triangles.
    std::fprintf(file,
                 "camera { position <0 7.5 -11.5> look_at <0 -0.3 0.3> up <0 1 0> }\n"
                 "settings { display 64 48 output_name \"terrain\" output_type \"ppm\" }\n"
                 "light { position <-8 14 -9> color 1 1 1 attenuation_type \"none\" }\n"
                 "surface { color 0.55 0.7 0.4 ambient 0.1 diffuse 0.8 }\n");
    // Same step and corner order as buildTerrain: x0z0, x0z1, x1z0 is a, c, b, then b, c, d.
    const double step = 12.0 / cells;
    auto vertex = [&](double x, double z) {
        std::fprintf(file, " vertex <%.5f %.5f %.5f>", x, terrainHeight(x, z), z);
    };
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            const double x0 = -6.0 + i * step, x1 = x0 + step;
            const double z0 = -6.0 + j * step, z1 = z0 + step;
            std::fputs("triangle {", file);
            vertex(x0, z0), vertex(x0, z1), vertex(x1, z0);
            std::fputs(" }\ntriangle {", file);
            vertex(x1, z0), vertex(x0, z1), vertex(x1, z1);
            std::fputs(" }\n", file);
        }
    }
    // The file was opened fresh with "w", so the position after the last write is the byte count.
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

} // namespace korvel::bench

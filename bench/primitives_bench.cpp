// primitives_bench.cpp - one primitive's intersection test against a spread of rays
// (about half of them hitting), and the slab test of a node's four children in each form.
#include <benchmark/benchmark.h>

#include <vector>

#include "accel/slab.h"
#include "bench_scenes.h"
#include "objects/cone.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/primitive.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/arena.h"
#include "scene/scene.h"

namespace korvel::bench {
namespace {

// Rays from in front of the origin towards the square [-2, 2] x [-2, 2] at z = 0.
const std::vector<Ray>& primitiveRays() {
    // Built once on first use and shared by every primitive benchmark; the fixed seed 11 gives the
    // same 1024 rays on every run.
    static const std::vector<Ray> rays = raysTowards({0.3, 0.2, -6.0}, {-2, -2, 0}, {2, 2, 0}, 1024, 11);
    return rays;
}

// One Hit is reused for every test, and hits add up over all iterations, so the hit share divides
// by iterations times rays: for example, 3 iterations of 1024 rays with 1536 hits give 0.5.
void runIntersections(benchmark::State& state, const Object* object) {
    const std::vector<Ray>& rays = primitiveRays();
    Hit hit;
    long hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : rays) hits += objectIntersect(object, ray, hit);
        // Keeps the compiler from dropping the intersection loop as unused.
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(rays.size()));
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * rays.size());
}

void BM_Sphere(benchmark::State& state) {
    // Each primitive benchmark resets the scene first, so only the object it makes exists.
    resetSceneState();
    runIntersections(state, makeSphere(0.0, 0.0, 0.5, 1.4));
}
BENCHMARK(BM_Sphere);

void BM_Plane(benchmark::State& state) {
    resetSceneState();
    runIntersections(state, makePlane(-0.2, -0.3, 1.0, 0.0));
}
BENCHMARK(BM_Plane);

void BM_Triangle(benchmark::State& state) {
    resetSceneState();
    const Vector v[3] = {{-2, -1.5, 0}, {2, -1.2, 0.3}, {0.1, 2, -0.2}};
    runIntersections(state, makeTriangle(v));
}
BENCHMARK(BM_Triangle);

void BM_Patch(benchmark::State& state) {
    resetSceneState();
    // The same three corners as the triangle benchmark, each paired with a second vector.
    PatchPair pairs[3] = {{{-2, -1.5, 0}, {0, 0, -1}}, {{2, -1.2, 0.3}, {0.2, 0, -1}}, {{0.1, 2, -0.2}, {0, 0.3, -1}}};
    runIntersections(state, makePatch(pairs));
}
BENCHMARK(BM_Patch);

void BM_Polygon(benchmark::State& state) {
    resetSceneState();
    // The six corners of a flat hexagon at z = 0 are copied into an array from newRecordArray, and
    // that array's pointer is passed to makePolygon.
    Vector* v = newRecordArray<Vector>(6);
    const Vector corners[6] = {{-2, -1, 0}, {-0.5, -2, 0}, {1.8, -1, 0}, {2, 1, 0}, {0, 2, 0}, {-1.7, 1.2, 0}};
    for (int i = 0; i < 6; ++i) v[i] = corners[i];
    runIntersections(state, makePolygon(v, 6));
}
BENCHMARK(BM_Polygon);

void BM_Ring(benchmark::State& state) {
    resetSceneState();
    runIntersections(state, makeRing(0, 0, 0, 0.1, 0.2, -1.0, 0.6, 1.8));
}
BENCHMARK(BM_Ring);

void BM_Cone(benchmark::State& state) {
    resetSceneState();
    runIntersections(state, makeCone(-1.5, -1.0, 0.5, 1.0, 1.5, 1.2, 0.0, 0.3));
}
BENCHMARK(BM_Cone);

// Four boxes around the origin, laid out as a node keeps them, tested against rays from
// all sides: the children's slab test of one node.
void BM_SlabTest(benchmark::State& state) {
    // The argument 0, 1 or 2 picks the slab kernel; a kernel this processor cannot run is skipped
    // with an error instead of measured.
    const SlabKernel kernel = static_cast<SlabKernel>(state.range(0));
    if (!slabKernelAvailable(kernel)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    // Read per axis as four lows and then four highs; for example, child 0 spans x [-1, 0], y [-1,
    // 0.1] and z [-2, -1], and child 3 spans x [0.2, 1.3], y [0.1, 1.2] and z [1, 2].
    const double extents[24] = {-1, 0, -0.5, 0.2,  0, 1, 0.5, 1.3,  -1, -0.8, 0, 0.1,
                                0.1, 0.3, 1, 1.2,  -2, -1, 0, 1,    -1, 0, 1, 2};
    std::vector<SlabRay> rays;
    // Two eyes on opposite sides of the boxes, with seeds 5 and 6, give 1024 rays in all, aimed
    // into the cube [-1, 1].
    for (const Ray& ray : raysTowards({3, 2, -5}, {-1, -1, -1}, {1, 1, 1}, 512, 5)) rays.push_back(makeSlabRay(ray));
    for (const Ray& ray : raysTowards({-4, -3, 2}, {-1, -1, -1}, {1, 1, 1}, 512, 6)) rays.push_back(makeSlabRay(ray));
    unsigned crossed = 0;
    double tnear[4];
    for (auto _ : state) {
        // One call tests all four boxes against a ray, up to the distance 1e10, and tnear receives
        // the distance for each child.
        for (const SlabRay& ray : rays) crossed += slabTest(kernel, extents, 4, ray, 1e10, tnear);
        benchmark::DoNotOptimize(crossed);
    }
    // Counts box tests, four for each ray.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(rays.size()) * 4);
}
BENCHMARK(BM_SlabTest)->ArgName("kernel")->Arg(0)->Arg(1)->Arg(2);

} // namespace
} // namespace korvel::bench

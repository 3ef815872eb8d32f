// search_bench.cpp - the nearest-hit search over a built hierarchy, in each form of the
// slab test; and the hierarchy build itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "accel/bound.h"
#include "accel/intersec.h"
#include "accel/slab.h"
#include "bench_scenes.h"
#include "objects/sphere.h"
#include "scene/scene.h"

namespace korvel::bench {
namespace {

void runSearch(benchmark::State& state, const std::vector<Ray>& rays, double limit) {
    const SlabKernel kernel = static_cast<SlabKernel>(state.range(0));
    if (!slabKernelAvailable(kernel)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    const SlabKernel before = slabKernelInUse();
    useSlabKernel(kernel);
    PriorityQueue queue(128);
    Hit hit;
    long hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : rays) hits += intersect(ray, limit, hit, nullptr, queue);
        benchmark::DoNotOptimize(hits);
    }
    useSlabKernel(before);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(rays.size()));
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * rays.size());
}

// Camera rays into the grid of spheres over the floor.
void BM_SearchSphereGrid(benchmark::State& state) {
    buildSphereGrid();
    const std::vector<Ray> rays = raysTowards({2.0, 9.0, -16.0}, {-6, -1, -6}, {6, 10, 6}, 4096, 21);
    runSearch(state, rays, 1e10);
}
BENCHMARK(BM_SearchSphereGrid)->ArgName("kernel")->Arg(0)->Arg(1)->Arg(2);

// Rays from above the grid towards a light, limited to the light's distance: shadow rays.
void BM_SearchSphereGridShadow(benchmark::State& state) {
    buildSphereGrid();
    const std::vector<Ray> rays = raysTowards({0.5, 4.2, 0.3}, {-30, 40, -30}, {30, 41, 30}, 4096, 22);
    runSearch(state, rays, 30.0);
}
BENCHMARK(BM_SearchSphereGridShadow)->ArgName("kernel")->Arg(0)->Arg(1)->Arg(2);

// Camera rays onto a terrain of 20 000 triangles.
void BM_SearchTerrain(benchmark::State& state) {
    buildTerrain(100);
    const std::vector<Ray> rays = raysTowards({0, 7.5, -11.5}, {-6, -0.5, -6}, {6, 0.5, 6}, 4096, 23);
    runSearch(state, rays, 1e10);
}
BENCHMARK(BM_SearchTerrain)->ArgName("kernel")->Arg(0)->Arg(1)->Arg(2);

// The build over n random spheres on t threads (making the spheres is not timed).
void BM_BuildRandomSpheres(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        resetSceneState();
        Rng rng(31);
        for (int i = 0; i < count; ++i)
            makeSphere(rng.range(-5, 5), rng.range(-5, 5), rng.range(-5, 5), rng.range(0.01, 0.03));
        state.ResumeTiming();
        buildBoundingSlabs(threads);
        benchmark::DoNotOptimize(myObjectList);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildRandomSpheres)
    ->ArgNames({"spheres", "threads"})
    ->ArgsProduct({{10000, 100000, 1000000}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::bench

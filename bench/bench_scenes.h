// bench_scenes.h - scenes and rays the micro-benchmarks share, made without a scene file.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/records.h"

namespace korvel::bench {

// A small deterministic generator (xorshift), so every run measures the same work.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
    double unit() { // [0, 1)
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
    }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::uint64_t state_;
};

// Unit-direction rays from `eye` towards points spread over the box [lo, hi].
std::vector<Ray> raysTowards(const Vector& eye, const Vector& lo, const Vector& hi, int count, std::uint64_t seed);

// A 10 x 10 x 10 grid of spheres above a floor plane (the shape of the kit's `spheres`),
// its hierarchy built. Resets the scene state first.
void buildSphereGrid();

// A height-field terrain of 2 * cells * cells flat triangles over [-6, 6] x [-6, 6],
// its hierarchy built. Resets the scene state first.
void buildTerrain(int cells);

// The same terrain written as a scene file (camera, settings, surface, light, triangles);
// returns the number of bytes written.
long writeTerrainFile(const char* path, int cells);

} // namespace korvel::bench

// ray.h - camera frame, primary rays and the tracer.
#pragma once

#include "render/context.h"
#include "render/stats.h"
#include "scene/records.h"

namespace korvel {

// Sets ray->direction to the unit direction through picture position (x, y).
void initRay(const RenderInput& input, double x, double y, Ray* ray);
// One depth-of-field ray for the primary `ray`: from a random point of the lens (four
// draws: magnitude, sign, magnitude, sign) towards the primary ray's focal point.
void lensSample(const Ray& ray, Ray& lens, RenderContext& context);
// Colour of one primary ray, averaging lens samples when depth of field is on.
// Stats is NoStats or CountStats (render/stats.h), here and in every tracing function.
template <class Stats = NoStats>
void shoot(Ray& ray, Color& colour, int& depth, RenderContext& context);
// shoot for a float picture: `colour` exactly as shoot gives it, and `value` the same
// colour without the clamp to 1 of the primary ray's hit (each lens ray's, with depth of
// field, averaged in the same order). Draws what shoot draws.
template <class Stats = NoStats>
void shootValue(Ray& ray, Color& colour, Color& value, int& depth, RenderContext& context);
// The deepest level trace follows: a ray at a greater depth is black and not searched.
inline constexpr int kMaxTraceDepth = 5;
// Colour along any ray; returns the hit distance (kFar on a miss, 0 past the depth limit).
template <class Stats = NoStats>
double trace(const Ray& ray, Color& colour, int& depth, RenderContext& context);

// Counts a ray of `kind` that is about to be traced at `depth`, when trace will follow it.
template <class Stats>
inline void countRay([[maybe_unused]] RenderContext& context, [[maybe_unused]] RayKind kind,
                     [[maybe_unused]] int depth) {
    if constexpr (Stats::kCounting) {
        if (depth <= kMaxTraceDepth) ++context.stats[kind];
    }
}

} // namespace korvel

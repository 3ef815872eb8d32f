// watertight.h - the second look at a flat face's near-misses: rays next to an edge that
// the crossing count (or the barycentric test) turned away.
//
// The crossing count decides each face on its own: its hit point comes from the face's own
// plane, its edge positions from its own divisions, and it moves every slanted edge 0.001
// towards -u in its own projection. Two faces that share an edge then leave rays between
// them: within rounding of the edge, and, where their planes or projections differ, in the
// strip the move takes from one face and the other's does not cover. A ray the first test
// missed is looked at again only when its hit point lies within rounding of an edge, or in
// that strip of an edge another face shares (the gates below, a handful of products); there
// the edge test in the ray's own frame decides (watertight.cpp), which gives every face that
// shares an edge the same numbers for it, so one of them always takes the ray. Such a hit is
// reported as 2, and the search weighs it against the others (shared_edges.h).
// docs/watertight.md states the rule in full.
#pragma once

#include <cmath>

#include "scene/records.h"
#include "scene/vector.h"

namespace korvel {

// Rounding reach, relative to the size of the numbers involved: 2^-42, about two thousand
// times the rounding of one double operation, so every rounding of the hit point and of
// the edge positions lies well inside it, while a ray that is turned away by more than
// this is a clear miss.
constexpr double kRoundingReach = 0x1p-42;

inline double largestMagnitude(const Vector& v) {
    const double x = std::fabs(v.x);
    const double y = std::fabs(v.y);
    const double z = std::fabs(v.z);
    return x > y ? (x > z ? x : z) : (y > z ? y : z);
}

// How far from an edge a hit point at distance t along the ray can land by rounding, for a
// face through `corner` met with the denominator `denom` (direction . normal, at least
// kTolerance in magnitude): the point's coordinates, the distance's rounding magnified by
// the slant of the ray, and a margin.
inline double roundingReach(const Ray& ray, const Vector& corner, double t, double denom) {
    const double size = largestMagnitude(ray.origin) + t * largestMagnitude(ray.direction) + largestMagnitude(corner);
    return kRoundingReach * size / std::fabs(denom);
}

// Whether the point P of the face's plane, which the crossing count put outside the outline
// `vertices[0..count)`, deserves the second look. In the projection onto the axes u and v,
// for the edge from (ui, vi) to (uj, vj) let
//   g = (uj - ui)(pv - vi) - (vj - vi)(pu - ui),   s = g - kTolerance (vj - vi),   w = reach (|uj - ui| + |vj - vi|):
// g is 0 on the edge's line and s on that line moved kTolerance towards decreasing u, where
// the crossing count puts the boundary of a slanted edge. P deserves it when, for some edge,
// |g| <= w or |s| <= w (within rounding of either line), or when the edge is shared with
// another face (shared[k] != 0) and g s <= 0 (between the two lines: the strip the crossing
// count takes from one face and not always gives to the next).
inline bool nearOutlineEdge(const Vector* vertices, int count, int u, int v, const Vector& p, double reach,
                            const unsigned char* shared) {
    const double pu = component(p, u);
    const double pv = component(p, v);
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 == count ? 0 : i + 1;
        const double ui = component(vertices[i], u);
        const double vi = component(vertices[i], v);
        const double du = component(vertices[j], u) - ui;
        const double dv = component(vertices[j], v) - vi;
        const double g = du * (pv - vi) - dv * (pu - ui);
        const double s = g - kTolerance * dv;
        const double w = reach * (std::fabs(du) + std::fabs(dv));
        if (std::fabs(g) <= w || std::fabs(s) <= w || (shared[i] && g * s <= 0.0)) return true;
    }
    return false;
}

// Whether the ray's line passes through the triangle, decided in the ray's frame: the
// corners moved to the ray's origin, the axes permuted so that the direction's largest
// component is the third, and sheared so that the direction is that axis. A hit when none
// of the three edge functions has the sign opposite to another's; a zero edge function is
// signed in exact arithmetic. An edge's function, seen from the face on its other side, is
// the exact negative, so of two faces that share an edge at least one takes the ray.
bool watertightTriangle(const Vector vertices[3], const Ray& ray);

// The same frame for an outline of `count` corners: the odd-even count of the edges that
// cross the half-line from the ray (the frame's origin) along the first frame axis, a
// corner on that line counting as below it when its second coordinate is 0 or less; a ray
// exactly on an edge (the origin within the edge's box and its edge function zero, signed
// in exact arithmetic) passes through.
bool watertightOutline(const Vector* vertices, int count, const Ray& ray);

} // namespace korvel

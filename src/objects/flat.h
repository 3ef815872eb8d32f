// flat.h - helpers shared by the flat kinds (polygon, triangle, patch).
#pragma once

#include <cmath>

#include "scene/records.h"
#include "scene/vector.h"

namespace korvel {

// Counts the edges of the closed outline `vertices[0..count)` that a half-line from the
// point P (already in the face's plane) towards decreasing u crosses, in the projection
// onto the axes u and v. A vertex exactly on the line v = pv counts as lying above it, edges
// with vi = vj never count, and a crossing up to kTolerance to the right of P counts as a left one.
inline int countCrossings(const Vector* vertices, int count, int u, int v, const Vector& p) {
    const double pu = component(p, u);
    const double pv = component(p, v);
    int crossings = 0;
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 == count ? 0 : i + 1;
        const double ui = component(vertices[i], u);
        const double vi = component(vertices[i], v);
        const double uj = component(vertices[j], u);
        const double vj = component(vertices[j], v);
        if (vi == vj) continue;
        if ((vi < pv) == (vj < pv)) continue;
        const bool leftI = ui < pu;
        const bool leftJ = uj < pu;
        if (leftI && leftJ) {
            ++crossings;
        } else if (leftI || leftJ) {
            // Where the edge meets the line v = pv, as a signed u-distance from P.
            const double m = (vj - vi) / (uj - ui);
            const double xc = -((vj - pv) - m * (uj - pu)) / m;
            if (xc < kTolerance) ++crossings;
        }
    }
    return crossings;
}

// Projection axes for a face normal: the coordinate with the largest absolute component is
// dropped; ties go to x before y and z, and to y before z.
inline void projectionAxes(const Vector& n, int& projU, int& projV) {
    const double ax = std::fabs(n.x);
    const double ay = std::fabs(n.y);
    const double az = std::fabs(n.z);
    if (ax >= ay && ax >= az) {
        projU = 1;
        projV = 2;
    } else if (ay >= az) {
        projU = 0;
        projV = 2;
    } else {
        projU = 0;
        projV = 1;
    }
}

// True when every component is a finite number.
inline bool isFiniteVector(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Box of the vertices along the coordinate axes, widened by `margin` on every side. The
// running extremes start from kFar and -kFar.
inline void vertexBounds(const Vector* vertices, int count, double margin, Vector& bmin, Vector& bmax) {
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        double mn = kFar;
        double mx = -kFar;
        for (int k = 0; k < count; ++k) {
            const double d = component(vertices[k], i);
            if (d < mn) mn = d;
            if (d > mx) mx = d;
        }
        lo[i] = mn - margin;
        hi[i] = mx + margin;
    }
    bmin = {lo[0], lo[1], lo[2]};
    bmax = {hi[0], hi[1], hi[2]};
}

} // namespace korvel

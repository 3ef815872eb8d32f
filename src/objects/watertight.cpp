// watertight.cpp - edge tests in the ray's own frame, for the near-misses of the flat kinds.
#include "objects/watertight.h"

#include <cmath>

namespace korvel {

namespace {

// The ray's frame: axis kz is the direction's largest component (the first of equals), kx
// and ky follow it cyclically and are swapped when that component is negative, and the
// shear (sx, sy) takes the direction onto kz.
struct RayFrame {
    double origin[3];
    int kx, ky, kz;
    double sx, sy;
};

struct Point2 {
    double x, y;
};

RayFrame makeFrame(const Ray& ray) {
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double a[3] = {std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])};
    RayFrame f{{ray.origin.x, ray.origin.y, ray.origin.z}, 0, 0, 0, 0.0, 0.0};
    f.kz = a[0] >= a[1] ? (a[0] >= a[2] ? 0 : 2) : (a[1] >= a[2] ? 1 : 2);
    f.kx = f.kz == 2 ? 0 : f.kz + 1;
    f.ky = f.kx == 2 ? 0 : f.kx + 1;
    if (d[f.kz] < 0.0) {
        const int k = f.kx;
        f.kx = f.ky;
        f.ky = k;
    }
    f.sx = d[f.kx] / d[f.kz];
    f.sy = d[f.ky] / d[f.kz];
    return f;
}

// A corner in the frame: moved to the origin, then sheared. Depends on the ray and the
// corner alone, so every face that shares the corner gets the same two numbers.
Point2 toFrame(const RayFrame& f, const Vector& v) {
    const double a[3] = {v.x - f.origin[0], v.y - f.origin[1], v.z - f.origin[2]};
    return Point2{a[f.kx] - f.sx * a[f.kz], a[f.ky] - f.sy * a[f.kz]};
}

// Sign of a.x b.y - a.y b.x. The two products compare as their difference would round; when
// they are equal, the difference of their rounding errors (exact, from fused multiply-adds)
// gives the sign of the exact value. Swapping a and b negates the result exactly.
int edgeSign(const Point2& a, const Point2& b) {
    const double p = a.x * b.y;
    const double q = a.y * b.x;
    if (p > q) return 1;
    if (p < q) return -1;
    const double e = std::fma(a.x, b.y, -p) - std::fma(a.y, b.x, -q);
    return (e > 0.0) - (e < 0.0);
}

} // namespace

bool watertightTriangle(const Vector vertices[3], const Ray& ray) {
    const RayFrame f = makeFrame(ray);
    const Point2 a = toFrame(f, vertices[0]);
    const Point2 b = toFrame(f, vertices[1]);
    const Point2 c = toFrame(f, vertices[2]);
    const int u = edgeSign(b, c);
    const int v = edgeSign(c, a);
    const int w = edgeSign(a, b);
    if ((u < 0 || v < 0 || w < 0) && (u > 0 || v > 0 || w > 0)) return false;
    // All three zero: the triangle is seen edge-on.
    return u != 0 || v != 0 || w != 0;
}

bool watertightOutline(const Vector* vertices, int count, const Ray& ray) {
    const RayFrame f = makeFrame(ray);
    bool inside = false;
    Point2 a = toFrame(f, vertices[count - 1]);
    for (int i = 0; i < count; ++i) {
        const Point2 b = toFrame(f, vertices[i]);
        const bool straddles = (a.y > 0.0) != (b.y > 0.0);
        // The ray on the edge itself (the origin within the edge's box and on its line).
        const bool boxed = (a.x <= 0.0 || b.x <= 0.0) && (a.x >= 0.0 || b.x >= 0.0) && (a.y <= 0.0 || b.y <= 0.0) &&
                           (a.y >= 0.0 || b.y >= 0.0);
        if (straddles || boxed) {
            const int s = edgeSign(a, b);
            if (s == 0 && boxed) return true;
            // The edge meets the line y = 0 at x > 0 when its function's sign is that of b.y - a.y.
            if (straddles && (s > 0) == (b.y > a.y)) inside = !inside;
        }
        a = b;
    }
    return inside;
}

} // namespace korvel

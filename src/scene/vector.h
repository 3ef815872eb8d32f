// vector.h - vector normalisation and the few vector, colour and ray helpers the geometry
// and the shading share.
//
// Every helper evaluates in the order written (x, then y, then z; red, then green, then
// blue; left to right), and the build uses -ffp-contract=off, so a formula written with
// them gives the same bits as the same formula spelled out component by component. Only
// the grouping matters: a * b and b * a (a + b and b + a) are the same double, but
// scale(scale(c, a), b) is (c * a) * b, not c * (a * b).
#pragma once

#include <cmath>

#include "scene/records.h"

namespace korvel {

// Length of v: the square root of x² + y² + z², summed in that order.
inline double length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Normalises v in place: the length is computed once and each component divided by it.
// A zero vector becomes three not-a-number components. Inline: shading normalises several
// vectors per hit, and the square root and divisions then overlap with the work around.
inline void VecNorm(Vector* v) {
    const double size = length(*v);
    v->x /= size;
    v->y /= size;
    v->z /= size;
}

inline double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

inline Vector add(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

inline Vector scale(const Vector& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// Each component divided by s (not multiplied by 1 / s, which rounds differently).
inline Vector divide(const Vector& a, double s) { return {a.x / s, a.y / s, a.z / s}; }

inline Vector cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The point at distance t along the ray: t * direction + origin, per component (the same
// doubles as add(ray.origin, scale(ray.direction, t))).
inline Vector pointAt(const Ray& ray, double t) {
    return {t * ray.direction.x + ray.origin.x, t * ray.direction.y + ray.origin.y,
            t * ray.direction.z + ray.origin.z};
}

inline double component(const Vector& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// ---- Colours: the same arithmetic, per channel. ----

inline Color add(const Color& a, const Color& b) { return {a.red + b.red, a.green + b.green, a.blue + b.blue}; }

inline Color sub(const Color& a, const Color& b) { return {a.red - b.red, a.green - b.green, a.blue - b.blue}; }

inline Color scale(const Color& a, double s) { return {a.red * s, a.green * s, a.blue * s}; }

inline Color divide(const Color& a, double s) { return {a.red / s, a.green / s, a.blue / s}; }

// Channel by channel product: a filter or a surface colour applied to light.
inline Color mul(const Color& a, const Color& b) { return {a.red * b.red, a.green * b.green, a.blue * b.blue}; }

} // namespace korvel

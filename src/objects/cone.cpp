// cone.cpp - the open cone and cylinder primitive (the lateral surface only).
#include "objects/cone.h"

#include <cmath>
#include <cstdio>

#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

Cone* makeCone(ElementStore& into, double bx, double by, double bz, double baseRadius, double cx, double cy, double cz,
               double capRadius) {
    Cone* cone = into.make<Cone>();
    cone->type = TYPE_CONE;
    cone->base = {bx, by, bz};
    cone->baseRadius = baseRadius;
    cone->cap = {cx, cy, cz};
    cone->capRadius = capRadius;

    Vector axis = sub(cone->cap, cone->base);
    cone->length = length(axis);
    VecNorm(&axis);
    cone->axis = axis;
    cone->slope = (capRadius - baseRadius) / cone->length;
    cone->baseOffset = -dot(cone->base, axis);

    // A frame perpendicular to the axis, from whichever of z and y is further from it.
    const double t = std::fabs(axis.z);
    const Vector reference = 1.0 - t < kTolerance ? Vector{0.0, 1.0, 0.0} : Vector{0.0, 0.0, 1.0};
    cone->frameU = cross(axis, reference);
    VecNorm(&cone->frameU);
    cone->frameV = cross(cone->frameU, axis);

    cone->heightMin = dot(axis, cone->base);
    cone->heightMax = dot(axis, cone->cap);
    if (cone->heightMax < cone->heightMin) {
        const double h = cone->heightMin;
        cone->heightMin = cone->heightMax;
        cone->heightMax = h;
    }
    into.add(cone);
    return cone;
}

namespace {

// A root is the hit when it lies beyond kTolerance and between the two end planes (inclusive).
bool acceptRoot(const Cone& cone, const Ray& ray, double t) {
    if (!(t > kTolerance)) return false;
    const Vector p = add(ray.origin, scale(ray.direction, t));
    const double h = dot(cone.axis, p);
    return cone.heightMin <= h && h <= cone.heightMax;
}

} // namespace

int objectIntersect(const Cone& cone, const Ray& ray, Hit& hit) {
    // Origin and direction in the cone's frame (z along the axis, from the base).
    const Vector w = sub(ray.origin, cone.base);
    const double x0 = dot(w, cone.frameU);
    const double y0 = dot(w, cone.frameV);
    const double z0 = dot(w, cone.axis);
    const double dx = dot(ray.direction, cone.frameU);
    const double dy = dot(ray.direction, cone.frameV);
    const double dz = dot(ray.direction, cone.axis);
    const double k = cone.slope;
    const double r0 = cone.baseRadius;
    const double k2 = k * k;

    // x^2 + y^2 = (r0 + k z)^2 along the ray: A t^2 + B t + C = 0.
    const double a = (dx * dx + dy * dy) - k2 * (dz * dz);
    const double b = 2.0 * (x0 * dx + y0 * dy - k2 * z0 * dz - r0 * k * dz);
    const double r = r0 + k * z0;
    const double c = (x0 * x0 + y0 * y0) - r * r;

    double roots[2];
    int count;
    if (a != 0.0) {
        const double disc = b * b - 4.0 * a * c;
        if (disc < 0.0) return 0;
        const double s = std::sqrt(disc);
        double t1 = (-b - s) / (2.0 * a);
        double t2 = (-b + s) / (2.0 * a);
        if (t2 < t1) {
            const double swap = t1;
            t1 = t2;
            t2 = swap;
        }
        roots[0] = t1;
        roots[1] = t2;
        count = 2;
    } else {
        // Parallel to a generating line (or to a cylinder's axis): the equation is linear.
        if (b == 0.0) return 0;
        roots[0] = -c / b;
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        if (acceptRoot(cone, ray, roots[i])) {
            hit.t = roots[i];
            hit.enter = 0;
            hit.object = &cone;
            return 1;
        }
    }
    return 0;
}

Vector* objectNormal(Vector* out, const Cone& cone, double x, double y, double z) {
    const Vector p{x, y, z};
    const double h = dot(p, cone.axis) + cone.baseOffset;
    Vector radial = sub(sub(p, scale(cone.axis, h)), cone.base);
    // On the axis (the apex of a pointed cone) there is no radial direction: use the axis.
    if (length(radial) == 0.0) {
        *out = cone.axis;
        return out;
    }
    VecNorm(&radial);
    // Tilted towards the narrower end by the slope.
    Vector n = sub(radial, scale(cone.axis, cone.slope));
    VecNorm(&n);
    *out = n;
    return out;
}

int objectPrint(const Cone& cone) {
    return std::printf("Cone: %g %g %g %g %g %g %g %g\n", cone.base.x, cone.base.y, cone.base.z, cone.baseRadius,
                       cone.cap.x, cone.cap.y, cone.cap.z, cone.capRadius);
}

// Union of the boxes of the two end discs; a disc of radius r reaches r * sqrt(1 - c^2) along
// an axis at cosine c to the cone's axis.
void objectBounds(const Cone& cone, Vector& bmin, Vector& bmax) {
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        const double ci = component(cone.axis, i);
        const double spread = std::sqrt(1.0 - ci * ci);
        const double b = component(cone.base, i);
        lo[i] = b - cone.baseRadius * spread;
        hi[i] = b + cone.baseRadius * spread;
        const double e = cone.capRadius * spread;
        const double c = component(cone.cap, i);
        if (c - e < lo[i]) lo[i] = c - e;
        if (c + e > hi[i]) hi[i] = c + e;
    }
    bmin = {lo[0], lo[1], lo[2]};
    bmax = {hi[0], hi[1], hi[2]};
}

} // namespace korvel

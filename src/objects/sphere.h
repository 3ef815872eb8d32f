// sphere.h - the sphere primitive.
#pragma once

#include <cmath>

#include "scene/records.h"
#include "scene/vector.h"

namespace korvel {

struct Sphere : Object {
    Vector center;
    double radius;
    double radiusSquared; /**< radius * radius */
};

// Makes a sphere and adds it to the primitives of `into`.
Sphere* makeSphere(ElementStore& into, double cx, double cy, double cz, double radius);
Vector* objectNormal(Vector* out, const Sphere& sphere, double x, double y, double z);
int objectPrint(const Sphere& sphere);
void objectBounds(const Sphere& sphere, Vector& bmin, Vector& bmax);

// Inline: the search calls it for every sphere it reaches.
inline int objectIntersect(const Sphere& sphere, const Ray& ray, Hit& hit) {
    const Vector oc = sub(sphere.center, ray.origin);
    const double l2 = dot(oc, oc);
    const double b = dot(oc, ray.direction);
    const double disc = b * b - l2 + sphere.radiusSquared;
    if (disc < 0.0) return 0;
    const double s = std::sqrt(disc);
    double t = b - s;
    if (t < kTolerance) t = b + s;
    if (t < kTolerance) return 0;
    hit.t = t;
    // Whether the origin lies outside decides `enter`, whichever root was taken.
    hit.enter = l2 > sphere.radiusSquared + kTolerance ? 1 : 0;
    hit.object = &sphere;
    return 1;
}

} // namespace korvel

// sphere.h - the sphere primitive.
#pragma once

#include "scene/data.h"

namespace korvel {

struct Sphere : Object {
    Vector center;
    double radius;
    double radiusSquared; /**< radius * radius */
};

// Makes a sphere, pushes it on myObjectList and counts it in nPrims.
Sphere* makeSphere(double cx, double cy, double cz, double radius);
int sphereIntersect(const Sphere& sphere, const Ray& ray, Hit& hit);
Vector* sphereNormal(Vector* out, const Sphere& sphere, double x, double y, double z);
int spherePrint(const Sphere& sphere);
void sphereBounds(const Sphere& sphere, Vector& bmin, Vector& bmax);

} // namespace korvel

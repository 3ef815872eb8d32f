// cone.h - the open cone and cylinder primitive.
#pragma once

#include "scene/records.h"

namespace korvel {

struct Cone : Object {
    Vector base;
    double baseRadius;
    double baseOffset;
    Vector cap;
    double capRadius;
    Vector frameU;
    Vector frameV;
    Vector axis;
    double length;
    double slope;
    double heightMin;
    double heightMax;
};

// The caller guarantees base != cap (the scene reader rejects equal points).
Cone* makeCone(ElementStore& into, double bx, double by, double bz, double baseRadius, double cx, double cy, double cz,
               double capRadius);
int objectIntersect(const Cone& cone, const Ray& ray, Hit& hit);
Vector* objectNormal(Vector* out, const Cone& cone, double x, double y, double z);
int objectPrint(const Cone& cone);
void objectBounds(const Cone& cone, Vector& bmin, Vector& bmax);

} // namespace korvel

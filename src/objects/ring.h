// ring.h - the ring (flat annulus) primitive; a disc is a ring of inner radius 0.
#pragma once

#include "scene/records.h"

namespace korvel {

struct Ring : Object {
    Vector center;
    Vector normal_vector;
    double offset;
    double inner_radius_sq;
    double outer_radius_sq;
    double outer_radius; /**< kept for the box, which scales by the radius itself */
};

Ring* makeRing(ElementStore& into, double cx, double cy, double cz, double nx, double ny, double nz, double innerRadius,
               double outerRadius);
int objectIntersect(const Ring& ring, const Ray& ray, Hit& hit);
Vector* objectNormal(Vector* out, const Ring& ring, double x, double y, double z);
int objectPrint(const Ring& ring);
void objectBounds(const Ring& ring, Vector& bmin, Vector& bmax);

} // namespace korvel

// plane.h - the infinite one-sided plane primitive.
#pragma once

#include "scene/records.h"

namespace korvel {

struct Plane : Object {
    Vector unitNormal; /**< as stored: the reverse of the scene file's normal */
    double offset;     /**< plane: unitNormal . P + offset = 0 */
};

// Makes the plane of the points P with normalised(n) . P = d.
Plane* makePlane(ElementStore& into, double nx, double ny, double nz, double d);
int objectIntersect(const Plane& plane, const Ray& ray, Hit& hit);
Vector* objectNormal(Vector* out, const Plane& plane, double x, double y, double z);
int objectPrint(const Plane& plane);
void objectBounds(const Plane& plane, Vector& bmin, Vector& bmax);

} // namespace korvel

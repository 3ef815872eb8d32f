// plane.h - the infinite one-sided plane primitive.
#pragma once

#include "scene/records.h"
#include "scene/vector.h"

namespace korvel {

struct Plane : Object {
    Vector unitNormal; /**< as stored: the reverse of the scene file's normal */
    double offset;     /**< plane: unitNormal . P + offset = 0 */
};

// Makes the plane of the points P with normalised(n) . P = d.
Plane* makePlane(ElementStore& into, double nx, double ny, double nz, double d);
// Only rays travelling along the stored normal (against the scene file's normal) see the
// plane; t = 0 still counts, unlike the kTolerance margin of the closed kinds. Inline: every
// search tests the planes, which no box keeps away.
inline int objectIntersect(const Plane& plane, const Ray& ray, Hit& hit) {
    hit.enter = 0;
    const double den = dot(plane.unitNormal, ray.direction);
    if (den < kTolerance) return 0;
    const double t = -(dot(plane.unitNormal, ray.origin) + plane.offset) / den;
    if (t < 0.0) return 0;
    hit.t = t;
    hit.enter = 1;
    hit.object = &plane;
    return 1;
}
Vector* objectNormal(Vector* out, const Plane& plane, double x, double y, double z);
int objectPrint(const Plane& plane);
void objectBounds(const Plane& plane, Vector& bmin, Vector& bmax);

} // namespace korvel

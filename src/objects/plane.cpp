// plane.cpp - the infinite one-sided plane primitive.
#include "objects/plane.h"

#include <cstdio>

#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

Plane* makePlane(ElementStore& into, double nx, double ny, double nz, double d) {
    Plane* plane = into.make<Plane>();
    plane->type = TYPE_PLANE;
    plane->unitNormal = {nx, ny, nz};
    VecNorm(&plane->unitNormal);
    plane->offset = -d;
    into.add(plane);
    return plane;
}

Vector* objectNormal(Vector* out, const Plane& plane, double, double, double) {
    *out = plane.unitNormal;
    return out;
}

int objectPrint(const Plane& plane) {
    return std::printf("Plane: Nx = %g, Ny = %g, Nz = %g, D = %g\n", plane.unitNormal.x, plane.unitNormal.y,
                       plane.unitNormal.z, plane.offset);
}

// A plane is unbounded: its box is the whole search range.
void objectBounds(const Plane&, Vector& bmin, Vector& bmax) {
    bmin = {-kFar, -kFar, -kFar};
    bmax = {kFar, kFar, kFar};
}

} // namespace korvel

// primitive.h - the operations every primitive offers, chosen by its kind.
//
// The set of kinds is closed, so the operations dispatch on `type` with a switch
// instead of per-record function pointers.
#pragma once

#include "objects/cone.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/records.h"

namespace korvel {

// 1 when the ray hits the primitive; `hit` is then filled. Inline, so that the search has
// the tests of the kinds that come by the million (spheres, triangles, patches) in line.
inline int objectIntersect(const Object* object, const Ray& ray, Hit& hit) {
    switch (object->type) {
    case TYPE_SPHERE: return sphereIntersect(*static_cast<const Sphere*>(object), ray, hit);
    case TYPE_PLANE: return planeIntersect(*static_cast<const Plane*>(object), ray, hit);
    case TYPE_RING: return ringIntersect(*static_cast<const Ring*>(object), ray, hit);
    case TYPE_TRIANGLE: return triangleIntersect(*static_cast<const Triangle*>(object), ray, hit);
    case TYPE_POLYGON: return polygonIntersect(*static_cast<const Polygon*>(object), ray, hit);
    case TYPE_CONE: return coneIntersect(*static_cast<const Cone*>(object), ray, hit);
    case TYPE_PATCH: return patchIntersect(*static_cast<const Patch*>(object), ray, hit);
    default: return 0;
    }
}
// Surface normal of the hit primitive at the point (x, y, z). Patches take their normal
// from the hit itself, normalising hit.hitNormal in place.
Vector* objectNormal(Vector* out, Hit& hit, double x, double y, double z);
// The primitive's box along the three slab normals.
void objectBounds(const Object* object, Vector& bmin, Vector& bmax);
// One-line description on standard output.
int objectPrint(const Object* object);
// Prints every element from `first` along `next`; returns how many.
int printList(const Object* first);

} // namespace korvel

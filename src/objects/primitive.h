// primitive.h - the operations every primitive offers, chosen by its kind.
//
// The set of kinds is closed, so the operations dispatch on `type` with a switch
// instead of per-record function pointers.
#pragma once

#include "scene/data.h"

namespace korvel {

// 1 when the ray hits the primitive; `hit` is then filled.
int objectIntersect(const Object* object, const Ray& ray, Hit& hit);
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

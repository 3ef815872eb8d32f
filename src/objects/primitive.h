// primitive.h - the operations every primitive offers, chosen by its kind.
//
// The set of kinds is closed, so the operations dispatch on `type` with one switch
// (withKind) instead of per-record function pointers. Each kind offers its own
// objectIntersect, objectNormal, objectBounds and objectPrint for its record; the forms
// taking an Object pointer here choose among them.
#pragma once

#include <type_traits>
#include <utility>

#include "objects/cone.h"
#include "objects/instance.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/records.h"

namespace korvel {

// Calls f with the primitive's own record (const Sphere&, const Plane&, ...), chosen by its
// kind, and returns what f returns. An element of no primitive kind (a node, a light),
// which no caller hands over, gets a value-initialised result without a call.
template <class F>
inline decltype(auto) withKind(const Object* object, F&& f) {
    switch (object->type) {
    case TYPE_SPHERE: return f(*static_cast<const Sphere*>(object));
    case TYPE_PLANE: return f(*static_cast<const Plane*>(object));
    case TYPE_RING: return f(*static_cast<const Ring*>(object));
    case TYPE_TRIANGLE: return f(*static_cast<const Triangle*>(object));
    case TYPE_POLYGON: return f(*static_cast<const Polygon*>(object));
    case TYPE_CONE: return f(*static_cast<const Cone*>(object));
    case TYPE_PATCH: return f(*static_cast<const Patch*>(object));
    case TYPE_INSTANCE: return f(*static_cast<const Instance*>(object));
    default: return decltype(f(std::declval<const Sphere&>()))();
    }
}

// 1 when the ray hits the primitive; `hit` is then filled. Inline, so that the search has
// the tests of the kinds that come by the million (spheres, triangles, patches) in line.
// A search reuses one Hit for all its tests: a primitive's test marks it as reached through
// no instance, since an instance's earlier test may have marked it otherwise.
inline int objectIntersect(const Object* object, const Ray& ray, Hit& hit) {
    return withKind(object, [&](const auto& primitive) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(primitive)>, Instance>) hit.placed = 0;
        return objectIntersect(primitive, ray, hit);
    });
}

// Surface normal of the hit primitive at the point (x, y, z). Patches take their normal
// from the hit itself, normalising hit.hitNormal in place. A hit through instances gets the
// normal of its primitive at the point carried into the object's frame, carried back.
Vector* objectNormal(Vector* out, Hit& hit, double x, double y, double z);
// The primitive's box along the three slab normals.
void objectBounds(const Object* object, Vector& bmin, Vector& bmax);
// One-line description on standard output.
int objectPrint(const Object* object);
// Prints every element from `first` along `next`; returns how many.
int printList(const Object* first);

} // namespace korvel

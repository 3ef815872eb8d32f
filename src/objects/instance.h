// instance.h - objects defined once and placed many times.
//
// An `object` block keeps its primitives (and the instances inside it) as a Shape of its
// own, which gets a hierarchy of its own when the scene's is built (accel/instance_build.cpp).
// An Instance is one element of the scene's list, or of another object's, with a box: its
// object's box carried to where it stands. The search meets it as one leaf and tests it by
// searching its object's hierarchy with the ray carried into the object's frame
// (accel/instance_search.cpp). A primitive block with placement words becomes an instance
// of an object of that one primitive, which needs no hierarchy.
//
// A placement is the mesh block's: scale (per axis), then turns about x, y and z, then a
// translation. The record keeps the inverse of its linear part, which carries rays in and
// whose transpose carries normals out, and what kind of map it is, so that the common ones
// cost less and keep every value they can:
//   identity   the ray goes in as it is: distances and normals are those of the object's blocks
//              written in the instance's place, bit for bit;
//   translate  only the origin moves; the direction, and with it every distance, stays;
//   rigid      turns (and a translation): the direction is turned and keeps its unit length
//              to rounding, so it is not normalised again;
//   general    a scale: the direction is normalised in the object's frame (the primitives
//              expect a unit direction) and the distance found there divided by the length
//              it had. The primitives' 0.001 margins then hold in the object's own units.
#pragma once

#include "scene/records.h"

namespace korvel {

class ElementStore;

enum class PlacementKind : unsigned char { Identity, Translate, Rigid, General };

// m v, for a 3 x 3 matrix m stored row by row (as a placement's toObject).
inline Vector matrixTimes(const double* m, const Vector& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// A placement as the instance keeps it (the reader works it out from the placement words).
struct InstancePlacement {
    double toObject[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; /**< inverse linear part, row by row */
    Vector translate{0.0, 0.0, 0.0};
    PlacementKind kind = PlacementKind::Identity;
};

// An object block's shape, or a placed primitive's one-element object.
struct Shape {
    const char* name = nullptr; /**< as written; null for a placed primitive's */
    Object* list = nullptr;     /**< its elements, newest first; after its build, their root */
    int count = 0;              /**< elements on the list before the build */
    bool built = false;
    Vector bmin{0.0, 0.0, 0.0}, bmax{0.0, 0.0, 0.0}; /**< the box of its elements, once built */
    long long placedPrimitives = 0; /**< primitives it shows, counting every instance inside it */
    int nesting = 0;                /**< 0 without instances inside; else 1 + the deepest inside */
};

struct Instance : Object {
    const Shape* shape = nullptr;
    InstancePlacement placement;
    Vector bmin{0.0, 0.0, 0.0}, bmax{0.0, 0.0, 0.0}; /**< box where it stands, set when its shape is built */
    // Object::surface is the instance's own surface block, or null: when set, it is the
    // surface of everything the instance shows (the outermost instance's wins).
};

// A hit through instances handed to a search as the element to leave out: the search then
// leaves out that primitive as placed by those instances, and no other placement of it.
struct PlacedHit : Object {
    const Hit* hit = nullptr;
    explicit PlacedHit(const Hit& h) : hit(&h) { type = TYPE_PLACED_HIT; }
};

// Makes an instance of `shape` and adds it to the primitives of `into`.
Instance* makeInstance(ElementStore& into, const Shape* shape, const InstancePlacement& placement);
// Makes the one-element shape of `primitive` (taken off `into`'s primitives, where its maker
// has just put it) and the instance that places it, which takes its place on the list.
Instance* placePrimitive(ElementStore& into, Object* primitive, const InstancePlacement& placement);
// Gives the element a placed primitive's instance stands for `surface` (a block read ahead
// that joins the scene under another surface than it expected).
void placedElementSurface(Instance& instance, const Surface* surface);
// Sets the instance's box from its shape's (which must be built): the eight corners carried
// to where it stands, widened by a few units of rounding unless the placement is the identity.
void setInstanceBox(Instance& instance);

// The instance's box, set by the build of its shape.
void objectBounds(const Instance& instance, Vector& bmin, Vector& bmax);
int objectPrint(const Instance& instance);
// Defined by the search (accel/instance_search.cpp): the nearest hit of the instance's
// object along the ray, `hit.via` naming the instance first.
int objectIntersect(const Instance& instance, const Ray& ray, Hit& hit);

// Carries a point of the scene into the frame of the object the hit's primitive belongs to.
Vector placedPoint(const Hit& hit, Vector p);
// Carries a normal from that frame back to the scene's (the inverse transpose of every
// placement on the way), normalised when a placement scales.
Vector placedNormal(const Hit& hit, Vector n);
// The surface the hit shows: the outermost instance's own, else its primitive's.
const Surface* placedSurface(const Hit& hit);

} // namespace korvel

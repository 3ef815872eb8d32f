// records.h - the records every stage shares: vectors, colours, rays, hits, the element
// header with its kind codes, and the two distances the geometry is built around.
#pragma once

namespace korvel {

struct Vector {
    double x, y, z;
};

struct Color {
    double red, green, blue;
};

struct Ray {
    Vector origin;
    Vector direction;
};

// The smallest distance that counts: hits nearer than it along a ray are the ray's own
// surface, slab exits nearer than it are behind the origin, and lighting terms below it
// are left out.
constexpr double kTolerance = 0.001;
// Farther than anything in a scene: the limit of a search that has none, the open side
// of an unbounded box, and the distance a ray that hits nothing reports.
constexpr double kFar = 1e10;

struct Object;

// How deep instances nest: an instance inside an object placed by an instance, and so on.
constexpr int kMaxNesting = 8;

// What a primitive's intersection reports. `hitNormal` is written by patches only: the
// interpolated (not yet normalised) normal of this hit, so the shared record stays untouched.
// A hit reached through instances (objects/instance.h) names them in `via`, outermost first
// (`placed` of them); `object` is then the primitive as its object holds it, `t` the distance
// along the ray as given, and hitNormal in that object's own frame. `via` is read only up
// to `placed`, and left unset past it, so a search copies no more than the hit it takes.
struct Hit {
    double t = 0.0;
    int enter = 0;
    int placed = 0;
    const Object* object = nullptr;
    Vector hitNormal{0.0, 0.0, 0.0};
    const Object* via[kMaxNesting];
};

// Kind codes of scene elements.
enum : int {
    TYPE_LIGHT = 1,
    TYPE_BOUND = 2,
    TYPE_SPHERE = 3,
    TYPE_PLANE = 4,
    TYPE_RING = 5,
    TYPE_TRIANGLE = 6,
    TYPE_POLYGON = 7,
    TYPE_CONE = 8,
    TYPE_PATCH = 9,
    TYPE_INSTANCE = 10,  /**< an object placed (objects/instance.h) */
    TYPE_PLACED_HIT = 11, /**< a hit through instances, as an element to leave out (objects/instance.h) */
};

struct Surface;
class ElementStore; // where a reader puts the records it makes (scene/scene.h)

// Header shared by every scene element. Each kind derives its own record from it
// (Sphere, Plane, ..., BoundNode, Light) and every walk tests `type` before it casts.
// Primitives point at one immutable surface record per surface block instead of
// carrying a copy, and compute their box on demand (objectBounds) instead of storing it:
// both keep a million-triangle mesh small.
struct Object {
    Object* next = nullptr;           /**< link in the scene's primitive or light list, or a node's child chain */
    int type = 0;                     /**< TYPE_... */
    const Surface* surface = nullptr; /**< material of a primitive (null for lights and nodes) */
};

} // namespace korvel

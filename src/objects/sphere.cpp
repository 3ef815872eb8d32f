// sphere.cpp - the sphere primitive.
#include "objects/sphere.h"

#include <cmath>
#include <cstdio>

#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

// The squared radius is stored once here so that the inline intersection test, which runs for
// every sphere the search reaches, never has to square it.
Sphere* makeSphere(ElementStore& into, double cx, double cy, double cz, double radius) {
    Sphere* sphere = into.make<Sphere>();
    sphere->type = TYPE_SPHERE;
    sphere->center = {cx, cy, cz};
    sphere->radius = radius;
    sphere->radiusSquared = radius * radius;
    into.add(sphere);
    return sphere;
}

// Points outward from the centre at any point given, so callers pass a point on the surface.
Vector* objectNormal(Vector* out, const Sphere& sphere, double x, double y, double z) {
    *out = {x - sphere.center.x, y - sphere.center.y, z - sphere.center.z};
    VecNorm(out);
    return out;
}

// Returns the character count std::printf reports.
int objectPrint(const Sphere& sphere) {
    return std::printf("Sphere: Cx = %g, Cy = %g, Cz = %g, R = %g\n", sphere.center.x, sphere.center.y,
                       sphere.center.z, sphere.radius);
}

// The slab normals are the coordinate axes, so a projection onto slab i is coordinate i.
void objectBounds(const Sphere& sphere, Vector& bmin, Vector& bmax) {
    // Taking the absolute value keeps bmin below bmax even for a negative radius: centre x = 1
    // with radius -2 gives x from -1 to 3.
    const double r = std::fabs(sphere.radius);
    bmin = {sphere.center.x - r, sphere.center.y - r, sphere.center.z - r};
    bmax = {sphere.center.x + r, sphere.center.y + r, sphere.center.z + r};
}

} // namespace korvel

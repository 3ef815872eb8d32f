// plane.cpp - placeholder until the plane primitive lands.
#include "objects/plane.h"

namespace korvel {

int planeIntersect(const Plane&, const Ray&, Hit&) { return 0; }
Vector* planeNormal(Vector* out, const Plane&, double, double, double) { return out; }
int planePrint(const Plane&) { return 0; }
void planeBounds(const Plane&, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }

} // namespace korvel
namespace korvel { Plane* makePlane(double, double, double, double) { return nullptr; } }

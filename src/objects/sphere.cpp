// sphere.cpp - placeholder until the sphere primitive lands.
#include "objects/sphere.h"

namespace korvel {

int sphereIntersect(const Sphere&, const Ray&, Hit&) { return 0; }
Vector* sphereNormal(Vector* out, const Sphere&, double, double, double) { return out; }
int spherePrint(const Sphere&) { return 0; }
void sphereBounds(const Sphere&, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }

} // namespace korvel
namespace korvel { Sphere* makeSphere(double, double, double, double) { return nullptr; } }

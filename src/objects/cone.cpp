// cone.cpp - placeholder until the cone primitive lands.
#include "objects/cone.h"

namespace korvel {

int coneIntersect(const Cone&, const Ray&, Hit&) { return 0; }
Vector* coneNormal(Vector* out, const Cone&, double, double, double) { return out; }
int conePrint(const Cone&) { return 0; }
void coneBounds(const Cone&, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }

} // namespace korvel
namespace korvel { Cone* makeCone(double, double, double, double, double, double, double, double) { return nullptr; } }

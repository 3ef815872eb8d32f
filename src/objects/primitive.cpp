// primitive.cpp - placeholder until the primitives land.
#include "objects/primitive.h"

namespace korvel {

int objectIntersect(const Object*, const Ray&, Hit&) { return 0; }
Vector* objectNormal(Vector* out, Hit&, double, double, double) { return out; }
void objectBounds(const Object*, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }
int objectPrint(const Object*) { return 0; }
int printList(const Object*) { return 0; }

} // namespace korvel

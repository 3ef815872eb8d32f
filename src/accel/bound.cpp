// bound.cpp - placeholder until the hierarchy build lands.
#include "accel/bound.h"

namespace korvel {

void buildBoundingSlabs() {}
int sortAndSplit(Object**, int) { return 0; }
void findAxis(Object*, int) {}
void elementBounds(const Object*, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }

} // namespace korvel

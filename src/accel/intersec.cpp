// intersec.cpp - placeholder until the search lands.
#include "accel/intersec.h"

namespace korvel {

int intersect(const Ray&, double, Hit&, const Object*, PriorityQueue&) { return 0; }
void checkAndEnqueue(const Object*, double, double, double, double, double, double, double, PriorityQueue&) {}

} // namespace korvel

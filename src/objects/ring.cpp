// ring.cpp - placeholder until the ring primitive lands.
#include "objects/ring.h"

namespace korvel {

int ringIntersect(const Ring&, const Ray&, Hit&) { return 0; }
Vector* ringNormal(Vector* out, const Ring&, double, double, double) { return out; }
int ringPrint(const Ring&) { return 0; }
void ringBounds(const Ring&, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }

} // namespace korvel
namespace korvel { Ring* makeRing(double, double, double, double, double, double, double, double) { return nullptr; } }

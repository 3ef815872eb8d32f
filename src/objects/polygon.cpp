// polygon.cpp - placeholder until the polygon primitive lands.
#include "objects/polygon.h"

namespace korvel {

int polygonIntersect(const Polygon&, const Ray&, Hit&) { return 0; }
Vector* polygonNormal(Vector* out, const Polygon&, double, double, double) { return out; }
int polygonPrint(const Polygon&) { return 0; }
void polygonBounds(const Polygon&, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }

} // namespace korvel
namespace korvel { Polygon* makePolygon(Vector*, int) { return nullptr; } }

// triangle.cpp - placeholder until the triangle primitive lands.
#include "objects/triangle.h"

namespace korvel {

int triangleIntersect(const Triangle&, const Ray&, Hit&) { return 0; }
Vector* triangleNormal(Vector* out, const Triangle&, double, double, double) { return out; }
int trianglePrint(const Triangle&) { return 0; }
void triangleBounds(const Triangle&, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }

} // namespace korvel
namespace korvel { Triangle* makeTriangle(const Vector*) { return nullptr; } }

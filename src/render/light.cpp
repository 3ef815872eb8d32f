// light.cpp - placeholder until lights land.
#include "render/light.h"

namespace korvel {

void makeLight(double, double, double, double, double, double, int, int, int, double, int, double, double,
               double, double, double) {}
double makeLightRay(const Light&, double, double, double, Ray&) { return 0.0; }
void getLightColor(Color& out, const Light&, const Object*, const Ray&, double, RenderContext&) { out = Color{0, 0, 0}; }
void smoothShadow(Color& out, const Light&, const Object*, const Ray&, double, RenderContext&) { out = Color{0, 0, 0}; }

} // namespace korvel

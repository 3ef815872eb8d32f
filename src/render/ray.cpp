// ray.cpp - placeholder until the tracer lands.
#include "render/ray.h"

namespace korvel {

void screenInit(Ray*) {}
void initRay(double, double, Ray*) {}
void shoot(Ray&, Color& colour, int&, RenderContext&) { colour = Color{0, 0, 0}; }
double trace(const Ray&, Color& colour, int&, RenderContext&) { colour = Color{0, 0, 0}; return 1e10; }

} // namespace korvel

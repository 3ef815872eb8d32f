// shade.cpp - placeholder until shading lands.
#include "render/shade.h"

namespace korvel {

void shade(const Object*, const Ray&, double, double, double, double, double, double, Color& colour, int&,
           const Hit&, RenderContext&) { colour = Color{0, 0, 0}; }
int refractionDirection(double, double, double, double, double, double, double, double, Vector&) { return 0; }

} // namespace korvel

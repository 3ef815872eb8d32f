// shade.h - the colour seen at a hit.
#pragma once

#include "render/context.h"
#include "render/stats.h"
#include "scene/records.h"

namespace korvel {

// Stats is NoStats or CountStats (render/stats.h).
template <class Stats = NoStats>
void shade(const Object* object, const Ray& ray, double nx, double ny, double nz, double px, double py,
           double pz, Color& colour, int& depth, const Hit& hit, RenderContext& context);
// 1 when refracted, 0 on total internal reflection (out then holds the mirror direction).
int refractionDirection(double nFrom, double nTo, double ix, double iy, double iz, double nx, double ny,
                        double nz, Vector& out);

} // namespace korvel

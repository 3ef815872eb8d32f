// ray.h - camera frame, primary rays and the tracer.
#pragma once

#include "render/context.h"
#include "scene/data.h"

namespace korvel {

// Builds the camera frame from myViewPoint and fills `ray` with the primary-ray template.
void screenInit(Ray* ray);
// Sets ray->direction to the unit direction through picture position (x, y).
void initRay(double x, double y, Ray* ray);
// Colour of one primary ray, averaging lens samples when depth of field is on.
void shoot(Ray& ray, Color& colour, int& depth, RenderContext& context);
// Colour along any ray; returns the hit distance (1e10 on a miss, 0 past the depth limit).
double trace(const Ray& ray, Color& colour, int& depth, RenderContext& context);

} // namespace korvel

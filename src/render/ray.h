// ray.h - camera frame, primary rays and the tracer.
#pragma once

#include "render/context.h"
#include "scene/records.h"

namespace korvel {

// The frame screenInit derives from myViewPoint; fixed for the whole render.
struct CameraFrame {
    Vector viewvec;        /**< unit view direction */
    Vector leftvec;        /**< unit vector across the picture; columns advance along it */
    Vector looking_up;     /**< unit up vector of the frame; line 0 lies towards it */
    double frustrumwidth;  /**< tan(half_fov) */
    double frustrumheight; /**< tan(half_fov_v) */
};

// Builds the camera frame from myViewPoint and fills `ray` with the primary-ray template.
// Runs once before a scan: it also stores the frame's up vector, the vertical half angle
// and the lens vectors back into myViewPoint, and puts the haze colour in place of the
// background colour when there is haze, so nothing shared is written while rendering.
void screenInit(Ray* ray);
// Sets ray->direction to the unit direction through picture position (x, y).
void initRay(double x, double y, Ray* ray);
// The frame of the latest screenInit.
const CameraFrame& cameraFrame();
// One depth-of-field ray for the primary `ray`: from a random point of the lens (four
// draws: magnitude, sign, magnitude, sign) towards the primary ray's focal point.
void lensSample(const Ray& ray, Ray& lens, RenderContext& context);
// Colour of one primary ray, averaging lens samples when depth of field is on.
void shoot(Ray& ray, Color& colour, int& depth, RenderContext& context);
// Colour along any ray; returns the hit distance (kFar on a miss, 0 past the depth limit).
double trace(const Ray& ray, Color& colour, int& depth, RenderContext& context);

} // namespace korvel

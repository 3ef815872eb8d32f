// light.h - point and spot lights, and the shadow tests.
#pragma once

#include "render/context.h"
#include "render/stats.h"
#include "scene/records.h"

namespace korvel {

enum : int { LIGHT_POINT = 0, LIGHT_SPOT = 1 };
enum : int { SHADOW_SHARP = 0, SHADOW_SMOOTH = 1 };
enum : int { ATTENUATION_NONE = 0, ATTENUATION_D = 1, ATTENUATION_D2 = 2 };

struct Light : Object {
    Color color;
    Vector position;
    Vector direction; /**< unit vector towards the target (spot lights) */
    int light_type;
    int shadow_type;
    int attenuation_type;
    int light_samples;
    double radius;
    double min_angle_cos;
    double max_angle_cos;
};

// Makes a light and pushes it at the head of the lights of `into`; a smooth-shadow light
// with samples notes that it draws random numbers there.
void makeLight(ElementStore& into, double px, double py, double pz, double red, double green, double blue, int lightType,
               int attenuationType, int shadowType, double radius, int samples, double minAngleCos,
               double maxAngleCos, double dx, double dy, double dz);
// Shadow ray from the point towards the light; returns the distance to the light.
double makeLightRay(const Light& light, double x, double y, double z, Ray& ray);
// Stats is NoStats or CountStats (render/stats.h); each search is one shadow ray.
template <class Stats = NoStats>
void getLightColor(Color& out, const Light& light, const Object* leaveOut, const Ray& ray, double distance,
                   RenderContext& context);
template <class Stats = NoStats>
void smoothShadow(Color& out, const Light& light, const Object* leaveOut, const Ray& ray, double distance,
                  RenderContext& context);

} // namespace korvel

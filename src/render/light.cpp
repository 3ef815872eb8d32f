// light.cpp - point and spot lights, and the shadow tests.
#include "render/light.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "accel/intersec.h"
#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

// Every argument is copied into the new light as given; only the direction is changed, by being
// normalised.
void makeLight(ElementStore& into, double px, double py, double pz, double red, double green, double blue, int lightType,
               int attenuationType, int shadowType, double radius, int samples, double minAngleCos,
               double maxAngleCos, double dx, double dy, double dz) {
    Light* light = nullptr;
    try {
        light = into.make<Light>();
    } catch (const std::bad_alloc&) {
        std::printf(" Memory allocation for light failed. Light not added to scene.");
        return;
    }
    light->type = TYPE_LIGHT;
    light->position = {px, py, pz};
    light->color = {red, green, blue};
    light->light_type = lightType;
    light->shadow_type = shadowType;
    light->attenuation_type = attenuationType;
    light->light_samples = samples;
    light->radius = radius;
    light->min_angle_cos = minAngleCos;
    light->max_angle_cos = maxAngleCos;
    light->direction = {dx, dy, dz};
    VecNorm(&light->direction);
    addToList(&into.lights, light);
    // Only smooth shadows with at least one sample draw random numbers; sharp lights, and smooth
    // lights with no samples, never do.
    if (light->shadow_type == SHADOW_SMOOTH && light->light_samples > 0) into.drawsRandom = true;
}

double makeLightRay(const Light& light, double x, double y, double z, Ray& ray) {
    ray.origin = {x, y, z};
    ray.direction = sub(light.position, ray.origin);
    const Vector& d = ray.direction;
    // The length is taken before normalising, so it is the full distance to the light. For
    // example, from (0,0,0) to a light at (3,4,0) it returns 5, with direction (0.6,0.8,0).
    const double distance = length(d);
    VecNorm(&ray.direction);
    return distance;
}

template <class Stats>
void getLightColor(Color& out, const Light& light, const Object* leaveOut, const Ray& ray, double distance,
                   RenderContext& context) {
    // The shadow ray is counted once, whether or not it is blocked.
    if constexpr (Stats::kCounting) ++context.stats[RayKind::Shadow];
    // A single blocker closer than the light, other than leaveOut and the light itself, makes the
    // light fully black here; there is no partial shadow.
    if (findBlocker<Stats>(ray, distance, leaveOut, &light, context)) {
        out = Color{0.0, 0.0, 0.0};
    } else {
        out = light.color;
    }
}

template <class Stats>
void smoothShadow(Color& out, const Light& light, const Object* leaveOut, const Ray& ray, double distance,
                  RenderContext& context) {
    // The offset shrinks with distance. A radius of 1 at distance 10 gives a spread of 0.1, so the
    // sample cone narrows as the light moves away.
    const double spread = light.radius / distance;
    Color sum{0.0, 0.0, 0.0};
    for (int n = 0; n < light.light_samples; ++n) {
        // Aim at a random point on the sphere of `radius` around the light.
        Ray sample = ray;
        Vector u;
        // Each component lies in [-0.5, 0.5]. After normalising, only the direction of u matters,
        // and spread alone sets its length.
        u.x = 0.5 - context.random->unit();
        u.y = 0.5 - context.random->unit();
        u.z = 0.5 - context.random->unit();
        VecNorm(&u);
        sample.direction = add(sample.direction, scale(u, spread));
        VecNorm(&sample.direction);

        if constexpr (Stats::kCounting) ++context.stats[RayKind::Shadow];
        // Every sample is searched against the centre's distance and counted as one shadow ray.
        if (!findBlocker<Stats>(sample, distance, leaveOut, &light, context)) sum = add(sum, light.color);
    }
    // The result is the light's colour times the share of unblocked samples: 3 clear of 8 gives
    // 0.375 of the colour.
    out = divide(sum, static_cast<double>(light.light_samples));
}

// Explicit instantiations are needed because the templates are defined only in this file, not in
// the header.
template void getLightColor<NoStats>(Color&, const Light&, const Object*, const Ray&, double, RenderContext&);
template void getLightColor<CountStats>(Color&, const Light&, const Object*, const Ray&, double, RenderContext&);
template void smoothShadow<NoStats>(Color&, const Light&, const Object*, const Ray&, double, RenderContext&);
template void smoothShadow<CountStats>(Color&, const Light&, const Object*, const Ray&, double, RenderContext&);
template void getLightColor<NoStatsFast>(Color&, const Light&, const Object*, const Ray&, double, RenderContext&);
template void getLightColor<CountStatsFast>(Color&, const Light&, const Object*, const Ray&, double, RenderContext&);
template void smoothShadow<NoStatsFast>(Color&, const Light&, const Object*, const Ray&, double, RenderContext&);
template void smoothShadow<CountStatsFast>(Color&, const Light&, const Object*, const Ray&, double, RenderContext&);

} // namespace korvel

// shade.cpp - the colour seen at a hit: ambient, diffuse and specular light, reflection,
// refraction and haze.
#include "render/shade.h"

#include <cmath>

#include "render/light.h"
#include "render/ray.h"
#include "scene/scene.h"
#include "scene/surface.h"
#include "scene/vector.h"

namespace korvel {

namespace {

// lc reaching the surface, dimmed by distance when it is bright enough to need it. The
// brightness test weighs blue by a third and red and green fully.
void attenuate(Color& lc, const Light& light, double dist) {
    if (!(lc.red + lc.green + lc.blue / 3.0 > 1.0)) return;
    double factor;
    switch (light.attenuation_type) {
    case ATTENUATION_D: factor = 1 / dist; break;
    case ATTENUATION_D2: factor = 1 / (dist * dist); break;
    default: factor = 1; break;
    }
    lc.red = lc.red * factor;
    lc.green = lc.green * factor;
    lc.blue = lc.blue * factor;
}

} // namespace

void shade(const Object* object, const Ray& ray, double nx, double ny, double nz, double px, double py,
           double pz, Color& colour, int& depth, const Hit& hit, RenderContext& context) {
    const Surface& s = *object->surface;
    const Vector& d = ray.direction;
    const Vector n{nx, ny, nz};

    // Mirror direction of D about the surface.
    Vector r{0.0, 0.0, 0.0};
    if (s.specular > 0 || s.reflection > 0) {
        const double dn = std::fabs(dot(d, n));
        r = {d.x / dn + 2 * nx, d.y / dn + 2 * ny, d.z / dn + 2 * nz};
        VecNorm(&r);
    }

    colour.red = s.color.red * s.ambient;
    colour.green = s.color.green * s.ambient;
    colour.blue = s.color.blue * s.ambient;

    for (const Object* element = myLightList; element; element = element->next) {
        if (element->type != TYPE_LIGHT) continue;
        const Light& light = *static_cast<const Light*>(element);

        Ray toLight;
        const double dist = makeLightRay(light, px, py, pz, toLight);
        const Vector& l = toLight.direction;

        double spot = 1.0;
        if (light.light_type == LIGHT_SPOT) {
            const double cosA = -dot(light.direction, l);
            if (cosA < light.max_angle_cos) continue; // outside the outer cone: nothing at all
            if (cosA < light.min_angle_cos)
                spot = (cosA - light.max_angle_cos) / (light.min_angle_cos - light.max_angle_cos);
        }

        Color lc;
        if (light.shadow_type == SHADOW_SMOOTH) {
            smoothShadow(lc, light, object, toLight, dist, context);
        } else {
            getLightColor(lc, light, object, toLight, dist, context);
        }

        double b = dot(n, l);
        if (b > 0.001 && s.diffuse > 0) {
            attenuate(lc, light, dist);
            if (light.light_type == LIGHT_SPOT) {
                lc.red = lc.red * spot;
                lc.green = lc.green * spot;
                lc.blue = lc.blue * spot;
            }
            if (s.brilliance > 1.0) b = std::pow(b, s.brilliance);
            colour.red += lc.red * s.color.red * b * s.diffuse;
            colour.green += lc.green * s.color.green * b * s.diffuse;
            colour.blue += lc.blue * s.color.blue * b * s.diffuse;
        }

        // The highlight takes lc as the diffuse step left it.
        if (s.specular > 0) {
            const double sr = dot(r, l);
            if (sr > 0.001) {
                const double power = std::pow(sr, s.roughness);
                colour.red += lc.red * power * s.specular;
                colour.green += lc.green * power * s.specular;
                colour.blue += lc.blue * power * s.specular;
            }
        }
    }

    if (s.reflection > 0) {
        ++depth;
        const Vector p{px, py, pz};
        Color reflected{0.0, 0.0, 0.0};
        bool traced = true;
        if (s.reflection_type == 1) {
            // Fuzzy: average rays spread round R, the spread shrinking with the distance.
            const double spread = s.reflection_radius / hit.t;
            Color sum{0.0, 0.0, 0.0};
            for (int k = 0; k < s.reflection_samples; ++k) {
                Vector u;
                u.x = 0.5 - context.random->unit();
                u.y = 0.5 - context.random->unit();
                u.z = 0.5 - context.random->unit();
                VecNorm(&u);
                Ray fuzzy{p, {r.x + spread * u.x, r.y + spread * u.y, r.z + spread * u.z}};
                VecNorm(&fuzzy.direction);
                Color c;
                trace(fuzzy, c, depth, context);
                sum.red += c.red;
                sum.green += c.green;
                sum.blue += c.blue;
            }
            if (s.reflection_samples > 0) {
                const double count = s.reflection_samples;
                reflected = {sum.red / count, sum.green / count, sum.blue / count};
            } else {
                traced = false; // no ray, nothing to average
            }
        } else {
            trace(Ray{p, r}, reflected, depth, context);
        }
        if (traced) {
            colour.red += reflected.red * s.reflection;
            colour.green += reflected.green * s.reflection;
            colour.blue += reflected.blue * s.reflection;
        }
        --depth;
    }

    if (s.refraction > 0 && s.refraction_index > 1.0) {
        double nFrom = 1.0;
        double nTo = s.refraction_index;
        if (hit.enter == 1) {
            nFrom = s.refraction_index;
            nTo = 1.0;
        }
        // On total internal reflection the direction is the mirror one; it is traced all the same.
        Ray refracted{{px, py, pz}, {0.0, 0.0, 0.0}};
        refractionDirection(nFrom, nTo, d.x, d.y, d.z, nx, ny, nz, refracted.direction);
        Color t;
        ++depth;
        const double t2 = trace(refracted, t, depth, context);
        --depth;
        if (t2 > 0.001 && hit.enter == 1) {
            t.red = t.red * std::pow(s.color.red, t2);
            t.green = t.green * std::pow(s.color.green, t2);
            t.blue = t.blue * std::pow(s.color.blue, t2);
        }
        colour.red += t.red * s.refraction;
        colour.green += t.green * s.refraction;
        colour.blue += t.blue * s.refraction;
    }

    if (myHaze.factor > 0) {
        const double f = 1 - std::pow(1 - myHaze.factor, hit.t);
        colour.red = f * myHaze.color.red + (1 - f) * colour.red;
        colour.green = f * myHaze.color.green + (1 - f) * colour.green;
        colour.blue = f * myHaze.color.blue + (1 - f) * colour.blue;
    }
}

int refractionDirection(double nFrom, double nTo, double ix, double iy, double iz, double nx, double ny,
                        double nz, Vector& out) {
    const double eta = nFrom / nTo;
    const double c1 = -(ix * nx + iy * ny + iz * nz);
    const double k = 1 - eta * eta * (1 - c1 * c1);
    if (k < 0) {
        out = {ix + 2 * c1 * nx, iy + 2 * c1 * ny, iz + 2 * c1 * nz};
        VecNorm(&out);
        return 0;
    }
    const double a = eta * c1 - std::sqrt(k);
    out = {eta * ix + a * nx, eta * iy + a * ny, eta * iz + a * nz};
    return 1;
}

} // namespace korvel

// shade.cpp - the colour seen at a hit: ambient, diffuse and specular light, reflection,
// refraction and haze.
//
// Each term has a function of its own, and shade adds them in a fixed order. Colours are
// summed with the helpers of scene/vector.h, grouped as the terms are written below, so the
// result is the same double whichever way round a product is spelled.
#include "render/shade.h"

#include <cmath>

#include "objects/instance.h"
#include "render/light.h"
#include "render/ray.h"
#include "scene/scene.h"
#include "scene/surface.h"
#include "scene/vector.h"

namespace korvel {

namespace {

// What every term reads about the point being shaded.
struct ShadePoint {
    const Object* object; /**< what its shadow rays leave out */
    const Surface& surface;
    const Hit& hit;
    const Vector& d; /**< direction of the incoming ray */
    Vector n;        /**< unit normal, turned towards the incoming ray */
    Vector p;        /**< the hit point */
    Vector r;        /**< mirror direction; zero when neither highlight nor reflection needs it */
};

// Mirror direction of d about the surface of normal n: d / |d.n| + 2n, normalised.
Vector mirrorDirection(const Vector& d, const Vector& n) {
    const double dn = std::fabs(dot(d, n));
    Vector r = add(divide(d, dn), scale(n, 2.0));
    VecNorm(&r);
    return r;
}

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
    lc = scale(lc, factor);
}

// One light's diffuse and specular terms. A spot light adds nothing outside its outer cone,
// not even a highlight, and casts no shadow ray there. A sharp shadow ray is cast only when
// its answer can show: when the light gives a diffuse term (it stands above the surface's
// horizon and the surface has diffuse) or a highlight. A smooth shadow always takes its
// samples, so every later draw keeps its place in the sequence.
template <class Stats>
void addDirectLight(const Light& light, const ShadePoint& at, Color& colour, RenderContext& context) {
    const Surface& s = at.surface;
    Ray toLight;
    const double dist = makeLightRay(light, at.p.x, at.p.y, at.p.z, toLight);
    const Vector& l = toLight.direction;

    double spot = 1.0;
    if (light.light_type == LIGHT_SPOT) {
        const double cosA = -dot(light.direction, l);
        if (cosA < light.max_angle_cos) return;
        if (cosA < light.min_angle_cos)
            spot = (cosA - light.max_angle_cos) / (light.min_angle_cos - light.max_angle_cos);
    }

    double b = dot(at.n, l);
    const bool diffuse = b > kTolerance && s.diffuse > 0;
    const double sr = s.specular > 0 ? dot(at.r, l) : 0.0;
    const bool highlight = sr > kTolerance;

    Color lc; // set whenever a term reads it
    if (light.shadow_type == SHADOW_SMOOTH) {
        smoothShadow<Stats>(lc, light, at.object, toLight, dist, context);
    } else if (diffuse || highlight) {
        getLightColor<Stats>(lc, light, at.object, toLight, dist, context);
    }

    if (diffuse) {
        attenuate(lc, light, dist);
        if (light.light_type == LIGHT_SPOT) lc = scale(lc, spot);
        if (s.brilliance > 1.0) b = std::pow(b, s.brilliance);
        colour = add(colour, scale(scale(mul(lc, s.color), b), s.diffuse));
    }
    // The highlight takes lc as the diffuse step left it.
    if (highlight) {
        const double power = std::pow(sr, s.roughness);
        colour = add(colour, scale(scale(lc, power), s.specular));
    }
}

// Fuzzy reflection: the mean of rays spread round the mirror direction, the spread
// shrinking with the distance the incoming ray came. False when there is no ray to average.
template <class Stats>
bool traceFuzzy(const ShadePoint& at, Color& reflected, int& depth, RenderContext& context) {
    const Surface& s = at.surface;
    const double spread = s.reflection_radius / at.hit.t;
    Color sum{0.0, 0.0, 0.0};
    for (int k = 0; k < s.reflection_samples; ++k) {
        Vector u;
        u.x = 0.5 - context.random->unit();
        u.y = 0.5 - context.random->unit();
        u.z = 0.5 - context.random->unit();
        VecNorm(&u);
        Ray fuzzy{at.p, add(at.r, scale(u, spread))};
        VecNorm(&fuzzy.direction);
        Color c;
        countRay<Stats>(context, RayKind::Reflected, depth);
        trace<Stats>(fuzzy, c, depth, context);
        sum = add(sum, c);
    }
    if (s.reflection_samples <= 0) return false;
    reflected = divide(sum, static_cast<double>(s.reflection_samples));
    return true;
}

// What the mirror direction sees, times the surface's reflection.
template <class Stats>
void addReflection(const ShadePoint& at, Color& colour, int& depth, RenderContext& context) {
    const Surface& s = at.surface;
    ++depth;
    Color reflected{0.0, 0.0, 0.0};
    bool traced = true;
    if (s.reflection_type == 1) {
        traced = traceFuzzy<Stats>(at, reflected, depth, context);
    } else {
        countRay<Stats>(context, RayKind::Reflected, depth);
        trace<Stats>(Ray{at.p, at.r}, reflected, depth, context);
    }
    if (traced) colour = add(colour, scale(reflected, s.reflection));
    --depth;
}

// What the refracted ray sees, absorbed on its way through the object when it entered it,
// times the surface's refraction.
template <class Stats>
void addRefraction(const ShadePoint& at, Color& colour, int& depth, RenderContext& context) {
    const Surface& s = at.surface;
    double nFrom = 1.0;
    double nTo = s.refraction_index;
    if (at.hit.enter == 1) {
        nFrom = s.refraction_index;
        nTo = 1.0;
    }
    // On total internal reflection the direction is the mirror one; it is traced all the same.
    Ray refracted{at.p, {0.0, 0.0, 0.0}};
    refractionDirection(nFrom, nTo, at.d.x, at.d.y, at.d.z, at.n.x, at.n.y, at.n.z, refracted.direction);
    Color t;
    ++depth;
    countRay<Stats>(context, RayKind::Refracted, depth);
    const double t2 = trace<Stats>(refracted, t, depth, context);
    --depth;
    if (t2 > kTolerance && at.hit.enter == 1)
        t = mul(t, Color{std::pow(s.color.red, t2), std::pow(s.color.green, t2), std::pow(s.color.blue, t2)});
    colour = add(colour, scale(t, s.refraction));
}

// Blends the colour towards the haze colour, the more the farther the incoming ray came.
void blendHaze(const Haze& haze, const ShadePoint& at, Color& colour) {
    const double f = 1 - std::pow(1 - haze.factor, at.hit.t);
    colour = add(scale(haze.color, f), scale(colour, 1 - f));
}

} // namespace

template <class Stats>
void shade(const Object* object, const Ray& ray, double nx, double ny, double nz, double px, double py,
           double pz, Color& colour, int& depth, const Hit& hit, RenderContext& context) {
    // A hit through instances shows the surface they give, and what its shadow rays leave
    // out is that one placement of its primitive.
    const PlacedHit placedHit(hit);
    const Surface& s = hit.placed ? *placedSurface(hit) : *object->surface;
    const Object* leaveOut = hit.placed ? &placedHit : object;
    ShadePoint at{leaveOut, s, hit, ray.direction, {nx, ny, nz}, {px, py, pz}, {0.0, 0.0, 0.0}};
    if (s.specular > 0 || s.reflection > 0) at.r = mirrorDirection(at.d, at.n);

    colour = scale(s.color, s.ambient);
    for (const Object* element = context.input->lights(); element; element = element->next) {
        if (element->type == TYPE_LIGHT)
            addDirectLight<Stats>(*static_cast<const Light*>(element), at, colour, context);
    }
    if (s.reflection > 0) addReflection<Stats>(at, colour, depth, context);
    if (s.refraction > 0 && s.refraction_index > 1.0) addRefraction<Stats>(at, colour, depth, context);
    const Haze& haze = context.input->scene.haze;
    if (haze.factor > 0) blendHaze(haze, at, colour);
}

template void shade<NoStats>(const Object*, const Ray&, double, double, double, double, double, double, Color&,
                             int&, const Hit&, RenderContext&);
template void shade<CountStats>(const Object*, const Ray&, double, double, double, double, double, double,
                                Color&, int&, const Hit&, RenderContext&);
template void shade<NoStatsFast>(const Object*, const Ray&, double, double, double, double, double, double,
                                 Color&, int&, const Hit&, RenderContext&);
template void shade<CountStatsFast>(const Object*, const Ray&, double, double, double, double, double, double,
                                    Color&, int&, const Hit&, RenderContext&);

int refractionDirection(double nFrom, double nTo, double ix, double iy, double iz, double nx, double ny,
                        double nz, Vector& out) {
    const Vector i{ix, iy, iz};
    const Vector n{nx, ny, nz};
    const double eta = nFrom / nTo;
    const double c1 = -dot(i, n);
    const double k = 1 - eta * eta * (1 - c1 * c1);
    if (k < 0) {
        out = add(i, scale(n, 2 * c1));
        VecNorm(&out);
        return 0;
    }
    const double a = eta * c1 - std::sqrt(k);
    out = add(scale(i, eta), scale(n, a));
    return 1;
}

} // namespace korvel

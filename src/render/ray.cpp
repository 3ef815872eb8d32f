// ray.cpp - camera frame, primary rays and the tracer.
#include "render/ray.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "accel/intersec.h"
#include "objects/primitive.h"
#include "render/shade.h"
#include "scene/parallel.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

RenderInput::RenderInput(const Scene& scene_, const RenderSettings& settings_)
    : scene(scene_), settings(settings_), view(scene_.camera), frame{}, background(scene_.background) {
    view.up = scene_.camera.up;
    VecNorm(&view.up);

    frame.viewvec = sub(view.look_at, view.position);
    VecNorm(&frame.viewvec);

    // up x view, normalised, then turned round: view x up.
    frame.leftvec = cross(view.up, frame.viewvec);
    VecNorm(&frame.leftvec);
    frame.leftvec = scale(frame.leftvec, -1.0);

    frame.looking_up = cross(frame.leftvec, frame.viewvec);
    VecNorm(&frame.looking_up);
    view.up = frame.looking_up;

    if (view.aperture > 0) {
        view.lens_left = frame.leftvec;
        view.lens_down = cross(frame.viewvec, frame.leftvec);
        VecNorm(&view.lens_down);
        view.lens_left = scale(view.lens_left, view.aperture);
        view.lens_down = scale(view.lens_down, view.aperture);
    }

    primary.origin = view.position;
    primary.direction = frame.viewvec;

    // The angle is divided by the ratio, not its tangent.
    view.half_fov_v = view.half_fov / view.ratio;
    frame.frustrumwidth = std::tan(view.half_fov);
    frame.frustrumheight = std::tan(view.half_fov_v);

    // Every ray that misses takes the haze colour when there is haze: put it in place once
    // here rather than on every miss.
    if (scene_.haze.factor > 0) background = scene_.haze.color;

    if (settings_.fastSearch) {
        const int threads = threadsOrCores(settings_.threads);
        // The second hierarchy's build costs about what the walk spends on a few rays per
        // primitive: a scene with more primitives than a quarter of the rays a plain render
        // sends (one per pixel and one per light from it) is left to the walk, as is a tiny
        // one. KORVEL_FAST_SEARCH_FEWEST moves the smallest scene handed to the hierarchy and,
        // when set, lifts the other bound (0: every scene), for tests and measurements.
        std::size_t fewest = FastSearch::kFewest;
        std::size_t lights = 0;
        for (const Object* light = scene_.lights; light; light = light->next) ++lights;
        const PictureArea area = settings_.area();
        std::size_t most = static_cast<std::size_t>(
            static_cast<double>(area.width()) * static_cast<double>(area.height()) * static_cast<double>(1 + lights) / 4.0);
        if (const char* text = std::getenv("KORVEL_FAST_SEARCH_FEWEST")) {
            fewest = std::strtoul(text, nullptr, 10);
            most = SIZE_MAX;
        }
        fast = std::make_shared<const FastSearch>(scene_.objects, threads, fewest, most,
                                                  static_cast<std::size_t>(std::max(0L, static_cast<long>(scene_.primitives))));
    }
}

void initRay(const RenderInput& input, double x, double y, Ray* ray) {
    const double width = input.settings.display.width;
    const double height = input.settings.display.height;
    const CameraFrame& frame = input.frame;
    const ViewPoint& viewPoint = input.view;
    const Vector& up = frame.looking_up;
    const Vector& left = frame.leftvec;
    const Vector& view = frame.viewvec;
    Vector& d = ray->direction;

    if (viewPoint.projection == 1) {
        const double h = 2 * ((x - width * 0.5) / width * viewPoint.half_fov);
        const double e = 2 * ((-(y - height * 0.5)) / height * viewPoint.half_fov_v);
        const double se = std::sin(e);
        const double sh = std::sin(h);
        const double ce = std::cos(h) * std::cos(e);
        d = add(add(scale(up, se), scale(left, sh)), scale(view, ce));
    } else {
        const double u = (x + x) / width - 1;
        const double v = (y + y) / height - 1;
        const double a = -frame.frustrumheight * v;
        const double b = frame.frustrumwidth * u;
        d = add(add(scale(up, a), scale(left, b)), view);
    }
    VecNorm(&d);
}

void lensSample(const Ray& ray, Ray& lens, RenderContext& context) {
    const ViewPoint& view = context.input->view;
    const Vector focus = pointAt(ray, view.focal_length);
    lens.origin = ray.origin;

    double a = context.random->unit();
    if (context.random->unit() > 0.5) a = -a;
    lens.origin = add(lens.origin, scale(view.lens_left, a));

    double b = context.random->unit();
    if (context.random->unit() > 0.5) b = -b;
    lens.origin = add(lens.origin, scale(view.lens_down, b));

    lens.direction = sub(focus, lens.origin);
    VecNorm(&lens.direction);
}

template <class Stats>
void shoot(Ray& ray, Color& colour, int& depth, RenderContext& context) {
    const ViewPoint& view = context.input->view;
    if (view.aperture <= 0) {
        countRay<Stats>(context, RayKind::Camera, depth);
        trace<Stats>(ray, colour, depth, context);
        return;
    }

    // Depth of field: every lens ray meets the primary ray at the focal point.
    Color sum{0.0, 0.0, 0.0};
    Ray lens;
    for (int n = 0; n < view.samples; ++n) {
        lensSample(ray, lens, context);
        countRay<Stats>(context, RayKind::Camera, depth);
        trace<Stats>(lens, colour, depth, context);
        sum = add(sum, colour);
    }
    colour = divide(sum, static_cast<double>(view.samples));
}

namespace {

// trace without its last step: the colour of a hit before the clamp to 1. `shaded` tells
// whether it was a hit (a miss and a ray past the depth limit are never clamped).
template <class Stats>
inline double traceOpen(const Ray& ray, Color& colour, int& depth, RenderContext& context, bool& shaded) {
    shaded = false;
    colour = Color{0.0, 0.0, 0.0};
    if (depth > kMaxTraceDepth) return 0.0;

    Hit hit;
    hit.enter = 0;
    if (!findHit<Stats>(ray, kFar, hit, nullptr, context)) {
        colour = context.input->background;
        return kFar;
    }

    const Vector p = pointAt(ray, hit.t);
    Vector n;
    objectNormal(&n, hit, p.x, p.y, p.z);
    // The shading expects the normal on the side the ray comes from.
    if (dot(n, ray.direction) > 0) n = scale(n, -1.0);
    shade<Stats>(hit.object, ray, n.x, n.y, n.z, p.x, p.y, p.z, colour, depth, hit, context);
    shaded = true;
    return hit.t;
}

inline void clampToOne(Color& colour) {
    if (colour.red > 1.0) colour.red = 1.0;
    if (colour.green > 1.0) colour.green = 1.0;
    if (colour.blue > 1.0) colour.blue = 1.0;
}

// One primary ray for a float picture: the clamped colour and the open one.
template <class Stats>
void traceValue(const Ray& ray, Color& colour, Color& value, int& depth, RenderContext& context) {
    bool shaded = false;
    traceOpen<Stats>(ray, value, depth, context, shaded);
    colour = value;
    if (shaded) clampToOne(colour);
}

} // namespace

template <class Stats>
double trace(const Ray& ray, Color& colour, int& depth, RenderContext& context) {
    bool shaded = false;
    const double t = traceOpen<Stats>(ray, colour, depth, context, shaded);
    if (shaded) clampToOne(colour);
    return t;
}

template <class Stats>
void shootValue(Ray& ray, Color& colour, Color& value, int& depth, RenderContext& context) {
    const ViewPoint& view = context.input->view;
    if (view.aperture <= 0) {
        countRay<Stats>(context, RayKind::Camera, depth);
        traceValue<Stats>(ray, colour, value, depth, context);
        return;
    }
    Color sum{0.0, 0.0, 0.0};
    Color valueSum{0.0, 0.0, 0.0};
    Ray lens;
    for (int n = 0; n < view.samples; ++n) {
        lensSample(ray, lens, context);
        countRay<Stats>(context, RayKind::Camera, depth);
        traceValue<Stats>(lens, colour, value, depth, context);
        sum = add(sum, colour);
        valueSum = add(valueSum, value);
    }
    colour = divide(sum, static_cast<double>(view.samples));
    value = divide(valueSum, static_cast<double>(view.samples));
}

template void shoot<NoStats>(Ray&, Color&, int&, RenderContext&);
template void shoot<CountStats>(Ray&, Color&, int&, RenderContext&);
template double trace<NoStats>(const Ray&, Color&, int&, RenderContext&);
template double trace<CountStats>(const Ray&, Color&, int&, RenderContext&);
template void shootValue<NoStats>(Ray&, Color&, Color&, int&, RenderContext&);
template void shootValue<CountStats>(Ray&, Color&, Color&, int&, RenderContext&);
template void shootValue<NoStatsFast>(Ray&, Color&, Color&, int&, RenderContext&);
template void shootValue<CountStatsFast>(Ray&, Color&, Color&, int&, RenderContext&);
template void shoot<NoStatsFast>(Ray&, Color&, int&, RenderContext&);
template void shoot<CountStatsFast>(Ray&, Color&, int&, RenderContext&);
template double trace<NoStatsFast>(const Ray&, Color&, int&, RenderContext&);
template double trace<CountStatsFast>(const Ray&, Color&, int&, RenderContext&);

} // namespace korvel

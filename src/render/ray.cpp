// ray.cpp - camera frame, primary rays and the tracer.
#include "render/ray.h"

#include <cmath>

#include "accel/intersec.h"
#include "objects/primitive.h"
#include "render/shade.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

namespace {

// Written by screenInit only, before any ray of the render is traced.
CameraFrame frame{};

} // namespace

const CameraFrame& cameraFrame() { return frame; }

void screenInit(Ray* ray) {
    ViewPoint& view = myViewPoint;
    VecNorm(&view.up);

    frame.viewvec = sub(view.look_at, view.position);
    VecNorm(&frame.viewvec);

    // up x view, normalised, then turned round: view x up.
    frame.leftvec = cross(view.up, frame.viewvec);
    VecNorm(&frame.leftvec);
    frame.leftvec.x *= -1.0;
    frame.leftvec.y *= -1.0;
    frame.leftvec.z *= -1.0;

    frame.looking_up = cross(frame.leftvec, frame.viewvec);
    VecNorm(&frame.looking_up);
    view.up = frame.looking_up;

    if (view.aperture > 0) {
        view.lens_left = frame.leftvec;
        view.lens_down = cross(frame.viewvec, frame.leftvec);
        VecNorm(&view.lens_down);
        view.lens_left.x *= view.aperture;
        view.lens_left.y *= view.aperture;
        view.lens_left.z *= view.aperture;
        view.lens_down.x *= view.aperture;
        view.lens_down.y *= view.aperture;
        view.lens_down.z *= view.aperture;
    }

    ray->origin = view.position;
    ray->direction = frame.viewvec;

    // The angle is divided by the ratio, not its tangent.
    view.half_fov_v = view.half_fov / view.ratio;
    frame.frustrumwidth = std::tan(view.half_fov);
    frame.frustrumheight = std::tan(view.half_fov_v);

    // Every ray that misses takes the haze colour when there is haze: put it in place once
    // here rather than on every miss.
    if (myHaze.factor > 0) myBackGroundColor = myHaze.color;
}

void initRay(double x, double y, Ray* ray) {
    const double width = myDisplay.width;
    const double height = myDisplay.height;
    const Vector& up = frame.looking_up;
    const Vector& left = frame.leftvec;
    const Vector& view = frame.viewvec;
    Vector& d = ray->direction;

    if (myViewPoint.projection == 1) {
        const double h = 2 * ((x - width * 0.5) / width * myViewPoint.half_fov);
        const double e = 2 * ((-(y - height * 0.5)) / height * myViewPoint.half_fov_v);
        const double se = std::sin(e);
        const double sh = std::sin(h);
        const double ce = std::cos(h) * std::cos(e);
        d.x = se * up.x + sh * left.x + ce * view.x;
        d.y = se * up.y + sh * left.y + ce * view.y;
        d.z = se * up.z + sh * left.z + ce * view.z;
    } else {
        const double u = (x + x) / width - 1;
        const double v = (y + y) / height - 1;
        const double a = -frame.frustrumheight * v;
        const double b = frame.frustrumwidth * u;
        d.x = a * up.x + b * left.x + view.x;
        d.y = a * up.y + b * left.y + view.y;
        d.z = a * up.z + b * left.z + view.z;
    }
    VecNorm(&d);
}

void lensSample(const Ray& ray, Ray& lens, RenderContext& context) {
    const ViewPoint& view = myViewPoint;
    const Vector focus{ray.direction.x * view.focal_length + ray.origin.x,
                       ray.direction.y * view.focal_length + ray.origin.y,
                       ray.direction.z * view.focal_length + ray.origin.z};
    lens.origin = ray.origin;

    double a = context.random->unit();
    if (context.random->unit() > 0.5) a = -a;
    lens.origin.x = lens.origin.x + a * view.lens_left.x;
    lens.origin.y = lens.origin.y + a * view.lens_left.y;
    lens.origin.z = lens.origin.z + a * view.lens_left.z;

    double b = context.random->unit();
    if (context.random->unit() > 0.5) b = -b;
    lens.origin.x = lens.origin.x + b * view.lens_down.x;
    lens.origin.y = lens.origin.y + b * view.lens_down.y;
    lens.origin.z = lens.origin.z + b * view.lens_down.z;

    lens.direction = sub(focus, lens.origin);
    VecNorm(&lens.direction);
}

void shoot(Ray& ray, Color& colour, int& depth, RenderContext& context) {
    const ViewPoint& view = myViewPoint;
    if (view.aperture <= 0) {
        trace(ray, colour, depth, context);
        return;
    }

    // Depth of field: every lens ray meets the primary ray at the focal point.
    Color sum{0.0, 0.0, 0.0};
    Ray lens;
    for (int n = 0; n < view.samples; ++n) {
        lensSample(ray, lens, context);
        trace(lens, colour, depth, context);
        sum.red += colour.red;
        sum.green += colour.green;
        sum.blue += colour.blue;
    }
    const double count = view.samples;
    colour.red = sum.red / count;
    colour.green = sum.green / count;
    colour.blue = sum.blue / count;
}

double trace(const Ray& ray, Color& colour, int& depth, RenderContext& context) {
    colour = Color{0.0, 0.0, 0.0};
    if (depth > 5) return 0.0;

    Hit hit;
    hit.enter = 0;
    if (!intersect(ray, 1e10, hit, nullptr, context.queue)) {
        colour = myBackGroundColor;
        return 1e10;
    }

    const double px = hit.t * ray.direction.x + ray.origin.x;
    const double py = hit.t * ray.direction.y + ray.origin.y;
    const double pz = hit.t * ray.direction.z + ray.origin.z;
    Vector n;
    objectNormal(&n, hit, px, py, pz);
    // The shading expects the normal on the side the ray comes from.
    if (dot(n, ray.direction) > 0) {
        n.x = -n.x;
        n.y = -n.y;
        n.z = -n.z;
    }
    shade(hit.object, ray, n.x, n.y, n.z, px, py, pz, colour, depth, hit, context);

    if (colour.red > 1.0) colour.red = 1.0;
    if (colour.green > 1.0) colour.green = 1.0;
    if (colour.blue > 1.0) colour.blue = 1.0;
    return hit.t;
}

} // namespace korvel

// edge_probe.cpp - finds the pixels of a picture whose primary ray passes through a closed
// surface of flat faces: the search (as korvel renders) meets nothing there, or meets
// something farther, while a face of the scene lies across the ray. A face "lies across"
// when the ray's line passes through it in the ray's own frame (watertight.h) at a distance
// its plane gives of at least 0.001. Each such pixel is printed with how far the crossing
// lies from the nearest edge of that face, so rounding-size gaps and wider ones tell apart.
//
//   bench/probe/edge_probe.sh SCENE.kvl [korvel options]   (builds it against build/)
//
// Prints one line per pixel found ("x y distance kind"), then counts per distance class.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "accel/bound.h"
#include "accel/intersec.h"
#include "accel/pqueue.h"
#include "main/main.h"
#include "objects/patch.h"
#include "objects/polygon.h"
#include "objects/primitive.h"
#include "objects/triangle.h"
#include "objects/watertight.h"
#include "render/driver.h"
#include "render/light.h"
#include "render/input.h"
#include "render/ray.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/surface.h"
#include "scene/vector.h"

using namespace korvel;

namespace {

// The run being probed: set by main's render hook before probe() starts.
const Scene* probeScene = nullptr;
const RenderSettings* probeSettings = nullptr;
const RenderInput* probeInput = nullptr;


// A face's corners, or none for the kinds that are not flat faces.
int faceCorners(const Object* o, const Vector*& v) {
    switch (o->type) {
    case TYPE_TRIANGLE: v = static_cast<const Triangle*>(o)->vertices; return 3;
    case TYPE_PATCH: v = static_cast<const Patch*>(o)->vertices; return 3;
    case TYPE_POLYGON: v = static_cast<const Polygon*>(o)->vertices; return static_cast<const Polygon*>(o)->vertexCount;
    default: return 0;
    }
}

// Distance along the ray to the face's plane, as the face's own test computes it, or -1.
double planeDistance(const Object* o, const Ray& ray) {
    Vector n;
    Vector corner;
    if (o->type == TYPE_TRIANGLE) {
        n = static_cast<const Triangle*>(o)->faceNormal;
        corner = static_cast<const Triangle*>(o)->vertices[0];
    } else if (o->type == TYPE_PATCH) {
        const double* m = static_cast<const Patch*>(o)->baryMatrix;
        n = {m[6], m[7], m[8]};
        corner = static_cast<const Patch*>(o)->vertices[0];
    } else {
        const Polygon* p = static_cast<const Polygon*>(o);
        if (p->degenerate) return -1;
        n = p->faceNormal;
        corner = p->vertices[0];
    }
    const double denom = dot(ray.direction, n);
    if (!(std::fabs(denom) >= kTolerance)) return -1;
    const double t = dot(sub(corner, ray.origin), n) / denom;
    return t >= kTolerance ? t : -1;
}

struct Nearest {
    double t = kFar;
    const Object* object = nullptr;
};

// Every face across the ray, nearest kept, `leaveOut` left out; boxes widened a little so
// none is missed.
void walk(const Object* e, const Ray& ray, Nearest& best, const Object* leaveOut = nullptr) {
    if (e == leaveOut) return;
    if (e->type != TYPE_BOUND) {
        const Vector* v;
        const int n = faceCorners(e, v);
        if (n == 0) {
            Hit h;
            if (objectIntersect(e, ray, h) && h.t < best.t) best = {h.t, e};
            return;
        }
        const double t = planeDistance(e, ray);
        if (t < 0 || t >= best.t) return;
        const bool across = n == 3 ? watertightTriangle(v, ray) : watertightOutline(v, n, ray);
        if (across) best = {t, e};
        return;
    }
    const BoundNode* node = static_cast<const BoundNode*>(e);
    const int count = node->children.count;
    const Object* const* kids = node->childArray();
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    for (int i = 0; i < count; ++i) {
        double tn = -kFar, tf = kFar;
        bool out = false;
        for (int a = 0; a < 3 && !out; ++a) {
            double lo = node->extents(a)[i], hi = node->extents(a)[count + i];
            const double pad = 1e-9 * (1.0 + std::fabs(lo) + std::fabs(hi));
            lo -= pad;
            hi += pad;
            if (d[a] == 0.0) {
                out = o[a] < lo || o[a] > hi;
                continue;
            }
            double t1 = (lo - o[a]) / d[a], t2 = (hi - o[a]) / d[a];
            if (t1 > t2) std::swap(t1, t2);
            tn = std::max(tn, t1);
            tf = std::min(tf, t2);
            out = tn > tf || tf < 0.0 || tn > best.t;
        }
        if (!out) walk(kids[i], ray, best, leaveOut);
    }
}

// How much farther than the face across a hit may lie and still count as meeting it: 1e-12
// of the distance, or PROBE_SLACK (say 0.001, to leave out the rays that a neighbour's band
// catches just behind the face).
double slack() {
    static const double value = std::getenv("PROBE_SLACK") ? std::atof(std::getenv("PROBE_SLACK")) : 1e-12;
    return value;
}

// Distance from P to the nearest edge segment of the face.
double edgeDistance(const Vector* v, int n, const Vector& p) {
    double best = kFar;
    for (int i = 0; i < n; ++i) {
        const Vector& a = v[i];
        const Vector& b = v[(i + 1) % n];
        const Vector ab = sub(b, a);
        double s = dot(sub(p, a), ab) / dot(ab, ab);
        s = s < 0 ? 0 : (s > 1 ? 1 : s);
        best = std::min(best, length(sub(p, add(a, scale(ab, s)))));
    }
    return best;
}

// The mirror direction as the shading makes it.
Vector mirrorDirection(const Vector& d, const Vector& n) {
    const double dn = std::fabs(dot(d, n));
    Vector r = add(divide(d, dn), scale(n, 2.0));
    VecNorm(&r);
    return r;
}

// A ray the search lets through to something farther than `limit`-bounded reference finds:
// the distance of the crossing from the nearest edge of the face across, or -1.
double gapOf(const Ray& ray, double limit, const Object* leaveOut, PriorityQueue& queue, bool& nothing) {
    Hit hit;
    const int met = intersect(probeScene->objects, ray, limit, hit, leaveOut, queue);
    Nearest across;
    across.t = limit;
    walk(probeScene->objects, ray, across, leaveOut);
    if (!across.object) return -1;
    const Vector* v;
    const int n = faceCorners(across.object, v);
    if (n == 0) return -1;
    if (met && hit.t <= across.t * (1.0 + slack())) return -1;
    nothing = !met;
    return edgeDistance(v, n, add(ray.origin, scale(ray.direction, across.t)));
}

// With PROBE_SECONDARY set: for each pixel whose primary ray meets a surface, the shadow rays
// to every light and the mirror ray of a reflecting surface, checked as above; one line per
// pixel with such a ray ("x y distance shadow|mirror").
void probeSecondary() {
    Ray ray = probeInput->primary;
    const PictureArea area = probeSettings->wholePicture();
    PriorityQueue queue(probeSettings->queueSize);
    const int extra = std::getenv("PROBE_CORNERS") != nullptr ? 1 : 0;
    long found = 0;
    for (int j = area.y0 - extra; j < area.y1; ++j) {
        for (int i = area.x0; i < area.x1 + extra; ++i) {
            initRay(*probeInput, i + 0.5, j + 0.5, &ray);
            Hit hit;
            if (!intersect(probeScene->objects, ray, kFar, hit, nullptr, queue)) continue;
            const Vector p = pointAt(ray, hit.t);
            Vector n;
            objectNormal(&n, hit, p.x, p.y, p.z);
            if (dot(n, ray.direction) > 0) n = scale(n, -1.0);
            for (const Object* l = probeScene->lights; l; l = l->next) {
                Ray shadow;
                const double distance = makeLightRay(*static_cast<const Light*>(l), p.x, p.y, p.z, shadow);
                bool nothing = false;
                const double gap = gapOf(shadow, distance, hit.object, queue, nothing);
                if (gap >= 0) {
                    ++found;
                    std::printf("%d %d %.3g shadow\n", i, j, gap);
                }
            }
            if (hit.object->surface && hit.object->surface->reflection > 0) {
                const Ray mirror{p, mirrorDirection(ray.direction, n)};
                bool nothing = false;
                const double gap = gapOf(mirror, kFar, nullptr, queue, nothing);
                if (gap >= 0) {
                    ++found;
                    std::printf("%d %d %.3g mirror\n", i, j, gap);
                }
            }
        }
    }
    std::printf("# %ld secondary rays through a gap\n", found);
}

// With PROBE_DENSE=n: n x n primary rays spread over each pixel, with their shadow and mirror
// rays; one line per pixel any of which passes through a gap ("x y distance dense"). For
// adaptive anti-aliasing, whose samples fall between the pixel corners.
void probeDense(int n) {
    Ray ray = probeInput->primary;
    const PictureArea area = probeSettings->wholePicture();
    PriorityQueue queue(probeSettings->queueSize);
    long pixels = 0;
    for (int j = area.y0; j < area.y1; ++j) {
        for (int i = area.x0; i < area.x1; ++i) {
            double gapFound = -1;
            for (int a = 0; a <= n && gapFound < 0; ++a) {
                for (int b = 0; b <= n && gapFound < 0; ++b) {
                    initRay(*probeInput, i + static_cast<double>(a) / n, j + static_cast<double>(b) / n, &ray);
                    bool nothing = false;
                    gapFound = gapOf(ray, kFar, nullptr, queue, nothing);
                    if (gapFound >= 0) break;
                    Hit hit;
                    if (!intersect(probeScene->objects, ray, kFar, hit, nullptr, queue)) continue;
                    const Vector p = pointAt(ray, hit.t);
                    Vector normal;
                    objectNormal(&normal, hit, p.x, p.y, p.z);
                    if (dot(normal, ray.direction) > 0) normal = scale(normal, -1.0);
                    for (const Object* l = probeScene->lights; l && gapFound < 0; l = l->next) {
                        Ray shadow;
                        const double distance = makeLightRay(*static_cast<const Light*>(l), p.x, p.y, p.z, shadow);
                        gapFound = gapOf(shadow, distance, hit.object, queue, nothing);
                    }
                    if (gapFound < 0 && hit.object->surface && hit.object->surface->reflection > 0)
                        gapFound = gapOf(Ray{p, mirrorDirection(ray.direction, normal)}, kFar, nullptr, queue, nothing);
                }
            }
            if (gapFound >= 0) {
                ++pixels;
                std::printf("%d %d %.3g dense\n", i, j, gapFound);
            }
        }
    }
    std::printf("# %ld pixels with a ray through a gap\n", pixels);
}

// With PROBE_AT="x y": what the primary ray of that pixel meets, and its shadow and mirror rays.
void probeAt(const char* at) {
    int i = 0, j = 0;
    if (std::sscanf(at, "%d %d", &i, &j) != 2) return;
    Ray ray = probeInput->primary;
    PriorityQueue queue(probeSettings->queueSize);
    initRay(*probeInput, i + 0.5, j + 0.5, &ray);
    Hit hit;
    if (!intersect(probeScene->objects, ray, kFar, hit, nullptr, queue)) {
        std::printf("primary: nothing\n");
        return;
    }
    std::printf("primary: t %.17g object %p type %d\n", hit.t, static_cast<const void*>(hit.object), hit.object->type);
    const Vector p = pointAt(ray, hit.t);
    Vector n;
    objectNormal(&n, hit, p.x, p.y, p.z);
    if (dot(n, ray.direction) > 0) n = scale(n, -1.0);
    for (const Object* l = probeScene->lights; l; l = l->next) {
        Ray shadow;
        const double distance = makeLightRay(*static_cast<const Light*>(l), p.x, p.y, p.z, shadow);
        Hit h;
        const int met = intersect(probeScene->objects, shadow, distance, h, hit.object, queue);
        std::printf("shadow: %s t %.17g object %p\n", met ? "blocked" : "lit", met ? h.t : 0.0,
                    static_cast<const void*>(met ? h.object : nullptr));
    }
    if (hit.object->surface && hit.object->surface->reflection > 0) {
        const Ray mirror{p, mirrorDirection(ray.direction, n)};
        Hit h;
        const int met = intersect(probeScene->objects, mirror, kFar, h, nullptr, queue);
        std::printf("mirror: %s t %.17g\n", met ? "meets" : "nothing", met ? h.t : 0.0);
    }
}

void probe() {
    if (const char* at = std::getenv("PROBE_AT")) {
        probeAt(at);
        return;
    }
    if (const char* dense = std::getenv("PROBE_DENSE")) {
        probeDense(std::atoi(dense) > 0 ? std::atoi(dense) : 4);
        return;
    }
    if (std::getenv("PROBE_SECONDARY")) {
        probeSecondary();
        return;
    }
    Ray ray = probeInput->primary;
    const PictureArea area = probeSettings->wholePicture();
    PriorityQueue queue(probeSettings->queueSize);
    long classes[4] = {0, 0, 0, 0};
    const char* names[4] = {"under 1e-9 (rounding)", "1e-9 to 1e-6", "1e-6 to 0.0015 (the 0.001 band)", "over 0.0015"};
    // Pixel centres (no anti-aliasing), or with PROBE_CORNERS set the samples quick
    // anti-aliasing averages: one more column, and one more line above the first; pixel
    // (x, y) averages the samples x and x + 1 of lines y - 1 and y.
    const int extra = std::getenv("PROBE_CORNERS") != nullptr ? 1 : 0;
    for (int j = area.y0 - extra; j < area.y1; ++j) {
        for (int i = area.x0; i < area.x1 + extra; ++i) {
            initRay(*probeInput, i + 0.5, j + 0.5, &ray);
            Hit hit;
            const int met = intersect(probeScene->objects, ray, kFar, hit, nullptr, queue);
            Nearest across;
            walk(probeScene->objects, ray, across);
            const Vector* v;
            if (!across.object) continue;
            const int n = faceCorners(across.object, v);
            if (n == 0) continue;
            if (met && hit.t <= across.t * (1.0 + slack())) continue;
            const Vector p = add(ray.origin, scale(ray.direction, across.t));
            const double dist = edgeDistance(v, n, p);
            const int k = dist < 1e-9 ? 0 : dist < 1e-6 ? 1 : dist < 0.0015 ? 2 : 3;
            ++classes[k];
            std::printf("%d %d %.3g %s at %.6g %.6g %.6g\n", i, j, dist, met ? "farther" : "nothing", p.x, p.y, p.z);
        }
    }
    for (int k = 0; k < 4; ++k) std::printf("# %ld pixels, crossing %s from an edge\n", classes[k], names[k]);
}

} // namespace

int main(int argc, char** argv) {
    return runKorvel(argc, argv, [](const Scene& scene, const RenderSettings& settings) {
        const RenderInput input(scene, settings);
        probeScene = &scene;
        probeSettings = &settings;
        probeInput = &input;
        probe();
        return std::string();
    });
}

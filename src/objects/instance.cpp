// instance.cpp - instances: making them, their boxes, and what a hit through them needs
// for shading (the point in the object's frame, the normal back in the scene's, the surface).
#include "objects/instance.h"

#include <cmath>
#include <cstdio>

#include "objects/primitive.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

namespace {

const Instance& viaInstance(const Hit& hit, int k) { return *static_cast<const Instance*>(hit.via[k]); }

// The transpose of m times v.
Vector timesTransposed(const double* m, const Vector& v) {
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// The inverse of m (row by row) by its cofactors.
void inverse(const double* m, double* out) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    out[0] = c00 / det;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    out[3] = c01 / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = c02 / det;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
}

} // namespace

Instance* makeInstance(ElementStore& into, const Shape* shape, const InstancePlacement& placement) {
    Instance* instance = into.make<Instance>();
    instance->type = TYPE_INSTANCE;
    instance->shape = shape;
    instance->placement = placement;
    into.add(instance);
    return instance;
}

Instance* placePrimitive(ElementStore& into, Object* primitive, const InstancePlacement& placement) {
    PrimitiveRun& run = into.primitives;
    // The maker has just put the primitive at the head of the run: it leaves the run for its shape.
    run.newest = primitive->next;
    if (run.oldest == primitive) run.oldest = nullptr;
    --run.count;
    primitive->next = nullptr;

    Shape* shape = into.make<Shape>();
    shape->list = primitive;
    shape->count = 1;
    shape->placedPrimitives = 1;
    objectBounds(primitive, shape->bmin, shape->bmax);
    shape->built = true; // one element is its own root
    Instance* instance = makeInstance(into, shape, placement);
    setInstanceBox(*instance);
    return instance;
}

void placedElementSurface(Instance& instance, const Surface* surface) {
    // Only a placed primitive's shape has no name; its one element is its own record.
    if (!instance.shape->name) instance.shape->list->surface = surface;
}

void setInstanceBox(Instance& instance) {
    const Shape& shape = *instance.shape;
    const InstancePlacement& p = instance.placement;
    if (p.kind == PlacementKind::Identity) {
        instance.bmin = shape.bmin;
        instance.bmax = shape.bmax;
        return;
    }
    double toWorld[9];
    inverse(p.toObject, toWorld);
    Vector lo{kFar * 10, kFar * 10, kFar * 10}, hi{-kFar * 10, -kFar * 10, -kFar * 10};
    for (int corner = 0; corner < 8; ++corner) {
        const Vector c{(corner & 1) ? shape.bmax.x : shape.bmin.x, (corner & 2) ? shape.bmax.y : shape.bmin.y,
                       (corner & 4) ? shape.bmax.z : shape.bmin.z};
        const Vector w = add(p.kind == PlacementKind::Translate ? c : matrixTimes(toWorld, c), p.translate);
        lo = {std::fmin(lo.x, w.x), std::fmin(lo.y, w.y), std::fmin(lo.z, w.z)};
        hi = {std::fmax(hi.x, w.x), std::fmax(hi.y, w.y), std::fmax(hi.z, w.z)};
    }
    // The corners' rounding may pull the box in by an ulp or so: widen it by far more.
    const auto widen = [](double& low, double& high) {
        const double pad = (std::fabs(low) + std::fabs(high)) * 1e-12 + 1e-12;
        low -= pad;
        high += pad;
    };
    widen(lo.x, hi.x);
    widen(lo.y, hi.y);
    widen(lo.z, hi.z);
    instance.bmin = lo;
    instance.bmax = hi;
}

void objectBounds(const Instance& instance, Vector& bmin, Vector& bmax) {
    bmin = instance.bmin;
    bmax = instance.bmax;
}

int objectPrint(const Instance& instance) {
    const Shape& shape = *instance.shape;
    return std::printf("Instance: object %s, %d element(s), Tx = %g, Ty = %g, Tz = %g\n",
                       shape.name ? shape.name : "(placed primitive)", shape.count, instance.placement.translate.x,
                       instance.placement.translate.y, instance.placement.translate.z);
}

Vector placedPoint(const Hit& hit, Vector p) {
    for (int k = 0; k < hit.placed; ++k) {
        const InstancePlacement& m = viaInstance(hit, k).placement;
        switch (m.kind) {
        case PlacementKind::Identity: break;
        case PlacementKind::Translate: p = sub(p, m.translate); break;
        default: p = matrixTimes(m.toObject, sub(p, m.translate)); break;
        }
    }
    return p;
}

Vector placedNormal(const Hit& hit, Vector n) {
    bool scaled = false;
    for (int k = hit.placed; k-- > 0;) {
        const InstancePlacement& m = viaInstance(hit, k).placement;
        if (m.kind == PlacementKind::Identity || m.kind == PlacementKind::Translate) continue;
        n = timesTransposed(m.toObject, n);
        scaled = scaled || m.kind == PlacementKind::General;
    }
    if (scaled) VecNorm(&n);
    return n;
}

const Surface* placedSurface(const Hit& hit) {
    for (int k = 0; k < hit.placed; ++k)
        if (hit.via[k]->surface) return hit.via[k]->surface;
    return hit.object->surface;
}

} // namespace korvel

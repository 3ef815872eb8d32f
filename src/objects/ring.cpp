// ring.cpp - the ring (flat annulus) primitive; a disc is a ring of inner radius 0.
#include "objects/ring.h"

#include <cmath>
#include <cstdio>

#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

Ring* makeRing(ElementStore& into, double cx, double cy, double cz, double nx, double ny, double nz, double innerRadius,
               double outerRadius) {
    Ring* ring = into.make<Ring>();
    ring->type = TYPE_RING;
    ring->center = {cx, cy, cz};
    ring->normal_vector = {nx, ny, nz};
    VecNorm(&ring->normal_vector);
    ring->offset = -dot(ring->center, ring->normal_vector);
    ring->inner_radius_sq = innerRadius * innerRadius;
    ring->outer_radius_sq = outerRadius * outerRadius;
    ring->outer_radius = outerRadius;
    into.add(ring);
    return ring;
}

// Both faces alike; both circles belong to the ring.
int objectIntersect(const Ring& ring, const Ray& ray, Hit& hit) {
    hit.enter = 0;
    const double denominator = dot(ring.normal_vector, ray.direction);
    if (denominator == 0.0) return 0;
    const double t = -(dot(ring.normal_vector, ray.origin) + ring.offset) / denominator;
    if (t < kTolerance) return 0;
    const Vector p = add(ray.origin, scale(ray.direction, t));
    const Vector d = sub(ring.center, p);
    const double q = dot(d, d);
    if (q > ring.outer_radius_sq || q < ring.inner_radius_sq) return 0;
    hit.enter = 1;
    hit.t = t;
    hit.object = &ring;
    return 1;
}

Vector* objectNormal(Vector* out, const Ring& ring, double, double, double) {
    *out = ring.normal_vector;
    return out;
}

int objectPrint(const Ring& ring) {
    return std::printf("Ring: Nx = %g, Ny = %g, Nz = %g\n Cx = %g, Cy = %g, Cz = %g\n", ring.normal_vector.x,
                       ring.normal_vector.y, ring.normal_vector.z, ring.center.x, ring.center.y, ring.center.z);
}

// Tight box of the outer circle: along axis i the circle reaches r * sqrt(1 - n_i^2) from the centre.
void objectBounds(const Ring& ring, Vector& bmin, Vector& bmax) {
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        const double ni = component(ring.normal_vector, i);
        const double e = ring.outer_radius * std::sqrt(1.0 - ni * ni);
        const double c = component(ring.center, i);
        lo[i] = c - e;
        hi[i] = c + e;
    }
    bmin = {lo[0], lo[1], lo[2]};
    bmax = {hi[0], hi[1], hi[2]};
}

} // namespace korvel

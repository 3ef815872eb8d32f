// polygon.cpp - the flat polygon primitive of four or more vertices.
#include "objects/polygon.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "objects/flat.h"
#include "objects/watertight.h"
#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

Polygon* makePolygon(ElementStore& into, Vector* vertices, int count) {
    Polygon* polygon = into.make<Polygon>();
    polygon->type = TYPE_POLYGON;
    polygon->vertices = vertices;
    polygon->vertexCount = count;
    polygon->sharedEdge = into.makeArray<unsigned char>(static_cast<std::size_t>(count));
    // The plane comes from the first three vertices.
    polygon->faceNormal = cross(sub(vertices[0], vertices[1]), sub(vertices[2], vertices[1]));
    VecNorm(&polygon->faceNormal);
    // Collinear first vertices leave no direction to normalise: such a polygon is never hit.
    polygon->degenerate = !isFiniteVector(polygon->faceNormal);
    polygon->planeOffset = -dot(polygon->faceNormal, vertices[0]);
    projectionAxes(polygon->faceNormal, polygon->projU, polygon->projV);
    into.add(polygon);
    return polygon;
}

// Two-sided: the plane hit is followed by an odd-even crossing count in the projection.
int objectIntersect(const Polygon& polygon, const Ray& ray, Hit& hit) {
    hit.enter = 0;
    if (polygon.degenerate) return 0;
    const double num = dot(polygon.faceNormal, ray.origin) + polygon.planeOffset;
    const double den = dot(polygon.faceNormal, ray.direction);
    if (std::fabs(den) < kTolerance) return 0;
    const double t = -num / den;
    if (t < kTolerance) return 0;
    const Vector p = add(ray.origin, scale(ray.direction, t));
    int met = 1;
    if (countCrossings(polygon.vertices, polygon.vertexCount, polygon.projU, polygon.projV, p) % 2 == 0) {
        // A near-miss at an edge gets the second look (watertight.h).
        if (!nearOutlineEdge(polygon.vertices, polygon.vertexCount, polygon.projU, polygon.projV, p,
                             roundingReach(ray, polygon.vertices[0], t, den), polygon.sharedEdge))
            return 0;
        if (!watertightOutline(polygon.vertices, polygon.vertexCount, ray)) return 0;
        met = 2;
    }
    hit.t = t;
    hit.enter = 1;
    hit.object = &polygon;
    return met;
}

Vector* objectNormal(Vector* out, const Polygon& polygon, double, double, double) {
    *out = polygon.faceNormal;
    return out;
}

int objectPrint(const Polygon&) { return std::printf("polygon\n"); }

void objectBounds(const Polygon& polygon, Vector& bmin, Vector& bmax) {
    vertexBounds(polygon.vertices, polygon.vertexCount, 0.0, bmin, bmax);
}

} // namespace korvel

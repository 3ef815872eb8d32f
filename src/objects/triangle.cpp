// triangle.cpp - the flat two-sided triangle primitive.
#include "objects/triangle.h"

#include <cmath>
#include <cstdio>

#include "objects/flat.h"
#include "scene/vector.h"

namespace korvel {

Triangle* makeTriangle(const Vector vertices[3]) {
    Triangle* triangle = newRecord<Triangle>();
    triangle->type = TYPE_TRIANGLE;
    for (int k = 0; k < 3; ++k) triangle->vertices[k] = vertices[k];
    const Vector* v = triangle->vertices;
    triangle->faceNormal = cross(sub(v[0], v[1]), sub(v[2], v[1]));
    VecNorm(&triangle->faceNormal);
    // Collinear or coincident vertices leave no normal: such a triangle is never hit.
    triangle->degenerate = !isFiniteVector(triangle->faceNormal);
    projectionAxes(triangle->faceNormal, triangle->projU, triangle->projV);
    triangle->planeOffset = -dot(triangle->faceNormal, v[0]);
    addToList(&myObjectList, triangle);
    ++nPrims;
    return triangle;
}

int triangleIntersect(const Triangle& triangle, const Ray& ray, Hit& hit) {
    hit.enter = 0;
    if (triangle.degenerate) return 0;
    const Vector& n = triangle.faceNormal;
    const double denom = dot(ray.direction, n);
    if (std::fabs(denom) < 0.001) return 0;
    const double t = -(dot(ray.origin, n) + triangle.planeOffset) / denom;
    if (t < 0.001) return 0;
    const Vector p = add(ray.origin, scale(ray.direction, t));
    if (countCrossings(triangle.vertices, 3, triangle.projU, triangle.projV, p) % 2 == 0) return 0;
    hit.enter = 1;
    hit.t = t;
    hit.object = &triangle;
    return 1;
}

Vector* triangleNormal(Vector* out, const Triangle& triangle, double, double, double) {
    *out = triangle.faceNormal;
    return out;
}

int trianglePrint(const Triangle&) { return std::printf("triangle\n"); }

// The vertices' box with a margin of 0.001, so a flat triangle still has a thickness.
void triangleBounds(const Triangle& triangle, Vector& bmin, Vector& bmax) {
    vertexBounds(triangle.vertices, 3, 0.001, bmin, bmax);
}

} // namespace korvel

// triangle.cpp - the flat two-sided triangle primitive.
#include "objects/triangle.h"

#include <cmath>
#include <cstdio>

#include "objects/flat.h"
#include "scene/vector.h"

namespace korvel {

double Triangle::planeOffset() const { return -dot(faceNormal, vertices[0]); }

void Triangle::projection(int& projU, int& projV) const { projectionAxes(faceNormal, projU, projV); }

bool Triangle::degenerate() const { return !isFiniteVector(faceNormal); }

Triangle* makeTriangle(const Vector vertices[3]) {
    Triangle* triangle = newRecord<Triangle>();
    triangle->type = TYPE_TRIANGLE;
    for (int k = 0; k < 3; ++k) triangle->vertices[k] = vertices[k];
    const Vector* v = triangle->vertices;
    triangle->faceNormal = cross(sub(v[0], v[1]), sub(v[2], v[1]));
    VecNorm(&triangle->faceNormal);
    addToList(&myObjectList, triangle);
    ++nPrims;
    return triangle;
}

// A degenerate triangle's normal holds a not-a-number component (a normalised vector has
// no infinite one), so its denominator is not a number and the first test turns it away.
// For any other triangle that test is the plain |denominator| < 0.001 one: a not-a-number
// denominator from the ray would only give a not-a-number point, which no edge counts as
// crossed.
int triangleIntersect(const Triangle& triangle, const Ray& ray, Hit& hit) {
    hit.enter = 0;
    const Vector& n = triangle.faceNormal;
    const double denom = dot(ray.direction, n);
    if (!(std::fabs(denom) >= 0.001)) return 0;
    const double t = -(dot(ray.origin, n) + triangle.planeOffset()) / denom;
    if (t < 0.001) return 0;
    const Vector p = add(ray.origin, scale(ray.direction, t));
    int projU, projV;
    triangle.projection(projU, projV);
    if (countCrossings(triangle.vertices, 3, projU, projV, p) % 2 == 0) return 0;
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

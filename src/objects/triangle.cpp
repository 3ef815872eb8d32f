// triangle.cpp - the flat two-sided triangle primitive.
#include "objects/triangle.h"

#include <cmath>
#include <cstdio>

#include "objects/flat.h"
#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

Triangle* makeTriangle(ElementStore& into, const Vector vertices[3]) {
    Triangle* triangle = into.make<Triangle>();
    triangle->type = TYPE_TRIANGLE;
    for (int k = 0; k < 3; ++k) triangle->vertices[k] = vertices[k];
    const Vector* v = triangle->vertices;
    triangle->faceNormal = cross(sub(v[0], v[1]), sub(v[2], v[1]));
    VecNorm(&triangle->faceNormal);
    // Collinear or coincident vertices (or a cross product beyond the double range) leave no
    // normal. Decided here, once: such a triangle keeps a zero normal, which no ray can meet
    // at more than the grazing limit, so it is never hit.
    if (!isFiniteVector(triangle->faceNormal)) triangle->faceNormal = Vector{0.0, 0.0, 0.0};
    into.add(triangle);
    return triangle;
}

Vector* objectNormal(Vector* out, const Triangle& triangle, double, double, double) {
    *out = triangle.faceNormal;
    return out;
}

int objectPrint(const Triangle&) { return std::printf("triangle\n"); }

// The vertices' box with a margin of kTolerance, so a flat triangle still has a thickness.
void objectBounds(const Triangle& triangle, Vector& bmin, Vector& bmax) {
    vertexBounds(triangle.vertices, 3, kTolerance, bmin, bmax);
}

} // namespace korvel

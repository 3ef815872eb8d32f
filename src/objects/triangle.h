// triangle.h - the flat two-sided triangle primitive.
#pragma once

#include "scene/data.h"

namespace korvel {

struct Triangle : Object {
    Vector vertices[3];
    Vector faceNormal;
    double planeOffset;
    int projU;
    int projV;
    bool degenerate; /**< collinear or coincident vertices: never hit */
};

Triangle* makeTriangle(const Vector vertices[3]);
int triangleIntersect(const Triangle& triangle, const Ray& ray, Hit& hit);
Vector* triangleNormal(Vector* out, const Triangle& triangle, double x, double y, double z);
int trianglePrint(const Triangle& triangle);
void triangleBounds(const Triangle& triangle, Vector& bmin, Vector& bmax);

} // namespace korvel

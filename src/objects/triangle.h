// triangle.h - the flat two-sided triangle primitive.
#pragma once

#include "scene/data.h"

namespace korvel {

// A mesh can hold a million of these, so the record keeps only the vertices and the unit
// face normal; the plane offset, the projection axes and whether the triangle is
// degenerate follow from them exactly and are worked out when needed.
struct Triangle : Object {
    Vector vertices[3];
    Vector faceNormal; /**< (V0 - V1) x (V2 - V1), normalised; not-a-number when degenerate */

    // -(N . V0)
    double planeOffset() const;
    // The two axes kept by the projection for the crossing count.
    void projection(int& projU, int& projV) const;
    // Collinear or coincident vertices leave no normal: such a triangle is never hit.
    bool degenerate() const;
};

Triangle* makeTriangle(const Vector vertices[3]);
int triangleIntersect(const Triangle& triangle, const Ray& ray, Hit& hit);
Vector* triangleNormal(Vector* out, const Triangle& triangle, double x, double y, double z);
int trianglePrint(const Triangle& triangle);
void triangleBounds(const Triangle& triangle, Vector& bmin, Vector& bmax);

} // namespace korvel

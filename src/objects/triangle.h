// triangle.h - the flat two-sided triangle primitive.
#pragma once

#include <cmath>

#include "objects/flat.h"
#include "objects/watertight.h"
#include "scene/records.h"
#include "scene/vector.h"

namespace korvel {

// A mesh can hold a million of these, so the record keeps only the vertices and the unit
// face normal; the plane offset, the projection axes and whether the triangle is
// degenerate follow from them exactly and are worked out when needed.
struct Triangle : Object {
    Vector vertices[3];
    Vector faceNormal; /**< (V0 - V1) x (V2 - V1), normalised; zero when degenerate */
    unsigned char sharedEdge[3] = {0, 0, 0}; /**< 1 for edge k (Vk to the next) when another face shares it */

    // -(N . V0)
    double planeOffset() const { return -dot(faceNormal, vertices[0]); }
    // The two axes kept by the projection for the crossing count.
    void projection(int& projU, int& projV) const { projectionAxes(faceNormal, projU, projV); }
    // Collinear or coincident vertices: makeTriangle gave the triangle a zero normal.
    bool degenerate() const { return faceNormal.x == 0.0 && faceNormal.y == 0.0 && faceNormal.z == 0.0; }
};

Triangle* makeTriangle(ElementStore& into, const Vector vertices[3]);
Vector* objectNormal(Vector* out, const Triangle& triangle, double x, double y, double z);
int objectPrint(const Triangle& triangle);
void objectBounds(const Triangle& triangle, Vector& bmin, Vector& bmax);

// Inline: the search calls it for every triangle it reaches. A degenerate triangle's zero
// normal gives a zero denominator, so the grazing test turns every ray away. 1 when the
// crossing count takes the ray, 2 when only the second look at a near-miss does
// (watertight.h); 0 for a miss.
inline int objectIntersect(const Triangle& triangle, const Ray& ray, Hit& hit) {
    hit.enter = 0;
    const Vector& n = triangle.faceNormal;
    const double denom = dot(ray.direction, n);
    if (std::fabs(denom) < kTolerance) return 0;
    const double t = -(dot(ray.origin, n) + triangle.planeOffset()) / denom;
    if (t < kTolerance) return 0;
    const Vector p = add(ray.origin, scale(ray.direction, t));
    int projU, projV;
    triangle.projection(projU, projV);
    int met = 1;
    if (countCrossings(triangle.vertices, 3, projU, projV, p) % 2 == 0) {
        // A near-miss at an edge gets the second look (watertight.h).
        if (!nearOutlineEdge(triangle.vertices, 3, projU, projV, p, roundingReach(ray, triangle.vertices[0], t, denom),
                             triangle.sharedEdge))
            return 0;
        if (!watertightTriangle(triangle.vertices, ray)) return 0;
        met = 2;
    }
    hit.enter = 1;
    hit.t = t;
    hit.object = &triangle;
    return met;
}

} // namespace korvel

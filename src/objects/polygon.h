// polygon.h - the flat polygon primitive of four or more vertices.
#pragma once

#include "scene/records.h"

namespace korvel {

struct Polygon : Object {
    Vector* vertices; /**< scene-file order; owned by the polygon */
    Vector faceNormal;
    int vertexCount;
    double planeOffset;
    int projU; /**< first projection axis */
    int projV; /**< second projection axis */
    bool degenerate; /**< first three vertices collinear: never hit */
    unsigned char* sharedEdge; /**< 1 for edge k (vertex k to the next) when another face shares it */
};

// Takes the vertex array (not copied; a scene record) and its length.
Polygon* makePolygon(ElementStore& into, Vector* vertices, int count);
// 1 when the crossing count takes the ray, 2 when only the second look at a near-miss
// does (watertight.h); 0 for a miss.
int objectIntersect(const Polygon& polygon, const Ray& ray, Hit& hit);
Vector* objectNormal(Vector* out, const Polygon& polygon, double x, double y, double z);
int objectPrint(const Polygon& polygon);
void objectBounds(const Polygon& polygon, Vector& bmin, Vector& bmax);

} // namespace korvel

// patch.h - the smooth-shaded triangle (scene keywords patch and smooth_triangle).
#pragma once

#include <cmath>

#include "objects/watertight.h"
#include "scene/records.h"
#include "scene/vector.h"

namespace korvel {

// One vertex of a patch block with the normal given for it.
struct PatchPair {
    Vector vertex;
    Vector normal;
};

struct Patch : Object {
    Vector vertices[3];
    Vector normals[3];     /**< oriented to the face normal's side, unit length */
    double baryMatrix[9];  /**< rows: weight of V1, weight of V2, unit face normal */
    bool degenerate;       /**< collinear or coincident vertices: never hit */
};

// Orients the three normals of `pairs` in place.
void checkPatch(PatchPair pairs[3]);
// Writes the transposed inverse (cofactors over the determinant) of the 3x3 matrix `in`.
void invertMatrix(const double in[9], double out[9]);
// Reorients the normals in `pairs` (checkPatch) and makes the patch.
Patch* makePatch(ElementStore& into, PatchPair pairs[3]);
// Normalises hit.hitNormal in place and copies it to out.
Vector* patchNormal(Vector* out, Hit& hit);
int objectPrint(const Patch& patch);
void objectBounds(const Patch& patch, Vector& bmin, Vector& bmax);

// Whether weights that put the point outside the patch are within rounding of it: each
// weight's reach is the point's rounding reach (roundingReach) times the sum of magnitudes
// of its row, and the point is near when beta >= -reach0, gamma >= -reach1 and
// beta + gamma <= 1 + reach0 + reach1.
inline bool nearPatch(const Patch& patch, const Ray& ray, double t, double denom, double beta, double gamma) {
    const double reach = roundingReach(ray, patch.vertices[0], t, denom);
    const double* m = patch.baryMatrix;
    const double reach0 = reach * (std::fabs(m[0]) + std::fabs(m[1]) + std::fabs(m[2]));
    const double reach1 = reach * (std::fabs(m[3]) + std::fabs(m[4]) + std::fabs(m[5]));
    return beta >= -reach0 && gamma >= -reach1 && beta + gamma <= 1.0 + (reach0 + reach1);
}

// On a hit also writes the interpolated normal into hit.hitNormal. Inline: the search
// calls it for every patch it reaches. 1 when the weights put the point on the patch, 2
// when only the second look at a near-miss does (watertight.h); 0 for a miss.
inline int objectIntersect(const Patch& patch, const Ray& ray, Hit& hit) {
    hit.enter = 0;
    if (patch.degenerate) return 0;
    const double* m = patch.baryMatrix;
    const Vector r0{m[0], m[1], m[2]};
    const Vector r1{m[3], m[4], m[5]};
    const Vector r2{m[6], m[7], m[8]};
    const double denom = dot(ray.direction, r2);
    if (std::fabs(denom) < kTolerance) return 0;
    const double t = dot(sub(patch.vertices[0], ray.origin), r2) / denom;
    if (t < kTolerance) return 0;
    const Vector p = add(ray.origin, scale(ray.direction, t));
    const Vector w = sub(p, patch.vertices[0]);
    const double beta = dot(w, r0);
    const double gamma = dot(w, r1);
    // Edges and vertices belong to the patch. A near-miss by rounding at an edge gets the
    // second look (watertight.h); the weights stay as computed.
    int met = 1;
    if (beta < 0.0 || gamma < 0.0 || beta + gamma > 1.0) {
        if (!nearPatch(patch, ray, t, denom, beta, gamma)) return 0;
        if (!watertightTriangle(patch.vertices, ray)) return 0;
        met = 2;
    }
    const double alpha = (1.0 - beta) - gamma;
    hit.enter = 1;
    hit.t = t;
    hit.object = &patch;
    const Vector* n = patch.normals;
    hit.hitNormal = add(add(scale(n[0], alpha), scale(n[1], beta)), scale(n[2], gamma));
    return met;
}

} // namespace korvel

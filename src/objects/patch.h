// patch.h - the smooth-shaded triangle (scene keywords patch and smooth_triangle).
#pragma once

#include <cmath>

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

// On a hit also writes the interpolated normal into hit.hitNormal. Inline: the search
// calls it for every patch it reaches.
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
    // Edges and vertices belong to the patch.
    if (beta < 0.0) return 0;
    if (gamma < 0.0) return 0;
    if (beta + gamma > 1.0) return 0;
    const double alpha = (1.0 - beta) - gamma;
    hit.enter = 1;
    hit.t = t;
    hit.object = &patch;
    const Vector* n = patch.normals;
    hit.hitNormal = add(add(scale(n[0], alpha), scale(n[1], beta)), scale(n[2], gamma));
    return 1;
}

} // namespace korvel

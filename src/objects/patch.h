// patch.h - the smooth-shaded triangle (scene keywords patch and smooth_triangle).
#pragma once

#include "scene/data.h"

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
Patch* makePatch(PatchPair pairs[3]);
// On a hit also writes the interpolated normal into hit.hitNormal.
int patchIntersect(const Patch& patch, const Ray& ray, Hit& hit);
// Normalises hit.hitNormal in place and copies it to out.
Vector* patchNormal(Vector* out, Hit& hit);
int patchPrint(const Patch& patch);
void patchBounds(const Patch& patch, Vector& bmin, Vector& bmax);

} // namespace korvel

// patch.cpp - the smooth-shaded triangle: flat geometry, normal interpolated from the vertices.
#include "objects/patch.h"

#include <cmath>
#include <cstdio>

#include "objects/flat.h"
#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel {

// Turns every vertex normal to the side of (V0 - V1) x (V0 - V2); a normal perpendicular to
// the face (dot product exactly 0) is reversed as well.
void checkPatch(PatchPair pairs[3]) {
    const Vector f = cross(sub(pairs[0].vertex, pairs[1].vertex), sub(pairs[0].vertex, pairs[2].vertex));
    for (int k = 0; k < 3; ++k) {
        if (dot(f, pairs[k].normal) <= 0.0) {
            pairs[k].normal = {-pairs[k].normal.x, -pairs[k].normal.y, -pairs[k].normal.z};
        }
    }
}

void invertMatrix(const double in[9], double out[9]) {
    auto m = [in](int r, int c) { return in[3 * r + c]; };
    const double det = m(0, 0) * m(1, 1) * m(2, 2) + m(0, 1) * m(1, 2) * m(2, 0) + m(0, 2) * m(1, 0) * m(2, 1) -
                       m(0, 2) * m(1, 1) * m(2, 0) - m(0, 0) * m(1, 2) * m(2, 1) - m(0, 1) * m(1, 0) * m(2, 2);
    // Cofactor (r, c): the signed determinant of the minor without row r and column c.
    for (int r = 0; r < 3; ++r) {
        const int r1 = r == 0 ? 1 : 0;
        const int r2 = r == 2 ? 1 : 2;
        for (int c = 0; c < 3; ++c) {
            const int c1 = c == 0 ? 1 : 0;
            const int c2 = c == 2 ? 1 : 2;
            const double minor = m(r1, c1) * m(r2, c2) - m(r1, c2) * m(r2, c1);
            out[3 * r + c] = (r + c) % 2 == 0 ? minor : -minor;
        }
    }
    const double inverse = 1.0 / det;
    for (int i = 0; i < 9; ++i) out[i] = out[i] * inverse;
}

Patch* makePatch(ElementStore& into, PatchPair pairs[3]) {
    checkPatch(pairs);
    Patch* patch = into.make<Patch>();
    patch->type = TYPE_PATCH;
    for (int k = 0; k < 3; ++k) patch->vertices[k] = pairs[k].vertex;

    const Vector* v = patch->vertices;
    const Vector e1 = sub(v[1], v[0]);
    const Vector e2 = sub(v[2], v[0]);
    const Vector faceDirection = cross(e1, e2);
    Vector faceNormal = faceDirection;
    VecNorm(&faceNormal);

    for (int k = 0; k < 3; ++k) {
        Vector n = pairs[k].normal;
        // A zero normal has no direction of its own: it takes the face's.
        if (length(n) == 0.0) n = faceDirection;
        VecNorm(&n);
        patch->normals[k] = n;
    }

    const double m[9] = {e1.x, e1.y, e1.z, e2.x, e2.y, e2.z, faceNormal.x, faceNormal.y, faceNormal.z};
    invertMatrix(m, patch->baryMatrix);

    // Collinear or coincident vertices: no face normal, no inverse. Such a patch is never hit.
    bool finite = isFiniteVector(faceNormal);
    for (double value : patch->baryMatrix) finite = finite && std::isfinite(value);
    patch->degenerate = !finite;

    into.add(patch);
    return patch;
}

Vector* patchNormal(Vector* out, Hit& hit) {
    VecNorm(&hit.hitNormal);
    *out = hit.hitNormal;
    return out;
}

int objectPrint(const Patch&) { return std::printf("patch\n"); }

// The vertices' box with a margin of kTolerance, so a flat patch still has a thickness.
void objectBounds(const Patch& patch, Vector& bmin, Vector& bmax) {
    vertexBounds(patch.vertices, 3, kTolerance, bmin, bmax);
}

} // namespace korvel

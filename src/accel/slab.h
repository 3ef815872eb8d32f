// slab.h - the slab test of a bounding node's children, in plain and vector forms.
//
// Every form computes, per child box and per axis the ray moves along, the two divisions
// (extent - origin) / direction and keeps the running entry and exit distances exactly as
// the one-box test does:
//   lo = t1 < t2 ? t1 : t2      hi = t1 < t2 ? t2 : t1
//   tfar = hi < tfar ? hi : tfar      tnear = lo > tnear ? lo : tnear
// starting from tnear = -kFar and tfar = the limit. A box is crossed unless tnear > wide
// or wide < kTolerance, where wide = tfar * kSlabSlack (slab_kernels.h) lets a ray that meets
// the box exactly on its boundary through whatever the rounding of the distances. Checking that once after the three axes decides as checking after each
// axis would: tnear only grows and tfar only shrinks, and a not-a-number quotient never
// enters either (every comparison with it is false). The vector forms do the same IEEE
// operations lane by lane (minpd and maxpd return their second operand unless the first
// compares less or greater), so all forms give the same bits. The forms themselves are in
// slab_kernels.h.
//
// An axis the ray does not move along (a direction component of exactly 0, of either sign)
// gives no distances: the ray stays inside the box's slab along its whole length when its
// origin lies between the two planes (one on a plane counts as between), and outside it
// otherwise, so then the box is not crossed. Without that check such a ray would cross
// every box it passes beside, and a search along it could queue a whole row of a mesh.
#pragma once

#include "scene/records.h"

namespace korvel {

// What the slab tests read of a ray, set up once per search.
struct SlabRay {
    double origin[3];
    double direction[3];
    bool moves[3]; /**< direction component not exactly 0; on the other axes only the origin is compared */
};

inline SlabRay makeSlabRay(const Ray& ray) {
    const Vector& o = ray.origin;
    const Vector& d = ray.direction;
    return SlabRay{{o.x, o.y, o.z}, {d.x, d.y, d.z}, {d.x != 0.0, d.y != 0.0, d.z != 0.0}};
}

// The forms of the children's slab test. Scalar runs anywhere; the others are used only
// when the processor has them.
enum class SlabKernel { Scalar = 0, Avx2 = 1, Avx512 = 2 };

// The best form this processor runs (decided once).
SlabKernel bestSlabKernel();
// Whether this processor runs `kernel`.
bool slabKernelAvailable(SlabKernel kernel);

// Tests the `count` (1 to 4) boxes of a group laid out as in a bounding node: `extents`
// points at the lower x extents, the upper x extents follow, then lower y, and so on,
// `count` values each. Returns a bit per crossed box and writes each box's entry distance
// to tnear[i] (meaningful for crossed boxes only). The vector forms read four values of
// every row whatever the count, so 4 - count values past the last upper z extent must be
// readable (in a node, its child pointers follow); what they hold is ignored.
unsigned slabTest(SlabKernel kernel, const double* extents, int count, const SlabRay& ray, double limit,
                  double tnear[4]);

} // namespace korvel

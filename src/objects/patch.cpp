// patch.cpp - placeholder until the patch primitive lands.
#include "objects/patch.h"

namespace korvel {

void checkPatch(PatchPair*) {}
void invertMatrix(const double*, double*) {}
Patch* makePatch(PatchPair*) { return nullptr; }
int patchIntersect(const Patch&, const Ray&, Hit&) { return 0; }
Vector* patchNormal(Vector* out, Hit&) { return out; }
int patchPrint(const Patch&) { return 0; }
void patchBounds(const Patch&, Vector& bmin, Vector& bmax) { bmin = bmax = Vector{0, 0, 0}; }

} // namespace korvel

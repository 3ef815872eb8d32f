// shared_edges.h - which edges of the flat faces another face shares.
#pragma once

#include "scene/records.h"

namespace korvel {

// Marks, on every triangle and polygon of the list from `first` along `next`, which of its
// edges another flat face of the list (a triangle, patch or polygon that is not degenerate)
// shares: the same two corners, with equal coordinates, in either order. Run once, when the
// scene is complete and before the hierarchy is built, on `threads` threads.
void markSharedEdges(Object* first, int threads = 1);

// Whether the search drops a hit that only the second look at `secondFace` found (watertight.h)
// for the nearest hit the faces' own tests found beyond it, on `nearestFace`: when that face
// has a corner in common with the other (equal coordinates) and the ray passes outside it in
// the ray's frame. That hit is then a neighbour's 0.001 band, which already covers the ray:
// the picture keeps it. A hit inside its face, or on a face that touches nothing of the
// other, is a surface seen through a gap, and the second look's hit replaces it.
bool secondLookVetoed(const Object* nearestFace, const Object* secondFace, const Ray& ray);

} // namespace korvel

// intersec.h - the nearest-hit search over the bounding hierarchy.
#pragma once

#include "accel/pqueue.h"
#include "accel/search_stats.h"
#include "accel/slab.h"
#include "scene/records.h"

namespace korvel {

// Nearest primitive hit along `ray` nearer than `limit` in the hierarchy under `root` (a
// built scene's list), never testing `leaveOut`.
// 1 with `hit` filled when one was found; `hit` is untouched otherwise. `queue` is the
// caller's storage; its entries are discarded at the start of the search. An empty scene
// has no hit.
int intersect(const Object* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
              PriorityQueue& queue);
// The same search, counting its primitive tests and hits, the nodes it opens and the
// queue's peak into `stats` (a render with --stats; the form above counts nothing).
int intersect(const Object* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
              PriorityQueue& queue, SearchStats& stats);

// Queues `element` keyed by its box entry distance when the ray crosses the box within `limit`.
void checkAndEnqueue(const Object* element, double limit, double ox, double oy, double oz, double dx,
                     double dy, double dz, PriorityQueue& queue);

// The form of the slab test the search uses, and a way for tests and benchmarks to pick
// another one (a form the processor lacks falls back to the best one). Not to be changed
// while rendering.
SlabKernel slabKernelInUse();
void useSlabKernel(SlabKernel kernel);

} // namespace korvel

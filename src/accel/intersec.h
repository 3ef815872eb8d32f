// intersec.h - the nearest-hit search over the bounding hierarchy.
#pragma once

#include "accel/pqueue.h"
#include "accel/slab.h"
#include "scene/records.h"

namespace korvel {

// Nearest primitive hit along `ray` nearer than `limit`, never testing `leaveOut`.
// 1 with `hit` filled when one was found; `hit` is untouched otherwise. `queue` is the
// caller's storage; its entries are discarded at the start of the search. An empty scene
// has no hit.
int intersect(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, PriorityQueue& queue);

// Queues `element` keyed by its box entry distance when the ray crosses the box within `limit`.
void checkAndEnqueue(const Object* element, double limit, double ox, double oy, double oz, double dx,
                     double dy, double dz, PriorityQueue& queue);

// The form of the slab test the search uses, and a way for tests and benchmarks to pick
// another one (a form the processor lacks falls back to the best one). Not to be changed
// while rendering.
SlabKernel slabKernelInUse();
void useSlabKernel(SlabKernel kernel);

} // namespace korvel

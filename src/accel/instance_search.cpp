// instance_search.cpp - the search inside an instance: its object's hierarchy searched with
// the ray carried into the object's frame.
//
// An instance is one leaf to whatever search meets it (the best-first walk, or any other),
// and its test has the leaf's usual form: the ray in, the hit out. What the test needs
// beyond that belongs to the thread that runs it: a queue for each level of nesting (made
// the first time the thread goes that deep, then reused by every ray), the instances it is
// inside, and the element the current search leaves out. Nothing is written into the scene,
// so any number of threads search it at once.
#include <cmath>
#include <memory>

#include "accel/instance_search.h"
#include "accel/intersec.h"
#include "objects/instance.h"
#include "scene/vector.h"

namespace korvel {

namespace {

// A search inside an object holds each element of the object's hierarchy at most once, so
// its queue never runs out of room; it only grows to what the object needs.
constexpr int kObjectQueueCapacity = 1 << 30;

struct PlacedSearch {
    // What the current search of the scene leaves out when that is a primitive as instances
    // place it: the instances (outermost first) and the primitive. Kept as a copy, so that
    // nothing here points into the caller's stack once its search is over.
    int leftPlaced = 0;
    const Object* leftVia[kMaxNesting] = {};
    const Object* leftObject = nullptr;
    int depth = 0;                           /**< instances the search is inside */
    const Object* path[kMaxNesting] = {};    /**< those instances, outermost first */
    std::unique_ptr<PriorityQueue> queues[kMaxNesting];

    PriorityQueue& queue(int level) {
        if (!queues[level]) queues[level] = std::make_unique<PriorityQueue>(kObjectQueueCapacity);
        return *queues[level];
    }
};

thread_local PlacedSearch placedSearch;

// What the search inside `instance`, at nesting `level`, leaves out: when the element the
// scene's search leaves out is a hit through exactly the instances the search is now inside,
// its primitive; else nothing (a deeper instance on its way decides for itself).
const Object* leftOutInside(const PlacedSearch& s, const Object* instance, int level) {
    if (s.leftPlaced != level + 1 || s.leftVia[level] != instance) return nullptr;
    for (int k = 0; k < level; ++k)
        if (s.leftVia[k] != s.path[k]) return nullptr;
    return s.leftObject;
}

} // namespace

void leaveOutInInstances(const Object* leaveOut) {
    PlacedSearch& s = placedSearch;
    if (!leaveOut || leaveOut->type != TYPE_PLACED_HIT) {
        s.leftPlaced = 0;
        return;
    }
    const Hit& hit = *static_cast<const PlacedHit*>(leaveOut)->hit;
    s.leftPlaced = hit.placed;
    for (int k = 0; k < hit.placed; ++k) s.leftVia[k] = hit.via[k];
    s.leftObject = hit.object;
}

int objectIntersect(const Instance& instance, const Ray& ray, Hit& hit) {
    PlacedSearch& s = placedSearch;
    const int level = s.depth;
    if (level >= kMaxNesting) return 0; // the reader refuses deeper nesting

    const InstancePlacement& m = instance.placement;
    Ray inside = ray;
    double length = 1.0; // of the direction carried in, before it is normalised
    switch (m.kind) {
    case PlacementKind::Identity: break;
    case PlacementKind::Translate: inside.origin = sub(ray.origin, m.translate); break;
    case PlacementKind::Rigid:
    case PlacementKind::General: {
        inside.origin = matrixTimes(m.toObject, sub(ray.origin, m.translate));
        inside.direction = matrixTimes(m.toObject, ray.direction);
        if (m.kind == PlacementKind::General) {
            length = std::sqrt(dot(inside.direction, inside.direction));
            inside.direction = divide(inside.direction, length);
        }
        break;
    }
    }

    const Object* leaveOut = leftOutInside(s, &instance, level);
    s.path[level] = &instance;
    s.depth = level + 1;
    Hit found;
    const int met = intersect(instance.shape->list, inside, kFar, found, leaveOut, s.queue(level));
    s.depth = level;
    if (!met) return 0;

    hit.t = m.kind == PlacementKind::General ? found.t / length : found.t;
    hit.enter = found.enter;
    hit.object = found.object;
    hit.hitNormal = found.hitNormal;
    hit.via[0] = &instance;
    for (int k = 0; k < found.placed; ++k) hit.via[k + 1] = found.via[k];
    hit.placed = found.placed + 1;
    return 1;
}

} // namespace korvel

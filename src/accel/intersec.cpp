// intersec.cpp - best-first nearest-hit search over the bounding slabs.
//
// Elements whose boxes the ray crosses wait in the queue keyed by the distance at which
// the ray enters their box. The nearest is taken out next: a node queues its children, a
// primitive is tested exactly. Once the nearest waiting entry starts beyond the best hit,
// nothing left can beat it.
#include "accel/intersec.h"

#include "accel/bound.h"
#include "objects/primitive.h"

namespace korvel {

namespace {

// Slab test of one box (Kay and Kajiya). An axis the ray does not move along is never
// used to reject the box. Queues the element keyed by the entry distance, which is
// negative when the origin lies inside the box.
inline void slabEnqueue(const Vector& bmin, const Vector& bmax, const Object* element, double limit,
                        const Vector& o, const Vector& d, PriorityQueue& queue) {
    double tnear = -1e10;
    double tfar = limit;
    if (d.x != 0.0) {
        const double t1 = (bmin.x - o.x) / d.x;
        const double t2 = (bmax.x - o.x) / d.x;
        if (t1 < t2) {
            if (t2 < tfar) tfar = t2;
            if (t1 > tnear) tnear = t1;
        } else {
            if (t1 < tfar) tfar = t1;
            if (t2 > tnear) tnear = t2;
        }
        if (tnear > tfar) return;
        if (tfar < 0.001) return;
    }
    if (d.y != 0.0) {
        const double t1 = (bmin.y - o.y) / d.y;
        const double t2 = (bmax.y - o.y) / d.y;
        if (t1 < t2) {
            if (t2 < tfar) tfar = t2;
            if (t1 > tnear) tnear = t1;
        } else {
            if (t1 < tfar) tfar = t1;
            if (t2 > tnear) tnear = t2;
        }
        if (tnear > tfar) return;
        if (tfar < 0.001) return;
    }
    if (d.z != 0.0) {
        const double t1 = (bmin.z - o.z) / d.z;
        const double t2 = (bmax.z - o.z) / d.z;
        if (t1 < t2) {
            if (t2 < tfar) tfar = t2;
            if (t1 > tnear) tnear = t1;
        } else {
            if (t1 < tfar) tfar = t1;
            if (t2 > tnear) tnear = t2;
        }
        if (tnear > tfar) return;
        if (tfar < 0.001) return;
    }
    priorityQueueInsert(tnear, element, queue);
}

} // namespace

void checkAndEnqueue(const Object* element, double limit, double ox, double oy, double oz, double dx,
                     double dy, double dz, PriorityQueue& queue) {
    Vector bmin, bmax;
    elementBounds(element, bmin, bmax);
    slabEnqueue(bmin, bmax, element, limit, Vector{ox, oy, oz}, Vector{dx, dy, dz}, queue);
}

int intersect(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, PriorityQueue& queue) {
    const Object* root = myObjectList;
    if (!root) return 0;

    Hit local;
    double best = limit;

    // A lone primitive is the whole scene: no box, no queue.
    if (root->type != TYPE_BOUND) {
        if (root == leaveOut) return 0;
        if (objectIntersect(root, ray, local) && local.t < best) {
            hit = local;
            return 1;
        }
        return 0;
    }

    const Vector& o = ray.origin;
    const Vector& d = ray.direction;
    const Object* found = nullptr;
    queue.count = 0;
    const BoundNode* top = static_cast<const BoundNode*>(root);
    slabEnqueue(top->bmin, top->bmax, top, limit, o, d, queue);

    while (queue.count != 0) {
        double key;
        const Object* element;
        priorityQueueDelete(key, element, queue);
        if (key > best) break;

        if (element->type == TYPE_BOUND) {
            // Children are queued against the caller's limit, not the best hit so far.
            const BoundNode* node = static_cast<const BoundNode*>(element);
            const ChildSlot* slot = node->slots;
            const ChildSlot* end = slot + node->children.count;
            for (; slot != end; ++slot) {
                if (slot->object == leaveOut) continue;
                slabEnqueue(slot->bmin, slot->bmax, slot->object, limit, o, d, queue);
            }
        } else if (objectIntersect(element, ray, local) && local.t < best) {
            best = local.t;
            hit = local;
            found = element;
        }
    }
    return found ? 1 : 0;
}

} // namespace korvel

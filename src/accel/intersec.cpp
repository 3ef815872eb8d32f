// intersec.cpp - best-first nearest-hit search over the bounding slabs.
//
// Elements whose boxes the ray crosses wait in the queue keyed by the distance at which
// the ray enters their box. The nearest is taken out next: a node queues its children, a
// primitive is tested exactly. Once the nearest waiting entry starts beyond the best hit,
// nothing left can beat it.
//
// A node holds its children's boxes axis by axis (bound.h), so the slab tests of all its
// children (at most four) are done together, in one vector on processors that have the wide
// registers (slab_kernels.h); the crossed children are then queued one by one in child
// order.
#include "accel/intersec.h"

#include <cstddef>

#include "accel/bound.h"
#include "accel/search_stats.h"
#include "accel/slab_kernels.h"
#include "objects/primitive.h"
#include "objects/shared_edges.h"
#include "scene/scene.h"

namespace korvel {

namespace {

// The outcome of one node's children's slab test: a bit per crossed child, and each
// crossed child's entry distance.
struct Crossings {
    unsigned crossed = 0;
    double tnear[4] = {0.0, 0.0, 0.0, 0.0};
};

template <class Slab>
inline Crossings testChildren(const BoundNode* node, const typename Slab::Ray& r) {
    Crossings c;
    c.crossed = Slab::test(node->extents(0), node->children.count, r, c.tnear);
    return c;
}

// The children's test of the node most likely to be taken out next, done while the queue
// is reordered: the nearest crossed child of the node just opened, unless an entry already
// waiting (one of the top's two children in the heap) starts nearer or as near. The guess
// only saves time; the queue decides what comes next.
struct Lookahead {
    const BoundNode* node = nullptr; /**< the node whose children were tested, or none */
    Crossings result;

    // Before the top entry, `opened` (null for a primitive) with the children's test `c`,
    // is taken out.
    template <class Slab>
    void prepare(const BoundNode* opened, const Crossings& c, const PriorityQueue& queue,
                 const typename Slab::Ray& r) {
        node = nullptr;
        int nearest = -1;
        double key = 0.0;
        for (int i = 0; i < 4; ++i) {
            const bool closer = ((c.crossed >> i) & 1u) && (nearest < 0 || c.tnear[i] < key);
            nearest = closer ? i : nearest;
            key = closer ? c.tnear[i] : key;
        }
        const Object* guess = nearest < 0 ? nullptr : opened->childArray()[nearest];
        bool guessIsNode = nearest >= 0 && ((opened->children.nodeChildren >> nearest) & 1u);
        const QueueEntry* slot = queue.slots.data();
        for (int s = 2; s <= 3 && s <= queue.count; ++s) {
            if (guess && slot[s].key > key) continue;
            guess = slot[s].object;
            key = slot[s].key;
            guessIsNode = guess->type == TYPE_BOUND;
        }
        if (!guessIsNode) return;
        node = static_cast<const BoundNode*>(guess);
        result = testChildren<Slab>(node, r);
    }
};

// Bytes the search reads of a queued node: the record and the boxes of up to four children.
constexpr std::size_t kNodeBytesRead = sizeof(BoundNode) + 6 * kMaxChildren * sizeof(double);
constexpr int kCacheLine = 64;
constexpr int kPrefetchLines = 4;
static_assert(kNodeBytesRead <= kPrefetchLines * kCacheLine);

// Starts fetching the first four cache lines of a queued element's record. Nearly every
// queued element is taken out again soon; for a node, those 256 bytes hold most or all of
// the 232 the slab test of its children reads (a 40-byte record and 6 x 4 extents), and a
// primitive's record is no larger than that for the kinds that come by the thousand.
inline void prefetchRecord(const Object* element) {
    const char* bytes = reinterpret_cast<const char*>(element);
    for (int line = 0; line < kPrefetchLines; ++line) __builtin_prefetch(bytes + line * kCacheLine);
}

// Queues the element when the ray crosses its box within the limit.
inline void enqueueBox(const Vector& bmin, const Vector& bmax, const Object* element, double limit,
                       const SlabRay& r, PriorityQueue& queue) {
    // One box laid out as a node's group of one.
    const double e[6] = {bmin.x, bmax.x, bmin.y, bmax.y, bmin.z, bmax.z};
    double tnear[4];
    if (ScalarSlab::test(e, 1, ScalarSlab::prepare(r, limit), tnear)) priorityQueueInsert(tnear[0], element, queue);
}

// Queues the root when the ray crosses its box within the limit. A root made by the build
// keeps its box as a group of one, which the search's own form tests straight from the record.
template <class Slab>
inline void enqueueRoot(const BoundNode* root, const typename Slab::Ray& slabRay, const SlabRay& r, double limit,
                        PriorityQueue& queue) {
    if (root->children.ownBox) {
        double tnear[4];
        if (Slab::test(root->ownBounds(), 1, slabRay, tnear)) priorityQueueInsert(tnear[0], root, queue);
        return;
    }
    Vector bmin, bmax;
    nodeBounds(root, bmin, bmax);
    enqueueBox(bmin, bmax, root, limit, r, queue);
}

// Queues the node's crossed children in child order, all but `leaveOut`.
inline void pushChildren(const BoundNode* node, const Crossings& children, const Object* leaveOut,
                         PriorityQueue& queue) {
    const Object* const* kids = node->childArray();
    for (unsigned crossed = children.crossed; crossed; crossed &= crossed - 1) {
        const int i = __builtin_ctz(crossed);
        if (kids[i] == leaveOut) continue;
        prefetchRecord(kids[i]);
        priorityQueueInsert(children.tnear[i], kids[i], queue);
    }
}

// What a search counts. Every render without --stats searches with NoCount, whose steps
// are empty and vanish when the search is compiled: its code is the search alone. A
// render with --stats searches with Count, into its thread's SearchStats.
struct NoCount {
    void tested(const Object*, int) const {}
    void opened() const {}
    void queued(const PriorityQueue&) const {}
};

struct Count {
    SearchStats& stats;
    void tested(const Object* element, int found) const { stats.tested(element->type, found != 0); }
    void opened() const { ++stats.nodes; }
    // Called after each step that queues entries: the queue is then at its largest.
    void queued(const PriorityQueue& queue) const { stats.queued(queue.count); }
};

// The search proper, over a tree whose root is a node.
template <class Slab, class Counter>
inline int searchTree(const BoundNode* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
                      PriorityQueue& queue, Counter counter) {
    const SlabRay r = makeSlabRay(ray);
    const Object* found = nullptr;
    double best = limit;
    Hit local;
    // The nearest hit that only a face's second look found (objectIntersect gave 2): kept
    // aside, so the search and its end go exactly as without it (shared_edges.h).
    const Object* secondFound = nullptr;
    Hit secondHit;
    queue.count = 0;

    const typename Slab::Ray slabRay = Slab::prepare(r, limit);
    enqueueRoot<Slab>(root, slabRay, r, limit, queue);
    counter.queued(queue);
    Lookahead ahead;
    while (queue.count != 0) {
        double key;
        const Object* element = priorityQueueFront(queue);
        if (element->type != TYPE_BOUND) [[unlikely]] {
            // Order: guess the next node out and test its children meanwhile.
            if (ahead.node == nullptr) ahead.prepare<Slab>(nullptr, Crossings{}, queue, slabRay);
            // Pop; an entry beyond the best hit ends the search.
            priorityQueueDelete(key, element, queue);
            if (key > best) break;
            // Test the primitive; only a strictly nearer hit replaces the best.
            const int met = objectIntersect(element, ray, local);
            counter.tested(element, met);
            if (met == 1 && local.t < best) {
                best = local.t;
                hit = local;
                found = element;
            } else if (met == 2 && local.t < best && (!secondFound || local.t < secondHit.t)) [[unlikely]] {
                secondHit = local;
                secondFound = element;
            }
            continue;
        }

        // Test the node's children, unless the look-ahead has. The test does not depend on
        // the queue, so it is started before the pop and overlaps with it.
        const BoundNode* node = static_cast<const BoundNode*>(element);
        const Crossings children = ahead.node == node ? ahead.result : testChildren<Slab>(node, slabRay);
        // Order: guess the next node out and test its children meanwhile.
        ahead.prepare<Slab>(node, children, queue, slabRay);

        // Pop.
        priorityQueueDelete(key, element, queue);
        if (key > best) break;

        // Push the crossed children, tested against the caller's limit (not the best hit so far).
        counter.opened();
        pushChildren(node, children, leaveOut, queue);
        counter.queued(queue);
    }
    if (secondFound && secondHit.t < best && !(found && secondLookVetoed(found, secondFound, ray))) [[unlikely]] {
        hit = secondHit;
        return 1;
    }
    return found ? 1 : 0;
}

// The search in each slab kernel's form, with COUNTER's counting (NoCount: none).
template <class Counter>
using SearchFn = int (*)(const BoundNode*, const Ray&, double, Hit&, const Object*, PriorityQueue&, Counter);

template <class Counter>
int searchScalar(const BoundNode* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
                 PriorityQueue& queue, Counter counter) {
    return searchTree<ScalarSlab>(root, ray, limit, hit, leaveOut, queue, counter);
}

template <class Counter>
__attribute__((target("avx2"), flatten)) int searchAvx2(const BoundNode* root, const Ray& ray, double limit,
                                                          Hit& hit, const Object* leaveOut, PriorityQueue& queue,
                                                          Counter counter) {
    return searchTree<Avx2Slab>(root, ray, limit, hit, leaveOut, queue, counter);
}

template <class Counter>
__attribute__((target("avx512f,avx512vl"), flatten)) int searchAvx512(const BoundNode* root, const Ray& ray,
                                                                        double limit, Hit& hit,
                                                                        const Object* leaveOut,
                                                                        PriorityQueue& queue, Counter counter) {
    return searchTree<Avx512Slab>(root, ray, limit, hit, leaveOut, queue, counter);
}

template <class Counter>
SearchFn<Counter> searchFor(SlabKernel kernel) {
    switch (kernel) {
    case SlabKernel::Avx512: return searchAvx512<Counter>;
    case SlabKernel::Avx2: return searchAvx2<Counter>;
    default: return searchScalar<Counter>;
    }
}

SlabKernel activeKernel = bestSlabKernel();
SearchFn<NoCount> activeSearch = searchFor<NoCount>(activeKernel);
SearchFn<Count> activeCountedSearch = searchFor<Count>(activeKernel);

// A scene of one primitive has no box and no queue; otherwise SEARCH searches from the root.
template <class Counter, class Search>
inline int searchScene(const Object* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
                       Counter counter, Search search) {
    if (!root) return 0;

    if (root->type != TYPE_BOUND) {
        if (root == leaveOut) return 0;
        Hit local;
        const int met = objectIntersect(root, ray, local);
        counter.tested(root, met);
        if (met && local.t < limit) {
            hit = local;
            return 1;
        }
        return 0;
    }
    return search(static_cast<const BoundNode*>(root));
}

} // namespace

SlabKernel slabKernelInUse() { return activeKernel; }

void useSlabKernel(SlabKernel kernel) {
    if (!slabKernelAvailable(kernel)) kernel = bestSlabKernel();
    activeKernel = kernel;
    activeSearch = searchFor<NoCount>(kernel);
    activeCountedSearch = searchFor<Count>(kernel);
}

void checkAndEnqueue(const Object* element, double limit, double ox, double oy, double oz, double dx,
                     double dy, double dz, PriorityQueue& queue) {
    Vector bmin, bmax;
    elementBounds(element, bmin, bmax);
    enqueueBox(bmin, bmax, element, limit, makeSlabRay(Ray{{ox, oy, oz}, {dx, dy, dz}}), queue);
}

int intersect(const Object* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
              PriorityQueue& queue) {
    return searchScene(root, ray, limit, hit, leaveOut, NoCount{}, [&](const BoundNode* node) {
        return activeSearch(node, ray, limit, hit, leaveOut, queue, NoCount{});
    });
}

int intersect(const Object* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
              PriorityQueue& queue, SearchStats& stats) {
    return searchScene(root, ray, limit, hit, leaveOut, Count{stats}, [&](const BoundNode* node) {
        return activeCountedSearch(node, ray, limit, hit, leaveOut, queue, Count{stats});
    });
}

} // namespace korvel

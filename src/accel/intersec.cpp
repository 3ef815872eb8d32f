// intersec.cpp - best-first nearest-hit search over the bounding slabs.
//
// Elements whose boxes the ray crosses wait in the queue keyed by the distance at which
// the ray enters their box. The nearest is taken out next: a node queues its children, a
// primitive is tested exactly. Once the nearest waiting entry starts beyond the best hit,
// nothing left can beat it.
//
// A node holds its children's boxes axis by axis (bound.h), so the slab tests of all its
// children are done together, four boxes per vector on processors that have the wide
// registers (slab.h); the crossed children are then queued one by one in child order.

// GCC 12's vector intrinsics start some results from a deliberately undefined value,
// which its uninitialised-use warnings mistake for a bug in the caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "accel/intersec.h"

#include "accel/bound.h"
#include "accel/slab.h"
#include "objects/primitive.h"
#include "scene/scene.h"

namespace korvel {

namespace {

// ---- The slab test of up to four boxes of one node, in three forms. ----

struct ScalarSlab {
    static unsigned run(const double* e, int n, int width, const SlabRay& r, double limit, double* tnear) {
        unsigned crossed = 0;
        for (int i = 0; i < width; ++i) {
            double tn = -1e10;
            double tf = limit;
            bool rejected = false;
            for (int a = 0; a < 3 && !rejected; ++a) {
                if (!r.moves[a]) continue;
                const double t1 = (e[2 * a * n + i] - r.origin[a]) / r.direction[a];
                const double t2 = (e[(2 * a + 1) * n + i] - r.origin[a]) / r.direction[a];
                const double lo = t1 < t2 ? t1 : t2;
                const double hi = t1 < t2 ? t2 : t1;
                if (hi < tf) tf = hi;
                if (lo > tn) tn = lo;
                rejected = tn > tf || tf < 0.001;
            }
            tnear[i] = tn;
            if (!rejected) crossed |= 1u << i;
        }
        return crossed;
    }
    static unsigned runNode(const double* e, int n, const SlabRay& r, double limit, double* tnear) {
        return run(e, n, n, r, limit, tnear);
    }
};

struct Avx2Slab {
    // `width` boxes of a node with `n` children. Masked, lanes past `width` are never read;
    // unmasked (a whole node), they read the node's next values, which the allocation always
    // holds, and their results are dropped at the end, so nothing waits for a lane mask.
    template <bool kMasked>
    __attribute__((target("avx2"))) static unsigned slabs(const double* e, int n, int width, const SlabRay& r,
                                                           double limit, double* tnear) {
        const __m256i used = _mm256_cmpgt_epi64(_mm256_set1_epi64x(width), _mm256_setr_epi64x(0, 1, 2, 3));
        __m256d tn = _mm256_set1_pd(-1e10);
        __m256d tf = _mm256_set1_pd(limit);
        for (int a = 0; a < 3; ++a) {
            if (!r.moves[a]) continue;
            const double* lower = e + 2 * a * n;
            const double* upper = e + (2 * a + 1) * n;
            const __m256d o = _mm256_set1_pd(r.origin[a]);
            const __m256d d = _mm256_set1_pd(r.direction[a]);
            const __m256d t1 = _mm256_div_pd(
                _mm256_sub_pd(kMasked ? _mm256_maskload_pd(lower, used) : _mm256_loadu_pd(lower), o), d);
            const __m256d t2 = _mm256_div_pd(
                _mm256_sub_pd(kMasked ? _mm256_maskload_pd(upper, used) : _mm256_loadu_pd(upper), o), d);
            // minpd(a, b) = a < b ? a : b and maxpd(a, b) = a > b ? a : b, operands in this order.
            const __m256d lo = _mm256_min_pd(t1, t2);
            const __m256d hi = _mm256_max_pd(t2, t1);
            tf = _mm256_min_pd(hi, tf);
            tn = _mm256_max_pd(lo, tn);
        }
        _mm256_storeu_pd(tnear, tn);
        const __m256d rejected =
            _mm256_or_pd(_mm256_cmp_pd(tn, tf, _CMP_GT_OQ), _mm256_cmp_pd(tf, _mm256_set1_pd(0.001), _CMP_LT_OQ));
        return ~static_cast<unsigned>(_mm256_movemask_pd(rejected)) & ((1u << width) - 1u);
    }

    static unsigned run(const double* e, int n, int width, const SlabRay& r, double limit, double* tnear) {
        return slabs<true>(e, n, width, r, limit, tnear);
    }
    static unsigned runNode(const double* e, int n, const SlabRay& r, double limit, double* tnear) {
        return slabs<false>(e, n, n, r, limit, tnear);
    }
};

struct Avx512Slab {
    // Lanes 0-3 hold the boxes' lower extents, lanes 4-7 their upper ones, so one division
    // serves both; only lanes 0-3 of the running distances are used. Masked and unmasked as
    // in Avx2Slab::slabs.
    template <bool kMasked>
    __attribute__((target("avx512f,avx512vl"))) static unsigned slabs(const double* e, int n, int width,
                                                                       const SlabRay& r, double limit,
                                                                       double* tnear) {
        const __mmask8 used = static_cast<__mmask8>((1u << width) - 1u);
        const __mmask8 upper = static_cast<__mmask8>(used << 4);
        __m512d tn = _mm512_set1_pd(-1e10);
        __m512d tf = _mm512_set1_pd(limit);
        for (int a = 0; a < 3; ++a) {
            if (!r.moves[a]) continue;
            const __m512d o = _mm512_set1_pd(r.origin[a]);
            const __m512d d = _mm512_set1_pd(r.direction[a]);
            __m512d t;
            if constexpr (kMasked) {
                __m512d v = _mm512_maskz_loadu_pd(used, e + 2 * a * n);
                v = _mm512_mask_loadu_pd(v, upper, e + (2 * a + 1) * n - 4);
                t = _mm512_maskz_div_pd(static_cast<__mmask8>(used | upper), _mm512_sub_pd(v, o), d);
            } else {
                const __m512d v = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(e + 2 * a * n)),
                                                     _mm256_loadu_pd(e + (2 * a + 1) * n), 1);
                t = _mm512_div_pd(_mm512_sub_pd(v, o), d);
            }
            const __m512d swapped = _mm512_shuffle_f64x2(t, t, 0x4E); // t2 in lanes 0-3
            // minpd(a, b) = a < b ? a : b and maxpd(a, b) = a > b ? a : b, operands in this order.
            const __m512d near = _mm512_min_pd(t, swapped);
            const __m512d far = _mm512_max_pd(swapped, t);
            tf = _mm512_min_pd(far, tf);
            tn = _mm512_max_pd(near, tn);
        }
        _mm256_storeu_pd(tnear, _mm512_castpd512_pd256(tn));
        const unsigned rejected = static_cast<unsigned>(_mm512_cmp_pd_mask(tn, tf, _CMP_GT_OQ) |
                                                        _mm512_cmp_pd_mask(tf, _mm512_set1_pd(0.001), _CMP_LT_OQ));
        return used & ~rejected;
    }

    static unsigned run(const double* e, int n, int width, const SlabRay& r, double limit, double* tnear) {
        return slabs<true>(e, n, width, r, limit, tnear);
    }
    static unsigned runNode(const double* e, int n, const SlabRay& r, double limit, double* tnear) {
        return slabs<false>(e, n, n, r, limit, tnear);
    }
};

// Queues the element when the ray crosses its box within the limit.
inline void enqueueBox(const Vector& bmin, const Vector& bmax, const Object* element, double limit,
                       const SlabRay& r, PriorityQueue& queue) {
    // One box laid out as a node's group of one.
    const double e[6] = {bmin.x, bmax.x, bmin.y, bmax.y, bmin.z, bmax.z};
    double tnear[4];
    if (ScalarSlab::run(e, 1, 1, r, limit, tnear)) priorityQueueInsert(tnear[0], element, queue);
}

// The search proper, over a tree whose root is a node.
template <class Slab>
inline int searchTree(const BoundNode* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
                      PriorityQueue& queue) {
    const SlabRay r = makeSlabRay(ray);
    const Object* found = nullptr;
    double best = limit;
    Hit local;
    queue.count = 0;

    Vector bmin, bmax;
    nodeBounds(root, bmin, bmax);
    enqueueBox(bmin, bmax, root, limit, r, queue);

    // A node whose children's slab tests are already done, and their results.
    const Object* prepared = nullptr;
    unsigned preparedCrossed = 0;
    double preparedTnear[4] = {0.0, 0.0, 0.0, 0.0};
    while (queue.count != 0) {
        double key;
        const Object* element = queue.slots.data()[1].object; // the entry the next delete hands out
        if (element->type == TYPE_BOUND && static_cast<const BoundNode*>(element)->children.count <= 4) [[likely]] {
            // The slab tests of the children are started before the queue is reordered: they
            // do not depend on it, and this way they overlap with it.
            const BoundNode* node = static_cast<const BoundNode*>(element);
            const int n = node->children.count;
            const Object* const* kids = node->childArray();
            double tnear[4];
            unsigned crossed;
            if (element == prepared) {
                crossed = preparedCrossed;
                for (int i = 0; i < 4; ++i) tnear[i] = preparedTnear[i];
            } else {
                crossed = Slab::runNode(node->extents(0), n, r, limit, tnear);
            }
            prepared = nullptr;
            // The element taken out next is most often this node's nearest crossed child:
            // when that is a node, its children's slab tests are started now, while the
            // queue is reordered. (The guess only saves time; the queue decides.)
            int guess = -1;
            double nearest = 0.0;
            for (int i = 0; i < 4; ++i) {
                const bool closer = ((crossed >> i) & 1u) && (guess < 0 || tnear[i] < nearest);
                guess = closer ? i : guess;
                nearest = closer ? tnear[i] : nearest;
            }
            if (guess >= 0) {
                const Object* next = kids[guess];
                if (next->type == TYPE_BOUND && static_cast<const BoundNode*>(next)->children.count <= 4) {
                    const BoundNode* child = static_cast<const BoundNode*>(next);
                    preparedCrossed = Slab::runNode(child->extents(0), child->children.count, r, limit, preparedTnear);
                    prepared = next;
                }
            }
            priorityQueueDelete(key, element, queue);
            if (key > best) break;
            // Children are queued against the caller's limit, not the best hit so far.
            while (crossed) {
                const int i = __builtin_ctz(crossed);
                crossed &= crossed - 1;
                const Object* child = kids[i];
                if (child == leaveOut) continue;
                // Nearly every queued element is taken out again soon: start fetching the
                // part of its record the search reads (a node's header and boxes).
                const char* bytes = reinterpret_cast<const char*>(child);
                __builtin_prefetch(bytes);
                __builtin_prefetch(bytes + 64);
                __builtin_prefetch(bytes + 128);
                __builtin_prefetch(bytes + 192);
                priorityQueueInsert(tnear[i], child, queue);
            }
            continue;
        }

        priorityQueueDelete(key, element, queue);
        if (key > best) break;
        if (element->type == TYPE_BOUND) {
            // A node of more than four children, four at a time.
            const BoundNode* node = static_cast<const BoundNode*>(element);
            const int n = node->children.count;
            const double* e = node->extents(0);
            const Object* const* kids = node->childArray();
            for (int first = 0; first < n; first += 4) {
                const int width = n - first < 4 ? n - first : 4;
                double tnear[4];
                unsigned crossed = Slab::run(e + first, n, width, r, limit, tnear);
                while (crossed) {
                    const int i = __builtin_ctz(crossed);
                    crossed &= crossed - 1;
                    const Object* child = kids[first + i];
                    if (child != leaveOut) priorityQueueInsert(tnear[i], child, queue);
                }
            }
        } else if (objectIntersect(element, ray, local) && local.t < best) {
            best = local.t;
            hit = local;
            found = element;
        }
    }
    return found ? 1 : 0;
}

using SearchFn = int (*)(const BoundNode*, const Ray&, double, Hit&, const Object*, PriorityQueue&);

int searchScalar(const BoundNode* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut,
                 PriorityQueue& queue) {
    return searchTree<ScalarSlab>(root, ray, limit, hit, leaveOut, queue);
}

__attribute__((target("avx2"), flatten)) int searchAvx2(const BoundNode* root, const Ray& ray, double limit,
                                                          Hit& hit, const Object* leaveOut, PriorityQueue& queue) {
    return searchTree<Avx2Slab>(root, ray, limit, hit, leaveOut, queue);
}

__attribute__((target("avx512f,avx512vl"), flatten)) int searchAvx512(const BoundNode* root, const Ray& ray,
                                                                        double limit, Hit& hit,
                                                                        const Object* leaveOut,
                                                                        PriorityQueue& queue) {
    return searchTree<Avx512Slab>(root, ray, limit, hit, leaveOut, queue);
}

SearchFn searchFor(SlabKernel kernel) {
    switch (kernel) {
    case SlabKernel::Avx512: return searchAvx512;
    case SlabKernel::Avx2: return searchAvx2;
    default: return searchScalar;
    }
}

SlabKernel detectKernel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return SlabKernel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SlabKernel::Avx2;
    return SlabKernel::Scalar;
}

const SlabKernel kDetected = detectKernel();
SlabKernel activeKernel = kDetected;
SearchFn activeSearch = searchFor(kDetected);

} // namespace

SlabRay makeSlabRay(const Ray& ray) {
    const Vector& o = ray.origin;
    const Vector& d = ray.direction;
    return SlabRay{{o.x, o.y, o.z}, {d.x, d.y, d.z}, {d.x != 0.0, d.y != 0.0, d.z != 0.0}};
}

SlabKernel bestSlabKernel() { return kDetected; }

bool slabKernelAvailable(SlabKernel kernel) { return static_cast<int>(kernel) <= static_cast<int>(kDetected); }

SlabKernel slabKernelInUse() { return activeKernel; }

void useSlabKernel(SlabKernel kernel) {
    if (!slabKernelAvailable(kernel)) kernel = kDetected;
    activeKernel = kernel;
    activeSearch = searchFor(kernel);
}

unsigned slabTest(SlabKernel kernel, const double* extents, int stride, int width, const SlabRay& ray,
                  double limit, double tnear[4]) {
    switch (kernel) {
    case SlabKernel::Avx512: return Avx512Slab::run(extents, stride, width, ray, limit, tnear);
    case SlabKernel::Avx2: return Avx2Slab::run(extents, stride, width, ray, limit, tnear);
    default: return ScalarSlab::run(extents, stride, width, ray, limit, tnear);
    }
}

void checkAndEnqueue(const Object* element, double limit, double ox, double oy, double oz, double dx,
                     double dy, double dz, PriorityQueue& queue) {
    Vector bmin, bmax;
    elementBounds(element, bmin, bmax);
    enqueueBox(bmin, bmax, element, limit, makeSlabRay(Ray{{ox, oy, oz}, {dx, dy, dz}}), queue);
}

int intersect(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, PriorityQueue& queue) {
    const Object* root = myObjectList;
    if (!root) return 0;

    // A lone primitive is the whole scene: no box, no queue.
    if (root->type != TYPE_BOUND) {
        if (root == leaveOut) return 0;
        Hit local;
        if (objectIntersect(root, ray, local) && local.t < limit) {
            hit = local;
            return 1;
        }
        return 0;
    }
    return activeSearch(static_cast<const BoundNode*>(root), ray, limit, hit, leaveOut, queue);
}

} // namespace korvel

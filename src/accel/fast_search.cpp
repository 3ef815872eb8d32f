// fast_search.cpp - the searches of --fast-search on a hierarchy of their own (fast_search.h).
#include "accel/fast_search.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "accel/bound.h"
#include "accel/fast_tree.h"
#include "accel/intersec.h"
#include "accel/pqueue.h"
#include "accel/slab.h"
#include "accel/slab_kernels.h"
#include "objects/primitive.h"
#include "objects/shared_edges.h"

namespace korvel {

namespace {

// Boxes with a coordinate beyond this (planes reach kFar) stay out of the hierarchy.
constexpr double kWideCoordinate = 1e9;

// The next float above F (finite F), without a call into the math library.
inline float nextUp(float f) {
    if (f == 0.0f) return std::numeric_limits<float>::denorm_min();
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits + 1u : bits - 1u);
}

// The nearest float not below (up) or not above (down) V.
inline float floatUp(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? nextUp(f) : f;
}
inline float floatDown(double v) { return -floatUp(-v); }

FastSearch::Entry entryOf(const Object* object) {
    Vector bmin, bmax;
    objectBounds(object, bmin, bmax);
    return FastSearch::Entry{{bmin.x, bmax.x, bmin.y, bmax.y, bmin.z, bmax.z}, object};
}

bool isWide(const FastSearch::Entry& e) {
    for (double v : e.extents)
        if (!(std::fabs(v) <= kWideCoordinate)) return true;
    return false;
}

// The primitives under ROOT, in no particular order, and how many elements the tree has.
void collect(const Object* root, std::vector<const Object*>& out, int& elements) {
    std::vector<const Object*> pending{root};
    pending.reserve(64);
    while (!pending.empty()) {
        const Object* element = pending.back();
        pending.pop_back();
        ++elements;
        if (element->type != TYPE_BOUND) {
            out.push_back(element);
            continue;
        }
        const BoundNode* node = static_cast<const BoundNode*>(element);
        const Object* const* kids = node->childArray();
        for (int i = 0; i < node->children.count; ++i) pending.push_back(kids[i]);
    }
}

} // namespace

// What one search carries from leaf to leaf: the part both searches share.
struct FastQuery {
    const FastSearch* self;
    const Ray* ray;
    ScalarSlab::Ray slab;
    const Object* leaveOut;
    double limit;
    SearchStats* stats;
    double shift = 0.0; /**< where the float ray starts along ours */

    FastQuery(const FastSearch* s, const Ray& r, double lim, const Object* out, SearchStats* st)
        : self(s), ray(&r), slab(ScalarSlab::prepare(makeSlabRay(r), lim)), leaveOut(out), limit(lim), stats(st) {}

    // The primitive's slab test as the walk makes it and its exact test: the hit and its
    // KEY. 0 when its box is not crossed or it is not hit before the limit. A sphere's or a
    // plane's exact test costs no more than the box's six divisions, so it comes first, and
    // the box is tested only when the hit could matter (`matters`): its answer cannot
    // change the search's otherwise. Other kinds' tests cost more than the box test that
    // turns most of them away. Counting searches always test the box first, as the walk
    // does, to count as it does.
    template <class Matters>
    int test(const FastSearch::Entry& e, double& key, Hit& local, Matters matters) const {
        if (e.object == leaveOut) return 0;
        double tnear[4];
        if (stats || e.object->type > TYPE_PLANE) {
            if (!ScalarSlab::test(e.extents, 1, slab, tnear)) return 0;
            const int met = objectIntersect(e.object, *ray, local);
            if (stats) stats->tested(e.object->type, met != 0);
            if (met == 0 || !(local.t < limit)) return 0;
            key = tnear[0];
            return met;
        }
        const int met = objectIntersect(e.object, *ray, local);
        if (met == 0 || !(local.t < limit) || !matters(met, local.t)) return 0;
        if (!ScalarSlab::test(e.extents, 1, slab, tnear)) return 0;
        key = tnear[0];
        return met;
    }

    // What the hierarchy may cull beyond, along its ray that starts `shift` along ours: no
    // nearer than any box holding a hit at BEST (the limit before any hit).
    float cullDistance(double best) const {
        return floatUp(best - shift + std::fabs(best) * 0x1p-30 + 4.0 * self->margin_);
    }

    // How a search goes on after the primitives tested outside the hierarchy.
    enum class Next { Hierarchy, Done, Walk };
    // Hierarchy: the float ray it walks (OUT, from `shift` along ours, where ours enters its
    // scope) and the distance it may cull at for a hit at BEST (REACH). Done: nothing of it
    // lies that near, or there is none. Walk: the ray is the walk's to search.
    Next enter(double best, FastTree::Ray& out, float& reach) {
        if (!self->tree_) return Next::Done;
        float origin[3], direction[3];
        shift = self->enterScope(*ray, origin, direction);
        if (shift == FastSearch::kBeyondReach) return Next::Walk;
        if (shift < 0.0) return Next::Done;
        reach = cullDistance(best);
        if (!(reach >= 0.0f)) return Next::Done;
        out = FastTree::prepare(origin, direction);
        return Next::Hierarchy;
    }
};

// The nearest search: the strictly nearest hit of the faces' own tests, and of second looks.
struct NearestQuery : FastQuery {
    const Object* found = nullptr;
    double best;
    float cull = 0.0f; /**< what the walk may cull beyond: cullDistance(best), kept up to date */
    double foundKey = 0.0;
    bool tie = false;
    double runnerUp; /**< the nearest hit of the faces' own tests on another primitive */
    Hit hit;
    const Object* secondFound = nullptr;
    double second;
    double secondKey = 0.0;
    bool secondTie = false;
    Hit secondHit;

    NearestQuery(const FastSearch* s, const Ray& r, double lim, const Object* out, SearchStats* st)
        : FastQuery(s, r, lim, out, st), best(lim), runnerUp(lim), second(lim) {}

    void consider(const FastSearch::Entry& e) {
        double key;
        Hit local;
        const int met = test(e, key, local, [this](int kind, double t) {
            return kind == 1 ? t <= best || t < runnerUp : t <= second;
        });
        if (met == 1) {
            if (local.t < best) {
                if (found) runnerUp = best;
                best = local.t;
                cull = cullDistance(best);
                hit = local;
                found = e.object;
                foundKey = key;
                tie = false;
            } else if (local.t == best && e.object != found) {
                tie = true;
            } else if (local.t < runnerUp && e.object != found) {
                runnerUp = local.t;
            }
        } else if (met == 2) {
            if (local.t < second) {
                second = local.t;
                secondHit = local;
                secondFound = e.object;
                secondKey = key;
                secondTie = false;
            } else if (local.t == second && e.object != secondFound) {
                secondTie = true;
            }
        }
    }
};

// The shadow search.
struct ShadowQuery : FastQuery {
    bool isBlocked = false;
    const FastSearch::Entry* blocker = nullptr; /**< what settled it */
    bool unsure = false; /**< a hit whose key lies beyond the light */
    Hit scratch;         /**< every test's hit: only its distance is read */

    using FastQuery::FastQuery;

    // True once the shadow ray is settled blocked.
    bool consider(const FastSearch::Entry& e) {
        double key;
        if (!test(e, key, scratch, [](int, double) { return true; })) return false;
        if (key <= limit) {
            isBlocked = true;
            blocker = &e;
            return true;
        }
        unsure = true;
        return false;
    }
};

namespace {

// The hierarchy's walks with each leaf's primitives tested in place; LANES tests a node's
// children. The AVX2 forms are whole functions of their own, everything inlined into them.
template <class Lanes>
inline void walkNearest(const FastTree& tree, const FastTree::Ray& ray, float reach, NearestQuery& q,
                        const FastSearch::Entry* entries) {
    tree.nearest<Lanes>(ray, reach, [&](std::uint32_t first, int count) {
        for (int i = 0; i < count; ++i) q.consider(entries[first + i]);
        return q.cull;
    });
}

template <class Lanes>
inline void walkShadow(const FastTree& tree, const FastTree::Ray& ray, float reach, ShadowQuery& q,
                       const FastSearch::Entry* entries) {
    tree.any<Lanes>(ray, reach, [&](std::uint32_t first, int count) {
        for (int i = 0; i < count; ++i)
            if (q.consider(entries[first + i])) return true;
        return false;
    });
}

// The primitives tested for every ray (planes, mostly), their tests inlined as in the walks.
__attribute__((flatten)) void considerWide(NearestQuery& q, const std::vector<FastSearch::Entry>& wide) {
    for (const FastSearch::Entry& e : wide) q.consider(e);
}

// True once one of them settles the shadow ray.
__attribute__((flatten)) bool wideSettles(ShadowQuery& q, const std::vector<FastSearch::Entry>& wide) {
    for (const FastSearch::Entry& e : wide)
        if (q.consider(e)) return true;
    return false;
}

__attribute__((target("avx2"), flatten)) void walkNearestAvx2(const FastTree& tree, const FastTree::Ray& ray,
                                                               float reach, NearestQuery& q,
                                                               const FastSearch::Entry* entries) {
    walkNearest<Avx2Lanes>(tree, ray, reach, q, entries);
}

__attribute__((target("avx2"), flatten)) void walkShadowAvx2(const FastTree& tree, const FastTree::Ray& ray,
                                                              float reach, ShadowQuery& q,
                                                              const FastSearch::Entry* entries) {
    walkShadow<Avx2Lanes>(tree, ray, reach, q, entries);
}

} // namespace

FastSearch::FastSearch(const Object* root, int threads, std::size_t fewest, std::size_t most, std::size_t elements,
                       bool wideLanes)
    : root_(root) {
    if (!root || root->type != TYPE_BOUND) return; // nothing to search, or one primitive: the walk is direct
    // A node has two children or more, so at least half the elements are primitives.
    if (elements > 0 && (elements + 1) / 2 > most && elements < static_cast<std::size_t>(INT_MAX / 2 - 2)) {
        // Room for twice as many, should the count leave out the nodes.
        elements_ = static_cast<int>(2 * elements);
        walkOnly_ = true;
        return;
    }
    std::vector<const Object*> primitives;
    collect(root, primitives, elements_);
    // (The hierarchy numbers its primitives in 27 bits: more go to the walk as well.)
    if (primitives.size() < fewest || primitives.size() > most || primitives.size() > FastTree::kFirstMask) {
        walkOnly_ = true;
        return;
    }
    boxes_.reserve(primitives.size());
    // The walk's order of the primitives is kept for those tested for every ray; nothing
    // depends on it, as every candidate is tested.
    for (const Object* p : primitives) {
        const Entry e = entryOf(p);
        if (isWide(e)) {
            wide_.push_back(e);
            continue;
        }
        boxes_.push_back(e);
    }
    std::vector<const Object*>().swap(primitives);
    if (boxes_.empty()) return;
    // The box around everything the hierarchy holds; it works relative to its centre, with
    // coordinates no larger than its half size.
    double lo[3] = {kFar, kFar, kFar}, hi[3] = {-kFar, -kFar, -kFar};
    for (const Entry& e : boxes_)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], e.extents[2 * a]);
            hi[a] = std::max(hi[a], e.extents[2 * a + 1]);
        }
    double half = 0.0, far = 0.0;
    for (int a = 0; a < 3; ++a) {
        centre_[a] = 0.5 * lo[a] + 0.5 * hi[a];
        half = std::max({half, hi[a] - centre_[a], centre_[a] - lo[a]});
        far = std::max(far, std::fabs(centre_[a]));
    }
    // A ray is handed to the hierarchy from where it enters that box (or from its origin inside
    // it), so its float form, taken relative to the centre, strays from the double ray by
    // at most about 5 x half x 2^-24 where it can cross a box, and the float box test errs
    // by a few float roundings of numbers no larger than that; the margin is 256 x half x
    // 2^-24, and covers the rounding of the shift and of the centred coordinates too.
    margin_ = std::max({half * 0x1p-16, far * 0x1p-28, 1e-300});
    for (int a = 0; a < 3; ++a) {
        scope_[2 * a] = lo[a] - 8.0 * margin_;
        scope_[2 * a + 1] = hi[a] + 8.0 * margin_;
    }
    // Beyond this, the shift itself could round by more than the margin: the walk searches.
    reach_ = (half + far) * 0x1p20;

    {
        std::vector<FastTree::Box> floatBoxes(boxes_.size());
        for (std::size_t i = 0; i < boxes_.size(); ++i) {
            const double* e = boxes_[i].extents;
            FastTree::Box& b = floatBoxes[i];
            for (int a = 0; a < 3; ++a) {
                b.lower[a] = floatDown(e[2 * a] - centre_[a] - margin_);
                b.upper[a] = floatUp(e[2 * a + 1] - centre_[a] + margin_);
            }
            b.lower[3] = b.upper[3] = 0.0f;
        }
        tree_ = std::make_unique<FastTree>(std::move(floatBoxes), threads);
    }
    // The entries in leaf order, a leaf's side by side: moved along each cycle of the order.
    const std::vector<std::uint32_t>& order = tree_->order();
    std::vector<bool> placed(order.size(), false);
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (placed[start]) continue;
        const Entry first = boxes_[start];
        std::size_t at = start;
        while (order[at] != start) {
            boxes_[at] = boxes_[order[at]];
            placed[at] = true;
            at = order[at];
        }
        boxes_[at] = first;
        placed[at] = true;
    }
    tree_->dropOrder();
    wideLanes_ = wideLanes && slabKernelAvailable(SlabKernel::Avx2);
}

FastSearch::~FastSearch() = default;

int FastSearch::walk(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, SearchStats* stats,
                     bool fallBack) const {
    // A queue that grows as far as the scene can fill it: the walk holds each element at most once.
    thread_local std::unique_ptr<PriorityQueue> queue;
    const int capacity = elements_ < INT_MAX - 2 ? elements_ + 2 : INT_MAX;
    if (!queue || queue->capacity < capacity) queue = std::make_unique<PriorityQueue>(capacity);
    if (stats) {
        if (fallBack) ++stats->fallbacks;
        return intersect(root_, ray, limit, hit, leaveOut, *queue, *stats);
    }
    return intersect(root_, ray, limit, hit, leaveOut, *queue);
}

// Where the ray enters the scope around the hierarchy's boxes (0 when it starts inside), then
// the float ray from there, relative to the centre; kMissesScope when it misses it, and
// kBeyondReach when the walk must search it: its origin beyond the reach, or its direction
// longer than 2 or not a direction (a ray of not-a-number components goes to the walk,
// which answers it as it does).
double FastSearch::enterScope(const Ray& ray, float origin[3], float direction[3]) const {
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    // A direction no longer than 2 (a longer one, or one not a number, goes to the walk).
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= 4.0)) return kBeyondReach;
    // Rays leaving a surface start inside, within reach: nothing more to work out.
    const bool inside = (o[0] >= scope_[0]) & (o[0] <= scope_[1]) & (o[1] >= scope_[2]) & (o[1] <= scope_[3]) &
                        (o[2] >= scope_[4]) & (o[2] <= scope_[5]);
    double tn = 0.0;
    if (!inside) {
        if (!((std::fabs(o[0]) <= reach_) & (std::fabs(o[1]) <= reach_) & (std::fabs(o[2]) <= reach_)))
            return kBeyondReach;
        double tf = kFar * 1e10;
        for (int a = 0; a < 3; ++a) {
            if (d[a] == 0.0) {
                if (o[a] < scope_[2 * a] || o[a] > scope_[2 * a + 1]) return kMissesScope;
                continue;
            }
            const double t1 = (scope_[2 * a] - o[a]) / d[a];
            const double t2 = (scope_[2 * a + 1] - o[a]) / d[a];
            tn = std::max(tn, std::min(t1, t2));
            tf = std::min(tf, std::max(t1, t2));
        }
        if (tn > tf) return kMissesScope;
    }
    // The scope is wider than every box by several margins: starting a little before it
    // loses nothing.
    for (int a = 0; a < 3; ++a) {
        origin[a] = static_cast<float>(o[a] + tn * d[a] - centre_[a]);
        direction[a] = static_cast<float>(d[a]);
    }
    return tn;
}

int FastSearch::nearest(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, SearchStats* stats) const {
    if (walkOnly_) return walk(ray, limit, hit, leaveOut, stats, false);
    if (!tree_ && wide_.empty()) {
        // No tree: no primitive, or one, tested as the walk tests it.
        if (!root_ || root_ == leaveOut) return 0;
        Hit local;
        const int met = objectIntersect(root_, ray, local);
        if (stats) stats->tested(root_->type, met != 0);
        if (met && local.t < limit) {
            hit = local;
            return 1;
        }
        return 0;
    }
    if (stats) ++stats->fastSearches;
    NearestQuery q(this, ray, limit, leaveOut, stats);
    // (The wide primitives' tests are exact whatever the ray; the hierarchy's are not.)
    considerWide(q, wide_);
    FastTree::Ray r;
    float reach;
    const FastQuery::Next next = q.enter(q.best, r, reach);
    if (next == FastQuery::Next::Walk) return walk(ray, limit, hit, leaveOut, stats);
    if (next == FastQuery::Next::Hierarchy) {
        q.cull = reach;
        if (wideLanes_)
            walkNearestAvx2(*tree_, r, reach, q, boxes_.data());
        else
            walkNearest<SseLanes>(*tree_, r, reach, q, boxes_.data());
    }
    if (q.found && q.tie) return walk(ray, limit, hit, leaveOut, stats);
    // A winner entered beyond its hit: the walk still reaches it when no other primitive is
    // hit nearer than its key (its best until then is no nearer than the key), and the hierarchy
    // saw every primitive hit that near.
    if (q.found && q.foundKey > q.best && (q.runnerUp < q.foundKey || q.foundKey > q.best + margin_))
        return walk(ray, limit, hit, leaveOut, stats);
    // A second look's hit is kept when the walk tests its face: surely so when its key is
    // not beyond the walk's final best.
    const bool secondWins = q.secondFound && q.second < q.best;
    if (secondWins && (q.secondTie || q.secondKey > q.best)) return walk(ray, limit, hit, leaveOut, stats);
    if (secondWins && !(q.found && secondLookVetoed(q.found, q.secondFound, ray))) {
        hit = q.secondHit;
        return 1;
    }
    if (!q.found) return 0;
    hit = q.hit;
    return 1;
}

int FastSearch::blocked(const Ray& ray, double limit, const Object* leaveOut, SearchStats* stats,
                        const Entry** hint) const {
    auto walked = [&] {
        Hit unused;
        return walk(ray, limit, unused, leaveOut, stats);
    };
    if (walkOnly_ || (!tree_ && wide_.empty())) {
        Hit unused;
        return nearest(ray, limit, unused, leaveOut, stats);
    }
    if (stats) ++stats->fastSearches;
    ShadowQuery q(this, ray, limit, leaveOut, stats);
    // The hint settles the ray as any other crossed primitive hit before the light would;
    // one that does not is met again by the search below, with the same answer. (Its test,
    // and the wide primitives', are exact whatever the ray; the hierarchy's are not.)
    if (hint && *hint && q.consider(**hint)) {
        if (stats) ++stats->hinted;
        return 1;
    }
    if (!wideSettles(q, wide_)) {
        FastTree::Ray r;
        float reach;
        const FastQuery::Next next = q.enter(limit, r, reach);
        if (next == FastQuery::Next::Walk) return walked();
        if (next == FastQuery::Next::Hierarchy) {
            if (wideLanes_)
                walkShadowAvx2(*tree_, r, reach, q, boxes_.data());
            else
                walkShadow<SseLanes>(*tree_, r, reach, q, boxes_.data());
        }
    }
    if (q.isBlocked) {
        if (hint) *hint = q.blocker;
        return 1;
    }
    if (q.unsure) return walked();
    return 0;
}

} // namespace korvel

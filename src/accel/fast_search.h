// fast_search.h - the nearest-hit and shadow searches of --fast-search: the same answers as
// the best-first walk of the bounding slabs (intersec.h), found through a second hierarchy
// over the same primitives (fast_tree.h), built for speed rather than for the walk.
//
// Why the answers are the same. A node's box is the exact min and max of its children's,
// and the slab arithmetic is monotone, so a primitive's own box is crossed (with its entry
// distance, the key) exactly when the walk would queue it, whatever the hierarchy above it.
// The walk tests, in key order, every crossed primitive whose key is not beyond the best
// hit so far. Any search that passes every crossed primitive through the same slab test of
// its own box and the same intersection test, and keeps the strictly nearest hit, finds
// the walk's answer unless:
//   (a) another crossed primitive is hit at exactly the final distance (the walk's queue
//       order decides which one it keeps);
//   (b) the winner's key lies beyond its hit distance and another primitive is hit nearer
//       than that key (the walk may then stop before the winner);
// and likewise for the nearest hit a face's second look found (shared_edges.h), which the
// walk keeps only when it tests that face. Such rays are searched again by the walk
// itself. A shadow ray only asks whether the walk finds anything before the light: any
// crossed primitive hit before the light whose key is not beyond the light settles it,
// since a walk that has found nothing tests every such primitive.
//
// That hierarchy works in float. Every box it holds is the primitive's box, relative to the
// centre of them all, widened by a margin and rounded outward. A ray is handed over from
// where it enters the box around them all, so the float ray it follows strays from the
// double one by far less than the margin wherever it could cross a box, and never misses a
// box the double ray crosses. Primitives with boxes reaching beyond 1e9 (planes reach 1e10)
// stay outside it and are tested for every ray; rays starting absurdly far away are
// searched by the walk. The distance it culls at is only a hint, set no narrower than the
// double answer allows.
//
// The walk's own queue can run out of space on some scenes; this search has no queue, and
// the walk it falls back to is given one that grows as far as the scene needs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "accel/search_stats.h"
#include "scene/records.h"

namespace korvel {

class FastTree;

class FastSearch {
public:
    // Over the primitives of the hierarchy under `root` (a built scene's list; null for an
    // empty scene), built on `threads` threads. A scene of fewer than `fewest` primitives, or
    // of more than `most`, is searched by the walk alone: building the second hierarchy
    // would cost more than it can save there. `elements`, when known, is the count
    // of nodes and primitives of the tree (a built scene's `primitives`): a tree that
    // certainly holds more than `most` primitives is then not walked to gather them.
    static constexpr std::size_t kFewest = 8;
    // `wideLanes` lets the walk test eight boxes at once where the processor can (AVX2);
    // the answers are the same either way.
    FastSearch(const Object* root, int threads, std::size_t fewest = kFewest, std::size_t most = SIZE_MAX,
               std::size_t elements = 0, bool wideLanes = true);
    ~FastSearch();
    FastSearch(const FastSearch&) = delete;
    FastSearch& operator=(const FastSearch&) = delete;

    // As intersect(root, ray, limit, hit, leaveOut, queue): the same result and hit.
    int nearest(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, SearchStats* stats) const;
    struct Entry;
    // Whether intersect(root, ray, limit, ...) would report a hit. `hint`, when given, holds
    // the primitive that blocked an earlier shadow ray (null at first), tried before the
    // search, and is set to this ray's blocker when one is found: points near each other are
    // mostly shadowed from a light by the same primitive. The answer does not depend on it.
    int blocked(const Ray& ray, double limit, const Object* leaveOut, SearchStats* stats,
                const Entry** hint = nullptr) const;

    // Primitives the second hierarchy holds, and those tested for every ray (unbounded or far).
    std::size_t treePrimitives() const { return boxes_.size(); }
    std::size_t widePrimitives() const { return wide_.size(); }
    // Reach: rays whose origin lies beyond this in some coordinate are searched by the walk.
    double reach() const { return reach_; }

    // One primitive: its box as the walk tests it (lower x, upper x, lower y, upper y,
    // lower z, upper z) and the record.
    struct Entry {
        double extents[6];
        const Object* object;
    };

private:
    friend struct FastQuery;
    int walk(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, SearchStats* stats,
             bool fallBack = true) const;
    // What enterScope returns for a ray that misses the scope, and for one the walk must search.
    static constexpr double kMissesScope = -1.0, kBeyondReach = -2.0;
    double enterScope(const Ray& ray, float origin[3], float direction[3]) const;

    const Object* root_;
    std::vector<Entry> boxes_; /**< in the second hierarchy, in its leaf order */
    std::vector<Entry> wide_;  /**< tested for every ray */
    double reach_ = 0.0;
    double margin_ = 0.0; /**< how far every box the hierarchy holds is widened */
    double centre_[3] = {0.0, 0.0, 0.0}; /**< the hierarchy's coordinates are relative to this */
    double scope_[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}; /**< around every box the hierarchy holds, widened */
    std::unique_ptr<FastTree> tree_; /**< over boxes_, which are in its leaf order */
    int elements_ = 0; /**< nodes and primitives: the most entries the walk's queue can hold */
    bool walkOnly_ = false; /**< too few primitives, or too many: every search is the walk's */
    bool wideLanes_ = false; /**< the walk tests eight boxes at once */
};

} // namespace korvel

// bound.h - the hierarchy of bounding slabs built over the primitive list.
#pragma once

#include <cstdint>

#include "scene/arena.h"
#include "scene/records.h"
#include "scene/scene.h"

namespace korvel {

// The most children a node has: the search tests a node's children together, four boxes to
// a vector, and has no path for more. The build never makes wider nodes (kBunching is 4).
constexpr int kMaxChildren = 4;

// Children of a bounding node, chained through their own `next` fields.
struct ChildList {
    int count;                  /**< 2 to kBunching (at most kMaxChildren) */
    std::uint16_t ownBox;       /**< 1 when the node also keeps its own box (ownBounds): nodes that may be a root */
    std::uint16_t nodeChildren; /**< bit i set when child i is a node: the search need not read the child */
    Object* first;              /**< first child */
};

// Values of a node's kept box: the six extents and three that pad the group of one.
constexpr int kOwnBoxValues = 9;

// A bounding node. The record is followed, in the same allocation, by what the search
// reads of its children, so that one node is one contiguous block:
//   for each axis x, y, z: the count lower extents, then the count upper extents;
//   then the count children themselves, in the order of the child chain.
// The node's own box is the smallest one around its children's and is derived from them
// (nodeBounds) rather than stored: a million-primitive scene has some 400 000 nodes. Only a
// node made for a whole top-level list (the root of a build) keeps it after the children,
// laid out as a group of one box (lower x, upper x, lower y, upper y, lower z, upper z, then
// three values the vector slab tests read and ignore), so that every search tests it
// straight from the record.
struct BoundNode : Object {
    ChildList children;

    // Extents along `axis` (0 = x, 1 = y, 2 = z): count lower ones, then count upper ones.
    const double* extents(int axis) const {
        return reinterpret_cast<const double*>(this + 1) + 2 * children.count * axis;
    }
    double* extents(int axis) { return reinterpret_cast<double*>(this + 1) + 2 * children.count * axis; }
    // The children in chain order.
    const Object* const* childArray() const {
        return reinterpret_cast<const Object* const*>(extents(3));
    }
    const Object** childArray() { return reinterpret_cast<const Object**>(extents(3)); }
    // The kept box (ownBox only), as a group of one: kOwnBoxValues values.
    const double* ownBounds() const { return reinterpret_cast<const double*>(childArray() + children.count); }
    double* ownBounds() { return reinterpret_cast<double*>(childArray() + children.count); }

    // Box of child i as cached in the node.
    void childBounds(int i, Vector& bmin, Vector& bmax) const {
        const int n = children.count;
        const double* e = extents(0);
        bmin = {e[i], e[2 * n + i], e[4 * n + i]};
        bmax = {e[n + i], e[3 * n + i], e[5 * n + i]};
    }
};

// What a build keeps from pass to pass: where its nodes go, the length of the top-level
// list, the latest split and how many nodes it made.
struct SplitChoice {
    int axis;      /**< 0 = x, 1 = y, 2 = z */
    double median; /**< mean of the doubled centres along axis */
};
struct SlabBuild {
    explicit SlabBuild(Arena& records) : arena(&records) {}
    Arena* arena;
    int total = 0;
    SplitChoice last{0, 0.0};
    int nodes = 0;
};

// Re-threads the scene's primitive list into the tree; afterwards the list holds the root
// only, and the scene's primitive count counts the nodes too. The tree is the same whatever
// the number of threads that build it. Returns what the build kept (for tests).
SlabBuild buildBoundingSlabs(Scene& scene, int threads = 1);
// Organises the `count` elements behind the link `head` (one pass of the build, on up to
// `threads` threads); 1 when it split them.
int sortAndSplit(SlabBuild& build, Object** head, int count, int threads = 1);
// The split axis and value for the `count` elements from `first` on; `previousAxis` wins ties.
SplitChoice findAxis(Object* first, int count, int previousAxis = 0);
// Box of a bounding node or of a primitive.
void elementBounds(const Object* element, Vector& bmin, Vector& bmax);
// Box of a bounding node: per axis the smallest lower and the largest upper extent of its
// children, starting from kFar and -kFar.
void nodeBounds(const BoundNode* node, Vector& bmin, Vector& bmax);

} // namespace korvel

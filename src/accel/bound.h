// bound.h - the hierarchy of bounding slabs built over the primitive list.
#pragma once

#include "scene/data.h"

namespace korvel {

// Children of a bounding node, chained through their own `next` fields.
struct ChildList {
    int count;     /**< 2 to bunching */
    Object* first; /**< first child */
};

// A child of a bounding node as the search reads it: its box and the element, in the
// order of the child chain. Kept beside the node so the search never walks the chain
// or recomputes a primitive's box.
struct ChildSlot {
    Vector bmin;
    Vector bmax;
    const Object* object;
};

struct BoundNode : Object {
    ChildList children;
    Vector bmin;
    Vector bmax;
    const ChildSlot* slots; /**< children.count entries, allocated right after the node */
};

// Re-threads myObjectList into the tree; afterwards the list holds the root only.
void buildBoundingSlabs();
// Organises the `count` elements behind the link `head`; 1 when it split them.
int sortAndSplit(Object** head, int count);
// Chooses the split axis and value for the `count` elements from `first` on.
void findAxis(Object* first, int count);
// Box of a bounding node or of a primitive.
void elementBounds(const Object* element, Vector& bmin, Vector& bmax);

// What the latest findAxis chose, and the current length of the top-level list.
struct SplitChoice {
    int axis;      /**< 0 = x, 1 = y, 2 = z */
    double median; /**< mean of the doubled centres along axis */
};
SplitChoice lastSplitChoice();
int buildTotal();

} // namespace korvel

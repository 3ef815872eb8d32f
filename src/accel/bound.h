// bound.h - the hierarchy of bounding slabs built over the primitive list.
#pragma once

#include "scene/data.h"

namespace korvel {

// Children of a bounding node, chained through their own `next` fields.
struct ChildList {
    int count;     /**< 2 to bunching */
    Object* first; /**< first child */
};

struct BoundNode : Object {
    ChildList children;
    Vector bmin;
    Vector bmax;
};

// Re-threads myObjectList into the tree; afterwards the list holds the root only.
void buildBoundingSlabs();
// Organises the `count` elements behind the link `head`; 1 when it split them.
int sortAndSplit(Object** head, int count);
// Chooses the split axis and value for the `count` elements from `first` on.
void findAxis(Object* first, int count);
// Box of a bounding node or of a primitive.
void elementBounds(const Object* element, Vector& bmin, Vector& bmax);

} // namespace korvel

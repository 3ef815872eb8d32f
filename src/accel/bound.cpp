// bound.cpp - the hierarchy of bounding slabs.
//
// The build works on the primitives' own `next` links: a group larger than `bunching` is
// split at the mean of its members' doubled centres along the axis where they spread
// widest, groups of two to `bunching` members become nodes, and the pass is repeated over
// the resulting top-level list until a single root remains.
#include "accel/bound.h"

#include "objects/primitive.h"

namespace korvel {

namespace {

int total = 0;      // length of the top-level list during the build
int Axis = 0;       // split axis chosen by findAxis
double Median = 0;  // split value chosen by findAxis

inline double axisOf(const Vector& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Doubled centre of an element's box along one axis.
inline double doubledCentre(const Object* element, int axis) {
    Vector bmin, bmax;
    elementBounds(element, bmin, bmax);
    return axisOf(bmin, axis) + axisOf(bmax, axis);
}

[[noreturn]] void missingElement(long stillExpected) {
    fatal(1, format("NULL top in FindAxis, count = %ld\n", stillExpected), true);
}

// Wraps the `count` (2 .. bunching) elements behind `head` into one node.
void makeNode(Object** head, int count) {
    BoundNode* node = newRecord<BoundNode>();
    ChildSlot* slots = newRecordArray<ChildSlot>(static_cast<std::size_t>(count));
    node->type = TYPE_BOUND;
    node->children.count = count;
    node->children.first = *head;
    node->slots = slots;
    total = total - count + 1;
    ++nPrims;

    Vector lo{1e10, 1e10, 1e10};
    Vector hi{-1e10, -1e10, -1e10};
    Object* last = *head;
    for (int i = 0; i < count; ++i) {
        if (!last) missingElement(count - 1 - i);
        Vector bmin, bmax;
        elementBounds(last, bmin, bmax);
        slots[i] = ChildSlot{bmin, bmax, last};
        if (bmin.x < lo.x) lo.x = bmin.x;
        if (bmax.x > hi.x) hi.x = bmax.x;
        if (bmin.y < lo.y) lo.y = bmin.y;
        if (bmax.y > hi.y) hi.y = bmax.y;
        if (bmin.z < lo.z) lo.z = bmin.z;
        if (bmax.z > hi.z) hi.z = bmax.z;
        if (i + 1 < count) last = last->next;
    }
    node->bmin = lo;
    node->bmax = hi;

    // The node takes the group's place; the last child closes the child chain.
    *head = node;
    node->next = last->next;
    last->next = nullptr;
}

} // namespace

void elementBounds(const Object* element, Vector& bmin, Vector& bmax) {
    if (element->type == TYPE_BOUND) {
        const BoundNode* node = static_cast<const BoundNode*>(element);
        bmin = node->bmin;
        bmax = node->bmax;
        return;
    }
    objectBounds(element, bmin, bmax);
}

void findAxis(Object* first, int count) {
    double lowest[3] = {1e10, 1e10, 1e10};
    double highest[3] = {-1e10, -1e10, -1e10};
    double sum[3] = {0.0, 0.0, 0.0};

    const Object* element = first;
    for (int i = 0; i < count; ++i) {
        if (!element) missingElement(static_cast<long>(count) - 1 - i);
        Vector bmin, bmax;
        elementBounds(element, bmin, bmax);
        const double c[3] = {bmin.x + bmax.x, bmin.y + bmax.y, bmin.z + bmax.z};
        for (int k = 0; k < 3; ++k) {
            if (c[k] < lowest[k]) lowest[k] = c[k];
            if (c[k] > highest[k]) highest[k] = c[k];
            sum[k] += c[k];
        }
        element = element->next;
    }

    // The widest spread wins; on equal spreads the lower axis stays.
    double best = -1e10;
    for (int k = 0; k < 3; ++k) {
        const double spread = highest[k] - lowest[k];
        if (spread > best) {
            best = spread;
            Axis = k;
        }
    }
    Median = sum[Axis] / count;
}

int sortAndSplit(Object** head, int count) {
    if (count <= 0) return 0;

    if (count > bunching) {
        findAxis(*head, count);

        // Deal the group into a low and a high group, each built by pushing at its front.
        Object* low = nullptr;
        Object* lowLast = nullptr;
        int lowCount = 0;
        Object* high = nullptr;
        Object* highLast = nullptr;
        int highCount = 0;
        Object* element = *head;
        for (int i = 0; i < count; ++i) {
            Object* following = element->next;
            if (Median > doubledCentre(element, Axis)) {
                if (!low) lowLast = element;
                element->next = low;
                low = element;
                ++lowCount;
            } else {
                if (!high) highLast = element;
                element->next = high;
                high = element;
                ++highCount;
            }
            element = following;
        }
        Object* rest = element;

        // An empty side takes half of the other one, front element first.
        if (lowCount == 0) {
            for (int i = 0; i < count / 2; ++i) {
                Object* moved = high;
                high = moved->next;
                if (!low) lowLast = moved;
                moved->next = low;
                low = moved;
                ++lowCount;
                --highCount;
            }
        } else if (highCount == 0) {
            for (int i = 0; i < count / 2; ++i) {
                Object* moved = low;
                low = moved->next;
                if (!high) highLast = moved;
                moved->next = high;
                high = moved;
                ++highCount;
                --lowCount;
            }
        }

        *head = high;
        highLast->next = low;
        lowLast->next = rest;

        // Low group first: it may be replaced by a node hanging from highLast, after which
        // the high group is still exactly the highCount elements behind head.
        sortAndSplit(&highLast->next, lowCount);
        sortAndSplit(head, highCount);
        return 1;
    }

    if (count < 2) return 0;
    makeNode(head, count);
    return 0;
}

void buildBoundingSlabs() {
    total = nPrims;
    while (sortAndSplit(&myObjectList, total)) {
    }
}

SplitChoice lastSplitChoice() { return SplitChoice{Axis, Median}; }

int buildTotal() { return total; }

} // namespace korvel

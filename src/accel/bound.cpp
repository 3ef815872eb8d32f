// bound.cpp - the hierarchy of bounding slabs.
//
// A group larger than `bunching` is split at the mean of its members' doubled centres
// along the axis where they spread widest, groups of two to `bunching` members become
// nodes, and the pass is repeated over the resulting top-level list until a single root
// remains.
//
// A pass copies its group into an array of (doubled centres, element) and organises the
// array instead of the linked records: the members are dealt into the same order the
// list splitting gives (each side in the reverse of its visiting order, the high side
// first), the sums run over the same members in the same order, and the groups are taken
// in the same order (low side first) from an explicit stack. The tree, the node order
// and every split value are those of the list algorithm; the list links are written once,
// when a node closes its child chain and when the pass relinks its top-level list.
#include "accel/bound.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>
#include <vector>

#include "objects/primitive.h"
#include "scene/arena.h"
#include "scene/error.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace korvel {

namespace {

int total = 0;      // length of the top-level list during the build
int Axis = 0;       // split axis chosen by findAxis
double Median = 0;  // split value chosen by findAxis

[[noreturn]] void missingElement(long stillExpected) {
    fatal(1, format("NULL top in FindAxis, count = %ld\n", stillExpected), true);
}

// Running extremes and sums of the doubled centres of a group, axis by axis.
struct Spread {
    double lowest[3] = {kFar, kFar, kFar};
    double highest[3] = {-kFar, -kFar, -kFar};
    double sum[3] = {0.0, 0.0, 0.0};

    void add(const double c[3]) {
        for (int k = 0; k < 3; ++k) {
            if (c[k] < lowest[k]) lowest[k] = c[k];
            if (c[k] > highest[k]) highest[k] = c[k];
            sum[k] += c[k];
        }
    }

    // The widest spread wins; on equal spreads the lower axis stays.
    void choose(int count) const {
        double best = -kFar;
        for (int k = 0; k < 3; ++k) {
            const double spread = highest[k] - lowest[k];
            if (spread > best) {
                best = spread;
                Axis = k;
            }
        }
        Median = sum[Axis] / count;
    }
};

// One member of a group being organised: twice the centre of its box on each axis.
struct Member {
    double c[3];
    Object* object; /**< null once the member has been wrapped into a node */
};

Member memberOf(Object* element) {
    Vector bmin, bmax;
    elementBounds(element, bmin, bmax);
    return Member{{bmin.x + bmax.x, bmin.y + bmax.y, bmin.z + bmax.z}, element};
}

// Uninitialised storage for the members of a pass, big ones in huge pages (allocChunk): a
// pass over a million elements would otherwise fault in some twelve thousand small pages.
class MemberBuffer {
public:
    explicit MemberBuffer(std::size_t count) {
        data_ = static_cast<Member*>(allocChunk((count ? count : 1) * sizeof(Member)));
        if (!data_) throw std::bad_alloc();
    }
    ~MemberBuffer() { std::free(data_); }
    MemberBuffer(const MemberBuffer&) = delete;
    MemberBuffer& operator=(const MemberBuffer&) = delete;
    Member* data() { return data_; }

private:
    Member* data_ = nullptr;
};

// Wraps members[0 .. count) into one node whose children keep that order; `keepBox` also
// stores the node's own box after the children.
BoundNode* makeNode(const Member* members, int count, bool keepBox) {
    assert(count >= 2 && count <= kMaxChildren);
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t size =
        sizeof(BoundNode) + n * (6 * sizeof(double) + sizeof(Object*)) + (keepBox ? kOwnBoxValues * sizeof(double) : 0);
    BoundNode* node = new (allocRecord(size, alignof(BoundNode))) BoundNode();
    node->type = TYPE_BOUND;
    node->children.count = count;
    node->children.first = members[0].object;
    total = total - count + 1;
    ++nPrims;

    double* e = node->extents(0);
    const Object** kids = node->childArray();
    for (int i = 0; i < count; ++i) {
        Object* child = members[i].object;
        Vector bmin, bmax;
        elementBounds(child, bmin, bmax);
        e[i] = bmin.x;
        e[count + i] = bmax.x;
        e[2 * count + i] = bmin.y;
        e[3 * count + i] = bmax.y;
        e[4 * count + i] = bmin.z;
        e[5 * count + i] = bmax.z;
        kids[i] = child;
        if (child->type == TYPE_BOUND) node->children.nodeChildren |= static_cast<std::uint16_t>(1u << i);
        // The last child closes the chain.
        child->next = i + 1 < count ? members[i + 1].object : nullptr;
    }
    if (keepBox) {
        Vector bmin, bmax;
        nodeBounds(node, bmin, bmax);
        const double box[kOwnBoxValues] = {bmin.x, bmax.x, bmin.y, bmax.y, bmin.z, bmax.z, 0.0, 0.0, 0.0};
        std::copy(box, box + kOwnBoxValues, node->ownBounds());
        node->children.ownBox = 1;
    }
    return node;
}

// Deals members[0 .. count) on Axis and Median into the high group followed by the low
// group, each in the reverse of the order the members were visited in, and returns the
// size of the high group. An empty side takes count / 2 members from the front of the
// other one, one at a time (which restores their visiting order). `scratch` holds at
// least count / 2 members.
int deal(Member* m, int count, Member* scratch) {
    const int axis = Axis;
    const double median = Median;
    int lows = 0;
    for (int i = 0; i < count; ++i)
        if (median > m[i].c[axis]) ++lows;
    const int highs = count - lows;

    if (lows == 0) {
        // High group e[n-1] .. e[0]; its front half moves over: e[n-k] .. e[n-1] go low.
        const int k = count / 2;
        std::reverse(m, m + (count - k));
        return count - k;
    }
    if (highs == 0) {
        // Low group e[n-1] .. e[0]; its front half moves over: e[n-k] .. e[n-1] go high.
        const int k = count / 2;
        std::reverse(m, m + count);
        std::reverse(m, m + k);
        return k;
    }

    // The smaller side waits in scratch while the larger one closes up in place.
    if (lows <= highs) {
        int w = 0;
        int s = 0;
        for (int i = 0; i < count; ++i) {
            if (median > m[i].c[axis]) {
                scratch[s++] = m[i];
            } else {
                m[w++] = m[i];
            }
        }
        std::reverse(m, m + highs);
        for (int j = 0; j < lows; ++j) m[highs + j] = scratch[lows - 1 - j];
    } else {
        int w = count - 1;
        int s = 0;
        for (int i = count - 1; i >= 0; --i) {
            if (median > m[i].c[axis]) {
                m[w--] = m[i];
            } else {
                scratch[s++] = m[i]; // the last visited first
            }
        }
        std::reverse(m + highs, m + count);
        for (int j = 0; j < highs; ++j) m[j] = scratch[j];
    }
    return highs;
}

// One pass over members[0 .. count): groups are split until they are small enough, low
// side first, and wrapped into nodes. Each node takes the place of its first member; the
// other members' entries are cleared, so the entries still set are the pass's result in
// list order.
void organise(Member* members, int count, Member* scratch) {
    struct Group {
        int first;
        int count;
    };
    std::vector<Group> pending{{0, count}};
    while (!pending.empty()) {
        const Group group = pending.back();
        pending.pop_back();
        if (group.count <= 0) continue;
        Member* m = members + group.first;
        if (group.count > bunching) {
            Spread spread;
            for (int i = 0; i < group.count; ++i) spread.add(m[i].c);
            spread.choose(group.count);
            const int highs = deal(m, group.count, scratch);
            pending.push_back({group.first, highs});                              // then the high group
            pending.push_back({group.first + highs, group.count - highs});        // the low group first
            continue;
        }
        if (group.count < 2) continue; // a lone element stays where it is, unwrapped
        // A group that is the whole list may become the root.
        BoundNode* node = makeNode(m, group.count, group.count == count);
        m[0].object = node;
        for (int i = 1; i < group.count; ++i) m[i].object = nullptr;
    }
}

} // namespace

void nodeBounds(const BoundNode* node, Vector& bmin, Vector& bmax) {
    if (node->children.ownBox) {
        const double* box = node->ownBounds();
        bmin = {box[0], box[2], box[4]};
        bmax = {box[1], box[3], box[5]};
        return;
    }
    const int n = node->children.count;
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        const double* e = node->extents(k);
        double l = kFar;
        double h = -kFar;
        for (int i = 0; i < n; ++i) {
            if (e[i] < l) l = e[i];
            if (e[n + i] > h) h = e[n + i];
        }
        lo[k] = l;
        hi[k] = h;
    }
    bmin = {lo[0], lo[1], lo[2]};
    bmax = {hi[0], hi[1], hi[2]};
}

void elementBounds(const Object* element, Vector& bmin, Vector& bmax) {
    if (element->type == TYPE_BOUND) {
        nodeBounds(static_cast<const BoundNode*>(element), bmin, bmax);
        return;
    }
    objectBounds(element, bmin, bmax);
}

void findAxis(Object* first, int count) {
    Spread spread;
    const Object* element = first;
    for (int i = 0; i < count; ++i) {
        if (!element) missingElement(static_cast<long>(count) - 1 - i);
        Vector bmin, bmax;
        elementBounds(element, bmin, bmax);
        const double c[3] = {bmin.x + bmax.x, bmin.y + bmax.y, bmin.z + bmax.z};
        spread.add(c);
        element = element->next;
    }
    spread.choose(count);
}

namespace {

// One pass over the `count` elements behind `head` (count > 0), in buffers of at least
// count members and count / 2 + 1 scratch members.
int splitPass(Object** head, int count, Member* members, Member* scratch) {
    if (count <= bunching && count < 2) return 0;
    Object* element = *head;
    for (int i = 0; i < count; ++i) {
        if (!element) missingElement(static_cast<long>(count) - 1 - i);
        members[i] = memberOf(element);
        element = element->next;
    }
    Object* rest = element;

    organise(members, count, scratch);

    // The pass's nodes and lone elements, in order, take the group's place.
    Object** link = head;
    for (int i = 0; i < count; ++i) {
        Object* object = members[i].object;
        if (!object) continue;
        *link = object;
        link = &object->next;
    }
    *link = rest;
    return count > bunching ? 1 : 0;
}

} // namespace

int sortAndSplit(Object** head, int count) {
    if (count <= 0) return 0;
    MemberBuffer members(static_cast<std::size_t>(count));
    MemberBuffer scratch(static_cast<std::size_t>(count / 2 + 1));
    return splitPass(head, count, members.data(), scratch.data());
}

// Each pass has buffers of its own size, released before the next pass: the nodes the
// passes make stay, so keeping the first pass's buffers would only raise the peak.
void buildBoundingSlabs() {
    total = nPrims;
    while (sortAndSplit(&myObjectList, total)) {
    }
}

SplitChoice lastSplitChoice() { return SplitChoice{Axis, Median}; }

int buildTotal() { return total; }

} // namespace korvel

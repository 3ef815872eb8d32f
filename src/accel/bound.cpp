// bound.cpp - the hierarchy of bounding slabs.
//
// A group larger than `kBunching` is split at the mean of its members' doubled centres
// along the axis where they spread widest, groups of two to `kBunching` members become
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
//
// Once a group is split, its two sides are organised independently. A pass on several
// threads splits the large groups in the order above, then hands the groups below a grain
// size to the threads; each is organised alone, exactly as the single thread would. Only
// the memory the nodes land in differs, never the tree.
#include "accel/bound.h"
#include "accel/instance_build.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "objects/primitive.h"
#include "objects/shared_edges.h"
#include "scene/arena.h"
#include "scene/error.h"
#include "scene/parallel.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace korvel {

namespace {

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

    // The widest spread wins; on equal spreads the lower axis stays. When no spread counts
    // (every centre infinite or not a number on every axis), the axis of the split before
    // stays.
    SplitChoice choose(int count, int previousAxis) const {
        double best = -kFar;
        int axis = previousAxis;
        for (int k = 0; k < 3; ++k) {
            const double spread = highest[k] - lowest[k];
            if (spread > best) {
                best = spread;
                axis = k;
            }
        }
        return SplitChoice{axis, sum[axis] / count};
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

// Where a pass's nodes are carved from: the unused part of the build's own storage while
// it lasts (see BuildStorage), then the record arena. take() may be called from several
// threads at once; takeAlone() only while no other thread takes.
class NodeSource {
public:
    explicit NodeSource(Arena& arena) : arena_(arena) {}
    void useRegion(char* begin, char* end) {
        cur_ = begin;
        end_ = end;
    }
    void* take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        return takeAlone(bytes);
    }
    void* takeAlone(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - cur_) >= bytes) {
            void* block = cur_;
            cur_ += bytes;
            return block;
        }
        return arena_.allocate(bytes, alignof(BoundNode));
    }

private:
    Arena& arena_;
    std::mutex mutex_;
    char* cur_ = nullptr;
    char* end_ = nullptr;
};

// Node records for one thread: straight from the source one by one when it is the only one,
// or, for a thread among several, from blocks of its own, so the threads neither wait on
// each other per node nor share cache lines.
class NodeCarver {
public:
    NodeCarver(NodeSource& source, bool inBlocks) : source_(source), inBlocks_(inBlocks) {}
    void* allocate(std::size_t size) {
        size = (size + alignof(BoundNode) - 1) & ~(alignof(BoundNode) - 1);
        if (!inBlocks_) return source_.takeAlone(size);
        if (static_cast<std::size_t>(end_ - cur_) < size) {
            const std::size_t block = size > kBlock ? size : kBlock;
            cur_ = static_cast<char*>(source_.take(block));
            end_ = cur_ + block;
        }
        void* record = cur_;
        cur_ += size;
        return record;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{64} << 10;
    NodeSource& source_;
    bool inBlocks_;
    char* cur_ = nullptr;
    char* end_ = nullptr;
};

// What one stretch of a pass did: its nodes, how much shorter it made the top-level list,
// and its last split in the single-thread order.
struct PassTally {
    int nodes = 0;
    int shortened = 0;
    bool split = false;
    SplitChoice last{0, 0.0};
};

// Wraps members[0 .. count) into one node whose children keep that order; `keepBox` also
// stores the node's own box after the children.
BoundNode* makeNode(const Member* members, int count, bool keepBox, NodeCarver& carver, PassTally& tally) {
    assert(count >= 2 && count <= kMaxChildren);
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t size =
        sizeof(BoundNode) + n * (6 * sizeof(double) + sizeof(Object*)) + (keepBox ? kOwnBoxValues * sizeof(double) : 0);
    BoundNode* node = new (carver.allocate(size)) BoundNode();
    node->type = TYPE_BOUND;
    node->children.count = count;
    node->children.first = members[0].object;
    tally.shortened += count - 1;
    ++tally.nodes;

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

// Deals members[0 .. count) on the choice's axis and median into the high group followed by the low
// group, each in the reverse of the order the members were visited in, and returns the
// size of the high group. An empty side takes count / 2 members from the front of the
// other one, one at a time (which restores their visiting order). `scratch` holds at
// least count / 2 members.
int deal(Member* m, int count, Member* scratch, const SplitChoice& choice) {
    const int axis = choice.axis;
    const double median = choice.median;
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

// Splits the group of `count` members at `m` (count > kBunching) on its own spread; the
// split before it in the single-thread order chose `previousAxis`. Returns the size of the
// high group, which now comes first. A group starting at member f deals through scratch
// from f / 2 on: groups that do not overlap never share scratch.
int splitGroup(Member* m, int count, Member* scratch, int previousAxis, SplitChoice& choice) {
    Spread spread;
    for (int i = 0; i < count; ++i) spread.add(m[i].c);
    choice = spread.choose(count, previousAxis);
    return deal(m, count, scratch, choice);
}

// Organises members[first .. first + count) of a pass over `passCount` members: groups are
// split until they are small enough, low side first, and wrapped into nodes. Each node
// takes the place of its first member; the other members' entries are cleared, so the
// entries still set are the pass's result in list order. `previousAxis` is the axis of the
// split before this stretch in the single-thread order.
void organise(Member* members, int first, int count, int passCount, Member* scratch, int previousAxis,
              NodeCarver& carver, PassTally& tally) {
    struct Group {
        int first;
        int count;
    };
    std::vector<Group> pending{{first, count}};
    int axis = previousAxis;
    while (!pending.empty()) {
        const Group group = pending.back();
        pending.pop_back();
        if (group.count <= 0) continue;
        Member* m = members + group.first;
        if (group.count > kBunching) {
            // The members of a small group are wrapped soon, and makeNode reads each one's
            // record: start fetching the records (their first two lines) now.
            if (group.count <= 4 * kBunching) {
                for (int i = 0; i < group.count; ++i) {
                    __builtin_prefetch(m[i].object);
                    __builtin_prefetch(reinterpret_cast<const char*>(m[i].object) + 64);
                }
            }
            const int highs = splitGroup(m, group.count, scratch + group.first / 2, axis, tally.last);
            axis = tally.last.axis;
            tally.split = true;
            pending.push_back({group.first, highs});                       // then the high group
            pending.push_back({group.first + highs, group.count - highs}); // the low group first
            continue;
        }
        if (group.count < 2) continue; // a lone element stays where it is, unwrapped
        // A group that is the whole list may become the root.
        BoundNode* node = makeNode(m, group.count, group.count == passCount, carver, tally);
        m[0].object = node;
        for (int i = 1; i < group.count; ++i) m[i].object = nullptr;
    }
}

// Passes below this many members, and groups below this many members within a pass, stay
// on one thread: handing them out would cost more than it saves.
constexpr int kParallelFrom = 8192;

// One group of a pass organised on several threads: split here, or left whole as a stretch
// that organise() takes on.
struct Part {
    Part(int first, int count) : first(first), count(count) {}
    int first;
    int count;
    bool split = false; /**< split here; otherwise a stretch */
    int highs = 0;
    SplitChoice choice{0, 0.0};
    int high = -1, low = -1; /**< the two sides, once split */
    PassTally done;          /**< a stretch's tally */

    bool holdsSplit() const { return split || done.split; }
};

// Splits the pass's groups above `grain` level by level, the groups of a level side by
// side; returns every part, the whole pass first.
std::vector<Part> splitAboveGrain(Member* members, int count, Member* scratch, int threads, int grain) {
    std::vector<Part> parts{Part(0, count)};
    std::vector<int> level{0};
    while (!level.empty()) {
        forEachOnThreads(static_cast<int>(level.size()), threads, [&](int i) {
            Part& part = parts[static_cast<std::size_t>(level[static_cast<std::size_t>(i)])];
            if (part.count <= grain) return;
            part.highs = splitGroup(members + part.first, part.count, scratch + part.first / 2, 0, part.choice);
            part.split = true;
        });
        std::vector<int> next;
        for (const int at : level) {
            const Part part = parts[static_cast<std::size_t>(at)];
            if (!part.split) continue;
            parts.emplace_back(part.first, part.highs);
            parts.emplace_back(part.first + part.highs, part.count - part.highs);
            const int high = static_cast<int>(parts.size()) - 2;
            parts[static_cast<std::size_t>(at)].high = high;
            parts[static_cast<std::size_t>(at)].low = high + 1;
            next.push_back(high);
            next.push_back(high + 1);
        }
        level.swap(next);
    }
    return parts;
}

// The split the single thread would have made last: in its order (a split, then its low
// side, then its high side), down the high sides while they hold one. Null if none.
const SplitChoice* lastSplit(const std::vector<Part>& parts) {
    const SplitChoice* last = nullptr;
    const Part* part = &parts[0];
    while (part->split) {
        last = &part->choice;
        const Part& high = parts[static_cast<std::size_t>(part->high)];
        part = high.holdsSplit() ? &high : &parts[static_cast<std::size_t>(part->low)];
    }
    return part->done.split ? &part->done.last : last;
}

// organise() over the whole pass on `threads` threads: the groups above a grain are split
// first, then those at or below it are organised as separate stretches, in any order. Each
// keeps its place in the tree of splits, which gives the pass's last split. Every centre
// is finite, so no split depends on the one before it.
void organiseOnThreads(Member* members, int count, Member* scratch, int threads, NodeSource& source,
                       PassTally& tally) {
    std::vector<Part> parts =
        splitAboveGrain(members, count, scratch, threads, std::max(kParallelFrom, count / (threads * 8)));
    std::vector<Part*> stretches;
    for (Part& part : parts)
        if (!part.split) stretches.push_back(&part);
    forEachOnThreads(static_cast<int>(stretches.size()), threads, [&](int i) {
        Part& part = *stretches[static_cast<std::size_t>(i)];
        NodeCarver carver(source, true);
        organise(members, part.first, part.count, count, scratch, 0, carver, part.done);
    });

    for (const Part* part : stretches) {
        tally.nodes += part->done.nodes;
        tally.shortened += part->done.shortened;
    }
    if (const SplitChoice* last = lastSplit(parts)) {
        tally.split = true;
        tally.last = *last;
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

SplitChoice findAxis(Object* first, int count, int previousAxis) {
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
    return spread.choose(count, previousAxis);
}

namespace {

// Fills members[0 .. count) from the `count` elements behind `head`, centres on the threads
// when `onThreads`; returns the element after them. `allFinite` tells whether every centre
// is a finite number.
Object* gatherMembers(Object** head, int count, Member* members, int threads, bool onThreads, bool& allFinite) {
    Object* element = *head;
    for (int i = 0; i < count; ++i) {
        if (!element) missingElement(static_cast<long>(count) - 1 - i);
        members[i].object = element;
        element = element->next;
    }
    constexpr int kStretch = 16384;
    std::atomic<bool> finite{true};
    auto centres = [&](int stretch) {
        const int end = std::min(count, (stretch + 1) * kStretch);
        bool ok = true;
        for (int i = stretch * kStretch; i < end; ++i) {
            members[i] = memberOf(members[i].object);
            ok = ok && std::isfinite(members[i].c[0]) && std::isfinite(members[i].c[1]) && std::isfinite(members[i].c[2]);
        }
        if (!ok) finite = false;
    };
    const int stretches = (count + kStretch - 1) / kStretch;
    if (onThreads) {
        forEachOnThreads(stretches, threads, centres);
    } else {
        for (int stretch = 0; stretch < stretches; ++stretch) centres(stretch);
    }
    allFinite = finite;
    return element;
}

// One pass over the `count` elements behind `head` (count > 0), in buffers of at least
// count members and count / 2 + 1 scratch members, on up to `threads` threads.
int splitPass(SlabBuild& build, Object** head, int count, Member* members, Member* scratch, int threads,
              NodeSource& source) {
    if (count <= kBunching && count < 2) return 0;
    const bool onThreads = threads > 1 && count >= kParallelFrom;
    bool allFinite = true;
    Object* rest = gatherMembers(head, count, members, threads, onThreads, allFinite);

    PassTally tally;
    if (onThreads && allFinite) {
        organiseOnThreads(members, count, scratch, threads, source, tally);
    } else {
        NodeCarver carver(source, false);
        organise(members, 0, count, count, scratch, build.last.axis, carver, tally);
    }
    build.total -= tally.shortened;
    build.nodes += tally.nodes;
    if (tally.split) build.last = tally.last;

    // The pass's nodes and lone elements, in order, take the group's place.
    Object** link = head;
    for (int i = 0; i < count; ++i) {
        Object* object = members[i].object;
        if (!object) continue;
        *link = object;
        link = &object->next;
    }
    *link = rest;
    return count > kBunching ? 1 : 0;
}

// The storage a build's passes share: one block of the record arena, sized for the first
// pass's members and scratch. Each later pass is smaller and lays its members and scratch
// at the block's start, over pages the first pass has written, and the rest of the block
// takes the later passes' nodes while it lasts. The kernel then clears no page for any of
// that (a pass's buffers of their own would be fresh pages, cleared at the first touch),
// and the block costs no more at the peak than the first pass's buffers.
class BuildStorage {
public:
    BuildStorage(Arena& arena, int firstCount)
        : capacity_(membersFor(firstCount)),
          block_(static_cast<Member*>(arena.allocate(capacity_ * sizeof(Member), kCacheLine))) {}
    Member* members() { return block_; }
    Member* scratch(int count) { return block_ + count; }
    // After the first pass: the rest of the block, past what a pass of `nextCount` members
    // lays there, takes nodes.
    void offerRest(NodeSource& source, int nextCount) {
        source.useRegion(reinterpret_cast<char*>(block_ + membersFor(nextCount)),
                         reinterpret_cast<char*>(block_ + capacity_));
    }

private:
    static constexpr std::size_t kCacheLine = 64;
    static std::size_t membersFor(int count) {
        const std::size_t n = static_cast<std::size_t>(count);
        return n + n / 2 + 1;
    }
    std::size_t capacity_;
    Member* block_;
};

} // namespace

int sortAndSplit(SlabBuild& build, Object** head, int count, int threads) {
    if (count <= 0) return 0;
    MemberBuffer members(static_cast<std::size_t>(count));
    MemberBuffer scratch(static_cast<std::size_t>(count / 2 + 1));
    NodeSource source(*build.arena);
    return splitPass(build, head, count, members.data(), scratch.data(), threads, source);
}

SlabBuild buildBoundingSlabs(Scene& scene, int threads) {
    scene.placed = placeInstances(scene.objects, scene.records);
    markSharedEdges(scene.objects, threads);
    SlabBuild build(scene.records);
    build.total = scene.primitives;
    scene.built = true;
    if (build.total < 2) return build;
    BuildStorage storage(scene.records, build.total);
    NodeSource source(scene.records);
    for (bool first = true;
         splitPass(build, &scene.objects, build.total, storage.members(), storage.scratch(build.total), threads, source);
         first = false) {
        if (first) storage.offerRest(source, build.total);
    }
    scene.primitives += build.nodes;
    return build;
}

} // namespace korvel

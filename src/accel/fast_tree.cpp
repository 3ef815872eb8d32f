// fast_tree.cpp - building the fast search's hierarchy (fast_tree.h).
#include "accel/fast_tree.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "scene/parallel.h"

namespace korvel {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A box as two vectors (x, y, z, unused): growing one is two instructions.
struct Bounds {
    __m128 lower = _mm_set1_ps(kInfinity);
    __m128 upper = _mm_set1_ps(-kInfinity);

    void grow(__m128 lo, __m128 hi) {
        lower = _mm_min_ps(lower, lo);
        upper = _mm_max_ps(upper, hi);
    }
    void grow(const Bounds& b) { grow(b.lower, b.upper); }
    float low(int a) const { return lane(lower, a); }
    float high(int a) const { return lane(upper, a); }
    static float lane(__m128 v, int a) {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        return f[a];
    }
    // Half the surface area: only ratios of it matter.
    double area() const {
        alignas(16) float lo[4], hi[4];
        _mm_store_ps(lo, lower);
        _mm_store_ps(hi, upper);
        if (!(lo[0] <= hi[0])) return 0.0;
        const double x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
        return x * y + y * z + z * x;
    }
};

// Bins per axis of the split search.
constexpr int kBins = 32;
// A node's test, in primitive tests: what a split must save to be made.
constexpr double kNodeCost = 1.0;
// Below this many primitives the build stays on one thread.
constexpr std::size_t kParallelFrom = 8192;

} // namespace

struct FastTree::Builder {
    // A primitive's box and twice its centre.
    struct Primitive {
        __m128 lower, upper, centre;
    };
    const std::vector<Box>& boxes;
    std::vector<std::uint32_t>& order;

    Primitive primitive(std::uint32_t k) const {
        const __m128 lower = _mm_load_ps(boxes[k].lower), upper = _mm_load_ps(boxes[k].upper);
        return {lower, upper, _mm_add_ps(lower, upper)};
    }
    float centre(std::uint32_t k, int axis) const { return boxes[k].lower[axis] + boxes[k].upper[axis]; }

    struct Range {
        std::uint32_t begin, end;
        Bounds box;    /**< of the boxes */
        Bounds spread; /**< of the centres */
        std::uint32_t size() const { return end - begin; }
    };
    struct Child {
        Range range;
        bool settled; /**< declined to split: a leaf */
    };

    Range rangeOf(std::uint32_t begin, std::uint32_t end) const {
        Range r{begin, end, {}, {}};
        for (std::uint32_t i = begin; i < end; ++i) {
            const Primitive p = primitive(order[i]);
            r.box.grow(p.lower, p.upper);
            r.spread.grow(p.centre, p.centre);
        }
        return r;
    }

    // The middle of R by the centres along AXIS (sorted there first when SORT): LEFT, RIGHT.
    void halve(const Range& r, int axis, bool sort, Range& left, Range& right) {
        const std::uint32_t middle = r.begin + r.size() / 2;
        if (sort)
            std::nth_element(order.begin() + r.begin, order.begin() + middle, order.begin() + r.end,
                             [&](std::uint32_t a, std::uint32_t b) { return centre(a, axis) < centre(b, axis); });
        left = rangeOf(r.begin, middle);
        right = rangeOf(middle, r.end);
    }

    // Splits R in two where the surface-area cost is least (by the middle of the centres
    // of the largest spread once the depth must stop growing); false when keeping it as
    // one leaf costs no more.
    bool split(const Range& r, int depth, Range& left, Range& right) {
        const std::uint32_t n = r.size();
        if (n <= 1) return false;
        float lowest[3], extent[3];
        for (int a = 0; a < 3; ++a) {
            lowest[a] = r.spread.low(a);
            extent[a] = r.spread.high(a) - lowest[a];
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (extent[a] > extent[axis]) axis = a;
        if (!(extent[axis] > 0.0f)) {
            // Every centre in one place: halves, when a leaf cannot hold them.
            if (n <= static_cast<std::uint32_t>(kLeafMost)) return false;
            halve(r, axis, false, left, right);
            return true;
        }
        if (depth >= kDepthMost - 32) {
            halve(r, axis, true, left, right);
            return true;
        }
        // One pass bins every primitive along all three axes, as many bins as primitives
        // up to kBins: small ranges, the most of them, stay cheap.
        const int binCount = static_cast<int>(std::min<std::uint32_t>(n, kBins));
        struct Bin {
            Bounds box, spread;
            std::uint32_t count;
        };
        // Storage for every bin; only those in use are set up (most ranges are small).
        alignas(Bin) unsigned char storage[sizeof(Bin) * 3 * kBins];
        Bin(*bins)[kBins] = reinterpret_cast<Bin(*)[kBins]>(storage);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < binCount; ++b) new (&bins[a][b]) Bin{Bounds{}, Bounds{}, 0};
        alignas(16) float scale[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int a = 0; a < 3; ++a) {
            // An axis whose spread is too small to divide by is not split along.
            const float s = extent[a] > 0.0f ? binCount / extent[a] : 0.0f;
            scale[a] = std::isfinite(s) ? s : 0.0f;
        }
        const __m128 low = r.spread.lower, scales = _mm_load_ps(scale);
        auto binOf = [&](const Primitive& p, int a) {
            alignas(16) float at[4];
            _mm_store_ps(at, _mm_mul_ps(_mm_sub_ps(p.centre, low), scales));
            return std::min(binCount - 1, static_cast<int>(at[a]));
        };
        for (std::uint32_t i = r.begin; i < r.end; ++i) {
            const Primitive p = primitive(order[i]);
            for (int a = 0; a < 3; ++a) {
                Bin& bin = bins[a][binOf(p, a)];
                bin.box.grow(p.lower, p.upper);
                bin.spread.grow(p.centre, p.centre);
                ++bin.count;
            }
        }
        double best = std::numeric_limits<double>::infinity();
        int bestAxis = -1, bestBin = 0;
        for (int a = 0; a < 3; ++a) {
            if (!(scale[a] > 0.0f)) continue;
            double rightCost[kBins];
            Bounds grown;
            std::uint32_t count = 0;
            for (int b = binCount - 1; b > 0; --b) {
                grown.grow(bins[a][b].box);
                count += bins[a][b].count;
                rightCost[b] = grown.area() * count;
            }
            grown = Bounds{};
            count = 0;
            for (int b = 0; b < binCount - 1; ++b) {
                grown.grow(bins[a][b].box);
                count += bins[a][b].count;
                if (count == 0 || count == n) continue;
                const double cost = grown.area() * count + rightCost[b + 1];
                if (cost < best) {
                    best = cost;
                    bestAxis = a;
                    bestBin = b;
                }
            }
        }
        const double whole = r.box.area();
        if (bestAxis < 0 || (n <= static_cast<std::uint32_t>(kLeafMost) &&
                             (whole <= 0.0 || kNodeCost + best / whole >= static_cast<double>(n)))) {
            if (n <= static_cast<std::uint32_t>(kLeafMost)) return false;
            // No split the bins can tell apart: by the middle of the centres.
            halve(r, axis, true, left, right);
            return true;
        }
        // The binning's own arithmetic: each primitive goes to its bin's side.
        const auto at = std::partition(order.begin() + r.begin, order.begin() + r.end,
                                       [&](std::uint32_t k) { return binOf(primitive(k), bestAxis) <= bestBin; });
        const std::uint32_t middle = static_cast<std::uint32_t>(at - order.begin());
        left = Range{r.begin, middle, {}, {}};
        right = Range{middle, r.end, {}, {}};
        for (int b = 0; b < binCount; ++b) {
            Range& side = b <= bestBin ? left : right;
            side.box.grow(bins[bestAxis][b].box);
            side.spread.grow(bins[bestAxis][b].spread);
        }
        return true;
    }

    static std::uint32_t leafRef(const Range& r) { return kLeaf | ((r.size() - 1) << kCountShift) | r.begin; }

    // The children of a node over R at DEPTH, up to kWidth: R split, then the largest child
    // (by area, or by count once depth must stop growing) split again until kWidth, or
    // none will split. 0 when R is better kept as a leaf.
    int childrenOf(const Range& r, int depth, Child children[kWidth]) {
        if (depth >= kDepthMost) throw std::logic_error("fast search hierarchy too deep");
        Range left, right;
        if (!split(r, depth, left, right)) return 0;
        children[0] = {left, false};
        children[1] = {right, false};
        int count = 2;
        const bool deep = depth >= kDepthMost - 32;
        while (count < kWidth) {
            int pick = -1;
            double largest = -1.0;
            for (int i = 0; i < count; ++i) {
                if (children[i].settled || children[i].range.size() <= 1) continue;
                const double size = deep ? children[i].range.size() : children[i].range.box.area();
                if (size > largest) {
                    largest = size;
                    pick = i;
                }
            }
            if (pick < 0) break;
            Range a, b;
            if (!split(children[pick].range, depth, a, b)) {
                children[pick].settled = true;
                continue;
            }
            children[pick] = {a, false};
            children[count++] = {b, false};
        }
        return count;
    }

    // A node whose slots are all empty.
    static Node emptyNode() {
        Node node;
        for (int i = 0; i < kWidth; ++i) {
            for (int a = 0; a < 3; ++a) {
                node.bound[2 * a][i] = kInfinity;
                node.bound[2 * a + 1][i] = -kInfinity;
            }
            node.child[i] = 0;
        }
        return node;
    }
    // Slot I of NODE: CHILD's box, and REF.
    static void fill(Node& node, int i, const Range& child, std::uint32_t ref) {
        for (int a = 0; a < 3; ++a) {
            node.bound[2 * a][i] = child.box.low(a);
            node.bound[2 * a + 1][i] = child.box.high(a);
        }
        node.child[i] = ref;
    }

    // The reference of a leaf or a node over R, built at DEPTH into INTO.
    std::uint32_t build(const Range& r, int depth, std::vector<Node>& into) {
        Child children[kWidth];
        const int count = childrenOf(r, depth, children);
        if (count == 0) return leafRef(r);
        const std::uint32_t index = static_cast<std::uint32_t>(into.size());
        into.emplace_back();
        Node node = emptyNode();
        for (int i = 0; i < count; ++i)
            fill(node, i, children[i].range,
                 children[i].settled ? leafRef(children[i].range) : build(children[i].range, depth + 1, into));
        into[index] = node;
        return index;
    }
};

FastTree::FastTree(std::vector<Box> boxes, int threads) {
    if (boxes.empty() || boxes.size() > kFirstMask) throw std::length_error("fast search hierarchy size");
    order_.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    // Room for the nodes a tree of small leaves needs, reserved (not touched) up front so
    // the list is not copied as it grows.
    nodes_.reserve(boxes.size() / 4 + 16);
    Builder builder{boxes, order_};
    const Builder::Range whole = builder.rangeOf(0, static_cast<std::uint32_t>(boxes.size()));
    if (threads <= 1 || boxes.size() < kParallelFrom) {
        root_ = builder.build(whole, 0, nodes_);
        return;
    }
    // The root's children are built side by side, each into its own list, then joined:
    // a node's references into its own list move by where that list lands.
    Builder::Child children[kWidth];
    const int count = builder.childrenOf(whole, 0, children);
    if (count == 0) {
        root_ = Builder::leafRef(whole);
        return;
    }
    std::vector<Node> parts[kWidth];
    std::uint32_t refs[kWidth];
    forEachOnThreads(count, threads, [&](int i) {
        const Builder::Range& r = children[i].range;
        parts[i].reserve(r.size() / 4 + 16);
        refs[i] = children[i].settled ? Builder::leafRef(r) : builder.build(r, 1, parts[i]);
    });
    std::size_t total = 1;
    for (int i = 0; i < count; ++i) total += parts[i].size();
    nodes_.reserve(total);
    nodes_.push_back(Builder::emptyNode());
    for (int i = 0; i < count; ++i) {
        const std::uint32_t offset = static_cast<std::uint32_t>(nodes_.size());
        for (Node node : parts[i]) {
            for (std::uint32_t& ref : node.child)
                if (!(ref & kLeaf)) ref += offset;
            nodes_.push_back(node);
        }
        std::vector<Node>().swap(parts[i]);
        Builder::fill(nodes_[0], i, children[i].range, refs[i] & kLeaf ? refs[i] : refs[i] + offset);
    }
    root_ = 0;
}

FastTree::Ray FastTree::prepare(const float origin[3], const float direction[3]) {
    Ray ray;
    for (int a = 0; a < 3; ++a) {
        ray.origin[a] = origin[a];
        float d = direction[a];
        if (std::fabs(d) < 1e-18f) d = std::signbit(d) ? -1e-18f : 1e-18f;
        ray.inverse[a] = 1.0f / d;
        ray.near[a] = 2 * a + (d < 0.0f ? 1 : 0);
    }
    return ray;
}

} // namespace korvel

// fast_tree.h - the hierarchy the fast search walks (fast_search.h): eight children to a
// node, float boxes, split where the surface-area cost is least, walked nearest child first.
//
// It only proposes candidates: every primitive of a leaf the ray reaches is handed to the
// caller, which runs the exact tests. So a box may be crossed in float when the double ray
// misses it (a little more work), but never the other way round: the boxes it is given are
// already widened beyond what float arithmetic can err by, and each child's entry and exit
// distances are widened once more before they are compared.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korvel {

class FastTree {
public:
    // A primitive's box, in the search's float coordinates (the fourth of each unused).
    struct alignas(16) Box {
        float lower[4];
        float upper[4];
    };
    static constexpr int kWidth = 8;    /**< children to a node */
    static constexpr int kLeafMost = 8; /**< primitives to a leaf */

    // Over BOXES (1 to 2^27 of them, taken and freed), built on up to THREADS threads.
    // `order` then lists the box indices in leaf order: a leaf's primitives are the entries
    // [first, first + count) of that list.
    FastTree(std::vector<Box> boxes, int threads);
    const std::vector<std::uint32_t>& order() const { return order_; }
    // Frees the order, once read.
    void dropOrder() { std::vector<std::uint32_t>().swap(order_); }
    std::size_t nodeCount() const { return nodes_.size(); }

    // A ray in the tree's coordinates, ready for the box tests.
    struct Ray {
        float origin[3];
        float inverse[3]; /**< 1 / direction, a direction too small to invert taken as 1e-18 */
        int near[3];      /**< the bound met first along each axis: 2 a (lower) or 2 a + 1 */
    };
    static Ray prepare(const float origin[3], const float direction[3]);

    // A node: each child's box (an empty slot's is inside out, and nothing crosses it) and
    // its reference: a node index, or a leaf (kLeaf set) with its count less one in the
    // bits from kCountShift and its first entry below them.
    struct alignas(32) Node {
        float bound[6][kWidth]; /**< per axis a, the children's lower (2 a) and upper (2 a + 1) bounds */
        std::uint32_t child[kWidth];
    };
    static constexpr std::uint32_t kLeaf = 1u << 31;
    static constexpr int kCountShift = 27;
    static constexpr std::uint32_t kFirstMask = (1u << kCountShift) - 1;

    // Nearest-first walk: hands every leaf whose box the ray enters before `reach` to
    // leaf(first, count), which returns the new reach (never larger), and skips what lies
    // beyond it. LANES tests a node's children (SseLanes, Avx2Lanes).
    template <class Lanes, class Leaf>
    void nearest(const Ray& ray, float reach, Leaf&& leaf) const;
    // Any-hit walk: leaf(first, count) returns true to stop; returns whether one did.
    template <class Lanes, class Leaf>
    bool any(const Ray& ray, float reach, Leaf&& leaf) const;

private:
    struct Builder;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> order_;
    std::uint32_t root_ = 0; /**< a child reference: the whole tree may be one leaf */
    static constexpr int kDepthMost = 96;
};

// The children a ray crosses before `reach`, as a bit mask, and their entry distances.
// Widened by a few roundings' worth, on top of the margin in the boxes themselves (`near`
// is not negative; a negative `far` is missed either way).
struct SseLanes {
    static unsigned cross(const FastTree::Node& node, const FastTree::Ray& ray, float reach, float entry[8]) {
        unsigned mask = 0;
        for (int half = 0; half < 8; half += 4) {
            __m128 near = _mm_setzero_ps();
            __m128 far = _mm_set1_ps(reach);
            for (int a = 0; a < 3; ++a) {
                const __m128 origin = _mm_set1_ps(ray.origin[a]);
                const __m128 inverse = _mm_set1_ps(ray.inverse[a]);
                const __m128 first = _mm_load_ps(node.bound[ray.near[a]] + half);
                const __m128 last = _mm_load_ps(node.bound[ray.near[a] ^ 1] + half);
                near = _mm_max_ps(near, _mm_mul_ps(_mm_sub_ps(first, origin), inverse));
                far = _mm_min_ps(far, _mm_mul_ps(_mm_sub_ps(last, origin), inverse));
            }
            near = _mm_mul_ps(near, _mm_set1_ps(1.0f - 0x1p-20f));
            far = _mm_mul_ps(far, _mm_set1_ps(1.0f + 0x1p-20f));
            _mm_storeu_ps(entry + half, near);
            mask |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(near, far))) << half;
        }
        return mask;
    }
};

struct Avx2Lanes {
    __attribute__((target("avx2"))) static unsigned cross(const FastTree::Node& node, const FastTree::Ray& ray,
                                                          float reach, float entry[8]) {
        __m256 near = _mm256_setzero_ps();
        __m256 far = _mm256_set1_ps(reach);
        for (int a = 0; a < 3; ++a) {
            const __m256 origin = _mm256_set1_ps(ray.origin[a]);
            const __m256 inverse = _mm256_set1_ps(ray.inverse[a]);
            const __m256 first = _mm256_load_ps(node.bound[ray.near[a]]);
            const __m256 last = _mm256_load_ps(node.bound[ray.near[a] ^ 1]);
            near = _mm256_max_ps(near, _mm256_mul_ps(_mm256_sub_ps(first, origin), inverse));
            far = _mm256_min_ps(far, _mm256_mul_ps(_mm256_sub_ps(last, origin), inverse));
        }
        near = _mm256_mul_ps(near, _mm256_set1_ps(1.0f - 0x1p-20f));
        far = _mm256_mul_ps(far, _mm256_set1_ps(1.0f + 0x1p-20f));
        _mm256_storeu_ps(entry, near);
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(near, far, _CMP_LE_OQ)));
    }
};

template <class Lanes, class Leaf>
void FastTree::nearest(const Ray& ray, float reach, Leaf&& leaf) const {
    struct Pending {
        std::uint32_t ref;
        float entry;
    };
    Pending stack[(kWidth - 1) * kDepthMost + 4];
    int top = 0;
    std::uint32_t ref = root_;
    for (;;) {
        if (ref & kLeaf) {
            reach = leaf(ref & kFirstMask, static_cast<int>((ref >> kCountShift) & 0xF) + 1);
        } else {
            const Node& node = nodes_[ref];
            float entry[kWidth];
            unsigned mask = Lanes::cross(node, ray, reach, entry);
            if (mask) {
                // The nearest child next; the others kept, the farthest deepest.
                const int first = __builtin_ctz(mask);
                mask &= mask - 1;
                if (!mask) {
                    ref = node.child[first];
                    continue;
                }
                const int second = __builtin_ctz(mask);
                mask &= mask - 1;
                if (!mask) {
                    const bool swap = entry[second] < entry[first];
                    const int near = swap ? second : first, far = swap ? first : second;
                    stack[top++] = {node.child[far], entry[far]};
                    ref = node.child[near];
                    continue;
                }
                Pending found[kWidth] = {{node.child[first], entry[first]}, {node.child[second], entry[second]}};
                int n = 2;
                while (mask) {
                    const int i = __builtin_ctz(mask);
                    mask &= mask - 1;
                    found[n++] = {node.child[i], entry[i]};
                }
                for (int i = 1; i < n; ++i)
                    for (int j = i; j > 0 && found[j - 1].entry < found[j].entry; --j) std::swap(found[j - 1], found[j]);
                for (int i = 0; i < n - 1; ++i) stack[top++] = found[i];
                ref = found[n - 1].ref;
                continue;
            }
        }
        for (;;) {
            if (top == 0) return;
            const Pending& p = stack[--top];
            if (p.entry <= reach) {
                ref = p.ref;
                break;
            }
        }
    }
}

template <class Lanes, class Leaf>
bool FastTree::any(const Ray& ray, float reach, Leaf&& leaf) const {
    std::uint32_t stack[(kWidth - 1) * kDepthMost + 4];
    int top = 0;
    std::uint32_t ref = root_;
    for (;;) {
        if (ref & kLeaf) {
            if (leaf(ref & kFirstMask, static_cast<int>((ref >> kCountShift) & 0xF) + 1)) return true;
        } else {
            const Node& node = nodes_[ref];
            float entry[kWidth];
            unsigned mask = Lanes::cross(node, ray, reach, entry);
            if (mask) {
                ref = node.child[__builtin_ctz(mask)];
                mask &= mask - 1;
                while (mask) {
                    stack[top++] = node.child[__builtin_ctz(mask)];
                    mask &= mask - 1;
                }
                continue;
            }
        }
        if (top == 0) return false;
        ref = stack[--top];
    }
}

} // namespace korvel

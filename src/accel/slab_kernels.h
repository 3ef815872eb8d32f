// slab_kernels.h - the three forms of the children's slab test (slab.h), inline so that
// each form of the search (intersec.cpp) has its own in line.
//
// Each form reads the ray as it prepared it once per search (its `Ray`, with the limit),
// tests the `n` (1 to 4) boxes of a group laid out as in a bounding node, returns a bit per
// crossed box and writes the entry distances to tnear[0 .. 4). Nearly every ray moves along
// all three axes; for those the vector forms run the three axes straight through.
#pragma once

// GCC 12's vector intrinsics start some results from a deliberately undefined value,
// which its uninitialised-use warnings mistake for a bug in the caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "accel/slab.h"

namespace korvel {

// The exit distance is widened by this factor before it is compared: each distance is one
// subtraction and one division, off by at most two roundings, so a ray that meets a box
// exactly on its boundary (entry equal to exit, as on a flat box or where a primitive touches
// its box) may come out with the entry an ulp or two beyond the exit. Widened, such a ray is
// never turned away; a ray that misses the box by more than rounding still is.
constexpr double kSlabSlack = 1.0 + 0x1p-50;

// One box at a time, axis by axis, stopping at the first axis that rejects it.
struct ScalarSlab {
    struct Ray {
        SlabRay r;
        double limit;
    };
    static Ray prepare(const SlabRay& r, double limit) { return Ray{r, limit}; }

    static unsigned test(const double* e, int n, const Ray& ray, double* tnear) {
        const SlabRay& r = ray.r;
        unsigned crossed = 0;
        for (int i = 0; i < n; ++i) {
            double tn = -kFar;
            double tf = ray.limit;
            bool rejected = false;
            for (int a = 0; a < 3 && !rejected; ++a) {
                const double lower = e[2 * a * n + i];
                const double upper = e[(2 * a + 1) * n + i];
                if (!r.moves[a]) {
                    rejected = r.origin[a] < lower || r.origin[a] > upper;
                    continue;
                }
                const double t1 = (lower - r.origin[a]) / r.direction[a];
                const double t2 = (upper - r.origin[a]) / r.direction[a];
                const double lo = t1 < t2 ? t1 : t2;
                const double hi = t1 < t2 ? t2 : t1;
                if (hi < tf) tf = hi;
                if (lo > tn) tn = lo;
                const double wide = tf * kSlabSlack;
                rejected = tn > wide || wide < kTolerance;
            }
            tnear[i] = tn;
            if (!rejected) crossed |= 1u << i;
        }
        return crossed;
    }
};

// Four boxes per vector. Lanes past `n` read the values that follow in the group (a
// node's next row, or its child pointers), and their results are dropped at the end, so
// nothing waits for a lane mask.
struct Avx2Slab {
    struct Ray {
        __m256d origin[3];
        __m256d direction[3];
        __m256d limit;
        bool movesAlongAll;
        bool moves[3];
    };
    __attribute__((target("avx2"))) static Ray prepare(const SlabRay& r, double limit) {
        Ray ray;
        for (int a = 0; a < 3; ++a) {
            ray.origin[a] = _mm256_set1_pd(r.origin[a]);
            ray.direction[a] = _mm256_set1_pd(r.direction[a]);
            ray.moves[a] = r.moves[a];
        }
        ray.limit = _mm256_set1_pd(limit);
        ray.movesAlongAll = r.moves[0] && r.moves[1] && r.moves[2];
        return ray;
    }

    // The entry and exit distances along axis `a`, folded into the running ones.
    __attribute__((target("avx2"))) static void axis(const double* e, int n, int a, const Ray& r, __m256d& tn,
                                                      __m256d& tf) {
        const __m256d t1 = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(e + 2 * a * n), r.origin[a]), r.direction[a]);
        const __m256d t2 =
            _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(e + (2 * a + 1) * n), r.origin[a]), r.direction[a]);
        // minpd(a, b) = a < b ? a : b and maxpd(a, b) = a > b ? a : b, operands in this order.
        tf = _mm256_min_pd(_mm256_max_pd(t2, t1), tf);
        tn = _mm256_max_pd(_mm256_min_pd(t1, t2), tn);
    }

    __attribute__((target("avx2"))) static unsigned test(const double* e, int n, const Ray& r, double* tnear) {
        __m256d tn = _mm256_set1_pd(-kFar);
        __m256d tf = r.limit;
        __m256d outside = _mm256_setzero_pd();
        if (r.movesAlongAll) [[likely]] {
            axis(e, n, 0, r, tn, tf);
            axis(e, n, 1, r, tn, tf);
            axis(e, n, 2, r, tn, tf);
        } else {
            for (int a = 0; a < 3; ++a) {
                if (r.moves[a]) {
                    axis(e, n, a, r, tn, tf);
                    continue;
                }
                // Not moving along a: crossed only with the origin between the planes.
                outside = _mm256_or_pd(outside,
                                       _mm256_or_pd(_mm256_cmp_pd(r.origin[a], _mm256_loadu_pd(e + 2 * a * n), _CMP_LT_OQ),
                                                    _mm256_cmp_pd(r.origin[a], _mm256_loadu_pd(e + (2 * a + 1) * n),
                                                                  _CMP_GT_OQ)));
            }
        }
        _mm256_storeu_pd(tnear, tn);
        const __m256d wide = _mm256_mul_pd(tf, _mm256_set1_pd(kSlabSlack));
        const __m256d rejected = _mm256_or_pd(
            outside, _mm256_or_pd(_mm256_cmp_pd(tn, wide, _CMP_GT_OQ),
                                  _mm256_cmp_pd(wide, _mm256_set1_pd(kTolerance), _CMP_LT_OQ)));
        return ~static_cast<unsigned>(_mm256_movemask_pd(rejected)) & ((1u << n) - 1u);
    }
};

// Lanes 0-3 hold the boxes' lower extents, lanes 4-7 their upper ones, so one division
// serves both; only lanes 0-3 of the running distances are used. Lanes past `n` as in
// Avx2Slab.
struct Avx512Slab {
    struct Ray {
        __m512d origin[3];
        __m512d direction[3];
        __m512d limit;
        bool movesAlongAll;
        bool moves[3];
    };
    __attribute__((target("avx512f,avx512vl"))) static Ray prepare(const SlabRay& r, double limit) {
        Ray ray;
        for (int a = 0; a < 3; ++a) {
            ray.origin[a] = _mm512_set1_pd(r.origin[a]);
            ray.direction[a] = _mm512_set1_pd(r.direction[a]);
            ray.moves[a] = r.moves[a];
        }
        ray.limit = _mm512_set1_pd(limit);
        ray.movesAlongAll = r.moves[0] && r.moves[1] && r.moves[2];
        return ray;
    }

    // The lower (lanes 0-3) and upper (lanes 4-7) extents along axis `a`.
    __attribute__((target("avx512f,avx512vl"))) static __m512d extents(const double* e, int n, int a) {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(e + 2 * a * n)),
                                  _mm256_loadu_pd(e + (2 * a + 1) * n), 1);
    }

    // The entry and exit distances along axis `a`, folded into the running ones.
    __attribute__((target("avx512f,avx512vl"))) static void axis(const double* e, int n, int a, const Ray& r,
                                                                  __m512d& tn, __m512d& tf) {
        const __m512d t = _mm512_div_pd(_mm512_sub_pd(extents(e, n, a), r.origin[a]), r.direction[a]);
        const __m512d swapped = _mm512_shuffle_f64x2(t, t, 0x4E); // t2 in lanes 0-3
        // minpd(a, b) = a < b ? a : b and maxpd(a, b) = a > b ? a : b, operands in this order.
        tf = _mm512_min_pd(_mm512_max_pd(swapped, t), tf);
        tn = _mm512_max_pd(_mm512_min_pd(t, swapped), tn);
    }

    __attribute__((target("avx512f,avx512vl"))) static unsigned test(const double* e, int n, const Ray& r,
                                                                      double* tnear) {
        __m512d tn = _mm512_set1_pd(-kFar);
        __m512d tf = r.limit;
        unsigned outside = 0;
        if (r.movesAlongAll) [[likely]] {
            axis(e, n, 0, r, tn, tf);
            axis(e, n, 1, r, tn, tf);
            axis(e, n, 2, r, tn, tf);
        } else {
            for (int a = 0; a < 3; ++a) {
                if (r.moves[a]) {
                    axis(e, n, a, r, tn, tf);
                    continue;
                }
                // Not moving along a: crossed only with the origin between the planes, that
                // is not below a lower extent (lanes 0-3) nor above an upper one (lanes 4-7).
                const __m512d v = extents(e, n, a);
                const unsigned beyond =
                    static_cast<unsigned>(_mm512_mask_cmp_pd_mask(0x0F, r.origin[a], v, _CMP_LT_OQ) |
                                          _mm512_mask_cmp_pd_mask(0xF0, r.origin[a], v, _CMP_GT_OQ));
                outside |= (beyond | beyond >> 4) & 0x0Fu;
            }
        }
        _mm256_storeu_pd(tnear, _mm512_castpd512_pd256(tn));
        const __m512d wide = _mm512_mul_pd(tf, _mm512_set1_pd(kSlabSlack));
        const unsigned rejected = outside | static_cast<unsigned>(_mm512_cmp_pd_mask(tn, wide, _CMP_GT_OQ) |
                                                                  _mm512_cmp_pd_mask(wide, _mm512_set1_pd(kTolerance),
                                                                                     _CMP_LT_OQ));
        return ((1u << n) - 1u) & ~rejected;
    }
};

} // namespace korvel

// slab_kernels.h - the three forms of the children's slab test (slab.h), inline so that
// each form of the search (intersec.cpp) has its own in line.
//
// Each form tests the `n` (1 to 4) boxes of a group laid out as in a bounding node and
// returns a bit per crossed box, writing the entry distances to tnear[0 .. 4).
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

// One box at a time, axis by axis, stopping at the first axis that rejects it.
struct ScalarSlab {
    static unsigned test(const double* e, int n, const SlabRay& r, double limit, double* tnear) {
        unsigned crossed = 0;
        for (int i = 0; i < n; ++i) {
            double tn = -kFar;
            double tf = limit;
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
                rejected = tn > tf || tf < kTolerance;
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
    __attribute__((target("avx2"))) static unsigned test(const double* e, int n, const SlabRay& r, double limit,
                                                          double* tnear) {
        __m256d tn = _mm256_set1_pd(-kFar);
        __m256d tf = _mm256_set1_pd(limit);
        __m256d outside = _mm256_setzero_pd();
        for (int a = 0; a < 3; ++a) {
            const __m256d o = _mm256_set1_pd(r.origin[a]);
            const __m256d lower = _mm256_loadu_pd(e + 2 * a * n);
            const __m256d upper = _mm256_loadu_pd(e + (2 * a + 1) * n);
            if (!r.moves[a]) {
                outside = _mm256_or_pd(outside, _mm256_or_pd(_mm256_cmp_pd(o, lower, _CMP_LT_OQ),
                                                             _mm256_cmp_pd(o, upper, _CMP_GT_OQ)));
                continue;
            }
            const __m256d d = _mm256_set1_pd(r.direction[a]);
            const __m256d t1 = _mm256_div_pd(_mm256_sub_pd(lower, o), d);
            const __m256d t2 = _mm256_div_pd(_mm256_sub_pd(upper, o), d);
            // minpd(a, b) = a < b ? a : b and maxpd(a, b) = a > b ? a : b, operands in this order.
            const __m256d lo = _mm256_min_pd(t1, t2);
            const __m256d hi = _mm256_max_pd(t2, t1);
            tf = _mm256_min_pd(hi, tf);
            tn = _mm256_max_pd(lo, tn);
        }
        _mm256_storeu_pd(tnear, tn);
        const __m256d rejected = _mm256_or_pd(
            outside,
            _mm256_or_pd(_mm256_cmp_pd(tn, tf, _CMP_GT_OQ), _mm256_cmp_pd(tf, _mm256_set1_pd(kTolerance), _CMP_LT_OQ)));
        return ~static_cast<unsigned>(_mm256_movemask_pd(rejected)) & ((1u << n) - 1u);
    }
};

// Lanes 0-3 hold the boxes' lower extents, lanes 4-7 their upper ones, so one division
// serves both; only lanes 0-3 of the running distances are used. Lanes past `n` as in
// Avx2Slab.
struct Avx512Slab {
    __attribute__((target("avx512f,avx512vl"))) static unsigned test(const double* e, int n, const SlabRay& r,
                                                                      double limit, double* tnear) {
        __m512d tn = _mm512_set1_pd(-kFar);
        __m512d tf = _mm512_set1_pd(limit);
        unsigned outside = 0;
        for (int a = 0; a < 3; ++a) {
            const __m512d o = _mm512_set1_pd(r.origin[a]);
            const __m512d v = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(e + 2 * a * n)),
                                                 _mm256_loadu_pd(e + (2 * a + 1) * n), 1);
            if (!r.moves[a]) {
                // Below a lower extent (lanes 0-3) or above an upper one (lanes 4-7).
                const unsigned beyond = static_cast<unsigned>(_mm512_mask_cmp_pd_mask(0x0F, o, v, _CMP_LT_OQ) |
                                                              _mm512_mask_cmp_pd_mask(0xF0, o, v, _CMP_GT_OQ));
                outside |= (beyond | beyond >> 4) & 0x0Fu;
                continue;
            }
            const __m512d d = _mm512_set1_pd(r.direction[a]);
            const __m512d t = _mm512_div_pd(_mm512_sub_pd(v, o), d);
            const __m512d swapped = _mm512_shuffle_f64x2(t, t, 0x4E); // t2 in lanes 0-3
            // minpd(a, b) = a < b ? a : b and maxpd(a, b) = a > b ? a : b, operands in this order.
            const __m512d near = _mm512_min_pd(t, swapped);
            const __m512d far = _mm512_max_pd(swapped, t);
            tf = _mm512_min_pd(far, tf);
            tn = _mm512_max_pd(near, tn);
        }
        _mm256_storeu_pd(tnear, _mm512_castpd512_pd256(tn));
        const unsigned rejected = outside | static_cast<unsigned>(_mm512_cmp_pd_mask(tn, tf, _CMP_GT_OQ) |
                                                                  _mm512_cmp_pd_mask(tf, _mm512_set1_pd(kTolerance),
                                                                                     _CMP_LT_OQ));
        return ((1u << n) - 1u) & ~rejected;
    }
};

} // namespace korvel

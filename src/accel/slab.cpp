// slab.cpp - the choice of the slab test's form, and the test of one group for callers
// outside the search.
#include "accel/slab.h"

#include "accel/slab_kernels.h"

namespace korvel {

namespace {

SlabKernel detectKernel() {
    __builtin_cpu_init();
    // Both features are checked because the 512-bit form is compiled for both targets.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return SlabKernel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SlabKernel::Avx2;
    return SlabKernel::Scalar;
}

template <class Slab>
unsigned testWith(const double* extents, int count, const SlabRay& ray, double limit, double tnear[4]) {
    // Prepares the ray on every call, where the search prepares it once per search.
    return Slab::test(extents, count, Slab::prepare(ray, limit), tnear);
}

} // namespace

SlabKernel bestSlabKernel() {
    // A function-local static: the processor is probed on the first call only, and the language
    // runs that initialisation once even when threads call at the same time.
    static const SlabKernel detected = detectKernel();
    return detected;
}

bool slabKernelAvailable(SlabKernel kernel) {
    // Ranks by the enum's numbers: with Avx2 as the best, Scalar and Avx2 count as available and
    // Avx512 does not.
    return static_cast<int>(kernel) <= static_cast<int>(bestSlabKernel());
}

unsigned slabTest(SlabKernel kernel, const double* extents, int count, const SlabRay& ray, double limit,
                  double tnear[4]) {
    switch (kernel) {
    case SlabKernel::Avx512: return testWith<Avx512Slab>(extents, count, ray, limit, tnear);
    case SlabKernel::Avx2: return testWith<Avx2Slab>(extents, count, ray, limit, tnear);
    default: return testWith<ScalarSlab>(extents, count, ray, limit, tnear);
    }
}

} // namespace korvel

// slab.cpp - the choice of the slab test's form, and the test of one group for callers
// outside the search.
#include "accel/slab.h"

#include "accel/slab_kernels.h"

namespace korvel {

namespace {

SlabKernel detectKernel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return SlabKernel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SlabKernel::Avx2;
    return SlabKernel::Scalar;
}

} // namespace

SlabKernel bestSlabKernel() {
    static const SlabKernel detected = detectKernel();
    return detected;
}

bool slabKernelAvailable(SlabKernel kernel) {
    return static_cast<int>(kernel) <= static_cast<int>(bestSlabKernel());
}

unsigned slabTest(SlabKernel kernel, const double* extents, int count, const SlabRay& ray, double limit,
                  double tnear[4]) {
    switch (kernel) {
    case SlabKernel::Avx512: return Avx512Slab::test(extents, count, ray, limit, tnear);
    case SlabKernel::Avx2: return Avx2Slab::test(extents, count, ray, limit, tnear);
    default: return ScalarSlab::test(extents, count, ray, limit, tnear);
    }
}

} // namespace korvel

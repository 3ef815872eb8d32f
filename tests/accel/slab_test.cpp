// The children's slab test in each of its forms against the one-box test written out axis
// by axis, with its early returns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "accel/slab.h"

using namespace korvel;

namespace {

// The one-box test written out axis by axis: on an axis the ray does not move along, the
// origin between the planes; on the others t1 and t2, then the running distances, then
// the two rejections against the widened exit.
bool referenceSlab(const double lo[3], const double hi[3], const SlabRay& r, double limit, double& key) {
    double tnear = -1e10;
    double tfar = limit;
    for (int a = 0; a < 3; ++a) {
        if (r.direction[a] == 0.0) {
            if (r.origin[a] < lo[a] || r.origin[a] > hi[a]) return false;
            continue;
        }
        const double t1 = (lo[a] - r.origin[a]) / r.direction[a];
        const double t2 = (hi[a] - r.origin[a]) / r.direction[a];
        if (t1 < t2) {
            if (t2 < tfar) tfar = t2;
            if (t1 > tnear) tnear = t1;
        } else {
            if (t1 < tfar) tfar = t1;
            if (t2 > tnear) tnear = t2;
        }
        // The exit widened by 1 + 2^-50: a box met exactly on its boundary is crossed.
        const double wide = tfar * (1.0 + 0x1p-50);
        if (tnear > wide) return false;
        if (wide < 0.001) return false;
    }
    key = tnear;
    return true;
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values that stress the comparisons: zeros of both signs, the 0.001 cut, tiny and huge
// magnitudes, infinities and not-a-number.
double specialValue(std::mt19937_64& rng) {
    static const double values[] = {0.0, -0.0, 0.001, -0.001, 1e-300, -1e-300, 1e300, -1e300, 1e10, -1e10,
                                    kInf, -kInf, kNaN, 1.0, -1.0, 0.5, 2.0, 4.9e-324};
    return values[rng() % (sizeof values / sizeof values[0])];
}

// A node's group of `count` boxes: 6 * count extents, followed by three values the vector
// forms read past the last row and must ignore (in a node they are child pointers).
struct Group {
    explicit Group(int count) : extents(static_cast<std::size_t>(6 * count + 3), kNaN), count(count) {}
    std::vector<double> extents;
    int count;
    double& lower(int axis, int i) { return extents[static_cast<std::size_t>(2 * axis * count + i)]; }
    double& upper(int axis, int i) { return extents[static_cast<std::size_t>((2 * axis + 1) * count + i)]; }
};

// Every available form agrees with the reference, lane by lane: the same boxes crossed and,
// for those, the same entry distance to the bit.
void expectFormsAgree(Group& g, const SlabRay& ray, double limit) {
    bool expected[4] = {false, false, false, false};
    double keys[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < g.count; ++i) {
        const double lo[3] = {g.lower(0, i), g.lower(1, i), g.lower(2, i)};
        const double hi[3] = {g.upper(0, i), g.upper(1, i), g.upper(2, i)};
        expected[i] = referenceSlab(lo, hi, ray, limit, keys[i]);
    }
    for (SlabKernel kernel : {SlabKernel::Scalar, SlabKernel::Avx2, SlabKernel::Avx512}) {
        if (!slabKernelAvailable(kernel)) continue;
        SCOPED_TRACE(static_cast<int>(kernel));
        double tnear[4];
        const unsigned crossed = slabTest(kernel, g.extents.data(), g.count, ray, limit, tnear);
        EXPECT_EQ(crossed >> g.count, 0u);
        for (int i = 0; i < g.count; ++i) {
            EXPECT_EQ((crossed >> i) & 1u, expected[i] ? 1u : 0u) << "lane " << i;
            if (expected[i] && (crossed >> i & 1u)) {
                EXPECT_EQ(bitsOf(tnear[i]), bitsOf(keys[i])) << "lane " << i;
            }
        }
    }
}

TEST(SlabKernelTest, TheScalarFormIsAlwaysThere) {
    EXPECT_TRUE(slabKernelAvailable(SlabKernel::Scalar));
    EXPECT_TRUE(slabKernelAvailable(bestSlabKernel()));
}

TEST(SlabKernelTest, HandPickedBoxes) {
    struct Case {
        const char* name;
        double lo[3], hi[3];
        Vector origin, direction;
        double limit;
    };
    const Case cases[] = {
        {"ahead", {4, -1, -1}, {6, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1e10},
        {"behind", {-6, -1, -1}, {-4, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1e10},
        {"around the origin", {-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, {0.6, 0.8, 0}, 1e10},
        {"ends at 0.001", {-2, -1, -1}, {0.001, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1e10},
        {"beside, parallel to x", {4, 5, 5}, {6, 7, 7}, {0, 0, 0}, {1, 0, 0}, 1e10},
        {"beside, slightly off x", {4, 5, 5}, {6, 7, 7}, {0, 0, 0}, {1, 1e-300, 0}, 1e10},
        {"direction of negative zeros", {4, 5, 5}, {6, 7, 7}, {0, 0, 0}, {-0.0, -0.0, -0.0}, 1e10},
        {"origin on a face", {0, -1, -1}, {2, 1, 1}, {0, 0, 0}, {-1, 0, 0}, 1e10},
        {"flat box seen edge-on", {1, 0, -1}, {3, 0, 1}, {0, 0, 0}, {0, 1, 0}, 1e10},
        {"entered at the limit", {4, -1, -1}, {6, 1, 1}, {0, 0, 0}, {1, 0, 0}, 4.0},
        {"not-a-number direction", {4, -1, -1}, {6, 1, 1}, {0, 0, 0}, {kNaN, 0, 1}, 1e10},
        {"not-a-number extent", {kNaN, -1, -1}, {6, 1, 1}, {0, 0, 0}, {1, 1, 0}, 1e10},
        {"infinite origin", {4, -1, -1}, {6, 1, 1}, {-kInf, 0, 0}, {1, 0, 0}, 1e10},
        {"not-a-number limit", {4, -1, -1}, {6, 1, 1}, {0, 0, 0}, {1, 0, 0}, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group g(1);
        for (int a = 0; a < 3; ++a) g.lower(a, 0) = c.lo[a], g.upper(a, 0) = c.hi[a];
        expectFormsAgree(g, makeSlabRay(Ray{c.origin, c.direction}), c.limit);
    }
}

TEST(SlabKernelTest, AxisParallelRaysCrossOnlyBetweenThePlanes) {
    // The box [2, 4] x [-1, 1] x [-1, 1]; rays along x (or along nothing) with the origin
    // inside, on and outside the y and z planes. Where they cross, they enter at x = 2
    // (at -1e10 when they do not move at all).
    struct Case {
        const char* name;
        Vector origin, direction;
        bool crossed;
        double key;
    };
    const double z0 = 0.0, nz = -0.0;
    const Case cases[] = {
        {"inside both slabs", {0, 0.5, -0.5}, {1, z0, z0}, true, 2.0},
        {"inside, negative zeros", {0, 0.5, -0.5}, {1, nz, nz}, true, 2.0},
        {"on the lower y plane", {0, -1, 0}, {1, z0, z0}, true, 2.0},
        {"on the upper y plane", {0, 1, 0}, {1, z0, nz}, true, 2.0},
        {"on the lower z plane", {0, 0, -1}, {1, nz, z0}, true, 2.0},
        {"on an edge", {0, 1, 1}, {1, z0, z0}, true, 2.0},
        {"just below the lower y plane", {0, std::nextafter(-1.0, -2.0), 0}, {1, z0, z0}, false, 0.0},
        {"just above the upper z plane", {0, 0, std::nextafter(1.0, 2.0)}, {1, z0, z0}, false, 0.0},
        {"beside in y", {0, 5, 0}, {1, z0, z0}, false, 0.0},
        {"beside in z, backwards", {6, 0, -5}, {-1, nz, z0}, false, 0.0},
        {"along y, inside the x and z slabs", {3, -4, 0}, {z0, 1, z0}, true, 3.0},
        {"along y, beside in x", {1, -4, 0}, {z0, 1, z0}, false, 0.0},
        {"no movement, origin inside", {3, 0, 0}, {z0, nz, z0}, true, -1e10},
        {"no movement, origin on a corner", {4, -1, 1}, {z0, z0, z0}, true, -1e10},
        {"no movement, origin outside", {5, 0, 0}, {z0, z0, z0}, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SlabRay ray = makeSlabRay(Ray{c.origin, c.direction});
        // The box in each lane of a group of four; the other lanes hold boxes no ray here
        // crosses.
        for (int lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(lane);
            Group g(4);
            for (int a = 0; a < 3; ++a) {
                for (int i = 0; i < 4; ++i) g.lower(a, i) = 100.0, g.upper(a, i) = 101.0;
            }
            g.lower(0, lane) = 2.0, g.upper(0, lane) = 4.0;
            for (int a = 1; a < 3; ++a) g.lower(a, lane) = -1.0, g.upper(a, lane) = 1.0;
            for (SlabKernel kernel : {SlabKernel::Scalar, SlabKernel::Avx2, SlabKernel::Avx512}) {
                if (!slabKernelAvailable(kernel)) continue;
                SCOPED_TRACE(static_cast<int>(kernel));
                double tnear[4];
                const unsigned crossed = slabTest(kernel, g.extents.data(), 4, ray, 1e10, tnear);
                EXPECT_EQ(crossed, c.crossed ? 1u << lane : 0u);
                if (c.crossed && crossed) {
                    EXPECT_EQ(tnear[lane], c.key);
                }
            }
        }
    }
}

TEST(SlabKernelTest, RandomGroupsOfEveryWidth) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
    for (int round = 0; round < 20000; ++round) {
        // Groups of one to four boxes, as nodes hold them; the values past the last row
        // are boxes a wider group would have (crossed ones, mostly), which must not count.
        const int count = 1 + static_cast<int>(rng() % 4);
        Group g(count);
        for (double& value : g.extents) value = coordinate(rng);
        const bool special = round % 4 == 0;
        for (int a = 0; a < 3; ++a) {
            for (int i = 0; i < count; ++i) {
                double lo = coordinate(rng), hi = coordinate(rng);
                if (lo > hi) std::swap(lo, hi);
                if (special && rng() % 4 == 0) lo = specialValue(rng);
                if (special && rng() % 4 == 0) hi = specialValue(rng);
                g.lower(a, i) = lo;
                g.upper(a, i) = hi;
            }
        }
        Vector origin{coordinate(rng), coordinate(rng), coordinate(rng)};
        Vector direction{coordinate(rng), coordinate(rng), coordinate(rng)};
        double* d[3] = {&direction.x, &direction.y, &direction.z};
        if (rng() % 3 == 0) *d[rng() % 3] = rng() % 2 ? 0.0 : -0.0; // no movement along one axis
        if (special && rng() % 3 == 0) *d[rng() % 3] = specialValue(rng);
        if (special && rng() % 5 == 0) origin.y = specialValue(rng);
        const double limit = special && rng() % 4 == 0 ? specialValue(rng) : (rng() % 2 ? 1e10 : 7.5);
        const SlabRay ray = makeSlabRay(Ray{origin, direction});
        expectFormsAgree(g, ray, limit);
        if (::testing::Test::HasFailure()) break;
    }
}

} // namespace

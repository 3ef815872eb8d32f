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

// The one-box test as the search first did it: per axis the ray moves along, t1 and t2,
// then the running distances, then the two rejections.
bool referenceSlab(const double lo[3], const double hi[3], const SlabRay& r, double limit, double& key) {
    double tnear = -1e10;
    double tfar = limit;
    for (int a = 0; a < 3; ++a) {
        if (r.direction[a] == 0.0) continue;
        const double t1 = (lo[a] - r.origin[a]) / r.direction[a];
        const double t2 = (hi[a] - r.origin[a]) / r.direction[a];
        if (t1 < t2) {
            if (t2 < tfar) tfar = t2;
            if (t1 > tnear) tnear = t1;
        } else {
            if (t1 < tfar) tfar = t1;
            if (t2 > tnear) tnear = t2;
        }
        if (tnear > tfar) return false;
        if (tfar < 0.001) return false;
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

struct Group {
    std::vector<double> extents; // stride * 6 values, as a node lays them out
    int stride;
    int width;
};

// Every available form agrees with the reference, lane by lane: the same boxes crossed and,
// for those, the same entry distance to the bit.
void expectFormsAgree(const Group& g, int first, const SlabRay& ray, double limit) {
    const double* e = g.extents.data() + first;
    bool expected[4];
    double keys[4];
    for (int i = 0; i < g.width; ++i) {
        const double lo[3] = {e[i], e[2 * g.stride + i], e[4 * g.stride + i]};
        const double hi[3] = {e[g.stride + i], e[3 * g.stride + i], e[5 * g.stride + i]};
        expected[i] = referenceSlab(lo, hi, ray, limit, keys[i]);
    }
    for (SlabKernel kernel : {SlabKernel::Scalar, SlabKernel::Avx2, SlabKernel::Avx512}) {
        if (!slabKernelAvailable(kernel)) continue;
        SCOPED_TRACE(static_cast<int>(kernel));
        double tnear[4];
        const unsigned crossed = slabTest(kernel, e, g.stride, g.width, ray, limit, tnear);
        EXPECT_EQ(crossed >> g.width, 0u);
        for (int i = 0; i < g.width; ++i) {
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
        const Group g{{c.lo[0], c.hi[0], c.lo[1], c.hi[1], c.lo[2], c.hi[2]}, 1, 1};
        expectFormsAgree(g, 0, makeSlabRay(Ray{c.origin, c.direction}), c.limit);
    }
}

TEST(SlabKernelTest, RandomGroupsOfEveryWidth) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
    for (int round = 0; round < 20000; ++round) {
        // Nodes of two to six children, tested four at a time as the search does.
        const int count = 2 + static_cast<int>(rng() % 5);
        Group g{std::vector<double>(static_cast<std::size_t>(6 * count)), count, 0};
        const bool special = round % 4 == 0;
        for (int a = 0; a < 3; ++a) {
            for (int i = 0; i < count; ++i) {
                double lo = coordinate(rng), hi = coordinate(rng);
                if (lo > hi) std::swap(lo, hi);
                if (special && rng() % 4 == 0) lo = specialValue(rng);
                if (special && rng() % 4 == 0) hi = specialValue(rng);
                g.extents[static_cast<std::size_t>(2 * a * count + i)] = lo;
                g.extents[static_cast<std::size_t>((2 * a + 1) * count + i)] = hi;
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
        for (int first = 0; first < count; first += 4) {
            g.width = count - first < 4 ? count - first : 4;
            expectFormsAgree(g, first, ray, limit);
        }
        if (::testing::Test::HasFailure()) break;
    }
}

} // namespace

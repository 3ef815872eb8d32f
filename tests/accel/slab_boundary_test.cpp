// Rays that meet a box exactly on its boundary are never turned away by the slab test, in
// any of its forms, whatever the rounding of the distances: flat boxes (a polygon in a
// coordinate plane has one) met anywhere, and solid boxes met on a face, an edge or a
// corner. Then the same through the search: a floor of flat square polygons, rays aimed at
// the corners and edges they share.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "accel/bound.h"
#include "accel/intersec.h"
#include "accel/pqueue.h"
#include "accel/slab.h"
#include "objects/polygon.h"
#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

using namespace korvel;

namespace {

struct BoxCase {
    const char* name;
    Vector lo, hi;
};

// A point of the box's surface: `pick` chooses per axis the lower plane, the upper plane or a
// random place between them; at least one axis is on a plane.
Vector boundaryPoint(const BoxCase& box, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double lo[3] = {box.lo.x, box.lo.y, box.lo.z};
    const double hi[3] = {box.hi.x, box.hi.y, box.hi.z};
    double p[3];
    const int onPlane = static_cast<int>(rng() % 3);
    for (int a = 0; a < 3; ++a) {
        const int pick = a == onPlane ? static_cast<int>(rng() % 2) : static_cast<int>(rng() % 3);
        p[a] = pick == 0 ? lo[a] : pick == 1 ? hi[a] : lo[a] + (hi[a] - lo[a]) * unit(rng);
        if (p[a] > hi[a]) p[a] = hi[a];
    }
    return {p[0], p[1], p[2]};
}

TEST(SlabBoundaryTest, RaysMeetingABoxOnItsBoundaryAreNeverTurnedAway) {
    const BoxCase boxes[] = {
        {"flat in z", {0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}},
        {"flat in x, far out", {123.456, -7.25, 3.1}, {123.456, -2.5, 9.7}},
        {"thin slab of a triangle's box", {-0.301, 0.1, 2.0}, {0.77, 0.101, 2.9}},
        {"cube", {-1.0, -1.0, -1.0}, {1.0, 1.0, 1.0}},
        {"box of odd extents", {0.1, 0.2, 0.3}, {0.7000000000000001, 1.9, 0.30000000000000004}},
    };
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> spread(-20.0, 20.0);
    for (const BoxCase& box : boxes) {
        SCOPED_TRACE(box.name);
        // A group of one box, laid out as in a node, with room for the vector forms' reads.
        const double extents[9] = {box.lo.x, box.hi.x, box.lo.y, box.hi.y, box.lo.z, box.hi.z, 0.0, 0.0, 0.0};
        int turnedAway = 0;
        for (int k = 0; k < 20000; ++k) {
            const Vector target = boundaryPoint(box, rng);
            const Vector origin{spread(rng), spread(rng), spread(rng)};
            Ray ray{origin, sub(target, origin)};
            VecNorm(&ray.direction);
            const SlabRay r = makeSlabRay(ray);
            for (SlabKernel kernel : {SlabKernel::Scalar, SlabKernel::Avx2, SlabKernel::Avx512}) {
                if (!slabKernelAvailable(kernel)) continue;
                double tnear[4];
                if (!(slabTest(kernel, extents, 1, r, kFar, tnear) & 1u)) ++turnedAway;
            }
        }
        EXPECT_EQ(turnedAway, 0);
    }
}

struct FloorTest : ::testing::Test {
    Scene scene;
    ElementStore into{scene.records};
};

// A floor of n x n unit squares in the plane y = 0.3, each a polygon whose box is flat in y;
// rays from above aimed at every shared corner and at points along every shared edge meet
// one of the squares that share it.
TEST_F(FloorTest, RaysAtSharedCornersAndEdgesOfAFlatFloorMeetIt) {
    const int n = 12;
    const double y = 0.3;
    auto square = [&](int i, int j) {
        Vector* v = into.makeArray<Vector>(4);
        v[0] = {0.1 * i, y, 0.1 * j};
        v[1] = {0.1 * (i + 1), y, 0.1 * j};
        v[2] = {0.1 * (i + 1), y, 0.1 * (j + 1)};
        v[3] = {0.1 * i, y, 0.1 * (j + 1)};
        return makePolygon(into, v, 4);
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) square(i, j);
    takeElements(scene, into);
    buildBoundingSlabs(scene);

    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> spread(-3.0, 4.0);
    PriorityQueue queue(1024);
    int rays = 0, missed = 0;
    for (int i = 1; i < n; ++i) {
        for (int j = 1; j < n; ++j) {
            for (double s : {0.0, 0.5, 0.3}) {
                // Corner (i, j), then points along the shared edges x = 0.1 i and z = 0.1 j.
                const Vector targets[2] = {{0.1 * i, y, 0.1 * (j + s)}, {0.1 * (i + s), y, 0.1 * j}};
                for (const Vector& target : targets) {
                    const Vector origin{spread(rng), 1.3 + std::fabs(spread(rng)), spread(rng)};
                    Ray ray{origin, sub(target, origin)};
                    VecNorm(&ray.direction);
                    Hit hit;
                    ++rays;
                    if (!intersect(scene.objects, ray, kFar, hit, nullptr, queue)) ++missed;
                }
            }
        }
    }
    EXPECT_EQ(missed, 0) << "of " << rays << " rays";
}

} // namespace

// Plane: one-sided hits, t = 0, normal, bounds, print.
#include <gtest/gtest.h>

#include "objects/plane.h"
#include "objects/ray_table.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using PlaneTest = PrimitiveTest;

// The plane a scene block `normal N distance D` makes: the reader passes -N and -D.
Plane* planeFromBlock(ElementStore& into, Vector n, double d) { return makePlane(into, -n.x, -n.y, -n.z, -d); }

// makePlane takes (nx, ny, nz, d): the normal (0, 0, 2) is scaled to unit length and d is stored
// negated, so 3 becomes an offset of -3. The new plane goes to the front of the store's primitive
// list, which then counts one element.
TEST_F(PlaneTest, ConstructorNormalisesAndNegatesTheDistance) {
    Plane* plane = makePlane(into, 0, 0, 2, 3);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->type, TYPE_PLANE);
    expectVector(plane->unitNormal, {0, 0, 1}, 0);
    EXPECT_EQ(plane->offset, -3.0);
    EXPECT_EQ(into.primitives.newest, plane);
    EXPECT_EQ(into.primitives.count, 1);
}

// planeFromBlock negates the block, so the stored normal is (0, -1, 0): only rays travelling along
// it, downwards, hit. The grazing direction (1, -0.0009, 0) has a dot product with that normal of
// about 0.0009, below the 0.001 cut, so it misses. The oblique ray (0, -3, 4)/5 from y = 3 reaches
// y = 0 at t = 5.
TEST_F(PlaneTest, FloorIsSeenFromAboveOnly) {
    const Plane* floor = planeFromBlock(into, {0, 1, 0}, 0);
    const std::vector<RayCase> cases = {
        {"down onto the floor", {0, 5, 0}, {0, -1, 0}, true, 5.0, 1},
        {"up from below", {0, -5, 0}, {0, 1, 0}, false},
        {"parallel", {0, 5, 0}, {1, 0, 0}, false},
        {"below the floor travelling down: t < 0", {0, -1, 0}, {0, -1, 0}, false},
        {"starting on the floor: t = 0 is a hit", {3, 0, 4}, {0, -1, 0}, true, 0.0, 1},
        {"grazing: den below 0.001", {0, 5, 0}, {1, -0.0009, 0}, false},
        {"oblique", {0, 3, 0}, {0, -3, 4}, true, 5.0, 1},
    };
    // enterOnMiss is 0, so a missed plane still writes 0 into enter. Every hit reports enter = 1.
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*floor, r, h); }, floor, cases, 1e-12, 0);
}

// Block distance 2 with normal (0, 1, 0) puts the plane at y = 2, so the ray from y = 5 hits at t
// = 3. With normal (0, 2, 0) and distance 3, the distance is not divided by the normal's length:
// the plane sits at y = 3, and t = 2.
TEST_F(PlaneTest, DistanceIsAlongTheNormalisedNormal) {
    const Plane* raised = planeFromBlock(into, {0, 1, 0}, 2);
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*raised, r, h); }, raised,
              {{"floor at y = 2", {0, 5, 0}, {0, -1, 0}, true, 3.0, 1}}, 0, 0);
    const Plane* scaled = planeFromBlock(into, {0, 2, 0}, 3);
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*scaled, r, h); }, scaled,
              {{"normal of length 2 still gives y = 3", {0, 5, 0}, {0, -1, 0}, true, 2.0, 1}}, 0, 0);
}

// The normal is the stored one, (0, -1, 0), whatever point is passed. objectNormal returns its
// output pointer. The box spans ±1e10 on every axis, because the plane is unbounded.
TEST_F(PlaneTest, NormalAndBounds) {
    const Plane* floor = planeFromBlock(into, {0, 1, 0}, 7);
    Vector n{};
    EXPECT_EQ(objectNormal(&n, *floor, 1, 2, 3), &n);
    expectVector(n, {0, -1, 0}, 0);
    Vector bmin{}, bmax{};
    objectBounds(*floor, bmin, bmax);
    expectVector(bmin, {-1e10, -1e10, -1e10}, 0);
    expectVector(bmax, {1e10, 1e10, 1e10}, 0);
}

// The normal (3, 4, 12) has length 13, so the stored normal is 3/13, 4/13, 12/13. The printed D is
// the negated 2. Values appear with six significant digits.
TEST_F(PlaneTest, PrintShowsTheStoredNormalAndOffset) {
    const Plane* plane = makePlane(into, 3, 4, 12, 2);
    EXPECT_EQ(capturePrint([&] { objectPrint(*plane); }),
              "Plane: Nx = 0.230769, Ny = 0.307692, Nz = 0.923077, D = -2\n");
}

} // namespace

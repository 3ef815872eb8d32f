// Ring and disc: both circles, both faces, parallel rays, t below 0.001, box, print.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/ring.h"
#include "objects/ray_table.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using RingTest = PrimitiveTest;

// makeRing takes the centre, then the normal, then the inner and outer radii. The normal is made
// unit, giving (0, 0, 1). The offset is -(normal · centre) = -(0·1 + 0·2 + 1·3) = -3. Both radii
// are kept squared: 1.5² = 2.25 and 2² = 4.
TEST_F(RingTest, ConstructorNormalisesAndSquares) {
    Ring* ring = makeRing(into, 1, 2, 3, 0, 0, 2, 1.5, 2);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->type, TYPE_RING);
    expectVector(ring->center, {1, 2, 3}, 0);
    expectVector(ring->normal_vector, {0, 0, 1}, 0);
    EXPECT_EQ(ring->offset, -3.0);
    EXPECT_EQ(ring->inner_radius_sq, 2.25);
    EXPECT_EQ(ring->outer_radius_sq, 4.0);
    EXPECT_EQ(into.primitives.newest, ring);
    EXPECT_EQ(into.primitives.count, 1);
}

// The ring is centred at the origin with unit normal z, inner radius 1 and outer radius 2. It is
// hit from both faces. Both circles are inclusive: points at squared distance exactly 4 and
// exactly 1 hit. Hits with t below 0.001 are rejected, both at t = 0 and at t = 0.0005.
TEST_F(RingTest, RaysAgainstARing) {
    // Normal of length 2: behaves as the unit normal.
    const Ring* ring = makeRing(into, 0, 0, 0, 0, 0, 2, 1, 2);
    const std::vector<RayCase> cases = {
        {"between the circles from above", {1.5, 0, 5}, {0, 0, -1}, true, 5.0, 1},
        {"between the circles from below", {0, -1.5, -5}, {0, 0, 1}, true, 5.0, 1},
        {"in the hole", {0.5, 0, 5}, {0, 0, -1}, false},
        {"outside the outer circle", {2.5, 0, 5}, {0, 0, -1}, false},
        {"exactly on the outer circle", {2, 0, 5}, {0, 0, -1}, true, 5.0, 1},
        {"exactly on the inner circle", {0, -1, 5}, {0, 0, -1}, true, 5.0, 1},
        {"parallel above the plane", {-5, 1.5, 1}, {1, 0, 0}, false},
        {"parallel in the plane", {-5, 1.5, 0}, {1, 0, 0}, false},
        {"origin on the ring", {1.5, 0, 0}, {0, 0, -1}, false},
        {"origin 0.0005 from the ring", {1.5, 0, 0.0005}, {0, 0, -1}, false},
        {"plane behind the origin", {1.5, 0, 5}, {0, 0, 1}, false},
        {"oblique", {1.5, -3, 4}, {0, 3, -4}, true, 5.0, 1},
    };
    // The oblique ray (0, 3, -4)/5 from (1.5, -3, 4) meets z = 0 at t = 5, at (1.5, 0, 0). Its
    // squared distance there is 2.25, between 1 and 4. A miss leaves enter at 0.
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*ring, r, h); }, ring, cases, 1e-12, 0);
}

// An inner radius of 0 leaves no hole. The point (2.9, 2) is 1.9 from the centre (1, 2), inside
// the radius of 2; (3.1, 2) is 2.1 away, outside.
TEST_F(RingTest, DiscIsARingWithoutHole) {
    const Ring* disc = makeRing(into, 1, 2, 3, 0, 0, 1, 0, 2);
    const std::vector<RayCase> cases = {
        {"at the centre", {1, 2, 8}, {0, 0, -1}, true, 5.0, 1},
        {"from below near the rim", {2.9, 2, -2}, {0, 0, 1}, true, 5.0, 1},
        {"beyond the rim", {3.1, 2, 8}, {0, 0, -1}, false},
    };
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*disc, r, h); }, disc, cases, 1e-12, 0);
}

// A flat disc with normal z gets a box of zero thickness at z = 3, extending the outer radius 2
// either way in x and y.
TEST_F(RingTest, BoxOfTheOuterCircle) {
    Vector bmin{}, bmax{};
    const Ring* disc = makeRing(into, 1, 2, 3, 0, 0, 1, 0, 2);
    objectBounds(*disc, bmin, bmax);
    expectVector(bmin, {-1, 0, 3}, 0);
    expectVector(bmax, {3, 4, 3}, 0);

    // With n = (1, 0, 1)/√2 and outer radius 2, the expected half-widths equal 2·sqrt(1 - n_i²).
    // That gives √2 on x and z, and 2 on y, the axis lying in the ring's plane.
    const Ring* tilted = makeRing(into, 0, 0, 0, 1, 0, 1, 0.5, 2);
    objectBounds(*tilted, bmin, bmax);
    expectVector(bmin, {-std::sqrt(2.0), -2, -std::sqrt(2.0)}, 1e-15);
    expectVector(bmax, {std::sqrt(2.0), 2, std::sqrt(2.0)}, 1e-15);
}

// (3, 0, 4) has length 5, so the normal is (0.6, 0, 0.8) at any point, here (7, 8, 9).
TEST_F(RingTest, NormalIgnoresThePoint) {
    const Ring* ring = makeRing(into, 0, 0, 0, 3, 0, 4, 1, 2);
    Vector n{};
    EXPECT_EQ(objectNormal(&n, *ring, 7, 8, 9), &n);
    expectVector(n, {0.6, 0, 0.8}, 0);
}

// The text shows the unit normal and the centre; the radii are not printed.
TEST_F(RingTest, PrintText) {
    const Ring* ring = makeRing(into, 1, 2, 3.25, 0, 0, 2, 1, 2);
    EXPECT_EQ(capturePrint([&] { objectPrint(*ring); }), "Ring: Nx = 0, Ny = 0, Nz = 1\n Cx = 1, Cy = 2, Cz = 3.25\n");
}

} // namespace

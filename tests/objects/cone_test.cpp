// Cone and cylinder: frame, open ends, inside wall, apex, root order, linear case, normal, box.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/cone.h"
#include "objects/ray_table.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using ConeTest = PrimitiveTest;

// Base (1, 2, 3) with radius 1 and cap (1, 2, 7) with radius 3: the axis is the unit z, the length
// 4 and the slope (3 − 1) / 4 = 0.5. Heights are the end points' dot products with the axis, 3 and
// 7, and baseOffset is minus the base height. The new record is linked as the store's newest and
// only primitive.
TEST_F(ConeTest, ConstructorBuildsTheFrame) {
    Cone* cone = makeCone(into, 1, 2, 3, 1, 1, 2, 7, 3);
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(cone->type, TYPE_CONE);
    expectVector(cone->axis, {0, 0, 1}, 0);
    EXPECT_EQ(cone->length, 4.0);
    EXPECT_EQ(cone->slope, 0.5);
    EXPECT_EQ(cone->baseOffset, -3.0);
    EXPECT_EQ(cone->heightMin, 3.0);
    EXPECT_EQ(cone->heightMax, 7.0);
    // Axis along z: the reference direction is y.
    expectVector(cone->frameU, {-1, 0, 0}, 0);
    expectVector(cone->frameV, {0, 1, 0}, 0);
    EXPECT_EQ(into.primitives.newest, cone);
    EXPECT_EQ(into.primitives.count, 1);
}

// Base at the origin and cap (1, 2, 3), both radius 1: the frame must be unit and pairwise
// orthogonal to within 1e-15 for an axis along no coordinate.
TEST_F(ConeTest, FrameIsOrthonormalForAnObliqueAxis) {
    const Cone* cone = makeCone(into, 0, 0, 0, 1, 1, 2, 3, 1);
    const Vector* frame[] = {&cone->frameU, &cone->frameV, &cone->axis};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(dot(*frame[i], *frame[i]), 1.0, 1e-15);
        for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(dot(*frame[i], *frame[j]), 0.0, 1e-15);
    }
    // Heights are measured along the axis: a cone pointing down has negative ones.
    const Cone* down = makeCone(into, 0, 0, 5, 1, 0, 0, 0, 1);
    // Base (0, 0, 5) and cap at the origin: the axis is (0, 0, −1), so the base height is 5·(−1) =
    // −5 and the cap's is 0.
    EXPECT_EQ(down->heightMin, -5.0);
    EXPECT_EQ(down->heightMax, 0.0);
}

// A cylinder of radius 1 from z = 0 to z = 2 with no caps. The tilted ray has length √1.09 per
// unit of its given direction and reaches x = 1 after 10/3 of them, at z = 5/3, inside the wall's
// range; the two plane cases show that both end planes count as inside.
TEST_F(ConeTest, RaysAgainstACylinder) {
    const Cone* cylinder = makeCone(into, 0, 0, 0, 1, 0, 0, 2, 1);
    const std::vector<RayCase> cases = {
        {"from outside through the wall", {0, 5, 1}, {0, -1, 0}, true, 4.0, 0},
        {"from the axis: the far wall from inside", {0, 0, 1}, {0, -1, 0}, true, 1.0, 0},
        {"from a point on the wall: only the far side", {0, 1, 1}, {0, -1, 0}, true, 2.0, 0},
        {"through the open top onto the inside wall", {0, 0, 5}, {0.3, 0, -1}, true, 10.0 / 3.0 * std::sqrt(1.09), 0},
        {"along the axis inside: A = 0 and B = 0", {0, 0, 1}, {0, 0, 1}, false},
        {"beyond the cap plane", {0, 5, 3}, {0, -1, 0}, false},
        {"behind the base plane", {0, 5, -0.5}, {0, -1, 0}, false},
        {"exactly on the cap plane", {0, 5, 2}, {0, -1, 0}, true, 4.0, 0},
        {"exactly on the base plane", {0, 5, 0}, {0, -1, 0}, true, 4.0, 0},
        {"passes beside", {1.5, 5, 1}, {0, -1, 0}, false},
        {"cylinder behind the origin", {0, -5, 1}, {0, -1, 0}, false},
    };
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*cylinder, r, h); }, cylinder, cases, 1e-12, 7);
}

TEST_F(ConeTest, ObliqueCylinder) {
    // Axis from the origin to (1, 0, 1), radius 1. The ray at x = z = 0.5 crosses the axis and
    // meets the wall at y = 1, 4 units down; at x = z = 2.5 it passes beyond the cap end.
    const Cone* cylinder = makeCone(into, 0, 0, 0, 1, 1, 0, 1, 1);
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*cylinder, r, h); }, cylinder,
              {{"through the axis at right angles", {0.5, 5, 0.5}, {0, -1, 0}, true, 4.0, 0},
               {"beyond the cap end", {2.5, 5, 2.5}, {0, -1, 0}, false}},
              1e-12, 7);
    Vector bmin{}, bmax{};
    objectBounds(*cylinder, bmin, bmax);
    // The x and z extents reach 0.707107 past each end centre, the radius times √(1 − ½) for an
    // axis component of 1/√2; the axis has no y component, so y spans the full radius, checked
    // exactly below.
    expectVector(bmin, {-0.707107, -1, -0.707107}, 1e-6);
    expectVector(bmax, {1.707107, 1, 1.707107}, 1e-6);
    EXPECT_EQ(bmin.y, -1.0);
    EXPECT_EQ(bmax.y, 1.0);
}

TEST_F(ConeTest, RaysAgainstAPointedCone) {
    // Radius 1 at the origin, 0 at (0, 0, 2).
    const Cone* cone = makeCone(into, 0, 0, 0, 1, 0, 0, 2, 0);
    // Across at z = 1 the wall is at x = −0.5, 4.5 from x = −5. At x = 0.2 the radius 1 − z/2
    // equals 0.2 at z = 1.6, 6.6 above the start. The generating-line rays follow |x| = |1 − z/2|:
    // from (3, 0, 0) the root lies at z = 4, above the cap; from (0, 0, −1) it lies at s = 0.75, z
    // = 0.5, a distance of 0.75·√5.
    const std::vector<RayCase> cases = {
        {"across at half height (radius 0.5)", {-5, 0, 1}, {1, 0, 0}, true, 4.5, 0},
        {"steeper than the wall: A < 0, roots exchanged", {0.2, 0, -5}, {0, 0, 1}, true, 6.6, 0},
        {"along the axis: touches the apex only", {0, 0, -5}, {0, 0, 1}, true, 7.0, 0},
        {"parallel to a generating line, root above the cap", {3, 0, 0}, {-1, 0, 2}, false},
        {"parallel to a generating line, root on the wall", {0, 0, -1}, {-1, 0, 2}, true, 0.75 * std::sqrt(5.0), 0},
        {"beside the apex", {0.2, 0, 3}, {0, 0, 1}, false},
    };
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*cone, r, h); }, cone, cases, 1e-12, 7);
}

TEST_F(ConeTest, Normals) {
    const Cone* cone = makeCone(into, 0, 0, 0, 1, 0, 0, 2, 0);
    Vector n{};
    // objectNormal returns the pointer it was given. At (1, 0, 0) the wall loses 1 of radius per 2
    // of height, so the normal is (2, 0, 1)/√5.
    EXPECT_EQ(objectNormal(&n, *cone, 1, 0, 0), &n);
    expectVector(n, {0.894427, 0, 0.447214}, 1e-6);
    expectVector(n, {2 / std::sqrt(5.0), 0, 1 / std::sqrt(5.0)}, 1e-15);

    // The apex: no radial direction, the axis stands in.
    objectNormal(&n, *cone, 0, 0, 2);
    expectVector(n, {0, 0, 1}, 0);

    // Widening towards the cap: tilted towards the base.
    const Cone* opening = makeCone(into, 0, 0, 0, 0, 0, 0, 2, 1);
    // Radius 0 at the origin and 1 at z = 2: at (0, 0.5, 1) the wall widens upward, so the
    // normal's z component is negative, (0, 2, −1)/√5.
    objectNormal(&n, *opening, 0, 0.5, 1);
    expectVector(n, {0, 2 / std::sqrt(5.0), -1 / std::sqrt(5.0)}, 1e-15);

    const Cone* cylinder = makeCone(into, 1, 1, 0, 2, 1, 1, 4, 2);
    // Radius 2 around the line x = 1, y = 1: (1, −1, 3) lies 2 along −y from it, so the normal is
    // exactly (0, −1, 0).
    objectNormal(&n, *cylinder, 1, -1, 3);
    expectVector(n, {0, -1, 0}, 0);
}

TEST_F(ConeTest, BoundsOfACylinderAreExact) {
    const Cone* cylinder = makeCone(into, 0, 0, 0, 1, 0, 0, 2, 1);
    Vector bmin{}, bmax{};
    objectBounds(*cylinder, bmin, bmax);
    // Radius 1 around z from 0 to 2: the box is the end discs' extents with no margin, compared
    // exactly.
    expectVector(bmin, {-1, -1, 0}, 0);
    expectVector(bmax, {1, 1, 2}, 0);
    // The wider end decides each side.
    const Cone* cone = makeCone(into, 0, 0, 0, 0.5, 0, 0, 2, 3);
    objectBounds(*cone, bmin, bmax);
    // Radius 0.5 at the base and 3 at the cap: both the x and the y spans are ±3.
    expectVector(bmin, {-3, -3, 0}, 0);
    expectVector(bmax, {3, 3, 2}, 0);
}

TEST_F(ConeTest, PrintText) {
    const Cone* cone = makeCone(into, 0, 0, 0, 1, 0, 0, 2.5, 0);
    // The eight constructor numbers follow the name, 2.5 as written and whole values without a
    // decimal point.
    EXPECT_EQ(capturePrint([&] { objectPrint(*cone); }), "Cone: 0 0 0 1 0 0 2.5 0\n");
}

} // namespace

// Triangle: plane, crossing count and its 0.001 band, projection ties, degenerate vertices.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/ray_table.h"
#include "objects/triangle.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using TriangleTest = PrimitiveTest;

// Packs three corners into the array form makeTriangle takes.
Triangle* triangleOf(ElementStore& into, Vector a, Vector b, Vector c) {
    const Vector vertices[3] = {a, b, c};
    return makeTriangle(into, vertices);
}

TEST_F(TriangleTest, RecordOfTheUnitTriangle) {
    Vector vertices[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Triangle* triangle = makeTriangle(into, vertices);
    ASSERT_NE(triangle, nullptr);
    vertices[1].x = 5; // the triangle keeps its own copy
    EXPECT_EQ(triangle->type, TYPE_TRIANGLE);
    expectVector(triangle->vertices[1], {1, 0, 0}, 0);
    // The corners (0,0,0), (1,0,0), (0,1,0) run counter-clockwise seen from +z, and the stored
    // normal points along -z. The plane passes through the origin, so its offset is 0.
    expectVector(triangle->faceNormal, {0, 0, -1}, 0);
    EXPECT_EQ(triangle->planeOffset(), 0.0);
    int projU = -1, projV = -1;
    // The dominant normal axis, z, is dropped, leaving u = x (0) and v = y (1).
    triangle->projection(projU, projV);
    EXPECT_EQ(projU, 0);
    EXPECT_EQ(projV, 1);
    EXPECT_FALSE(triangle->degenerate());
    EXPECT_EQ(into.primitives.newest, triangle);
    EXPECT_EQ(into.primitives.count, 1);

    // The box is the vertices' box widened by 0.001 on every side, even along z, where the
    // triangle has no extent.
    Vector bmin{}, bmax{};
    objectBounds(*triangle, bmin, bmax);
    expectVector(bmin, {-0.001, -0.001, -0.001}, 0);
    expectVector(bmax, {1.001, 1.001, 0.001}, 0);

    Vector n{};
    // The face normal is returned whatever the point, here (9, 9, 9).
    EXPECT_EQ(objectNormal(&n, *triangle, 9, 9, 9), &n);
    expectVector(n, {0, 0, -1}, 0);
}

// The triangle is hit from both faces. Points on any edge or corner fail the crossing count and
// come back with result 2. A plane exactly 0.001 away is accepted, while 0.0005 is rejected. The
// grazing direction, once normalised, has a normal component of about 0.0009, below 0.001.
TEST_F(TriangleTest, RaysAgainstTheUnitTriangle) {
    const Triangle* triangle = triangleOf(into, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const std::vector<RayCase> cases = {
        {"from above", {0.2, 0.2, 5}, {0, 0, -1}, true, 5.0, 1},
        {"from below", {0.2, 0.2, -5}, {0, 0, 1}, true, 5.0, 1},
        // The crossing count turns boundary points away; the second look at a near-miss
        // (objects/watertight.h) takes them.
        {"on the hypotenuse", {0.5, 0.5, 5}, {0, 0, -1}, true, 5.0, 1, 2},
        {"on the left edge", {0, 0.5, 5}, {0, 0, -1}, true, 5.0, 1, 2},
        {"on the bottom edge", {0.5, 0, 5}, {0, 0, -1}, true, 5.0, 1, 2},
        {"on the corner", {0, 0, 5}, {0, 0, -1}, true, 5.0, 1, 2},
        {"outside", {0.6, 0.6, 5}, {0, 0, -1}, false},
        {"grazing: 0.0009 along the normal", {0.2, 0.2, 0.0001}, {1, 0, -0.0009}, false},
        {"plane 0.0005 away", {0.2, 0.2, 0.0005}, {0, 0, -1}, false},
        {"plane 0.001 away", {0.2, 0.2, 0.001}, {0, 0, -1}, true, 0.001, 1},
        {"plane behind", {0.2, 0.2, 5}, {0, 0, 1}, false},
    };
    // Tolerance 0: every expected t must come out exact.
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*triangle, r, h); }, triangle, cases, 0, 0);
}

// The hypotenuse x + y = 2 crosses y = 1 at x = 1. x = 0.999 lies exactly 0.001 inside and hits. x
// = 0.9995, only 0.0005 inside, counts as outside, and it is not rescued by the second look
// either. The point exactly on the edge is the second look's.
TEST_F(TriangleTest, BandAlongSlantedEdges) {
    // Hypotenuse crossed on the right: within 0.001 inside it counts as outside.
    const Triangle* right = triangleOf(into, {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*right, r, h); }, right,
              {{"x = 0.999", {0.999, 1, 5}, {0, 0, -1}, true, 5.0, 1},
               {"x = 0.9995", {0.9995, 1, 5}, {0, 0, -1}, false},
               {"x = 1.0, on the edge: the second look takes it", {1.0, 1, 5}, {0, 0, -1}, true, 5.0, 1, 2}},
              0, 0);
    // Left edge (x = 0.5 at y = 1): within 0.001 outside it counts as inside.
    const Triangle* left = triangleOf(into, {1, 0, 0}, {2, 0, 0}, {0, 2, 0});
    // The edge from (1, 0) to (0, 2) crosses y = 1 at x = 0.5. x = 0.4995, 0.0005 outside, counts
    // as inside. x = 0.499, 0.001 outside, misses. The point on the edge hits with result 1 here,
    // not 2, because the band already covers it.
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*left, r, h); }, left,
              {{"x = 0.499", {0.499, 1, 5}, {0, 0, -1}, false},
               {"x = 0.4995", {0.4995, 1, 5}, {0, 0, -1}, true, 5.0, 1},
               {"x = 0.5", {0.5, 1, 5}, {0, 0, -1}, true, 5.0, 1}},
              0, 0);
}

// On ties, the earlier axis counts as dominant: x beats y and z, and y beats z. The two remaining
// axes stay in increasing order. So normals (1,1,1), (1,1,0) and (1,0,1) drop x to give (1, 2),
// while (0,1,1) and a y-normal drop y to give (0, 2).
TEST_F(TriangleTest, ProjectionTies) {
    struct Case {
        const char* name;
        Vector a, b, c;
        int projU, projV;
    };
    const Case cases[] = {
        {"normal along (1, 1, 1)", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 2},
        {"normal along (1, 1, 0)", {1, 0, 0}, {0, 1, 0}, {0, 1, 1}, 1, 2},
        {"normal along (1, 0, 1)", {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, 1, 2},
        {"normal along (0, 1, 1)", {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, 0, 2},
        {"normal along y", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Triangle* triangle = triangleOf(into, c.a, c.b, c.c);
        int projU = -1, projV = -1;
        triangle->projection(projU, projV);
        EXPECT_EQ(projU, c.projU);
        EXPECT_EQ(projV, c.projV);
    }
    // The plane x + y + z = 1 is met by the ray (1,1,1)/√3 from the origin at the centroid (1/3,
    // 1/3, 1/3), at distance 1/√3.
    const Triangle* diagonal = triangleOf(into, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*diagonal, r, h); }, diagonal,
              {{"through the centroid", {0, 0, 0}, {1, 1, 1}, true, 1 / std::sqrt(3.0), 1}}, 1e-15, 0);
}

// Degenerate triangles are still built and pushed onto the list, but flagged; every ray misses
// them.
TEST_F(TriangleTest, DegenerateTrianglesAreKeptButNeverHit) {
    struct Case {
        const char* name;
        Vector a, b, c;
    };
    const Case cases[] = {
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
        {"coincident", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
        {"two equal vertices", {0, 0, 0}, {0, 0, 0}, {2, 2, 2}},
    };
    const std::vector<RayCase> rays = {
        {"along -z through the middle", {1, 1, 5}, {0, 0, -1}, false},
        {"along -x through the middle", {5, 1, 1}, {-1, 0, 0}, false},
        {"across the line", {-1, 3, 1}, {1, -1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store, so the count is compared with its value before each triangle
        // is added.
        const int before = into.primitives.count;
        Triangle* triangle = triangleOf(into, c.a, c.b, c.c);
        ASSERT_NE(triangle, nullptr);
        EXPECT_TRUE(triangle->degenerate());
        EXPECT_EQ(into.primitives.newest, triangle);
        EXPECT_EQ(into.primitives.count, before + 1);
        checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*triangle, r, h); }, triangle, rays, 0, 0);
        Vector bmin{}, bmax{};
        objectBounds(*triangle, bmin, bmax);
        // The bounds must contain every vertex strictly. The 0.001 widening keeps even the
        // coincident case's box non-empty: from 0.999 to 1.001 on each axis.
        for (const Vector& v : {c.a, c.b, c.c}) {
            EXPECT_LT(bmin.x, v.x);
            EXPECT_LT(bmin.y, v.y);
            EXPECT_LT(bmin.z, v.z);
            EXPECT_GT(bmax.x, v.x);
            EXPECT_GT(bmax.y, v.y);
            EXPECT_GT(bmax.z, v.z);
        }
    }
}

TEST_F(TriangleTest, PrintText) {
    const Triangle* triangle = triangleOf(into, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // The text names the kind only, with no coordinates.
    EXPECT_EQ(capturePrint([&] { objectPrint(*triangle); }), "triangle\n");
}

// The cross product overflows, so normalising gives no normal: the triangle counts as
// degenerate and is never hit, even by a ray straight through it.
TEST_F(TriangleTest, NormalBeyondTheDoubleRangeIsDegenerate) {
    // The cross product's z component, 1e200 · 1e200 = 1e400, lies beyond the largest double. The
    // triangle is flagged degenerate and its stored normal is all zeros.
    const Triangle* triangle = triangleOf(into, {0, 0, 0}, {1e200, 0, 0}, {0, 1e200, 0});
    EXPECT_TRUE(triangle->degenerate());
    EXPECT_EQ(triangle->faceNormal.x, 0.0);
    EXPECT_EQ(triangle->faceNormal.y, 0.0);
    EXPECT_EQ(triangle->faceNormal.z, 0.0);
    // (1e199, 1e199) lies inside the triangle, yet the ray straight down through it still misses.
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*triangle, r, h); }, triangle,
              {{"through the middle", {1e199, 1e199, 5}, {0, 0, -1}, false}}, 0, 0);
}

} // namespace

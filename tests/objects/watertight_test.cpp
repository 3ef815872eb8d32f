// The second look at near-misses of the flat kinds: rays within rounding of an edge that the
// crossing count turned away are decided in the ray's frame, with the distance and normal of
// the face's own formulas; the 0.001 band of the crossing count, and every clear miss, stay
// as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/patch.h"
#include "objects/polygon.h"
#include "objects/ray_table.h"
#include "objects/triangle.h"
#include "objects/watertight.h"
#include "scene/arena.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using WatertightTest = PrimitiveTest;

Triangle* triangleOf(ElementStore& into, Vector a, Vector b, Vector c) {
    const Vector vertices[3] = {a, b, c};
    return makeTriangle(into, vertices);
}

Polygon* polygonOf(ElementStore& into, const std::vector<Vector>& points) {
    Vector* vertices = into.makeArray<Vector>(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) vertices[k] = points[k];
    return makePolygon(into, vertices, static_cast<int>(points.size()));
}

// Triangle (0,0), (2,0), (0,2) in z = 0, rays straight down from z = 5: its hypotenuse x + y = 2
// is crossed on the right, so the crossing count turns away points on it and within 0.001
// inside it; the left edge x = 0 (upright in the projection) and the bottom edge y = 0 (level)
// have no band, and points exactly on them are turned away as well.
TEST_F(WatertightTest, TriangleEdgesWithinRoundingAreHitsOnlyThere) {
    const Triangle* triangle = triangleOf(into, {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    const double tiny = 1e-13; // within the rounding reach of these rays (about 2.5e-12)
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*triangle, r, h); }, triangle,
              {{"inside: the crossing count's hit", {0.5, 0.5, 5}, {0, 0, -1}, true, 5.0, 1, 1},
               {"on the hypotenuse", {1, 1, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"just inside the hypotenuse", {1 - tiny, 1, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"just outside the hypotenuse", {1 + tiny, 1, 5}, {0, 0, -1}, false},
               {"1e-9 outside the hypotenuse: a clear miss", {1 + 1e-9, 1, 5}, {0, 0, -1}, false},
               {"0.0005 inside the hypotenuse: the band of an edge no face shares", {0.9995, 1, 5}, {0, 0, -1}, false},
               {"on the left edge", {0, 1, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"just outside the left edge", {-tiny, 1, 5}, {0, 0, -1}, false},
               {"on the bottom edge", {1, 0, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"on a corner", {0, 0, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"on the hypotenuse, slanted ray", {1.5, 1, 4}, {-0.5, 0, -4}, true, std::hypot(0.5, 4.0), 1, 2},
               {"on the hypotenuse, behind the origin", {1, 1, -5}, {0, 0, -1}, false},
               {"on the hypotenuse, 0.0005 away", {1, 1, 0.0005}, {0, 0, -1}, false},
               {"on the hypotenuse, grazing", {1, 1, 0.0001}, {1, 1, -0.0009}, false}},
              1e-12, 0);
}

// The same triangle with its hypotenuse shared: the strip the crossing count takes from it
// along that edge is the second look's too; outside the edge, and along the other edges
// (not shared), nothing changes.
TEST_F(WatertightTest, TheStripAlongASharedEdge) {
    Triangle* triangle = triangleOf(into, {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    triangle->sharedEdge[1] = 1; // from (2, 0) to (0, 2)
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*triangle, r, h); }, triangle,
              {{"x = 0.999, inside", {0.999, 1, 5}, {0, 0, -1}, true, 5.0, 1, 1},
               {"x = 0.9995, in the strip", {0.9995, 1, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"x = 0.99995, in the strip", {0.99995, 1, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"x = 1, on the edge", {1, 1, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"x = 1.0005, outside", {1.0005, 1, 5}, {0, 0, -1}, false},
               {"x = 1 + 1e-9, outside", {1 + 1e-9, 1, 5}, {0, 0, -1}, false},
               {"on the left edge, not shared: 1e-4 inside", {1e-4, 1, 5}, {0, 0, -1}, true, 5.0, 1, 1}},
              1e-12, 0);
}

// Left edge crossed on the left: the crossing count's boundary lies 0.001 outside the edge.
// Points within rounding of that moved boundary, on the outside, are still misses.
TEST_F(WatertightTest, TheBandOutsideALeftEdgeStays) {
    const Triangle* triangle = triangleOf(into, {1, 0, 0}, {2, 0, 0}, {0, 2, 0});
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*triangle, r, h); }, triangle,
              {{"x = 0.4995, inside the band", {0.4995, 1, 5}, {0, 0, -1}, true, 5.0, 1},
               {"x = 0.499, on the band's edge", {0.499, 1, 5}, {0, 0, -1}, false},
               {"x = 0.499 - 1e-13", {0.499 - 1e-13, 1, 5}, {0, 0, -1}, false},
               {"x = 0.49", {0.49, 1, 5}, {0, 0, -1}, false}},
              1e-15, 0);
    // Shared or not, the band outside a left edge is the crossing count's alone.
    Triangle* shared = triangleOf(into, {1, 0, 0}, {2, 0, 0}, {0, 2, 0});
    shared->sharedEdge[2] = 1;
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*shared, r, h); }, shared,
              {{"shared: x = 0.499", {0.499, 1, 5}, {0, 0, -1}, false},
               {"shared: x = 0.4995", {0.4995, 1, 5}, {0, 0, -1}, true, 5.0, 1, 1}},
              1e-15, 0);
}

// Two faces that share an edge, each crossing it on the right in its own projection (the
// first is seen along z, the second along x), so neither's crossing count takes a ray through
// the edge. The second look gives the ray to them, and keeps each face's own distance.
TEST_F(WatertightTest, AnEdgeBothFacesRoundAwayIsMet) {
    const Vector a{0, 0, 0}, b{1, 1, 0.2};
    const Triangle* flat = triangleOf(into, a, {-1, 0.5, 0}, b);  // normal mostly along z
    const Triangle* steep = triangleOf(into, a, b, {1, 0.1, 3});  // normal mostly along x
    int projU, projV;
    flat->projection(projU, projV);
    ASSERT_EQ(projV, 1) << "seen along z";
    steep->projection(projU, projV);
    ASSERT_EQ(projU, 1) << "seen along x";
    for (double s : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        SCOPED_TRACE(s);
        const Vector onEdge = add(a, scale(sub(b, a), s));
        const Ray ray = unitRay(add(onEdge, Vector{-2, 1.5, 4}), Vector{2, -1.5, -4});
        Hit hitFlat, hitSteep;
        const int metFlat = objectIntersect(*flat, ray, hitFlat);
        const int metSteep = objectIntersect(*steep, ray, hitSteep);
        EXPECT_TRUE(metFlat || metSteep);
        const double travelled = std::sqrt(4 + 2.25 + 16);
        if (metFlat) {
            EXPECT_NEAR(hitFlat.t, travelled, 1e-12);
        }
        if (metSteep) {
            EXPECT_NEAR(hitSteep.t, travelled, 1e-12);
        }
    }
}

// The unit square's left edge (upright in the projection, no band) is turned away by the
// crossing count, its right edge taken; both are hits now, and a clear miss stays one.
TEST_F(WatertightTest, PolygonEdges) {
    const Polygon* square = polygonOf(into, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*square, r, h); }, square,
              {{"inside", {0.5, 0.5, 5}, {0, 0, -1}, true, 5.0, 1},
               {"on the left edge", {0, 0.5, 5}, {0, 0, -1}, true, 5.0, 1, 2},
               {"on the right edge", {1, 0.5, 5}, {0, 0, -1}, true, 5.0, 1},
               {"on the top edge", {0.5, 1, 5}, {0, 0, -1}, true, 5.0, 1},
               {"on a corner", {1, 1, 5}, {0, 0, -1}, true, 5.0, 1},
               {"1e-9 left of the left edge", {-1e-9, 0.5, 5}, {0, 0, -1}, false},
               {"beside the square", {1.5, 0.5, 5}, {0, 0, -1}, false}},
              1e-15, 0);
    // A concave outline: the notch stays out, its edges are in.
    const Polygon* notched = polygonOf(into, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}});
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*notched, r, h); }, notched,
              {{"in the notch", {1, 1.5, 5}, {0, 0, -1}, false},
               {"on the notch's corner", {1, 1, 5}, {0, 0, -1}, true, 5.0, 1},
               {"below the notch", {1, 0.5, 5}, {0, 0, -1}, true, 5.0, 1}},
              1e-15, 0);
}

// A patch met within rounding outside an edge: the weights are those its formulas give.
TEST_F(WatertightTest, PatchNearMissKeepsItsFormulas) {
    PatchPair pairs[3] = {{{0, 0, 0}, {0, 0, 1}}, {{2, 0, 0}, {1, 0, 1}}, {{0, 2, 0}, {0, 1, 1}}};
    const Patch* patch = makePatch(into, pairs);
    // (1 + 1e-13, 1): beta + gamma just above 1, within rounding, but outside the patch in
    // the ray's frame too: a miss. (1, 1) is on the edge: the patch's own test takes it.
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*patch, r, h); }, patch,
              {{"on the edge", {1, 1, 5}, {0, 0, -1}, true, 5.0, 1},
               {"just outside the edge", {1 + 1e-13, 1, 5}, {0, 0, -1}, false},
               {"clear miss", {1.5, 1.5, 5}, {0, 0, -1}, false}},
              1e-15, 0);
    Hit hit;
    ASSERT_EQ(objectIntersect(*patch, unitRay({1, 1, 5}, {0, 0, -1}), hit), 1);
    const Vector* n = patch->normals;
    expectVector(hit.hitNormal, add(scale(n[1], 0.5), scale(n[2], 0.5)), 1e-15);
}

// The frame tests alone: a ray along each axis, both ways, exactly through a corner or an
// edge of a face is in it; one beside it is not.
TEST(WatertightFrame, EdgesAndCornersBelongToTheFace) {
    const Vector tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Vector quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        Vector origin;
        Vector direction;
        bool inTriangle;
        bool inQuad;
    };
    const Case cases[] = {
        {{0.25, 0.25, 3}, {0, 0, -1}, true, true},  {{0.25, 0.25, -3}, {0, 0, 1}, true, true},
        {{0.5, 0.5, 3}, {0, 0, -1}, true, true},    {{0, 0, 3}, {0, 0, -1}, true, true},
        {{1, 0, -3}, {0, 0, 1}, true, true},        {{1, 1, 3}, {0, 0, -1}, false, true},
        {{0.75, 0.5, 3}, {0, 0, -1}, false, true},  {{-0.5, 0.5, 3}, {0, 0, -1}, false, false},
        {{0, 0, 3}, {0.0625, 0.0625, -1}, true, true}, {{0.2, 0.2, 3}, {0.125, 0.125, -1}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.origin.x << " " << c.origin.y << " " << c.origin.z);
        const Ray ray = unitRay(c.origin, c.direction);
        EXPECT_EQ(watertightTriangle(tri, ray), c.inTriangle);
        EXPECT_EQ(watertightOutline(quad, 4, ray), c.inQuad);
        EXPECT_EQ(watertightOutline(tri, 3, ray), c.inTriangle);
    }
}

} // namespace

// Polygon: plane from the first three vertices, crossing rules, projection ties, degenerate.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "objects/polygon.h"
#include "objects/ray_table.h"
#include "scene/arena.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using PolygonTest = PrimitiveTest;

// The vertex array as the scene reader hands it over: a scene record.
Polygon* polygonOf(ElementStore& into, std::initializer_list<Vector> points) {
    Vector* vertices = into.makeArray<Vector>(points.size());
    int n = 0;
    for (const Vector& p : points) vertices[n++] = p;
    return makePolygon(into, vertices, n);
}

Polygon* unitSquare(ElementStore& into) { return polygonOf(into, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}); }

TEST_F(PolygonTest, UnitSquareRecord) {
    Polygon* square = unitSquare(into);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->type, TYPE_POLYGON);
    EXPECT_EQ(square->vertexCount, 4);
    EXPECT_EQ(square->vertices[2].x, 1.0);
    expectVector(square->faceNormal, {0, 0, -1}, 0);
    EXPECT_EQ(square->projU, 0);
    EXPECT_EQ(square->projV, 1);
    EXPECT_EQ(square->planeOffset, 0.0);
    EXPECT_FALSE(square->degenerate);
    EXPECT_EQ(into.primitives.newest, square);
    EXPECT_EQ(into.primitives.count, 1);

    Vector bmin{}, bmax{};
    objectBounds(*square, bmin, bmax);
    expectVector(bmin, {0, 0, 0}, 0);
    expectVector(bmax, {1, 1, 0}, 0);

    Vector n{};
    EXPECT_EQ(objectNormal(&n, *square, 0.5, 0.5, 0), &n);
    expectVector(n, {0, 0, -1}, 0);
}

TEST_F(PolygonTest, RaysAgainstTheUnitSquare) {
    const Polygon* square = unitSquare(into);
    const std::vector<RayCase> cases = {
        {"from above, one crossing", {0.5, 0.5, 5}, {0, 0, -1}, true, 5.0, 1},
        {"from below, both faces count", {0.5, 0.5, -5}, {0, 0, 1}, true, 5.0, 1},
        {"beside: two crossings", {1.5, 0.5, 5}, {0, 0, -1}, false},
        {"parallel to the plane", {0.5, 0.5, 1}, {1, 0, 0}, false},
        {"grazing: |den| below 0.001", {0.5, 0.5, 0.0001}, {1, 0, -0.0009}, false},
        {"plane closer than 0.001", {0.5, 0.5, 0.0005}, {0, 0, -1}, false},
        {"plane exactly 0.001 away", {0.5, 0.5, 0.001}, {0, 0, -1}, true, 0.001, 1},
        // A vertex on the line of P belongs to the side of larger v: the crossing count turns
        // the bottom edge away, and the second look at a near-miss (objects/watertight.h) takes it.
        {"on the bottom edge (v = 0)", {0.5, 0, 5}, {0, 0, -1}, true, 5.0, 1, 2},
        {"on the top edge (v = 1)", {0.5, 1, 5}, {0, 0, -1}, true, 5.0, 1},
        // The half-line runs towards decreasing u: the left edge, too, is the second look's.
        {"on the left edge (u = 0)", {0, 0.5, 5}, {0, 0, -1}, true, 5.0, 1, 2},
        {"on the right edge (u = 1)", {1, 0.5, 5}, {0, 0, -1}, true, 5.0, 1},
    };
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*square, r, h); }, square, cases, 1e-12, 0);
}

// Slanted edges: a crossing up to 0.001 right of P counts as a left crossing.
TEST_F(PolygonTest, SlantedEdgeBand) {
    // The edge from (2, 0) to (0, 2) passes x = 1 at y = 1; the vertex (-1, 1) lies on that line.
    const Polygon* quad = polygonOf(into, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {-1, 1, 0}});
    const std::vector<RayCase> cases = {
        {"x = 0.999 inside", {0.999, 1, 5}, {0, 0, -1}, true, 5.0, 1},
        {"x = 0.9995 within the band", {0.9995, 1, 5}, {0, 0, -1}, false},
        {"x = 1.0 on the edge: the second look takes it", {1.0, 1, 5}, {0, 0, -1}, true, 5.0, 1, 2},
        {"x = 0.5 well inside", {0.5, 1, 5}, {0, 0, -1}, true, 5.0, 1},
        {"x = -1.5 left of the vertex", {-1.5, 1, 5}, {0, 0, -1}, false},
    };
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*quad, r, h); }, quad, cases, 1e-12, 0);
}

TEST_F(PolygonTest, ProjectionAxisTies) {
    struct Case {
        const char* name;
        std::initializer_list<Vector> vertices;
        int projU, projV;
    };
    const Case cases[] = {
        {"|x| = |y| > |z|: x wins", {{1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 1}}, 1, 2},
        {"|y| = |z| > |x|: y wins", {{0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 0}}, 0, 2},
        {"|x| = |y| = |z|: x wins", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -1, 1}}, 1, 2},
        {"z dominant", {{0, 0, 0}, {1, 0, 0.5}, {1, 1, 0.5}, {0, 1, 0}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Polygon* polygon = polygonOf(into, c.vertices);
        EXPECT_EQ(polygon->projU, c.projU);
        EXPECT_EQ(polygon->projV, c.projV);
    }
    // The x-dominant square x + y = 1 is still hit through its (y, z) projection.
    const Polygon* slanted = polygonOf(into, {{1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 1}});
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*slanted, r, h); }, slanted,
              {{"through its middle", {0, 0, 0.5}, {1, 1, 0}, true, std::sqrt(0.5), 1},
               {"above it", {0, 0, 1.5}, {1, 1, 0}, false}},
              1e-12, 0);
}

TEST_F(PolygonTest, CollinearFirstVerticesAreNeverHit) {
    Polygon* polygon = polygonOf(into, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 2, 0}});
    ASSERT_NE(polygon, nullptr);
    EXPECT_TRUE(polygon->degenerate);
    EXPECT_EQ(into.primitives.newest, polygon);
    EXPECT_EQ(into.primitives.count, 1);
    const std::vector<RayCase> cases = {
        {"along -z", {0.5, 0.8, 5}, {0, 0, -1}, false},
        {"along -x", {5, 0.8, 0.5}, {-1, 0, 0}, false},
        {"oblique", {-3, 4, 2}, {1, -1, 0}, false},
    };
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*polygon, r, h); }, polygon, cases, 0, 0);
    Vector bmin{}, bmax{};
    objectBounds(*polygon, bmin, bmax);
    expectVector(bmin, {0, 0, 0}, 0);
    expectVector(bmax, {2, 2, 2}, 0);
}

TEST_F(PolygonTest, PrintText) {
    const Polygon* square = unitSquare(into);
    EXPECT_EQ(capturePrint([&] { objectPrint(*square); }), "polygon\n");
}

} // namespace

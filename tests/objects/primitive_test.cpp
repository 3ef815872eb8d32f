// Kind dispatch: every kind reached through the generic operations, and printList.
#include <gtest/gtest.h>

#include "objects/cone.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/primitive.h"
#include "objects/ray_table.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/arena.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using DispatchTest = PrimitiveTest;

// One element of every kind, each crossing the z axis between z = 1 and z = 3, made in the
// order sphere, plane, polygon, ring, cone, triangle, patch.
void makeOneOfEach(ElementStore& into) {
    makeSphere(into, 0, 0, 2, 1);
    makePlane(into, 0, 0, 1, 2);
    Vector* square = into.makeArray<Vector>(4);
    square[0] = {-1, -1, 2};
    square[1] = {1, -1, 2};
    square[2] = {1, 1, 2};
    square[3] = {-1, 1, 2};
    makePolygon(into, square, 4);
    makeRing(into, 0, 0, 2, 0, 0, 1, 0, 1);
    makeCone(into, 0, -2, 2, 1, 0, 2, 2, 1);
    const Vector corners[3] = {{-1, -1, 2}, {2, -1, 2}, {-1, 2, 2}};
    makeTriangle(into, corners);
    PatchPair pairs[3] = {{{-1, -1, 2}, {0, 0, 1}}, {{2, -1, 2}, {0, 0, 1}}, {{-1, 2, 2}, {0, 0, 1}}};
    makePatch(into, pairs);
}

TEST_F(DispatchTest, EveryKindIsReachedAndFindsItsHit) {
    makeOneOfEach(into);
    ASSERT_EQ(into.primitives.count, 7);
    // Newest first.
    const int kinds[] = {TYPE_PATCH, TYPE_TRIANGLE, TYPE_CONE, TYPE_RING, TYPE_POLYGON, TYPE_PLANE, TYPE_SPHERE};
    // Straight up the z axis from below. The plane's stored normal points along the ray, so it
    // is seen; the cone's axis runs along y, so its wall is met at z = 1, like the sphere.
    const double expectedT[] = {7, 7, 6, 7, 7, 7, 6};
    // z of the normal at the hit: counter-clockwise flat faces have a normal along -z.
    const double normalZ[] = {1, -1, -1, 1, -1, 1, -1};
    const Ray ray = unitRay({0, 0, -5}, {0, 0, 1});
    int i = 0;
    for (const Object* o = into.primitives.newest; o; o = o->next, ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(i, 7);
        EXPECT_EQ(o->type, kinds[i]);
        Hit hit;
        ASSERT_EQ(objectIntersect(o, ray, hit), 1);
        EXPECT_NEAR(hit.t, expectedT[i], 1e-12);
        EXPECT_EQ(hit.object, o);
        const Vector p{0, 0, -5 + hit.t};
        Vector n{};
        EXPECT_EQ(objectNormal(&n, hit, p.x, p.y, p.z), &n);
        expectVector(n, {0, 0, normalZ[i]}, 1e-15);
        // The hit point lies in the element's box.
        Vector bmin{}, bmax{};
        objectBounds(o, bmin, bmax);
        EXPECT_LE(bmin.x, p.x);
        EXPECT_LE(bmin.y, p.y);
        EXPECT_LE(bmin.z, p.z);
        EXPECT_GE(bmax.x, p.x);
        EXPECT_GE(bmax.y, p.y);
        EXPECT_GE(bmax.z, p.z);
    }
    EXPECT_EQ(i, 7);
}

TEST_F(DispatchTest, PrintListPrintsEveryElementNewestFirst) {
    makeOneOfEach(into);
    int count = 0;
    const std::string text = capturePrint([&] { count = printList(into.primitives.newest); });
    EXPECT_EQ(count, 7);
    EXPECT_EQ(text,
              "patch\n"
              "triangle\n"
              "Cone: 0 -2 2 1 0 2 2 1\n"
              "Ring: Nx = 0, Ny = 0, Nz = 1\n Cx = 0, Cy = 0, Cz = 2\n"
              "polygon\n"
              "Plane: Nx = 0, Ny = 0, Nz = 1, D = -2\n"
              "Sphere: Cx = 0, Cy = 0, Cz = 2, R = 1\n");
}

} // namespace

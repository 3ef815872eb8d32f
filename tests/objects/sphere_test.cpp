// Sphere: roots, enter, normal, bounds, print, and a seeded reintersection property.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "objects/sphere.h"
#include "objects/ray_table.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using SphereTest = PrimitiveTest;

// The second sphere becomes the list's newest and links to the first, so elements are pushed at
// the front. The radius is also stored squared.
TEST_F(SphereTest, ConstructorFillsTheRecordAndPushesIt) {
    Sphere* first = makeSphere(into, 0, 0, 0, 1);
    Sphere* sphere = makeSphere(into, 1, 2, 3, 2);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->type, TYPE_SPHERE);
    expectVector(sphere->center, {1, 2, 3}, 0);
    EXPECT_EQ(sphere->radius, 2.0);
    EXPECT_EQ(sphere->radiusSquared, 4.0);
    EXPECT_EQ(into.primitives.newest, sphere);
    EXPECT_EQ(sphere->next, first);
    EXPECT_EQ(into.primitives.count, 2);
}

// A miss leaves enter untouched at the sentinel's 7. From inside, the near root is negative, so
// the far side is returned with enter 0. A squared distance of 1 or 1.00040004 (origin at 1.0002)
// is not above 1.001, so such origins count as inside. The tangent from (1, 0, -5) has a zero
// discriminant and hits at t = b = 5. From (1, 0, 0), b = 0 is below 0.001, so it misses.
TEST_F(SphereTest, RaysAgainstTheUnitSphere) {
    const Sphere* sphere = makeSphere(into, 0, 0, 0, 1);
    const std::vector<RayCase> cases = {
        {"outside, towards the centre", {0, 0, -5}, {0, 0, 1}, true, 4.0, 1},
        {"from the centre: near root negative, far side taken", {0, 0, 0}, {0, 0, 1}, true, 1.0, 0},
        {"on the surface: L2 = 1 is not above 1.001", {0, 0, -1}, {0, 0, 1}, true, 2.0, 0},
        {"just outside but within 0.001 of r^2", {0, 0, -1.0002}, {0, 0, 1}, true, 2.0002, 0},
        {"sphere behind the origin", {0, 0, 5}, {0, 0, 1}, false},
        {"tangent: disc = 0, t = b", {1, 0, -5}, {0, 0, 1}, true, 5.0, 1},
        {"tangent at the origin's own position: b below 0.001", {1, 0, 0}, {0, 0, 1}, false},
        {"passes beside", {1.5, 0, -5}, {0, 0, 1}, false},
        {"oblique from outside", {-5, 0, 0}, {1, 0, 0}, true, 4.0, 1},
    };
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*sphere, r, h); }, sphere, cases, 1e-12, 7);
}

// The point (4, 2, 7) minus the centre (1, 2, 3) is (3, 0, 4). Dividing by the radius 5 gives the
// unit normal (0.6, 0, 0.8).
TEST_F(SphereTest, NormalIsTheUnitRadialDirection) {
    const Sphere* sphere = makeSphere(into, 1, 2, 3, 5);
    Vector n{};
    EXPECT_EQ(objectNormal(&n, *sphere, 4, 2, 7), &n);
    expectVector(n, {0.6, 0.0, 0.8}, 0);
}

// Centre (1, 2, 3) ± 2 on every axis.
TEST_F(SphereTest, BoundsAreTheCentrePlusMinusTheRadius) {
    const Sphere* sphere = makeSphere(into, 1, 2, 3, 2);
    Vector bmin{}, bmax{};
    objectBounds(*sphere, bmin, bmax);
    expectVector(bmin, {-1, 0, 1}, 0);
    expectVector(bmax, {3, 4, 5}, 0);
}

// Coordinates print with up to six significant digits, so 3.5 shows as written.
TEST_F(SphereTest, PrintText) {
    const Sphere* sphere = makeSphere(into, 1, 2, 3.5, 2);
    EXPECT_EQ(capturePrint([&] { objectPrint(*sphere); }), "Sphere: Cx = 1, Cy = 2, Cz = 3.5, R = 2\n");
}

// Normalising three independent standard normal draws gives a direction spread evenly over all
// directions.
Vector randomUnit(std::mt19937& rng) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    Vector v{gauss(rng), gauss(rng), gauss(rng)};
    VecNorm(&v);
    return v;
}

// A ray through a sphere enters it, finds the far side from the entry point, and a ray
// leaving the far point outwards never meets the sphere again.
TEST_F(SphereTest, ReintersectionProperty) {
    // The fixed seed makes all 1000 cases the same on every run.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> coord(-10.0, 10.0);
    std::uniform_real_distribution<double> size(0.05, 5.0);
    std::uniform_real_distribution<double> inside(0.0, 0.95);
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        const Vector c{coord(rng), coord(rng), coord(rng)};
        const double radius = size(rng);
        // Each pass adds another sphere to the same store; only the sphere just made is tested.
        const Sphere* sphere = makeSphere(into, c.x, c.y, c.z, radius);

        // From a point well outside towards a point inside.
        const Vector origin = add(c, scale(randomUnit(rng), radius * 3.0 + 1.0));
        // The origin lies 3r + 1 from the centre, so it is outside. The target lies within 0.95r,
        // so the line really passes through the interior and the first hit enters.
        const Vector target = add(c, scale(randomUnit(rng), radius * inside(rng)));
        const Ray in = unitRay(origin, sub(target, origin));
        Hit entry;
        ASSERT_EQ(objectIntersect(*sphere, in, entry), 1);
        EXPECT_EQ(entry.enter, 1);

        // Restarting at the entry point puts the origin on the surface. Like the on-surface case
        // above, it counts as inside: the far side is returned, with enter 0.
        const Ray through{add(in.origin, scale(in.direction, entry.t)), in.direction};
        Hit exit;
        ASSERT_EQ(objectIntersect(*sphere, through, exit), 1);
        EXPECT_EQ(exit.enter, 0);

        const Vector far = add(through.origin, scale(through.direction, exit.t));
        Vector normal{};
        objectNormal(&normal, *sphere, far.x, far.y, far.z);
        Vector out = randomUnit(rng);
        // Flipping the random direction onto the side of the outward normal makes the new ray
        // leave the sphere.
        if (dot(out, normal) < 0) out = scale(out, -1.0);
        Hit again = sentinelHit();
        // Both the outward random ray and the ray continuing along the original direction must
        // miss. The sentinel's 7 is irrelevant here; only the result is checked.
        EXPECT_EQ(objectIntersect(*sphere, Ray{far, out}, again), 0);
        EXPECT_EQ(objectIntersect(*sphere, Ray{far, through.direction}, again), 0);
    }
}

} // namespace

// The tracer and the shadow tests on scenes the search can hit.
#include <gtest/gtest.h>

#include <vector>

#include "accel/bound.h"
#include "objects/sphere.h"
#include "render/light.h"
#include "render/ray.h"
#include "render/shade.h"
#include "render_fixture.h"
#include "scene/surface.h"

using namespace korvel;
using korvel::test::FixedRandom;

namespace {

struct HitTest : korvel::test::RenderTest {
    Sphere* sphere(double x, double y, double z, double r) {
        Sphere* s = makeSphere(x, y, z, r);
        setSurfaceAttrib(s, &surface);
        return s;
    }
    // Diffuse-only light at `position`, never attenuated.
    static void light(Vector position, Color c, int shadow = SHADOW_SHARP, double radius = 0.0, int samples = 0) {
        makeLight(position.x, position.y, position.z, c.red, c.green, c.blue, LIGHT_POINT, ATTENUATION_NONE, shadow,
                  radius, samples, 0.0, 0.0, 0.0, 0.0, -1.0);
    }
    Surface surface;
    int depth = 0;
};

TEST_F(HitTest, TraceClampsShadedColoursAboveOne) {
    surface.color = {1.7, 0.4, -0.2};
    surface.ambient = 1.0;
    sphere(0.0, 5.0, 0.0, 1.0);
    Color colour;
    EXPECT_EQ(trace(Ray{{0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, colour, depth, context), 4.0);
    EXPECT_EQ(colour.red, 1.0);
    EXPECT_EQ(colour.green, 0.4);
    EXPECT_EQ(colour.blue, -0.2);
}

TEST_F(HitTest, NormalIsTurnedTowardsTheRay) {
    // Seen from its centre, the inside of the sphere is lit by a light at the centre.
    surface.color = {1.0, 1.0, 1.0};
    surface.diffuse = 1.0;
    sphere(0.0, 5.0, 0.0, 1.0);
    light({0.0, 5.0, 0.0}, {0.5, 0.25, 0.25});
    Color colour;
    EXPECT_EQ(trace(Ray{{0.0, 5.0, 0.0}, {0.0, 1.0, 0.0}}, colour, depth, context), 1.0);
    EXPECT_EQ(colour.red, 0.5);
    EXPECT_EQ(colour.green, 0.25);
}

struct ShadowTest : HitTest {
    // Shades the top (0, 0, 1) of the unit sphere at the origin, seen from straight above.
    Color shadeTop() {
        Hit hit;
        hit.t = 1.0;
        hit.enter = 1;
        hit.object = shaded;
        Color colour;
        shade(shaded, Ray{{0.0, 0.0, 2.0}, {0.0, 0.0, -1.0}}, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, colour, depth, hit,
              context);
        return colour;
    }
    void build() { buildBoundingSlabs(); }
    Sphere* shaded = nullptr;
};

TEST_F(ShadowTest, SharpShadowBlocksOnlyNearerThanTheLight) {
    surface.color = {1.0, 1.0, 1.0};
    surface.diffuse = 1.0;
    shaded = sphere(0.0, 0.0, 0.0, 1.0);
    sphere(0.0, 0.0, 3.0, 0.5); // its near side 1.5 above the shaded point
    build();

    light({0.0, 0.0, 5.0}, {0.5, 0.5, 0.5});
    EXPECT_EQ(shadeTop().red, 0.0);

    myLightList = nullptr;
    light({0.0, 0.0, 2.0}, {0.5, 0.5, 0.5}); // the blocker lies beyond the light
    EXPECT_EQ(shadeTop().red, 0.5);
}

TEST_F(ShadowTest, SmoothShadowCountsTheSamplesThatGetThrough) {
    surface.color = {1.0, 1.0, 1.0};
    surface.diffuse = 1.0;
    shaded = sphere(0.0, 0.0, 0.0, 1.0);
    sphere(1.0, 0.0, 3.0, 0.4); // in the way of the sample aimed towards +x only
    build();
    // Radius 2 at distance 4: samples aim at (0, 0, 1) + 0.5 u, u towards +x, -x, +y, -y.
    light({0.0, 0.0, 5.0}, {0.5, 0.5, 0.5}, SHADOW_SMOOTH, 2.0, 4);
    FixedRandom draws({0.0, 0.5, 0.5, 1.0, 0.5, 0.5, 0.5, 0.0, 0.5, 0.5, 1.0, 0.5});
    context.random = &draws;
    EXPECT_EQ(shadeTop().red, 0.375);
    EXPECT_EQ(draws.draws, 12u);
}

} // namespace

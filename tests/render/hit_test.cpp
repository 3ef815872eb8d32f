// The tracer and the shadow tests on scenes the search can hit.
#include <gtest/gtest.h>

#include <vector>

#include "accel/bound.h"
#include "accel/pqueue.h"
#include "objects/sphere.h"
#include "render/light.h"
#include "render/ray.h"
#include "render/shade.h"
#include "accel/queue_reports.h"
#include "render_fixture.h"
#include "scene/error.h"
#include "scene/surface.h"

using namespace korvel;
using korvel::test::FixedRandom;

namespace {

struct HitTest : korvel::test::RenderTest {
    Sphere* sphere(double x, double y, double z, double r) {
        Sphere* s = makeSphere(into, x, y, z, r);
        setSurfaceAttrib(into, s, &surface);
        return s;
    }
    // Diffuse-only light at `position`, never attenuated.
    // The scene sees every light as soon as it is made.
    void light(Vector position, Color c, int shadow = SHADOW_SHARP, double radius = 0.0, int samples = 0) {
        makeLight(into, position.x, position.y, position.z, c.red, c.green, c.blue, LIGHT_POINT, ATTENUATION_NONE,
                  shadow, radius, samples, 0.0, 0.0, 0.0, 0.0, -1.0);
        scene.lights = into.lights;
    }
    void noLights() { into.lights = scene.lights = nullptr; }
    Surface surface;
    int depth = 0;
};

TEST_F(HitTest, TraceClampsShadedColoursAboveOne) {
    surface.color = {1.7, 0.4, -0.2};
    surface.ambient = 1.0;
    sphere(0.0, 5.0, 0.0, 1.0);
    finishScene();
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
    finishScene();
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
    void build() { finishScene(); }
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

    noLights();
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

// A sharp shadow ray is cast only when its answer can show: some diffuse or specular term of
// the light at the point. Searches are made visible by a queue too small for any search
// of the scene, so every shadow ray cast ends the run with the out-of-space report.
TEST_F(ShadowTest, ShadowRaysAreCastOnlyWhereTheLightCanShow) {
    shaded = sphere(0.0, 0.0, 0.0, 1.0);
    sphere(3.0, 3.0, 3.0, 1.0); // the root box then holds the shaded point strictly inside
    build();
    ASSERT_EQ(scene.objects->type, TYPE_BOUND);
    context.queue = PriorityQueue(1);

    // Shades (0, 0, 1) of the shaded sphere, the ray coming in along `d` (normal (0, 0, 1)).
    auto shadeAlong = [&](Vector d) {
        Hit hit;
        hit.t = 1.0;
        hit.enter = 1;
        hit.object = shaded;
        Color colour{-9.0, -9.0, -9.0};
        shade(shaded, Ray{{-d.x, -d.y, 1.0 - d.z}, d}, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, colour, depth, hit, context);
        return colour;
    };
    const Vector down{0.0, 0.0, -1.0};       // mirrored to (0, 0, 1)
    const Vector slanted{-0.6, 0.0, -0.8};    // mirrored to (-0.6, 0, 0.8)
    const Vector above{0.0, 0.0, 5.0};        // N.L = 1
    const Vector horizon{-5.0, 0.0, 1.0};     // N.L = 0; R.L = 0 along `down`, 0.6 along `slanted`
    const Vector below{-5.0, 0.0, -1.0};      // N.L < 0; R.L < 0 along `down`
    const struct Case {
        const char* name;
        double diffuse, specular;
        Vector light;
        Vector d;
        bool cast;
    } cases[] = {
        {"lit, diffuse", 0.7, 0.0, above, down, true},
        {"lit, no diffuse, no specular", 0.0, 0.0, above, down, false},
        {"lit, highlight only", 0.0, 0.5, above, down, true},
        {"on the horizon, diffuse only", 0.7, 0.0, horizon, down, false},
        {"on the horizon, specular facing away", 0.7, 0.5, horizon, down, false},
        {"on the horizon, highlight", 0.7, 0.5, horizon, slanted, true},
        {"behind, diffuse and specular", 0.7, 0.5, below, down, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        surface = Surface{};
        surface.color = {0.5, 0.5, 0.5};
        surface.ambient = 0.5;
        surface.diffuse = c.diffuse;
        surface.specular = c.specular;
        surface.roughness = 1.0;
        noLights();
        light(c.light, {1.0, 1.0, 1.0});
        if (c.cast) {
            testing_support::expectOutOfSpace([&] { shadeAlong(c.d); }, "a shadow ray was expected");
        } else {
            try {
                const Color colour = shadeAlong(c.d);
                EXPECT_EQ(colour.red, 0.25) << "ambient only";
                EXPECT_EQ(colour.blue, 0.25);
            } catch (const FatalError&) {
                ADD_FAILURE() << "a shadow ray was cast";
            }
        }
    }

    // A smooth shadow takes its samples even where no term can show: its draws stay in
    // their place in the sequence.
    surface = Surface{};
    surface.diffuse = 0.7;
    noLights();
    light(below, {1.0, 1.0, 1.0}, SHADOW_SMOOTH, 0.5, 4);
    testing_support::expectOutOfSpace([&] { shadeAlong(down); }, "a smooth shadow always searches");
    context.queue = PriorityQueue(settings.queueSize);
    random.draws = 0;
    shadeAlong(down);
    EXPECT_EQ(random.draws, 12u);
}

} // namespace

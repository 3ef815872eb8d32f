// Lights and the shading terms, each on a unit sphere seen from straight above.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "objects/sphere.h"
#include "render/light.h"
#include "render/shade.h"
#include "render_fixture.h"
#include "scene/surface.h"

using namespace korvel;

namespace {

// A unit sphere at the origin hit at its top (0, 0, 1) by a ray coming down the z axis
// (or slanted in the x-z plane), normal (0, 0, 1), at distance 4.
struct ShadeTest : korvel::test::RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        sphere = makeSphere(into, 0.0, 0.0, 0.0, 1.0);
        setSurfaceAttrib(into, sphere, &surface);
        // Shaded directly: the scene itself stays empty, so every secondary and shadow
        // ray misses.
        prepare();
        hit.t = 4.0;
        hit.enter = 1;
        hit.object = sphere;
    }
    // The scene as it is now: its lights are those made so far, its primitives none.
    void prepare() {
        scene.lights = into.lights;
        input.emplace(scene, settings);
        context.input = &*input;
    }
    Color shadeAt(const Vector& direction = {0.0, 0.0, -1.0}) {
        prepare();
        const Ray ray{{-4 * direction.x, 0.0, 1 - 4 * direction.z}, direction};
        Color colour{-9.0, -9.0, -9.0};
        shade(sphere, ray, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, colour, depth, hit, context);
        return colour;
    }
    // A light of colour `c` at `position`.
    void pointLight(Vector position, Color c, int attenuation = ATTENUATION_NONE) {
        makeLight(into, position.x, position.y, position.z, c.red, c.green, c.blue, LIGHT_POINT, attenuation, SHADOW_SHARP,
                  0.0, 0, 0.0, 0.0, 0.0, 0.0, -1.0);
    }
    Surface surface;
    Sphere* sphere = nullptr;
    Hit hit;
    int depth = 0;
};

void expectColor(const Color& c, double red, double green, double blue) {
    EXPECT_DOUBLE_EQ(c.red, red);
    EXPECT_DOUBLE_EQ(c.green, green);
    EXPECT_DOUBLE_EQ(c.blue, blue);
}

TEST_F(ShadeTest, MakeLightFillsTheRecordAndPushesAtTheHead) {
    makeLight(into, 1, 2, 3, 0.5, 0.6, 0.7, LIGHT_SPOT, ATTENUATION_D, SHADOW_SMOOTH, 2.5, 8, 0.9, 0.8, 0.0, 3.0, -4.0);
    const Object* first = into.lights;
    pointLight({0.0, 0.0, 5.0}, {1.0, 1.0, 1.0});
    ASSERT_EQ(into.lights->next, first);
    const Light& light = *static_cast<const Light*>(first);
    EXPECT_EQ(light.type, TYPE_LIGHT);
    EXPECT_EQ(light.position.z, 3.0);
    EXPECT_EQ(light.color.green, 0.6);
    EXPECT_EQ(light.light_type, LIGHT_SPOT);
    EXPECT_EQ(light.attenuation_type, ATTENUATION_D);
    EXPECT_EQ(light.shadow_type, SHADOW_SMOOTH);
    EXPECT_EQ(light.radius, 2.5);
    EXPECT_EQ(light.light_samples, 8);
    EXPECT_EQ(light.min_angle_cos, 0.9);
    EXPECT_EQ(light.max_angle_cos, 0.8);
    EXPECT_EQ(light.direction.x, 0.0);
    EXPECT_EQ(light.direction.y, 0.6);
    EXPECT_EQ(light.direction.z, -0.8);
}

TEST_F(ShadeTest, LightRayAndSmoothShadowDraws) {
    makeLight(into, 3, 0, 5, 1.0, 0.5, 0.25, LIGHT_POINT, ATTENUATION_NONE, SHADOW_SMOOTH, 1.0, 4, 0, 0, 0, 0, -1);
    const Light& light = *static_cast<const Light*>(into.lights);
    Ray ray;
    EXPECT_EQ(makeLightRay(light, 0.0, 0.0, 1.0, ray), 5.0);
    EXPECT_EQ(ray.origin.z, 1.0);
    EXPECT_EQ(ray.direction.x, 0.6);
    EXPECT_EQ(ray.direction.z, 0.8);

    Color lc;
    smoothShadow(lc, light, sphere, ray, 5.0, context);
    EXPECT_EQ(random.draws, 12u); // three per sample
    expectColor(lc, 1.0, 0.5, 0.25); // nothing in the way
}

TEST_F(ShadeTest, AmbientIsAssigned) {
    surface.color = {0.5, 0.25, 1.0};
    surface.ambient = 0.2;
    expectColor(shadeAt(), 0.1, 0.05, 0.2);
}

struct DiffuseCase {
    const char* name;
    Color light;
    int attenuation;
    Color expected; // surface colour (1, 0.5, 0.25), diffuse 0.5, light 4 away along the normal
};

TEST_F(ShadeTest, DiffuseAndAttenuation) {
    const DiffuseCase cases[] = {
        {"no attenuation", {1, 1, 1}, ATTENUATION_NONE, {0.5, 0.25, 0.125}},
        {"1/d", {1, 1, 1}, ATTENUATION_D, {0.125, 0.0625, 0.03125}},
        {"1/d2", {1, 1, 1}, ATTENUATION_D2, {0.03125, 0.015625, 0.0078125}},
        {"0.4+0.3+0.6/3 below 1", {0.4, 0.3, 0.6}, ATTENUATION_D2, {0.2, 0.075, 0.075}},
        {"0.5+0.3+0.6/3 equal to 1", {0.5, 0.3, 0.6}, ATTENUATION_D2, {0.25, 0.075, 0.075}},
        {"only a third of blue counts", {0.3, 0.3, 1.5}, ATTENUATION_D, {0.0375, 0.01875, 0.046875}},
    };
    for (const DiffuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        into.lights = nullptr;
        surface = Surface{};
        surface.color = {1.0, 0.5, 0.25};
        surface.diffuse = 0.5;
        pointLight({0.0, 0.0, 5.0}, c.light, c.attenuation);
        expectColor(shadeAt(), c.expected.red, c.expected.green, c.expected.blue);
    }
}

TEST_F(ShadeTest, Brilliance) {
    surface.color = {1.0, 1.0, 1.0};
    surface.diffuse = 1.0;
    pointLight({4.0, 0.0, 4.0}, {1, 1, 1}); // N.L = 0.6
    for (double brilliance : {0.0, 1.0}) {
        surface.brilliance = brilliance;
        EXPECT_DOUBLE_EQ(shadeAt().red, 0.6);
    }
    surface.brilliance = 2.0;
    EXPECT_DOUBLE_EQ(shadeAt().red, 0.36);
}

TEST_F(ShadeTest, LightBelowTheHorizonStillGivesAHighlight) {
    surface.color = {1.0, 1.0, 1.0};
    surface.diffuse = 1.0;
    surface.specular = 0.5;
    surface.roughness = 1.0;
    pointLight({-5.0, 0.0, 1.0}, {1, 1, 1}); // N.L = 0
    // Mirror of (0.6, 0, -0.8) is (0.6, 0, 0.8); R.L = -0.6 and no highlight.
    expectColor(shadeAt({0.6, 0.0, -0.8}), 0.0, 0.0, 0.0);
    // Mirror of (-0.6, 0, -0.8) is (-0.6, 0, 0.8): R.L = 0.6.
    expectColor(shadeAt({-0.6, 0.0, -0.8}), 0.3, 0.3, 0.3);
}

TEST_F(ShadeTest, HighlightUsesTheLightAsTheDiffuseStepLeftIt) {
    surface.color = {0.0, 0.0, 0.0};
    surface.specular = 0.5;
    surface.roughness = 3.0;
    pointLight({0.0, 0.0, 5.0}, {1, 1, 1}, ATTENUATION_D2);
    // No diffuse: the light is not attenuated. R = L = (0, 0, 1).
    expectColor(shadeAt(), 0.5, 0.5, 0.5);
    // With diffuse the highlight is attenuated too (the black surface adds no diffuse).
    surface.diffuse = 1.0;
    expectColor(shadeAt(), 0.03125, 0.03125, 0.03125);
}

TEST_F(ShadeTest, SpotCone) {
    surface.color = {1.0, 1.0, 1.0};
    surface.diffuse = 1.0;
    surface.specular = 1.0;
    surface.roughness = 1.0;
    // Spot 4 above the point; the cone axis tilts away from it. cos_a = the axis' -z.
    struct SpotCase {
        const char* name;
        double ax, az; // axis before normalisation
        double expected;
    };
    const double inner = 0.9, outer = 0.5;
    const SpotCase cases[] = {
        {"inside the inner cone", 0.0, -1.0, 1.0 + 1.0},
        {"between the cones", 0.6, -0.8, (0.8 - outer) / (inner - outer) * 2},
        {"between the cones, near the edge", 0.8, -0.6, (0.6 - outer) / (inner - outer) * 2},
        {"outside the outer cone: not even a highlight", 1.0, -0.2, 0.0},
    };
    for (const SpotCase& c : cases) {
        SCOPED_TRACE(c.name);
        into.lights = nullptr;
        makeLight(into, 0, 0, 5, 1, 1, 1, LIGHT_SPOT, ATTENUATION_NONE, SHADOW_SHARP, 0, 0, inner, outer, c.ax, 0, c.az);
        EXPECT_NEAR(shadeAt().red, c.expected, 1e-15);
    }

    // Exactly on the outer cone: factor 0, so diffuse and highlight vanish.
    into.lights = nullptr;
    makeLight(into, 0, 0, 5, 1, 1, 1, LIGHT_SPOT, ATTENUATION_NONE, SHADOW_SHARP, 0, 0, inner, outer, 0.6, 0, -0.8);
    Light& light = *static_cast<Light*>(into.lights);
    light.max_angle_cos = -light.direction.z;
    EXPECT_EQ(shadeAt().red, 0.0);
}

TEST_F(ShadeTest, SharpReflectionOfTheBackground) {
    scene.background = {0.25, 0.5, 1.0};
    surface.reflection = 0.5;
    expectColor(shadeAt(), 0.125, 0.25, 0.5);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(random.draws, 0u);

    // Entered at depth 5, the reflected ray is past the limit and black.
    depth = 5;
    expectColor(shadeAt(), 0.0, 0.0, 0.0);
    EXPECT_EQ(depth, 5);
}

TEST_F(ShadeTest, FuzzyReflection) {
    scene.background = {0.25, 0.5, 1.0};
    surface.reflection = 0.5;
    surface.reflection_type = 1;
    surface.reflection_samples = 4;
    expectColor(shadeAt(), 0.125, 0.25, 0.5);
    EXPECT_EQ(random.draws, 12u);

    random.draws = 0;
    surface.reflection_samples = 0;
    expectColor(shadeAt(), 0.0, 0.0, 0.0);
    EXPECT_EQ(random.draws, 0u);
    EXPECT_EQ(depth, 0);
}

TEST_F(ShadeTest, Refraction) {
    scene.background = {0.25, 0.5, 1.0};
    surface.color = {1.0, 0.5, 1.0};
    surface.refraction = 0.5;
    surface.refraction_index = 1.5;
    // Entering: the transmitted ray runs 1e10 and every channel below 1 is absorbed.
    hit.enter = 1;
    expectColor(shadeAt(), 0.125, 0.0, 0.5);
    // Leaving: no absorption.
    hit.enter = 0;
    expectColor(shadeAt(), 0.125, 0.25, 0.5);
    EXPECT_EQ(depth, 0);
    // An index of 1 refracts nothing.
    surface.refraction_index = 1.0;
    expectColor(shadeAt(), 0.0, 0.0, 0.0);
    // Past the depth limit the transmitted ray is black.
    surface.refraction_index = 1.5;
    depth = 5;
    expectColor(shadeAt(), 0.0, 0.0, 0.0);
}

TEST(RefractionDirection, Table) {
    struct Case {
        const char* name;
        double nFrom, nTo;
        Vector i;
        int result;
        Vector expected;
    };
    const double eta = 1.0 / 1.5;
    const Case cases[] = {
        {"straight through", 1.0, 1.5, {0.0, 0.0, -1.0}, 1, {0.0, 0.0, -1.0}},
        {"bent towards the normal", 1.0, 1.5, {0.6, 0.0, -0.8}, 1,
         {eta * 0.6, 0.0, eta * -0.8 + (eta * 0.8 - std::sqrt(1 - eta * eta * (1 - 0.64)))}},
        {"total internal reflection", 1.5, 1.0, {0.8, 0.0, -0.6}, 0, {0.8, 0.0, 0.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector out{9.0, 9.0, 9.0};
        EXPECT_EQ(refractionDirection(c.nFrom, c.nTo, c.i.x, c.i.y, c.i.z, 0.0, 0.0, 1.0, out), c.result);
        EXPECT_DOUBLE_EQ(out.x, c.expected.x);
        EXPECT_DOUBLE_EQ(out.y, c.expected.y);
        EXPECT_DOUBLE_EQ(out.z, c.expected.z);
    }
    // Snell: the sine of the refracted angle is 0.6 / 1.5.
    Vector out;
    refractionDirection(1.0, 1.5, 0.6, 0.0, -0.8, 0.0, 0.0, 1.0, out);
    EXPECT_DOUBLE_EQ(out.x, 0.4);
    EXPECT_DOUBLE_EQ(out.x * out.x + out.z * out.z, 1.0);
}

TEST_F(ShadeTest, Haze) {
    surface.color = {1.0, 0.0, 0.5};
    surface.ambient = 1.0;
    scene.haze.color = {0.0, 1.0, 0.5};
    scene.haze.factor = 0.5; // at distance 4: f = 1 - 0.5^4
    const double f = 0.9375;
    expectColor(shadeAt(), (1 - f) * 1.0, f, f * 0.5 + (1 - f) * 0.5);
    scene.haze.factor = 1.0;
    expectColor(shadeAt(), 0.0, 1.0, 0.5);
    scene.haze.factor = 0.0;
    expectColor(shadeAt(), 1.0, 0.0, 0.5);
}

TEST_F(ShadeTest, LightsAddUp) {
    surface.color = {1.0, 1.0, 1.0};
    surface.diffuse = 1.0;
    pointLight({0.0, 0.0, 5.0}, {0.25, 0.25, 0.25});
    pointLight({4.0, 0.0, 4.0}, {0.5, 0.5, 0.5});
    EXPECT_DOUBLE_EQ(shadeAt().red, 0.25 + 0.5 * 0.6);
}

} // namespace

// Camera frame, primary directions, lens sampling and the tracer's miss and depth rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/ray.h"
#include "render_fixture.h"

using namespace korvel;
using korvel::test::defaultCamera;
using korvel::test::FixedRandom;

namespace {

using CameraTest = korvel::test::RenderTest;

// Compares with exact equality, so it is used only where the frame comes out exactly. Values that
// pass through a square root are checked with EXPECT_DOUBLE_EQ instead.
void expectVector(const Vector& v, double x, double y, double z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// With the default camera at (0, -10, 0) looking at the origin, the view is +y, leftvec is +x and
// up is +z.
TEST_F(CameraTest, DefaultCameraFrameAndExtents) {
    defaultCamera(scene, settings);
    Ray ray;
    ray = screen();
    const CameraFrame& f = input->frame;
    expectVector(f.viewvec, 0.0, 1.0, 0.0);
    expectVector(f.leftvec, 1.0, 0.0, 0.0);
    expectVector(f.looking_up, 0.0, 0.0, 1.0);
    // The tangent of the 22.5 degree half angle, √2 − 1.
    EXPECT_EQ(f.frustrumwidth, 0.41421356237309503);
    // The horizontal half angle divided by the 4/3 ratio: π/8 × 3/4.
    EXPECT_EQ(input->view.half_fov_v, 0.2945243112740431);
    // The tangent of half_fov_v.
    EXPECT_EQ(f.frustrumheight, 0.3033466836073424);
    // The primary-ray template starts at the camera and points along the view.
    expectVector(ray.origin, 0.0, -10.0, 0.0);
    expectVector(ray.direction, 0.0, 1.0, 0.0);
}

// Seen from (0, -10, 10), the view is (0, 1, -1)/√2. The up vector is made perpendicular to it as
// (0, h, h) and also written back into input->view.up.
TEST_F(CameraTest, TiltedCameraStoresItsTrueUp) {
    defaultCamera(scene, settings);
    scene.camera.position = {0.0, -10.0, 10.0};
    scene.camera.up = {0.0, 0.0, 2.0}; // normalised first
    Ray ray;
    ray = screen();
    const CameraFrame& f = input->frame;
    const double h = 1 / std::sqrt(2.0);
    EXPECT_DOUBLE_EQ(f.viewvec.y, h);
    EXPECT_DOUBLE_EQ(f.viewvec.z, -h);
    expectVector(f.leftvec, 1.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(f.looking_up.y, h);
    EXPECT_DOUBLE_EQ(f.looking_up.z, h);
    expectVector(input->view.up, f.looking_up.x, f.looking_up.y, f.looking_up.z);
}

// With no aperture the lens vectors stay zero. With aperture a, lens_left is a times leftvec and
// lens_down is -a times looking_up. The second screen() call keeps the built hierarchy but remakes
// the input from the changed camera.
TEST_F(CameraTest, LensVectorsOnlyWithAnAperture) {
    defaultCamera(scene, settings);
    Ray ray;
    ray = screen();
    expectVector(input->view.lens_left, 0.0, 0.0, 0.0);
    expectVector(input->view.lens_down, 0.0, 0.0, 0.0);

    defaultCamera(scene, settings);
    scene.camera.aperture = 0.5;
    ray = screen();
    expectVector(input->view.lens_left, 0.5, 0.0, 0.0);
    expectVector(input->view.lens_down, 0.0, 0.0, -0.5);
}

// Pixel (160, 120) is the centre of the default 320 x 240 picture, and both projections send it
// straight along the view.
TEST_F(CameraTest, PictureCentreLooksAlongTheView) {
    for (int projection : {0, 1}) {
        SCOPED_TRACE(projection);
        defaultCamera(scene, settings);
        scene.camera.projection = projection;
        Ray ray;
        ray = screen();
        initRay(*input, 160.0, 120.0, &ray);
        expectVector(ray.direction, 0.0, 1.0, 0.0);
    }
}

// Pixel (0, 0) points to -x by frustrumwidth and to +z by frustrumheight, one unit along the view,
// normalised.
TEST_F(CameraTest, FlatTopLeftCorner) {
    defaultCamera(scene, settings);
    Ray ray;
    ray = screen();
    initRay(*input, 0.0, 0.0, &ray);
    const CameraFrame& f = input->frame;
    const double length = std::sqrt(f.frustrumwidth * f.frustrumwidth + 1.0 + f.frustrumheight * f.frustrumheight);
    EXPECT_DOUBLE_EQ(ray.direction.x, -f.frustrumwidth / length);
    EXPECT_DOUBLE_EQ(ray.direction.y, 1.0 / length);
    EXPECT_DOUBLE_EQ(ray.direction.z, f.frustrumheight / length);
    expectVector(ray.origin, 0.0, -10.0, 0.0); // initRay leaves the origin alone
}

// With a fisheye and a 90 degree half angle, the ends of the middle line look along -x and +x,
// perpendicular to the view.
TEST_F(CameraTest, FisheyeEdgesOfTheCentreLine) {
    defaultCamera(scene, settings);
    scene.camera.projection = 1;
    scene.camera.half_fov = 180 * 0.5 * 3.141592653589793 / 180;
    Ray ray;
    ray = screen();
    initRay(*input, 0.0, 120.0, &ray);
    EXPECT_NEAR(ray.direction.x, -1.0, 1e-15);
    EXPECT_NEAR(ray.direction.y, 0.0, 1e-15);
    initRay(*input, 320.0, 120.0, &ray);
    EXPECT_NEAR(ray.direction.x, 1.0, 1e-15);
    EXPECT_NEAR(ray.direction.y, 0.0, 1e-15);
    // The top edge looks up by the vertical half angle.
    initRay(*input, 160.0, 0.0, &ray);
    EXPECT_DOUBLE_EQ(ray.direction.z, std::sin(input->view.half_fov_v));
}

using TraceTest = korvel::test::RenderTest;

// A depth of 6 is past the limit: trace returns 0, gives black and leaves depth as it was. A depth
// of 5 is still traced; it misses and returns 1e10 with the background.
TEST_F(TraceTest, DepthLimit) {
    scene.background = {0.25, 0.5, 0.75};
    finishScene();
    const Ray ray{{0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    Color colour{9.0, 9.0, 9.0};
    int depth = 6;
    EXPECT_EQ(trace(ray, colour, depth, context), 0.0);
    EXPECT_EQ(colour.red, 0.0);
    EXPECT_EQ(colour.green, 0.0);
    EXPECT_EQ(colour.blue, 0.0);
    EXPECT_EQ(depth, 6);

    depth = 5;
    EXPECT_EQ(trace(ray, colour, depth, context), 1e10);
    EXPECT_EQ(colour.blue, 0.75);
}

// A miss copies the background out of range. Unlike a shaded hit, no channel is clamped to [0, 1].
TEST_F(TraceTest, MissTakesTheBackgroundUnclamped) {
    scene.background = {1.5, 0.2, -0.1};
    defaultCamera(scene, settings);
    Ray ray;
    ray = screen();
    Color colour;
    int depth = 0;
    EXPECT_EQ(trace(ray, colour, depth, context), 1e10);
    EXPECT_EQ(colour.red, 1.5);
    EXPECT_EQ(colour.green, 0.2);
    EXPECT_EQ(colour.blue, -0.1);
}

// With a non-zero haze factor, a miss gives the haze colour in place of the background.
TEST_F(TraceTest, HazeColourReplacesTheBackground) {
    scene.background = {0.0, 1.0, 0.0};
    scene.haze.factor = 0.3;
    scene.haze.color = {0.5, 0.5, 0.5};
    defaultCamera(scene, settings);
    Ray ray;
    ray = screen();
    Color colour;
    int depth = 0;
    trace(ray, colour, depth, context);
    EXPECT_EQ(colour.red, 0.5);
    EXPECT_EQ(colour.green, 0.5);
    EXPECT_EQ(colour.blue, 0.5);
}

// With a zero haze factor, the input's background keeps the scene's own colour.
TEST_F(TraceTest, NoHazeKeepsTheBackground) {
    scene.background = {0.0, 1.0, 0.0};
    scene.haze.factor = 0.0;
    scene.haze.color = {0.5, 0.5, 0.5};
    defaultCamera(scene, settings);
    Ray ray;
    ray = screen();
    EXPECT_EQ(input->background.green, 1.0);
}

// Without an aperture, shoot traces the primary ray once and takes no draws from the random
// source.
TEST_F(TraceTest, ShootWithoutApertureDrawsNothing) {
    scene.background = {0.25, 0.5, 0.75};
    defaultCamera(scene, settings);
    Ray ray;
    ray = screen();
    Color colour;
    int depth = 0;
    shoot(ray, colour, depth, context);
    EXPECT_EQ(random.draws, 0u);
    EXPECT_EQ(colour.green, 0.5);
}

// Sixteen lens samples at four draws each make 64 draws. Every lens ray misses, so the average is
// the background exactly, and depth is back at 0 afterwards.
TEST_F(TraceTest, ShootAveragesLensSamplesWithFourDrawsEach) {
    scene.background = {0.25, 0.5, 0.75};
    defaultCamera(scene, settings);
    scene.camera.aperture = 0.1;
    scene.camera.samples = 16;
    Ray ray;
    ray = screen();
    Color colour;
    int depth = 0;
    shoot(ray, colour, depth, context);
    EXPECT_EQ(random.draws, 64u);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(colour.red, 0.25);
    EXPECT_EQ(colour.green, 0.5);
    EXPECT_EQ(colour.blue, 0.75);
}

// Each case gives the four draws in order: left magnitude, left sign, down magnitude, down sign.
// In the first case, 0.5 × lens_left gives x = 0.25 and 0.25 × lens_down gives z = -0.125.
TEST_F(TraceTest, LensSampleDrawsMagnitudeThenSign) {
    defaultCamera(scene, settings);
    scene.camera.aperture = 0.5; // lens_left (0.5, 0, 0), lens_down (0, 0, -0.5)
    Ray ray;
    ray = screen(); // focal point (0, 0, 0), ten along the view
    struct Case {
        const char* name;
        std::vector<double> draws;
        double ox, oz; // lens point
    };
    const Case cases[] = {
        {"signs at 0.5 keep +left and +down", {0.5, 0.5, 0.25, 0.5}, 0.25, -0.125},
        {"sign above 0.5 flips", {0.5, 0.75, 0.25, 0.500001}, -0.25, 0.125},
        {"magnitudes are the first and third draws", {1.0, 0.0, 0.0, 1.0}, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedRandom draws(c.draws);
        // A context of its own makes lensSample draw from this case's sequence instead of the
        // fixture's random source.
        RenderContext lensContext(settings, draws, &*input);
        Ray lens;
        lensSample(ray, lens, lensContext);
        EXPECT_EQ(draws.draws, 4u);
        EXPECT_EQ(lens.origin.x, c.ox);
        EXPECT_EQ(lens.origin.y, -10.0);
        EXPECT_EQ(lens.origin.z, c.oz);
        // The lens ray aims from the lens point at the focal point (0, 0, 0), ten units ahead: for
        // example (-0.25, 10, 0.125) over its length.
        const double length = std::sqrt(c.ox * c.ox + 100.0 + c.oz * c.oz);
        EXPECT_DOUBLE_EQ(lens.direction.x, -c.ox / length);
        EXPECT_DOUBLE_EQ(lens.direction.y, 10.0 / length);
        EXPECT_DOUBLE_EQ(lens.direction.z, -c.oz / length);
    }
}

} // namespace

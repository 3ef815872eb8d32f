// render_fixture.h - shared helpers of the render tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "accel/bound.h"
#include "render/context.h"
#include "render/input.h"
#include "render/random.h"
#include "scene/scene.h"

namespace korvel::test {

// Hands out a fixed sequence of draws (repeating it when it runs out) and counts them.
class FixedRandom final : public RandomSource {
public:
    explicit FixedRandom(std::vector<double> values = {0.25}) : values_(std::move(values)) {}
    double unit() override { return values_[draws++ % values_.size()]; }
    std::size_t draws = 0;

private:
    std::vector<double> values_;
};

// A fresh scene, where its elements go, the render's settings and a render context on a
// FixedRandom. finishScene() makes the scene of what `into` holds and gives the context
// its input.
struct RenderTest : ::testing::Test {
    Scene scene;
    ElementStore into{scene.records};
    RenderSettings settings;
    FixedRandom random;
    RenderContext context{settings, random};
    std::optional<RenderInput> input;

    // The scene is made and its hierarchy built once; the input (the camera frame) is made
    // again on every call, from the camera and settings as they are then.
    void finishScene(int threads = 1) {
        if (!scene.built) {
            takeElements(scene, into);
            buildBoundingSlabs(scene, threads);
        }
        input.emplace(scene, settings);
        context.input = &*input;
    }
    // finishScene(), then the primary-ray template of the camera.
    Ray screen() {
        finishScene();
        return input->primary;
    }
};

// The camera of a plain scene: at (0, -10, 0) looking at the origin, fov 45, ratio 4/3.
inline void defaultCamera(Scene& scene, RenderSettings& settings, int width = 320, int height = 240) {
    ViewPoint& view = scene.camera;
    view.position = {0.0, -10.0, 0.0};
    view.look_at = {0.0, 0.0, 0.0};
    view.up = {0.0, 0.0, 1.0};
    view.half_fov = 45 * 0.5 * 3.141592653589793 / 180;
    view.ratio = 4.0 / 3.0;
    view.aperture = 0.0;
    view.focal_length = 10.0;
    view.samples = 16;
    view.projection = 0;
    settings.display.width = width;
    settings.display.height = height;
}

} // namespace korvel::test

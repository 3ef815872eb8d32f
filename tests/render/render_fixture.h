// render_fixture.h - shared helpers of the render tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "render/context.h"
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

// Fresh scene state and a render context on a FixedRandom.
struct RenderTest : ::testing::Test {
    void SetUp() override { korvel::resetSceneState(); }
    void TearDown() override { korvel::resetSceneState(); }
    FixedRandom random;
    RenderContext context{random};
};

// The camera of a plain scene: at (0, -10, 0) looking at the origin, fov 45, ratio 4/3.
inline void defaultCamera(int width = 320, int height = 240) {
    myViewPoint.position = {0.0, -10.0, 0.0};
    myViewPoint.look_at = {0.0, 0.0, 0.0};
    myViewPoint.up = {0.0, 0.0, 1.0};
    myViewPoint.half_fov = 45 * 0.5 * 3.141592653589793 / 180;
    myViewPoint.ratio = 4.0 / 3.0;
    myViewPoint.aperture = 0.0;
    myViewPoint.focal_length = 10.0;
    myViewPoint.samples = 16;
    myViewPoint.projection = 0;
    myDisplay.width = width;
    myDisplay.height = height;
}

} // namespace korvel::test

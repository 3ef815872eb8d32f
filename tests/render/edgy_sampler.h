// A sampler for scan tests: a picture with edges at odd places, and random draws on request.
#pragma once

#include <cmath>

#include "render/context.h"
#include "render/sampler.h"

namespace korvel::testing {

// A picture with edges at odd places, so that the adaptive scan splits some squares and
// not others. The colour is a function of the position alone, so any thread may sample it.
inline Color edgyPicture(double x, double y) {
    const double r = std::fmod(x * 0.37 + y * 0.11, 1.0);
    const double g = (x - 7.3) * (x - 7.3) + (y - 5.1) * (y - 5.1) < 20.0 ? 0.9 : 0.1;
    const double b = std::sin(x * 0.5) * std::cos(y * 0.7) * 0.5 + 0.5;
    return {r, g, b};
}

// Samples edgyPicture; with `drawing`, every sample also takes three draws from its
// thread's random source (as a smooth shadow would) and shifts its colour by them.
class DrawingSampler final : public PrimarySampler {
public:
    DrawingSampler(RenderContext& context, bool drawing) : context_(context), drawing_(drawing) {}
    void sample(double x, double y, Color& colour) override {
        colour = edgyPicture(x, y);
        if (drawing_) {
            colour.red = colour.red * 0.5 + context_.random->unit() * 0.5;
            colour.green = colour.green * 0.5 + context_.random->unit() * 0.5;
            colour.blue = colour.blue * 0.5 + context_.random->unit() * 0.5;
        }
    }

private:
    RenderContext& context_;
    bool drawing_;
};

} // namespace korvel::testing

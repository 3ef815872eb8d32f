// sampler.cpp - the camera's sampler and colour to byte.
#include "render/sampler.h"

#include "render/ray.h"

namespace korvel {

template <class Stats>
void CameraSampler<Stats>::sample(double x, double y, Color& colour) {
    initRay(*context_.input, x, y, &ray_);
    shoot<Stats>(ray_, colour, depth_, context_);
}

template <class Stats>
void CameraSampler<Stats>::sampleValue(double x, double y, Color& colour, Color& value) {
    initRay(*context_.input, x, y, &ray_);
    shootValue<Stats>(ray_, colour, value, depth_, context_);
}

// A search of its own, not counted: the render's counts stay those of the 8-bit picture.
template <class Stats>
double CameraSampler<Stats>::distance(double x, double y) {
    Ray ray = context_.input->primary;
    initRay(*context_.input, x, y, &ray);
    Hit hit;
    hit.enter = 0;
    if (!findHit<NoStats>(ray, kFar, hit, nullptr, context_)) return std::numeric_limits<double>::infinity();
    return hit.t;
}

template class CameraSampler<NoStats>;
template class CameraSampler<CountStats>;
template class CameraSampler<NoStatsFast>;
template class CameraSampler<CountStatsFast>;

std::uint8_t colorToByte(double c) {
    const double scaled = c * 255.0;
    if (!(scaled > 0.0)) return 0; // negative (or not a number)
    if (scaled >= 255.0) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(scaled));
}

} // namespace korvel

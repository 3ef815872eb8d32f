// sampler.cpp - the camera's sampler and colour to byte.
#include "render/sampler.h"

#include "render/ray.h"

namespace korvel {

template <class Stats>
void CameraSampler<Stats>::sample(double x, double y, Color& colour) {
    initRay(*context_.input, x, y, &ray_);
    shoot<Stats>(ray_, colour, depth_, context_);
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

// random.h - the one source of random draws of the render path.
#pragma once

#include <cstdlib>

namespace korvel {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A draw in [0, 1].
    virtual double unit() = 0;
};

// The C library's generator, never seeded: rand() / 2147483647.0, so a single-threaded
// render repeats exactly from run to run.
class LibcRandom final : public RandomSource {
public:
    double unit() override { return std::rand() / 2147483647.0; }
};

} // namespace korvel

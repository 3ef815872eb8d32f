// random.h - the one source of random draws of the render path.
#pragma once

#include <cstdint>

namespace korvel {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A draw in [0, 1].
    virtual double unit() = 0;
    // Called by the scans before every primary sample (its jitter included) with the
    // sample's integer position on the picture: the pixel, the corner or the lattice point.
    // A sequential source ignores it.
    virtual void setKey(std::int64_t x, std::int64_t y) {
        (void)x;
        (void)y;
    }
};

// The sequence of the C library's rand() never seeded (seed 1), draw for draw:
// rand() / 2147483647.0, so a single-threaded render repeats exactly from run to run. The
// state is this object's own, so renders side by side never share it: the generator is
// the GNU C library's additive feedback one (x[n] = x[n-3] + x[n-31] modulo 2^32, each
// result the word shifted right once), seeded as its srand(1) seeds it.
class LibcRandom final : public RandomSource {
public:
    LibcRandom() {
        std::int32_t word = 1;
        state_[0] = 1;
        for (int i = 1; i < kDegree; ++i) {
            const std::int32_t hi = word / 127773;
            const std::int32_t lo = word % 127773;
            word = 16807 * lo - 2836 * hi;
            if (word < 0) word += 2147483647;
            state_[i] = static_cast<std::uint32_t>(word);
        }
        for (int i = 0; i < kDegree * 10; ++i) next();
    }

    // What the next rand() would return: 0 to 2147483647.
    int next() {
        const std::uint32_t value = state_[front_] += state_[rear_];
        if (++front_ == kDegree) front_ = 0;
        if (++rear_ == kDegree) rear_ = 0;
        return static_cast<int>(value >> 1);
    }

    double unit() override { return next() / 2147483647.0; }

private:
    static constexpr int kDegree = 31;
    std::uint32_t state_[kDegree];
    int front_ = 3;
    int rear_ = 0;
};

// A generator whose draws depend only on the key of the current primary sample and on
// how many draws that sample has taken: draw n of the sample keyed (x, y) is a hash of
// (x, y, n). A picture rendered with it is the same whichever thread traces which sample
// and in whatever order. It is a SplitMix64 stream seeded by a hash of the position.
class KeyedRandom final : public RandomSource {
public:
    KeyedRandom() { setKey(0, 0); }

    void setKey(std::int64_t x, std::int64_t y) override {
        // Distinct 32-bit coordinates give distinct packed words, and the mix is a bijection.
        const std::uint64_t packed =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y);
        base_ = mix(packed ^ 0x6A09E667F3BCC909ull);
        drawn_ = 0;
    }

    // (x >> 11) * 2^-53: a double in [0, 1).
    double unit() override {
        ++drawn_;
        const std::uint64_t bits = mix(base_ + drawn_ * 0x9E3779B97F4A7C15ull);
        return static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
    }

    // Draws taken since the latest key.
    std::uint64_t drawn() const { return drawn_; }

private:
    // The SplitMix64 finaliser.
    static std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    std::uint64_t base_ = 0;
    std::uint64_t drawn_ = 0;
};

} // namespace korvel

// A small fast generator for the drawn pages: the same numbers on every
// machine, sums of uniforms for near-normal noise.
#ifndef IMGREFINE_TEST_RANDOM_H
#define IMGREFINE_TEST_RANDOM_H

#include <cmath>
#include <cstdint>

namespace imgrefine_test {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) { }
    uint64_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    double uniform() { return double(next() >> 11) / double(1ull << 53); }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // One of `count` choices.
    int below(int count) { return int(uniform() * count); }
    bool chance(double p) { return uniform() < p; }
    double normal()
    {
        const uint64_t r = next();
        int sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += int((r >> (16 * i)) & 0xFFFF);
        return (sum - 2 * 65535.0) / (65536.0 * std::sqrt(4.0 / 12.0));
    }

private:
    uint64_t state_;
};

} // namespace imgrefine_test

#endif

/*
 * Draws pseudo-random numbers from a 48-bit state that advances as state × 0x5DEECE66D + 11, mod
 * 2^48. next returns the top 31 bits, and nextInt maps them onto 0..bound − 1 with a mask or by
 * rejection.
 */
#include "util/random.h"

namespace {

constexpr uint64_t stateMask = (uint64_t(1) << 48) - 1;
constexpr uint64_t multiplier = 0x5DEECE66D;
constexpr uint64_t increment = 11;

} // namespace

Random::Random(uint64_t seed) {
    this->seed(seed);
}

void Random::seed(uint64_t value) {
    state = value & stateMask;
}

int32_t Random::next() {
    state = (state * multiplier + increment) & stateMask;
    return static_cast<int32_t>(state >> 17);
}

int32_t Random::nextInt(int32_t bound) {
    const uint32_t ubound = static_cast<uint32_t>(bound);
    if ((ubound & (ubound - 1)) == 0)
        return static_cast<int32_t>((ubound - 1) & static_cast<uint32_t>(next()));
    // Reject the top incomplete block of draws, so that every result is equally likely.
    for (;;) {
        const int32_t r = next();
        const int32_t v = r % bound;
        // r − v + bound − 1 passes 2^31 − 1 and wraps negative only when r lies in the last
        // partial block of bound values.
        const auto sum = static_cast<int32_t>(static_cast<uint32_t>(r) - static_cast<uint32_t>(v) + (ubound - 1));
        if (sum >= 0)
            return v;
    }
}

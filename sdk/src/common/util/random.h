#pragma once

#include <cstdint>

// A seeded 48-bit linear congruential generator; the same seed gives the same sequence.
class Random {
public:
    explicit Random(uint64_t seed);

    void seed(uint64_t value);
    // A value from 0 to bound - 1, every value equally likely; 0 gives the whole 31-bit draw.
    int32_t nextInt(int32_t bound);

private:
    int32_t next();

    uint64_t state;
};

/*
 * Checks Random against Reference, a 48-bit linear congruential step that returns the top 31 bits
 * of its state. Shifting the masked 48-bit state right by 17 leaves 31 bits, so every draw is
 * non-negative.
 */
#include "util/random.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// The 31-bit value the generator draws from a state, as a reference.
struct Reference {
    uint64_t state;
    int32_t draw() {
        state = (state * 0x5DEECE66Dull + 11) & ((1ull << 48) - 1);
        return static_cast<int32_t>(state >> 17);
    }
};

TEST(Random, PowerOfTwoBoundsTakeTheLowBits) {
    Random random(1234);
    Reference reference{1234};
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(random.nextInt(8), reference.draw() & 7);
    // A bound of 0 returns the raw 31-bit draw.
    EXPECT_EQ(random.nextInt(0), reference.draw());
}

TEST(Random, OtherBoundsStayInRangeAndReachEveryValue) {
    Random random(42);
    std::set<int32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const int32_t v = random.nextInt(5);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 5);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u);
    for (int i = 0; i < 100; ++i) {
        const int32_t v = random.nextInt(0x7FFFFFFF);
        ASSERT_GE(v, 0);
    }
}

TEST(Random, SameSeedSameSequenceAndOnlyTheLow48BitsCount) {
    // The seed discards every bit from 48 upward, so these two generators yield the same sequence.
    Random a(7), b(7 | (0xABCDull << 48));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a.nextInt(1000), b.nextInt(1000));
    a.seed(99);
    Random c(99);
    EXPECT_EQ(a.nextInt(1 << 20), c.nextInt(1 << 20));
}

} // namespace

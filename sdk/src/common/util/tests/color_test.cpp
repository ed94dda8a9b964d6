/*
 * Checks the colour helpers on 0xAARRGGBB values. lerpColor blends all four channels and
 * truncates. hslToRgb gives linear RGB whose luminance, with weights 0.2126, 0.7152 and 0.0722,
 * equals the lightness. linearToColor clamps and encodes into an opaque colour.
 */
#include "util/color.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(LerpColor, BlendsEveryChannelAndTruncates) {
    // 0xFF × 0.5 = 127.5 truncates to 0x7F, and the equal alpha 0xFF stays.
    EXPECT_EQ(lerpColor(0xFF000000, 0xFFFFFFFF, 0.5f), 0xFF7F7F7Fu);
    EXPECT_EQ(lerpColor(0x10203040, 0x90A0B0C0, 0.0f), 0x10203040u);
    EXPECT_EQ(lerpColor(0x10203040, 0x90A0B0C0, 1.0f), 0x90A0B0C0u);
    EXPECT_EQ(lerpColor(0x00000000, 0x80000000, 0.5f), 0x40000000u);
}

TEST(HslToRgb, KeepsTheHueAndReachesTheLightness) {
    const LinearRgb darkRed = hslToRgb(0.0f, 1.0f, 0.1f);
    // Full saturation at hue 0 is red alone, scaled so that 0.2126 × red equals the lightness 0.1.
    EXPECT_NEAR(darkRed[0], 0.1f / 0.2126f, 1e-6f);
    EXPECT_NEAR(darkRed[1], 0.0f, 1e-6f);
    EXPECT_NEAR(darkRed[2], 0.0f, 1e-6f);

    const LinearRgb lightRed = hslToRgb(0.0f, 1.0f, 0.5f);
    EXPECT_NEAR(lightRed[0], 1.0f, 1e-6f);
    // Red cannot exceed 1, so the remaining luminance comes from equal green and blue.
    EXPECT_GT(lightRed[1], 0.0f);
    EXPECT_NEAR(lightRed[1], lightRed[2], 1e-6f);
    EXPECT_NEAR(0.2126f * lightRed[0] + 0.7152f * lightRed[1] + 0.0722f * lightRed[2], 0.5f, 1e-6f);

    const LinearRgb green = hslToRgb(1.0f / 3.0f + 2.0f, 1.0f, 0.2f); // any whole turn adds nothing
    EXPECT_NEAR(green[1], 0.2f / 0.7152f, 1e-5f);
    EXPECT_NEAR(green[0], 0.0f, 1e-5f);
}

TEST(HslToRgb, GreyForNoSaturationAndWhiteAtFullLightness) {
    for (float h : {0.0f, 0.3f, 0.77f}) {
        const LinearRgb grey = hslToRgb(h, 0.0f, 0.4f);
        for (float channel : grey)
            EXPECT_NEAR(channel, 0.4f, 1e-6f) << h;
        for (float s : {1.0f, 1e-6f})
            for (float channel : hslToRgb(h, s, 1.0f))
                EXPECT_NEAR(channel, 1.0f, 1e-6f) << h << " " << s;
    }
}

TEST(LinearToColor, EncodesOpaqueChannels) {
    EXPECT_EQ(linearToColor({0.0f, 0.0f, 0.0f}), 0xFF000000u);
    EXPECT_EQ(linearToColor({1.0f, 1.0f, 1.0f}), 0xFFFFFFFFu);
    // A channel above 1 clamps to 0xFF, and one below 0 or NaN gives 0.
    EXPECT_EQ(linearToColor({2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}), 0xFFFF0000u);
    const uint32_t mid = linearToColor({0.5f, 0.5f, 0.5f});
    EXPECT_GT(mid & 0xFF, 0x80u); // encoded, not linear
}

} // namespace

/*
 * Converts hue, saturation and lightness into linear RGB and linear RGB into gamma-encoded opaque
 * ARGB, and blends packed colours channel by channel. hslToRgb starts from the pure hue, mixes it
 * toward white by saturation, scales it to the target luminance, and lets fitIntoRange pull any
 * channel above 1 back while keeping that luminance.
 */
#include "util/color.h"

#include <algorithm>
#include <cmath>

namespace {

float luminance(const LinearRgb& c) {
    // Rec. 709 weights summing to 1, so white (1,1,1) gives 1.
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

LinearRgb pureHue(float h) {
    const float offsets[3] = {0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    LinearRgb pure;
    for (int i = 0; i < 3; ++i) {
        const float x = h + offsets[i];
        // d is six times the distance from x to the nearest integer: at h = 1/6 red gets d = 1 and
        // 1, green d = 1 and 1, blue d = 3 and 0, giving yellow.
        const float d = 6.0f * std::fabs(x - std::floor(x + 0.5f));
        pure[i] = std::clamp(2.0f - d, 0.0f, 1.0f);
    }
    return pure;
}

// Brings channels above 1 back into range, then lifts all toward white until the luminance is l again.
void fitIntoRange(LinearRgb& c, float l) {
    // Dividing by the largest channel lowers the luminance to l/m, so the lift below raises it
    // back. Pure red at l = 0.5 is 2.35 after scaling: it becomes 1 with luminance 0.2126, t is
    // about 0.365, and green and blue end near 0.365.
    const float m = std::max({c[0], c[1], c[2]});
    if (m <= 1.0f)
        return;
    for (float& channel : c)
        channel /= m;
    const float y2 = luminance(c);
    // A luminance already at 1 leaves nothing to lift: every channel is white.
    const float t = y2 < 1.0f ? (l - y2) / (1.0f - y2) : 1.0f;
    for (float& channel : c)
        channel += t * (1.0f - channel);
}

uint32_t encodeChannel(float linear) {
    if (std::isnan(linear))
        return 0;
    // Adding 0.5 before truncating rounds to the nearest step: 0.5 encodes to about 186.1, so 186.
    const float encoded = std::pow(std::max(linear, 0.0f), 1.0f / 2.2f) * 255.0f + 0.5f;
    return static_cast<uint32_t>(std::clamp(std::trunc(encoded), 0.0f, 255.0f));
}

} // namespace

uint32_t lerpColor(uint32_t a, uint32_t b, float t) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        // Alpha is blended like the colours, and the result is truncated: 0 to 255 at t = 0.5
        // gives 127.
        const auto channel = static_cast<int32_t>(cb * t + ca * (1.0f - t));
        result |= (static_cast<uint32_t>(channel) & 0xFF) << shift;
    }
    return result;
}

LinearRgb hslToRgb(float h, float s, float l) {
    LinearRgb c = pureHue(h);
    for (float& channel : c)
        channel = 1.0f - s * (1.0f - channel);
    const float y = luminance(c);
    for (float& channel : c)
        channel *= l / y;
    fitIntoRange(c, l);
    return c;
}

uint32_t linearToColor(const LinearRgb& rgb) {
    // Alpha is always 0xFF, with red in bits 16 to 23.
    return 0xFF000000u | encodeChannel(rgb[0]) << 16 | encodeChannel(rgb[1]) << 8 | encodeChannel(rgb[2]);
}

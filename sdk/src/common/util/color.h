#pragma once

#include <array>
#include <cstdint>

// Colours are 32-bit ARGB values (alpha in the top byte); linear components run from 0 to 1.
using LinearRgb = std::array<float, 3>;

// The channel-wise blend of two colours, t from 0 (all a) to 1 (all b); channels are truncated.
uint32_t lerpColor(uint32_t a, uint32_t b, float t);
// Hue in turns (period 1), saturation 0 to 1, lightness the target relative luminance (Rec. 709).
LinearRgb hslToRgb(float h, float s, float l);
// An opaque colour from linear components, gamma-encoded; a component that is not a number gives 0.
uint32_t linearToColor(const LinearRgb& rgb);

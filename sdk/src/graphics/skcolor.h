/*
 * Packs and unpacks 32-bit ARGB colours with shifts and masks, and names a few constant colours,
 * an opaque alpha and three blend modes.
 */
#pragma once

#include "graphics/sktypes.h"

// Unpremultiplied 32-bit ARGB, alpha in the top byte.
using SkColor = uint32_t;
using SkAlpha = uint8_t;

constexpr SkColor SK_ColorTRANSPARENT = 0x00000000;
constexpr SkColor SK_ColorBLACK = 0xFF000000;
constexpr SkColor SK_ColorWHITE = 0xFFFFFFFF;
constexpr SkAlpha SK_AlphaOPAQUE = 0xFF;

constexpr SkColor SkColorSetARGB(unsigned a, unsigned r, unsigned g, unsigned b) {
    // Each channel is masked to 8 bits first: SkColorSetARGB(0x1FF, 0, 0, 0) gives alpha 0xFF.
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}
constexpr unsigned SkColorGetA(SkColor c) {
    // No mask is needed, because shifting right by 24 leaves only the top byte.
    return c >> 24;
}
constexpr unsigned SkColorGetR(SkColor c) {
    return (c >> 16) & 0xFF;
}
constexpr unsigned SkColorGetG(SkColor c) {
    return (c >> 8) & 0xFF;
}
constexpr unsigned SkColorGetB(SkColor c) {
    return c & 0xFF;
}
constexpr SkColor SkColorSetA(SkColor c, unsigned a) {
    // Keeps red, green and blue and replaces alpha: SkColorSetA(SK_ColorWHITE, 0x80) gives
    // 0x80FFFFFF.
    return (c & 0x00FFFFFF) | (a & 0xFF) << 24;
}

enum class SkBlendMode { kClear = 0, kSrc = 1, kSrcOver = 3 };

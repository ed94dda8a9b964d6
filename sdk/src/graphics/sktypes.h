/*
 * Scalar, glyph and code point aliases for the graphics code, with float constants and a
 * degrees-to-radians conversion.
 */
#pragma once

#include <cstdint>

using SkScalar = float;
using SkGlyphID = uint16_t;
using SkUnichar = int32_t;

constexpr SkScalar SK_Scalar1 = 1.0f;
constexpr SkScalar SK_ScalarMax = 3.402823466e+38f;
constexpr SkScalar SK_ScalarPI = 3.14159265f;

constexpr SkScalar SkDegreesToRadians(SkScalar degrees) {
    return degrees * (SK_ScalarPI / 180);
}

/*
 * Out-of-line SkPaint setters that clamp or reject their input, and factories that fill shared
 * shader and colour-filter objects from the caller's arrays.
 */
#include "graphics/skpaint.h"

#include <algorithm>
#include <cmath>

void SkPaint::setAlphaf(float a) {
    // Clamps to [0, 1], scales to 0..255 and rounds to nearest, so 0.5 becomes 127.5 and then 128.
    setAlpha(unsigned(std::lround(std::clamp(a, 0.0f, 1.0f) * 255)));
}

// Negative or non-finite values are ignored, as in Skia.
void SkPaint::setStrokeWidth(SkScalar width) {
    if (width >= 0 && std::isfinite(width))
        strokeWidth = width;
}

void SkPaint::setStrokeMiter(SkScalar miter) {
    if (miter >= 0 && std::isfinite(miter))
        strokeMiter = miter;
}

sk_sp<SkShader> SkGradientShader::MakeLinear(const SkPoint points[2], const SkColor colors[],
                                             const SkScalar positions[], int count, SkTileMode mode, uint32_t,
                                             const SkMatrix* localMatrix) {
    // Fewer than two colours cannot form a gradient, so the caller gets a null shader.
    if (count < 2 || !points || !colors)
        return nullptr;
    sk_sp<SkShader> shader(new SkShader());
    shader->start = points[0];
    shader->end = points[1];
    shader->colors.assign(colors, colors + count);
    // Given positions are clamped to [0, 1]. Without them the stops are spaced evenly, so count 3
    // gives 0, 0.5 and 1.
    for (int i = 0; i < count; ++i)
        shader->positions.push_back(positions ? std::clamp(positions[i], 0.0f, 1.0f) : SkScalar(i) / (count - 1));
    shader->tileMode = mode;
    if (localMatrix)
        shader->localMatrix = *localMatrix;
    return shader;
}

sk_sp<SkColorFilter> SkColorFilters::Matrix(const float rowMajor[20]) {
    sk_sp<SkColorFilter> filter(new SkColorFilter());
    // Reads exactly 20 floats: four rows of five.
    std::copy(rowMajor, rowMajor + 20, filter->matrix.begin());
    return filter;
}

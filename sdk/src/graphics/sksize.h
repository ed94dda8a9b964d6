/*
 * Width and height pairs. SkISize holds integers and SkSize holds scalars. SkSize turns into an
 * SkISize by rounding, ceiling or flooring each dimension.
 */
#pragma once

#include "graphics/sktypes.h"
#include <cmath>

struct SkISize {
    int32_t fWidth = 0;
    int32_t fHeight = 0;

    static constexpr SkISize Make(int32_t w, int32_t h) { return {w, h}; }
    static constexpr SkISize MakeEmpty() { return {0, 0}; }

    constexpr int32_t width() const { return fWidth; }
    constexpr int32_t height() const { return fHeight; }
    // Zero or negative in either dimension counts as empty. For example, {5, -1} is empty even
    // though it is not zero.
    constexpr bool isEmpty() const { return fWidth <= 0 || fHeight <= 0; }
    constexpr bool isZero() const { return fWidth == 0 && fHeight == 0; }
    // Both sides are widened to 64 bits before multiplying, so 65536 x 65536 gives 4294967296
    // rather than overflowing int32.
    constexpr int64_t area() const { return int64_t(fWidth) * fHeight; }
    void set(int32_t w, int32_t h) {
        fWidth = w;
        fHeight = h;
    }
    friend constexpr bool operator==(const SkISize&, const SkISize&) = default;
};

struct SkSize {
    SkScalar fWidth = 0;
    SkScalar fHeight = 0;

    static constexpr SkSize Make(SkScalar w, SkScalar h) { return {w, h}; }
    // Converts each integer side to a scalar, with no rounding step.
    static constexpr SkSize Make(const SkISize& s) { return {SkScalar(s.fWidth), SkScalar(s.fHeight)}; }
    static constexpr SkSize MakeEmpty() { return {0, 0}; }

    constexpr SkScalar width() const { return fWidth; }
    constexpr SkScalar height() const { return fHeight; }
    // Written as a negated positive test so that a NaN side also counts as empty.
    constexpr bool isEmpty() const { return !(fWidth > 0 && fHeight > 0); }
    constexpr bool isZero() const { return fWidth == 0 && fHeight == 0; }
    void set(SkScalar w, SkScalar h) {
        fWidth = w;
        fHeight = h;
    }
    // Halves round up, as Skia's sk_float_round2int does.
    SkISize toRound() const { return {int32_t(std::floor(fWidth + 0.5f)), int32_t(std::floor(fHeight + 0.5f))}; }
    // Each side rounds toward positive infinity: 2.1 gives 3 and -2.9 gives -2.
    SkISize toCeil() const { return {int32_t(std::ceil(fWidth)), int32_t(std::ceil(fHeight))}; }
    // Each side rounds toward negative infinity: 2.9 gives 2 and -2.1 gives -3.
    SkISize toFloor() const { return {int32_t(std::floor(fWidth)), int32_t(std::floor(fHeight))}; }
    friend constexpr bool operator==(const SkSize&, const SkSize&) = default;
};

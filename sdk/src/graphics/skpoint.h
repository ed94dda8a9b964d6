/*
 * Integer and floating-point 2-D points with component arithmetic. SkVector is the same type, used
 * as a displacement.
 */
#pragma once

#include "graphics/sktypes.h"
#include <cmath>

struct SkIPoint {
    int32_t fX = 0;
    int32_t fY = 0;

    static constexpr SkIPoint Make(int32_t x, int32_t y) { return {x, y}; }
    constexpr int32_t x() const { return fX; }
    constexpr int32_t y() const { return fY; }
    friend constexpr bool operator==(const SkIPoint&, const SkIPoint&) = default;
};

struct SkPoint {
    SkScalar fX = 0;
    SkScalar fY = 0;

    static constexpr SkPoint Make(SkScalar x, SkScalar y) { return {x, y}; }

    constexpr SkScalar x() const { return fX; }
    constexpr SkScalar y() const { return fY; }
    /* Uses exact comparison, so -0 counts as zero and tiny values do not. */
    constexpr bool isZero() const { return fX == 0 && fY == 0; }
    void set(SkScalar x, SkScalar y) {
        fX = x;
        fY = y;
    }
    void offset(SkScalar dx, SkScalar dy) {
        fX += dx;
        fY += dy;
    }
    /* hypot avoids overflow and underflow when squaring the components. */
    SkScalar length() const { return std::hypot(fX, fY); }
    static SkScalar Length(SkScalar x, SkScalar y) { return std::hypot(x, y); }
    /* The Euclidean distance, computed as the length of a minus b. */
    static SkScalar Distance(const SkPoint& a, const SkPoint& b) { return (a - b).length(); }

    constexpr SkPoint operator-() const { return {-fX, -fY}; }
    SkPoint& operator+=(const SkPoint& v) {
        fX += v.fX;
        fY += v.fY;
        return *this;
    }
    SkPoint& operator-=(const SkPoint& v) {
        fX -= v.fX;
        fY -= v.fY;
        return *this;
    }
    friend constexpr SkPoint operator+(const SkPoint& a, const SkPoint& b) { return {a.fX + b.fX, a.fY + b.fY}; }
    friend constexpr SkPoint operator-(const SkPoint& a, const SkPoint& b) { return {a.fX - b.fX, a.fY - b.fY}; }
    friend constexpr SkPoint operator*(const SkPoint& p, SkScalar s) { return {p.fX * s, p.fY * s}; }
    /* Compares memberwise, so a point with a NaN component never compares equal. */
    friend constexpr bool operator==(const SkPoint&, const SkPoint&) = default;
};

using SkVector = SkPoint;

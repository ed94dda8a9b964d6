/*
 * Integer and floating-point axis-aligned rectangles stored as left, top, right and bottom edges,
 * with factories, measurements, offset and inset, containment, intersection, union and rounding.
 * Edges are not kept sorted. Width and height are plain differences, and emptiness is tested from
 * the edges on every call.
 */
#pragma once

#include "graphics/skpoint.h"
#include "graphics/sksize.h"
#include <algorithm>

// Integer rectangle, right and bottom exclusive.
struct SkIRect {
    int32_t fLeft = 0;
    int32_t fTop = 0;
    int32_t fRight = 0;
    int32_t fBottom = 0;

    static constexpr SkIRect MakeEmpty() { return {}; }
    static constexpr SkIRect MakeLTRB(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, t, r, b}; }
    // Right and bottom are x + w and y + h, so negative sizes give an inverted, empty rectangle.
    static constexpr SkIRect MakeXYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }
    static constexpr SkIRect MakeWH(int32_t w, int32_t h) { return {0, 0, w, h}; }
    static constexpr SkIRect MakeSize(const SkISize& s) { return {0, 0, s.fWidth, s.fHeight}; }

    constexpr int32_t left() const { return fLeft; }
    constexpr int32_t top() const { return fTop; }
    constexpr int32_t right() const { return fRight; }
    constexpr int32_t bottom() const { return fBottom; }
    constexpr int32_t x() const { return fLeft; }
    constexpr int32_t y() const { return fTop; }
    // A plain difference, which is negative for an inverted rectangle.
    constexpr int32_t width() const { return fRight - fLeft; }
    constexpr int32_t height() const { return fBottom - fTop; }
    constexpr SkISize size() const { return {width(), height()}; }
    // True for zero or negative width or height, so {5, 0, 5, 10} is empty.
    constexpr bool isEmpty() const { return fLeft >= fRight || fTop >= fBottom; }

    void setEmpty() { *this = {}; }
    void setLTRB(int32_t l, int32_t t, int32_t r, int32_t b) { *this = {l, t, r, b}; }
    void setXYWH(int32_t x, int32_t y, int32_t w, int32_t h) { *this = MakeXYWH(x, y, w, h); }
    void offset(int32_t dx, int32_t dy);
    constexpr SkIRect makeOffset(int32_t dx, int32_t dy) const {
        return {fLeft + dx, fTop + dy, fRight + dx, fBottom + dy};
    }
    void outset(int32_t dx, int32_t dy) { *this = makeOutset(dx, dy); }
    // Inset is outset by negated amounts, so inset(3, 3) on {0, 0, 4, 4} gives {3, 3, 1, 1}, which
    // is empty.
    void inset(int32_t dx, int32_t dy) { *this = makeOutset(-dx, -dy); }
    constexpr SkIRect makeOutset(int32_t dx, int32_t dy) const {
        return {fLeft - dx, fTop - dy, fRight + dx, fBottom + dy};
    }

    // Left and top are inclusive, right and bottom exclusive, so {0, 0, 10, 10} contains (0, 0)
    // but not (10, 5).
    constexpr bool contains(int32_t x, int32_t y) const { return x >= fLeft && x < fRight && y >= fTop && y < fBottom; }
    // An empty rectangle neither contains nor is contained.
    bool contains(const SkIRect& r) const;
    bool intersects(const SkIRect& r) const { return Intersects(*this, r); }
    // True only when the overlap has positive width and height.
    static bool Intersects(const SkIRect& a, const SkIRect& b);
    // Becomes the intersection and returns true; stays unchanged and returns false when they do not meet.
    bool intersect(const SkIRect& r);
    // Grows to include r; an empty r changes nothing, an empty this becomes r.
    void join(const SkIRect& r);

    friend constexpr bool operator==(const SkIRect&, const SkIRect&) = default;
};

// Floating-point rectangle with the same edge layout and half-open rules as SkIRect.
struct SkRect {
    SkScalar fLeft = 0;
    SkScalar fTop = 0;
    SkScalar fRight = 0;
    SkScalar fBottom = 0;

    static constexpr SkRect MakeEmpty() { return {}; }
    static constexpr SkRect MakeLTRB(SkScalar l, SkScalar t, SkScalar r, SkScalar b) { return {l, t, r, b}; }
    static constexpr SkRect MakeXYWH(SkScalar x, SkScalar y, SkScalar w, SkScalar h) { return {x, y, x + w, y + h}; }
    static constexpr SkRect MakeWH(SkScalar w, SkScalar h) { return {0, 0, w, h}; }
    static constexpr SkRect MakeSize(const SkSize& s) { return {0, 0, s.fWidth, s.fHeight}; }
    static constexpr SkRect Make(const SkIRect& r) {
        return {SkScalar(r.fLeft), SkScalar(r.fTop), SkScalar(r.fRight), SkScalar(r.fBottom)};
    }
    static constexpr SkRect Make(const SkISize& s) { return {0, 0, SkScalar(s.fWidth), SkScalar(s.fHeight)}; }

    constexpr SkScalar left() const { return fLeft; }
    constexpr SkScalar top() const { return fTop; }
    constexpr SkScalar right() const { return fRight; }
    constexpr SkScalar bottom() const { return fBottom; }
    constexpr SkScalar x() const { return fLeft; }
    constexpr SkScalar y() const { return fTop; }
    constexpr SkScalar width() const { return fRight - fLeft; }
    constexpr SkScalar height() const { return fBottom - fTop; }
    constexpr SkScalar centerX() const { return (fLeft + fRight) / 2; }
    constexpr SkScalar centerY() const { return (fTop + fBottom) / 2; }
    constexpr SkSize size() const { return {width(), height()}; }
    // Also true for NaN edges, as in Skia.
    constexpr bool isEmpty() const { return !(fLeft < fRight && fTop < fBottom); }
    // False when any edge is infinite or NaN.
    bool isFinite() const;

    void setEmpty() { *this = {}; }
    void setLTRB(SkScalar l, SkScalar t, SkScalar r, SkScalar b) { *this = {l, t, r, b}; }
    void setXYWH(SkScalar x, SkScalar y, SkScalar w, SkScalar h) { *this = MakeXYWH(x, y, w, h); }
    void setWH(SkScalar w, SkScalar h) { *this = MakeWH(w, h); }
    // The bounds of the points; empty for no points.
    void setBounds(const SkPoint points[], int count);
    void sort();

    void offset(SkScalar dx, SkScalar dy) { *this = makeOffset(dx, dy); }
    void offset(const SkVector& v) { offset(v.fX, v.fY); }
    constexpr SkRect makeOffset(SkScalar dx, SkScalar dy) const {
        return {fLeft + dx, fTop + dy, fRight + dx, fBottom + dy};
    }
    void outset(SkScalar dx, SkScalar dy) { *this = makeOutset(dx, dy); }
    void inset(SkScalar dx, SkScalar dy) { *this = makeOutset(-dx, -dy); }
    constexpr SkRect makeOutset(SkScalar dx, SkScalar dy) const {
        return {fLeft - dx, fTop - dy, fRight + dx, fBottom + dy};
    }
    // Insets by dx and dy, so {0, 0, 10, 10} with 2 and 3 gives {2, 3, 8, 7}.
    constexpr SkRect makeInset(SkScalar dx, SkScalar dy) const { return makeOutset(-dx, -dy); }

    // Half-open like SkIRect: a point on the right or bottom edge is outside.
    constexpr bool contains(SkScalar x, SkScalar y) const {
        return x >= fLeft && x < fRight && y >= fTop && y < fBottom;
    }
    // False when either rectangle is empty.
    bool contains(const SkRect& r) const;
    bool intersects(const SkRect& r) const { return Intersects(*this, r); }
    static bool Intersects(const SkRect& a, const SkRect& b);
    // Becomes the intersection and returns true, or stays unchanged and returns false.
    bool intersect(const SkRect& r);
    // Grows to include r, with an empty rectangle on either side handled as in SkIRect::join.
    void join(const SkRect& r);

    // Left and top rounded down, right and bottom up: every pixel the rectangle touches.
    SkIRect roundOut() const;
    // Writes the same result as roundOut() into dst, which must not be null.
    void roundOut(SkIRect* dst) const { *dst = roundOut(); }
    // Each edge rounded to the nearest integer, halves up.
    SkIRect round() const;

    // Compares memberwise, so two different empty rectangles compare unequal.
    friend constexpr bool operator==(const SkRect&, const SkRect&) = default;
};

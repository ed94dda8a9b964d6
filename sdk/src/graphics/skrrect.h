#pragma once

#include "graphics/skrect.h"

// A rectangle with an elliptical radius (x and y) at each corner.
class SkRRect {
public:
    enum Corner { kUpperLeft_Corner, kUpperRight_Corner, kLowerRight_Corner, kLowerLeft_Corner };

    SkRRect() = default;

    static SkRRect MakeRect(const SkRect& rect);
    static SkRRect MakeRectXY(const SkRect& rect, SkScalar xRadius, SkScalar yRadius);

    void setEmpty() { *this = SkRRect(); }
    void setRect(const SkRect& rect) { setRectXY(rect, 0, 0); }
    void setRectXY(const SkRect& rect, SkScalar xRadius, SkScalar yRadius);
    // Radii in corner order. Negative radii count as 0, a corner with one zero radius is square, and radii that
    // do not fit their sides are all scaled down by one factor until they do.
    void setRectRadii(const SkRect& rect, const SkVector radii[4]);

    const SkRect& rect() const { return bounds; }
    const SkRect& getBounds() const { return bounds; }
    SkVector radii(Corner corner) const { return cornerRadii[corner]; }
    bool isEmpty() const { return bounds.isEmpty(); }
    // True when no corner is rounded.
    bool isRect() const;

    friend bool operator==(const SkRRect& a, const SkRRect& b);

private:
    SkRect bounds;
    SkVector cornerRadii[4];
};

/*
 * Builds rounded rectangles. MakeRect, MakeRectXY and setRectXY all end in setRectRadii, which
 * sorts the rectangle, turns a non-finite or empty rectangle into the default empty value, squares
 * off corners with unusable radii and shrinks oversized radii by one shared factor.
 */
#include "graphics/skrrect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

SkRRect SkRRect::MakeRect(const SkRect& rect) {
    SkRRect r;
    r.setRect(rect);
    return r;
}

SkRRect SkRRect::MakeRectXY(const SkRect& rect, SkScalar xRadius, SkScalar yRadius) {
    SkRRect r;
    r.setRectXY(rect, xRadius, yRadius);
    return r;
}

void SkRRect::setRectXY(const SkRect& rect, SkScalar xRadius, SkScalar yRadius) {
    // The same elliptical radius is used at all four corners, so a single x/y pair is repeated in
    // corner order.
    const SkVector radii[4] = {{xRadius, yRadius}, {xRadius, yRadius}, {xRadius, yRadius}, {xRadius, yRadius}};
    setRectRadii(rect, radii);
}

void SkRRect::setRectRadii(const SkRect& rect, const SkVector radii[4]) {
    bounds = rect;
    bounds.sort();
    // Sorting first means a rectangle given with swapped edges still counts, and only a truly
    // zero-area or non-finite one falls back to empty.
    if (!bounds.isFinite() || bounds.isEmpty()) {
        setEmpty();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        SkVector r = radii[i];
        // A corner is square unless both of its radii are positive and finite; the negated test
        // also catches NaN, since comparisons with NaN are false.
        if (!(r.fX > 0 && r.fY > 0) || !std::isfinite(r.fX) || !std::isfinite(r.fY))
            r = {0, 0};
        cornerRadii[i] = r;
    }
    double w = bounds.width(), h = bounds.height();
    // Gives the factor that makes two radii fit along one side, or 1 when they already fit. With
    // width 100 and top radii 60 and 60, the sum is 120, so the factor is 100/120, about 0.833.
    auto fit = [](double side, double a, double b) { return a + b > side ? side / (a + b) : 1.0; };
    // Taking the smallest factor over all four sides makes every side fit. Scaling all eight radii
    // by it keeps each corner's x:y shape.
    double scale =
        std::min({fit(w, cornerRadii[0].fX, cornerRadii[1].fX), fit(h, cornerRadii[1].fY, cornerRadii[2].fY),
                  fit(w, cornerRadii[2].fX, cornerRadii[3].fX), fit(h, cornerRadii[3].fY, cornerRadii[0].fY)});
    if (scale < 1)
        for (auto& r : cornerRadii)
            r = {SkScalar(r.fX * scale), SkScalar(r.fY * scale)};
}

bool SkRRect::isRect() const {
    // A corner is square only when both of its radii are zero; setRectRadii stores square corners
    // as {0, 0}.
    return std::all_of(std::begin(cornerRadii), std::end(cornerRadii), [](const SkVector& r) { return r.isZero(); });
}

bool operator==(const SkRRect& a, const SkRRect& b) {
    // Equality compares the stored bounds and radii exactly, after any sorting and scaling that
    // setRectRadii did.
    return a.bounds == b.bounds && std::equal(std::begin(a.cornerRadii), std::end(a.cornerRadii), b.cornerRadii);
}

/*
 * Out-of-line SkIRect and SkRect operations: containment, intersection, union, bounds of points,
 * and rounding to integer rectangles with saturation.
 */
#include "graphics/skrect.h"

#include <cmath>
#include <limits>

namespace {

// NaN maps to 0, and values beyond the int32 range clamp to its limits before conversion, so 3e9
// becomes 2147483647.
int32_t saturate(double v) {
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    if (std::isnan(v))
        return 0;
    return int32_t(std::clamp(v, lo, hi));
}

} // namespace

void SkIRect::offset(int32_t dx, int32_t dy) {
    *this = makeOffset(dx, dy);
}

bool SkIRect::contains(const SkIRect& r) const {
    return !isEmpty() && !r.isEmpty() && fLeft <= r.fLeft && fTop <= r.fTop && fRight >= r.fRight &&
           fBottom >= r.fBottom;
}

// Uses strict comparisons, so rectangles that only share an edge, like [0,10) and [10,20), do not
// intersect.
bool SkIRect::Intersects(const SkIRect& a, const SkIRect& b) {
    return std::max(a.fLeft, b.fLeft) < std::min(a.fRight, b.fRight) &&
           std::max(a.fTop, b.fTop) < std::min(a.fBottom, b.fBottom);
}

bool SkIRect::intersect(const SkIRect& r) {
    if (!Intersects(*this, r))
        return false;
    *this = {std::max(fLeft, r.fLeft), std::max(fTop, r.fTop), std::min(fRight, r.fRight),
             std::min(fBottom, r.fBottom)};
    return true;
}

void SkIRect::join(const SkIRect& r) {
    if (r.isEmpty())
        return;
    if (isEmpty()) {
        *this = r;
        return;
    }
    *this = {std::min(fLeft, r.fLeft), std::min(fTop, r.fTop), std::max(fRight, r.fRight),
             std::max(fBottom, r.fBottom)};
}

bool SkRect::isFinite() const {
    return std::isfinite(fLeft) && std::isfinite(fTop) && std::isfinite(fRight) && std::isfinite(fBottom);
}

void SkRect::setBounds(const SkPoint points[], int count) {
    if (count <= 0) {
        setEmpty();
        return;
    }
    *this = {points[0].fX, points[0].fY, points[0].fX, points[0].fY};
    // The first point seeds all four edges, so the bounds never reach a point outside the list,
    // and the loop widens them from the second point on.
    for (int i = 1; i < count; ++i) {
        fLeft = std::min(fLeft, points[i].fX);
        fTop = std::min(fTop, points[i].fY);
        fRight = std::max(fRight, points[i].fX);
        fBottom = std::max(fBottom, points[i].fY);
    }
}

void SkRect::sort() {
    // Swaps edges so left ≤ right and top ≤ bottom, turning {10, 10, 0, 0} into {0, 0, 10, 10}.
    if (fLeft > fRight)
        std::swap(fLeft, fRight);
    if (fTop > fBottom)
        std::swap(fTop, fBottom);
}

bool SkRect::contains(const SkRect& r) const {
    return !isEmpty() && !r.isEmpty() && fLeft <= r.fLeft && fTop <= r.fTop && fRight >= r.fRight &&
           fBottom >= r.fBottom;
}

bool SkRect::Intersects(const SkRect& a, const SkRect& b) {
    return std::max(a.fLeft, b.fLeft) < std::min(a.fRight, b.fRight) &&
           std::max(a.fTop, b.fTop) < std::min(a.fBottom, b.fBottom);
}

// Follows the same rules as SkIRect::intersect: the rectangle stays unchanged and false is
// returned when they do not meet.
bool SkRect::intersect(const SkRect& r) {
    if (!Intersects(*this, r))
        return false;
    *this = {std::max(fLeft, r.fLeft), std::max(fTop, r.fTop), std::min(fRight, r.fRight),
             std::min(fBottom, r.fBottom)};
    return true;
}

void SkRect::join(const SkRect& r) {
    // An empty r changes nothing, and an empty this becomes r, as in SkIRect::join.
    if (r.isEmpty())
        return;
    if (isEmpty()) {
        *this = r;
        return;
    }
    *this = {std::min(fLeft, r.fLeft), std::min(fTop, r.fTop), std::max(fRight, r.fRight),
             std::max(fBottom, r.fBottom)};
}

SkIRect SkRect::roundOut() const {
    // For example, {0.2, 0.5, 3.1, 4} rounds out to {0, 0, 4, 4}.
    return {saturate(std::floor(fLeft)), saturate(std::floor(fTop)), saturate(std::ceil(fRight)),
            saturate(std::ceil(fBottom))};
}

SkIRect SkRect::round() const {
    // Computes floor(v + 0.5) in double, so 2.5 gives 3 and -2.5 gives -2.
    auto r = [](SkScalar v) { return saturate(std::floor(double(v) + 0.5)); };
    return {r(fLeft), r(fTop), r(fRight), r(fBottom)};
}

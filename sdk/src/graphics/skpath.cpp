/*
 * Builds paths as parallel lists of verbs and points, where each verb consumes a fixed number of
 * points: one for move and line, two for quad, three for cubic and none for close. When no contour
 * is open, each drawing verb first starts one at the remembered move point, so drawing after close
 * reopens at the old start. addRect, addRRect, addOval and addCircle reduce to moves, lines and
 * cubic quarter arcs. Transforms map every stored point plus the remembered move point.
 */
#include "graphics/skpath.h"

namespace {

// Distance of the cubic control points from a quarter ellipse's ends, as a fraction of its radius.
constexpr SkScalar kappa = 0.5522847498f;

} // namespace

SkPath& SkPath::moveTo(SkScalar x, SkScalar y) {
    lastMoveIndex = int(points.size());
    lastMove = {x, y};
    verbs.push_back(kMove_Verb);
    points.push_back({x, y});
    return *this;
}

// After close, or in a new path, a drawing verb first re-issues moveTo at lastMove. For example,
// moveTo(5,5), lineTo(9,5), close(), lineTo(9,9) stores Move, Line, Close, Move(5,5), Line(9,9).
void SkPath::startContourIfNeeded() {
    if (lastMoveIndex < 0)
        moveTo(lastMove);
}

SkPoint SkPath::lastPoint() const {
    return points.empty() ? SkPoint() : points.back();
}

SkPath& SkPath::lineTo(SkScalar x, SkScalar y) {
    startContourIfNeeded();
    verbs.push_back(kLine_Verb);
    points.push_back({x, y});
    return *this;
}

SkPath& SkPath::quadTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2) {
    startContourIfNeeded();
    verbs.push_back(kQuad_Verb);
    points.insert(points.end(), {{x1, y1}, {x2, y2}});
    return *this;
}

SkPath& SkPath::cubicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar x3, SkScalar y3) {
    startContourIfNeeded();
    verbs.push_back(kCubic_Verb);
    points.insert(points.end(), {{x1, y1}, {x2, y2}, {x3, y3}});
    return *this;
}

SkPath& SkPath::close() {
    // On an empty path or after a second close no verb is added, but the contour still ends.
    if (!verbs.empty() && verbs.back() != kClose_Verb)
        verbs.push_back(kClose_Verb);
    lastMoveIndex = -1;
    return *this;
}

SkPath& SkPath::rMoveTo(SkScalar dx, SkScalar dy) {
    // Offsets from the last stored point. After close, that is the closed contour's final point,
    // not its start.
    SkPoint p = lastPoint();
    return moveTo(p.fX + dx, p.fY + dy);
}

SkPath& SkPath::rLineTo(SkScalar dx, SkScalar dy) {
    // Runs first, so that after close the offset is taken from the reinserted start point rather
    // than from the closed contour's last point.
    startContourIfNeeded();
    SkPoint p = lastPoint();
    return lineTo(p.fX + dx, p.fY + dy);
}

SkPath& SkPath::rQuadTo(SkScalar dx1, SkScalar dy1, SkScalar dx2, SkScalar dy2) {
    startContourIfNeeded();
    SkPoint p = lastPoint();
    return quadTo(p.fX + dx1, p.fY + dy1, p.fX + dx2, p.fY + dy2);
}

SkPath& SkPath::rCubicTo(SkScalar dx1, SkScalar dy1, SkScalar dx2, SkScalar dy2, SkScalar dx3, SkScalar dy3) {
    startContourIfNeeded();
    SkPoint p = lastPoint();
    return cubicTo(p.fX + dx1, p.fY + dy1, p.fX + dx2, p.fY + dy2, p.fX + dx3, p.fY + dy3);
}

SkPath& SkPath::addRect(const SkRect& r, SkPathDirection direction) {
    moveTo(r.fLeft, r.fTop);
    if (direction == SkPathDirection::kCW)
        lineTo(r.fRight, r.fTop).lineTo(r.fRight, r.fBottom).lineTo(r.fLeft, r.fBottom);
    else
        lineTo(r.fLeft, r.fBottom).lineTo(r.fRight, r.fBottom).lineTo(r.fRight, r.fTop);
    return close();
}

SkPath& SkPath::addRRect(const SkRRect& rrect) {
    const SkRect& r = rrect.rect();
    if (rrect.isEmpty())
        return *this;
    if (rrect.isRect())
        return addRect(r);
    SkVector ul = rrect.radii(SkRRect::kUpperLeft_Corner), ur = rrect.radii(SkRRect::kUpperRight_Corner);
    SkVector lr = rrect.radii(SkRRect::kLowerRight_Corner), ll = rrect.radii(SkRRect::kLowerLeft_Corner);
    // Each control point sits kappa times the radius from its arc end, which is (1 - kappa) times
    // the radius from the corner. With radius 10 that puts it about 4.48 in from the corner.
    const SkScalar k = 1 - kappa;
    // The contour starts just after the upper-left arc and runs along the top, right, bottom and
    // left edges, with each corner's arc following its edge.
    moveTo(r.fLeft + ul.fX, r.fTop);
    lineTo(r.fRight - ur.fX, r.fTop);
    // A zero-radius corner gets no arc, because the preceding line already ends at the corner.
    if (!ur.isZero())
        cubicTo(r.fRight - ur.fX * k, r.fTop, r.fRight, r.fTop + ur.fY * k, r.fRight, r.fTop + ur.fY);
    lineTo(r.fRight, r.fBottom - lr.fY);
    if (!lr.isZero())
        cubicTo(r.fRight, r.fBottom - lr.fY * k, r.fRight - lr.fX * k, r.fBottom, r.fRight - lr.fX, r.fBottom);
    lineTo(r.fLeft + ll.fX, r.fBottom);
    if (!ll.isZero())
        cubicTo(r.fLeft + ll.fX * k, r.fBottom, r.fLeft, r.fBottom - ll.fY * k, r.fLeft, r.fBottom - ll.fY);
    lineTo(r.fLeft, r.fTop + ul.fY);
    if (!ul.isZero())
        cubicTo(r.fLeft, r.fTop + ul.fY * k, r.fLeft + ul.fX * k, r.fTop, r.fLeft + ul.fX, r.fTop);
    return close();
}

SkPath& SkPath::addOval(const SkRect& oval) {
    SkRect r = oval;
    // Sorting keeps the radii non-negative when the rectangle is given with swapped edges.
    r.sort();
    return addRRect(SkRRect::MakeRectXY(r, r.width() / 2, r.height() / 2));
}

SkPath& SkPath::addCircle(SkScalar x, SkScalar y, SkScalar radius) {
    // A zero, negative or NaN radius adds nothing.
    if (radius > 0)
        addOval({x - radius, y - radius, x + radius, y + radius});
    return *this;
}

SkPath& SkPath::addPoly(const SkPoint pts[], int count, bool closeIt) {
    if (count <= 0)
        return *this;
    moveTo(pts[0]);
    for (int i = 1; i < count; ++i)
        lineTo(pts[i]);
    return closeIt ? close() : *this;
}

bool SkPath::getLastPt(SkPoint* last) const {
    if (points.empty()) {
        if (last)
            *last = {};
        return false;
    }
    if (last)
        *last = points.back();
    return true;
}

SkRect SkPath::getBounds() const {
    SkRect bounds;
    bounds.setBounds(points.data(), int(points.size()));
    return bounds;
}

void SkPath::transform(const SkMatrix& matrix, SkPath* dst) const {
    if (dst != this)
        *dst = *this;
    matrix.mapPoints(dst->points.data(), int(dst->points.size()));
    // The remembered move point is mapped too, so an implicit moveTo after close lands in the
    // transformed space.
    dst->lastMove = matrix.mapPoint(dst->lastMove);
}

SkPath SkPath::makeTransform(const SkMatrix& matrix) const {
    SkPath result;
    transform(matrix, &result);
    return result;
}

/*
 * Implements SkMatrix by converting to and from Cairo's cairo_matrix_t, whose six fields the class
 * stores as they are. Cairo builds, multiplies and inverts the matrices, and points are mapped
 * directly on the stored fields. Quarter-turn rotations are taken from tables, so they stay exact.
 */
#include "graphics/skmatrix.h"
#include "graphics/cairobridge.h"

#include <algorithm>
#include <cmath>

SkMatrix SkMatrix::Translate(SkScalar dx, SkScalar dy) {
    cairo_matrix_t c;
    cairo_matrix_init_translate(&c, dx, dy);
    return GraphicsBridge::fromCairo(c);
}

SkMatrix SkMatrix::Scale(SkScalar sx, SkScalar sy) {
    cairo_matrix_t c;
    cairo_matrix_init_scale(&c, sx, sy);
    return GraphicsBridge::fromCairo(c);
}

SkMatrix SkMatrix::RotateDeg(SkScalar degrees) {
    // Exact values at the quarter turns, so that rotated rectangles stay on the pixel grid.
    double turns = std::fmod(double(degrees), 360.0);
    if (turns < 0)
        turns += 360;
    double s, c;
    // Exact zeros keep rectStaysRect true for quarter turns.
    if (turns == 0 || turns == 90 || turns == 180 || turns == 270) {
        const double sines[] = {0, 1, 0, -1}, cosines[] = {1, 0, -1, 0};
        // turns / 90 selects 0 to 3: 270 gives sine -1 and cosine 0.
        s = sines[int(turns) / 90];
        c = cosines[int(turns) / 90];
    } else {
        double radians = turns * M_PI / 180;
        s = std::sin(radians);
        c = std::cos(radians);
    }
    // In Cairo's xx, yx, xy, yy order: x' = c x - s y and y' = s x + c y, so 90 degrees maps (1,
    // 0) to (0, 1).
    cairo_matrix_t m = {c, s, -s, c, 0, 0};
    return GraphicsBridge::fromCairo(m);
}

SkMatrix SkMatrix::RotateDeg(SkScalar degrees, SkPoint pivot) {
    // Moves the pivot to the origin, rotates, then moves it back, so the pivot maps to itself.
    return Translate(pivot.fX, pivot.fY).preConcat(RotateDeg(degrees)).preTranslate(-pivot.fX, -pivot.fY);
}

SkMatrix& SkMatrix::setAffine(const SkScalar affine[6]) {
    cairo_matrix_t c = {affine[0], affine[1], affine[2], affine[3], affine[4], affine[5]};
    return *this = GraphicsBridge::fromCairo(c);
}

void SkMatrix::asAffine(SkScalar affine[6]) const {
    const double values[6] = {xx, yx, xy, yy, x0, y0};
    std::copy(values, values + 6, affine);
}

SkMatrix& SkMatrix::preConcat(const SkMatrix& other) {
    cairo_matrix_t first = GraphicsBridge::toCairo(other), then = GraphicsBridge::toCairo(*this), result;
    // cairo_matrix_multiply applies its first operand first. With this = Translate(5, 0) and other
    // = Scale(2, 2), the point (1, 0) goes to (2, 0) and then to (7, 0).
    cairo_matrix_multiply(&result, &first, &then);
    return *this = GraphicsBridge::fromCairo(result);
}

SkMatrix& SkMatrix::postConcat(const SkMatrix& other) {
    cairo_matrix_t first = GraphicsBridge::toCairo(*this), then = GraphicsBridge::toCairo(other), result;
    cairo_matrix_multiply(&result, &first, &then);
    return *this = GraphicsBridge::fromCairo(result);
}

bool SkMatrix::invert(SkMatrix* inverse) const {
    cairo_matrix_t c = GraphicsBridge::toCairo(*this);
    // A singular matrix such as Scale(0, 1) fails here.
    if (cairo_matrix_invert(&c) != CAIRO_STATUS_SUCCESS)
        return false;
    if (inverse)
        *inverse = GraphicsBridge::fromCairo(c);
    return true;
}

SkPoint SkMatrix::mapXY(SkScalar x, SkScalar y) const {
    return {SkScalar(xx * x + xy * y + x0), SkScalar(yx * x + yy * y + y0)};
}

void SkMatrix::mapPoints(SkPoint dst[], const SkPoint src[], int count) const {
    for (int i = 0; i < count; ++i)
        dst[i] = mapXY(src[i].fX, src[i].fY);
}

SkVector SkMatrix::mapVector(SkScalar dx, SkScalar dy) const {
    // Translation is left out, because a vector is a difference of two points.
    return {SkScalar(xx * dx + xy * dy), SkScalar(yx * dx + yy * dy)};
}

bool SkMatrix::mapRect(SkRect* dst, const SkRect& src) const {
    SkPoint corners[4] = {
        {src.fLeft, src.fTop}, {src.fRight, src.fTop}, {src.fRight, src.fBottom}, {src.fLeft, src.fBottom}};
    mapPoints(corners, 4);
    // Under a 45-degree turn the box is larger than the mapped shape, and the result is false.
    dst->setBounds(corners, 4);
    return rectStaysRect();
}

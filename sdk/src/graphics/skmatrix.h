#pragma once

#include "graphics/skrect.h"

class GraphicsBridge;

// Affine 2D transform, stored as Cairo keeps it. "pre" operations act before this matrix (in its source space),
// "post" operations after it (in its destination space). Positive angles turn x towards y (clockwise on screen).
class SkMatrix {
public:
    SkMatrix() = default;

    static SkMatrix I() { return {}; }
    static SkMatrix Translate(SkScalar dx, SkScalar dy);
    static SkMatrix Translate(SkVector v) { return Translate(v.fX, v.fY); }
    static SkMatrix Scale(SkScalar sx, SkScalar sy);
    static SkMatrix RotateDeg(SkScalar degrees);
    static SkMatrix RotateDeg(SkScalar degrees, SkPoint pivot);
    static SkMatrix Concat(const SkMatrix& a, const SkMatrix& b) { return SkMatrix(a).preConcat(b); }

    SkScalar getScaleX() const { return SkScalar(xx); }
    SkScalar getScaleY() const { return SkScalar(yy); }
    SkScalar getSkewX() const { return SkScalar(xy); }
    SkScalar getSkewY() const { return SkScalar(yx); }
    SkScalar getTranslateX() const { return SkScalar(x0); }
    SkScalar getTranslateY() const { return SkScalar(y0); }
    bool isIdentity() const { return *this == SkMatrix(); }
    bool isTranslate() const { return xx == 1 && yx == 0 && xy == 0 && yy == 1; }
    bool rectStaysRect() const { return (yx == 0 && xy == 0) || (xx == 0 && yy == 0); }

    // Six values in the order scaleX, skewY, skewX, scaleY, transX, transY: x' = a x + c y + e, y' = b x + d y + f.
    SkMatrix& setAffine(const SkScalar affine[6]);
    void asAffine(SkScalar affine[6]) const;

    SkMatrix& reset() { return *this = SkMatrix(); }
    SkMatrix& setIdentity() { return reset(); }
    SkMatrix& setTranslate(SkScalar dx, SkScalar dy) { return *this = Translate(dx, dy); }
    SkMatrix& setScale(SkScalar sx, SkScalar sy) { return *this = Scale(sx, sy); }
    SkMatrix& setRotate(SkScalar degrees) { return *this = RotateDeg(degrees); }
    SkMatrix& setConcat(const SkMatrix& a, const SkMatrix& b) { return *this = Concat(a, b); }

    SkMatrix& preTranslate(SkScalar dx, SkScalar dy) { return preConcat(Translate(dx, dy)); }
    SkMatrix& preScale(SkScalar sx, SkScalar sy) { return preConcat(Scale(sx, sy)); }
    SkMatrix& preRotate(SkScalar degrees) { return preConcat(RotateDeg(degrees)); }
    SkMatrix& preConcat(const SkMatrix& other);
    SkMatrix& postTranslate(SkScalar dx, SkScalar dy) { return postConcat(Translate(dx, dy)); }
    SkMatrix& postScale(SkScalar sx, SkScalar sy) { return postConcat(Scale(sx, sy)); }
    SkMatrix& postRotate(SkScalar degrees) { return postConcat(RotateDeg(degrees)); }
    SkMatrix& postConcat(const SkMatrix& other);

    // False, leaving inverse untouched, when the matrix cannot be inverted.
    bool invert(SkMatrix* inverse) const;

    SkPoint mapXY(SkScalar x, SkScalar y) const;
    SkPoint mapPoint(SkPoint p) const { return mapXY(p.fX, p.fY); }
    void mapPoints(SkPoint dst[], const SkPoint src[], int count) const;
    void mapPoints(SkPoint points[], int count) const { mapPoints(points, points, count); }
    SkVector mapVector(SkScalar dx, SkScalar dy) const;
    // The bounding box of the mapped corners; true when the result is exactly the mapped rectangle.
    bool mapRect(SkRect* dst, const SkRect& src) const;
    bool mapRect(SkRect* rect) const { return mapRect(rect, *rect); }
    SkRect mapRect(const SkRect& src) const {
        SkRect dst;
        mapRect(&dst, src);
        return dst;
    }

    friend SkMatrix operator*(const SkMatrix& a, const SkMatrix& b) { return Concat(a, b); }
    friend bool operator==(const SkMatrix&, const SkMatrix&) = default;

private:
    friend class GraphicsBridge;

    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

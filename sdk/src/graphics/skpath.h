#pragma once

#include "graphics/skmatrix.h"
#include "graphics/skrrect.h"
#include <vector>

class GraphicsBridge;

enum class SkPathFillType { kWinding, kEvenOdd };
enum class SkPathDirection { kCW, kCCW };

// Contours of lines and Bézier curves. Circles and rounded corners are stored as cubics.
class SkPath {
public:
    enum Verb { kMove_Verb, kLine_Verb, kQuad_Verb, kCubic_Verb, kClose_Verb };

    SkPath() = default;

    SkPath& moveTo(SkScalar x, SkScalar y);
    SkPath& moveTo(SkPoint p) { return moveTo(p.fX, p.fY); }
    SkPath& lineTo(SkScalar x, SkScalar y);
    SkPath& lineTo(SkPoint p) { return lineTo(p.fX, p.fY); }
    SkPath& quadTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2);
    SkPath& cubicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar x3, SkScalar y3);
    SkPath& close();
    // Relative forms: coordinates from the last point (the origin in an empty path).
    SkPath& rMoveTo(SkScalar dx, SkScalar dy);
    SkPath& rLineTo(SkScalar dx, SkScalar dy);
    SkPath& rQuadTo(SkScalar dx1, SkScalar dy1, SkScalar dx2, SkScalar dy2);
    SkPath& rCubicTo(SkScalar dx1, SkScalar dy1, SkScalar dx2, SkScalar dy2, SkScalar dx3, SkScalar dy3);

    SkPath& addRect(const SkRect& rect, SkPathDirection direction = SkPathDirection::kCW);
    SkPath& addRRect(const SkRRect& rrect);
    SkPath& addOval(const SkRect& oval);
    SkPath& addCircle(SkScalar x, SkScalar y, SkScalar radius);
    SkPath& addPoly(const SkPoint points[], int count, bool close);

    SkPathFillType getFillType() const { return fillType; }
    void setFillType(SkPathFillType type) { fillType = type; }
    bool isEmpty() const { return verbs.empty(); }
    void reset() { *this = SkPath(); }
    int countPoints() const { return int(points.size()); }
    int countVerbs() const { return int(verbs.size()); }
    SkPoint getPoint(int index) const { return points.at(index); }
    const std::vector<Verb>& getVerbs() const { return verbs; }
    bool getLastPt(SkPoint* last) const;
    // Bounds of all points, control points included; empty for an empty path.
    SkRect getBounds() const;

    void offset(SkScalar dx, SkScalar dy) { transform(SkMatrix::Translate(dx, dy)); }
    void transform(const SkMatrix& matrix, SkPath* dst = nullptr) const;
    void transform(const SkMatrix& matrix) { transform(matrix, this); }
    SkPath makeTransform(const SkMatrix& matrix) const;

    friend bool operator==(const SkPath&, const SkPath&) = default;

private:
    friend class GraphicsBridge;

    void startContourIfNeeded();
    SkPoint lastPoint() const;

    std::vector<Verb> verbs;
    std::vector<SkPoint> points;
    SkPathFillType fillType = SkPathFillType::kWinding;
    int lastMoveIndex = -1; // point index of the open contour's start, -1 after close or in an empty path
    SkPoint lastMove;
};

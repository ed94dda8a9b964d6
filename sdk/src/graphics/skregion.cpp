/*
 * Implements SkRegion, a set of integer pixels, on a Cairo region owned through a handle that
 * GraphicsBridge converts in both directions. Rectangle and region operations map onto Cairo
 * region calls after clamping coordinates, and most of them return whether the result is
 * non-empty. A path becomes a region directly when every contour is an axis-aligned rectangle of
 * straight lines. Otherwise it is filled without antialiasing into an 8-bit mask, and the covered
 * pixel runs are collected. The iterator walks the region's rectangles by index.
 */
#include "graphics/skregion.h"
#include "graphics/cairobridge.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// Cairo stores widths as int: keep coordinates far enough from the int limits that right - left cannot overflow.
constexpr int32_t coordinateLimit = 1 << 29;

// Clamps edges to ±2^29, so width stays at most 2^30. An inverted rectangle such as {10, 0, 5, 5}
// gets width or height 0.
cairo_rectangle_int_t toCairo(const SkIRect& r) {
    auto clamp = [](int32_t v) { return std::clamp(v, -coordinateLimit, coordinateLimit); };
    int32_t l = clamp(r.fLeft), t = clamp(r.fTop), right = clamp(r.fRight), b = clamp(r.fBottom);
    return {l, t, std::max(0, right - l), std::max(0, b - t)};
}

SkIRect fromCairo(const cairo_rectangle_int_t& r) {
    return SkIRect::MakeXYWH(r.x, r.y, r.width, r.height);
}

// The rectangle of a contour of straight lines that runs along the axes, or nothing.
bool contourIsRect(const std::vector<SkPoint>& corners, SkRect* rect) {
    std::vector<SkPoint> pts = corners;
    // Drops a closing point that repeats the start, so both four- and five-point contours are
    // accepted.
    if (pts.size() == 5 && pts[4] == pts[0])
        pts.pop_back();
    if (pts.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        const SkPoint &a = pts[i], &b = pts[(i + 1) % 4];
        // Each side, including the one back to the start, must be vertical or horizontal.
        if (a.fX != b.fX && a.fY != b.fY)
            return false;
    }
    rect->setBounds(pts.data(), 4);
    // Requires the first two sides to differ in direction, one vertical and one horizontal, so
    // four identical points fail here.
    return (pts[0].fX == pts[1].fX) != (pts[1].fX == pts[2].fX);
}

// Splits the path into its contours; false when any contour is not an axis-aligned rectangle.
bool pathAsRects(const SkPath& path, std::vector<SkRect>* rects) {
    std::vector<SkPoint> contour;
    int pointIndex = 0;
    // An empty contour, as after close followed by a move, adds nothing. A lone point fails the
    // rectangle test.
    auto finish = [&]() {
        SkRect r;
        if (contour.empty())
            return true;
        if (!contourIsRect(contour, &r))
            return false;
        rects->push_back(r);
        contour.clear();
        return true;
    };
    for (SkPath::Verb verb : path.getVerbs()) {
        switch (verb) {
        case SkPath::kMove_Verb:
            if (!finish())
                return false;
            // pointIndex advances once per move or line, matching the one point each of those
            // verbs stores.
            contour.push_back(path.getPoint(pointIndex++));
            break;
        case SkPath::kLine_Verb:
            contour.push_back(path.getPoint(pointIndex++));
            break;
        case SkPath::kClose_Verb:
            if (!finish())
                return false;
            break;
        // Quads and cubics, including rounded rectangles and circles, send the path to
        // rasterization.
        default:
            return false;
        }
    }
    return finish();
}

// Pixel-centre coverage of the path within bounds, one rectangle per run of covered pixels in each row.
cairo_region_t* rasterize(const SkPath& path, const SkIRect& bounds) {
    cairo_region_t* result = cairo_region_create();
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, bounds.width(), bounds.height());
    cairo_t* cr = cairo_create(mask);
    // Without antialiasing, each mask pixel is either fully covered or empty.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Shifts drawing so the top-left of the bounds lands on mask pixel (0, 0).
    cairo_translate(cr, -bounds.fLeft, -bounds.fTop);
    GraphicsBridge::appendPath(cr, path);
    cairo_set_fill_rule(cr, GraphicsBridge::fillRule(path));
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < bounds.height(); ++y) {
        const unsigned char* row = data + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < bounds.width();) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int start = x;
            while (x < bounds.width() && row[x])
                ++x;
            // A run at mask columns 2..4 in row 0, with bounds starting at (10, 20), becomes the
            // rectangle x 12, y 20, width 3, height 1.
            cairo_rectangle_int_t run = {bounds.fLeft + start, bounds.fTop + y, x - start, 1};
            cairo_region_union_rectangle(result, &run);
        }
    }
    cairo_surface_destroy(mask);
    return result;
}

} // namespace

// Each constructor gives the object its own Cairo region.
SkRegion::SkRegion() : handle(GraphicsBridge::regionHandle(cairo_region_create())) {}

SkRegion::SkRegion(const SkIRect& rect) : SkRegion() {
    setRect(rect);
}

SkRegion::SkRegion(const SkRegion& other)
    : handle(GraphicsBridge::regionHandle(cairo_region_copy(GraphicsBridge::region(other)))) {}

// Leaves the source holding a fresh empty region, so its destructor and any later use still work.
SkRegion::SkRegion(SkRegion&& other) noexcept
    : handle(std::exchange(other.handle, GraphicsBridge::regionHandle(cairo_region_create()))) {}

SkRegion& SkRegion::operator=(const SkRegion& other) {
    if (this != &other) {
        cairo_region_destroy(GraphicsBridge::region(*this));
        handle = GraphicsBridge::regionHandle(cairo_region_copy(GraphicsBridge::region(other)));
    }
    return *this;
}

SkRegion& SkRegion::operator=(SkRegion&& other) noexcept {
    // Swapping hands this object's old Cairo region to other, whose destructor destroys it.
    std::swap(handle, other.handle);
    return *this;
}

SkRegion::~SkRegion() {
    cairo_region_destroy(GraphicsBridge::region(*this));
}

bool SkRegion::isEmpty() const {
    return cairo_region_is_empty(GraphicsBridge::region(*this));
}

bool SkRegion::isRect() const {
    // True for exactly one rectangle, so an empty region, which has none, is not a rect.
    return cairo_region_num_rectangles(GraphicsBridge::region(*this)) == 1;
}

SkIRect SkRegion::getBounds() const {
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(GraphicsBridge::region(*this), &extents);
    return fromCairo(extents);
}

bool SkRegion::setEmpty() {
    cairo_region_destroy(GraphicsBridge::region(*this));
    handle = GraphicsBridge::regionHandle(cairo_region_create());
    // Returns false to match the other setters, which report whether the result is non-empty.
    return false;
}

bool SkRegion::setRect(const SkIRect& rect) {
    setEmpty();
    // An empty rect clamps to zero width or height, so the union adds nothing and false is
    // returned.
    return op(rect, kUnion_Op);
}

bool SkRegion::setRegion(const SkRegion& other) {
    *this = other;
    return !isEmpty();
}

bool SkRegion::setPath(const SkPath& path, const SkRegion& clip) {
    setEmpty();
    if (path.isEmpty() || clip.isEmpty())
        return false;
    std::vector<SkRect> rects;
    // Rectangle contours are rounded out and unioned without building a mask.
    if (pathAsRects(path, &rects)) {
        for (const SkRect& r : rects)
            op(r.roundOut(), kUnion_Op);
    } else {
        SkIRect bounds = path.getBounds().roundOut();
        // Rasterization covers only the part of the path's bounds inside the clip's bounds. No
        // overlap means an empty result.
        if (!bounds.intersect(clip.getBounds()))
            return false;
        cairo_region_destroy(GraphicsBridge::region(*this));
        handle = GraphicsBridge::regionHandle(rasterize(path, bounds));
    }
    // Both branches end by clipping, and the result reports whether anything is left.
    return op(clip, kIntersect_Op);
}

bool SkRegion::op(const SkIRect& rect, Op operation) {
    cairo_region_t* self = GraphicsBridge::region(*this);
    cairo_rectangle_int_t r = toCairo(rect);
    switch (operation) {
    case kDifference_Op:
        cairo_region_subtract_rectangle(self, &r);
        break;
    case kIntersect_Op:
        cairo_region_intersect_rectangle(self, &r);
        break;
    case kUnion_Op:
        cairo_region_union_rectangle(self, &r);
        break;
    case kXOR_Op:
        cairo_region_xor_rectangle(self, &r);
        break;
    case kReplace_Op:
        // Replace discards the current contents, whatever they were.
        return setRect(rect);
    }
    return !isEmpty();
}

bool SkRegion::op(const SkRegion& other, Op operation) {
    cairo_region_t *self = GraphicsBridge::region(*this), *o = GraphicsBridge::region(other);
    switch (operation) {
    case kDifference_Op:
        cairo_region_subtract(self, o);
        break;
    case kIntersect_Op:
        cairo_region_intersect(self, o);
        break;
    case kUnion_Op:
        cairo_region_union(self, o);
        break;
    case kXOR_Op:
        cairo_region_xor(self, o);
        break;
    case kReplace_Op:
        return setRegion(other);
    }
    return !isEmpty();
}

bool SkRegion::contains(int32_t x, int32_t y) const {
    return cairo_region_contains_point(GraphicsBridge::region(*this), x, y);
}

bool SkRegion::contains(const SkIRect& rect) const {
    cairo_rectangle_int_t r = toCairo(rect);
    // Counts only full containment, so an empty rect is never contained.
    return !rect.isEmpty() &&
           cairo_region_contains_rectangle(GraphicsBridge::region(*this), &r) == CAIRO_REGION_OVERLAP_IN;
}

bool SkRegion::intersects(const SkIRect& rect) const {
    cairo_rectangle_int_t r = toCairo(rect);
    // Partial overlap counts, and an empty rect never intersects.
    return !rect.isEmpty() &&
           cairo_region_contains_rectangle(GraphicsBridge::region(*this), &r) != CAIRO_REGION_OVERLAP_OUT;
}

bool SkRegion::intersects(const SkRegion& other) const {
    // Disjoint bounds give the answer without copying the region.
    if (!getBounds().intersects(other.getBounds()))
        return false;
    // Intersecting a copy leaves this region unchanged.
    SkRegion common(*this);
    return common.op(other, kIntersect_Op);
}

void SkRegion::translate(int32_t dx, int32_t dy) {
    cairo_region_translate(GraphicsBridge::region(*this), dx, dy);
}

bool SkRegion::getBoundaryPath(SkPath* path) const {
    path->reset();
    // Adds one closed rectangle contour per region rectangle, in Cairo's order. Touching
    // rectangles are not merged into one outline.
    for (Iterator it(*this); !it.done(); it.next())
        path->addRect(SkRect::Make(it.rect()));
    return !path->isEmpty();
}

bool operator==(const SkRegion& a, const SkRegion& b) {
    // Compares covered pixels through Cairo, not handles.
    return cairo_region_equal(GraphicsBridge::region(a), GraphicsBridge::region(b));
}

// Reads the rectangle count once here. The call to next() loads rectangle 0, so the iterator
// starts on the first rectangle.
SkRegion::Iterator::Iterator(const SkRegion& r)
    : region(&r), count(cairo_region_num_rectangles(GraphicsBridge::region(r))) {
    index = -1;
    next();
}

void SkRegion::Iterator::next() {
    // Past the end, index keeps growing and current keeps the last rectangle.
    if (++index >= count)
        return;
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(GraphicsBridge::region(*region), index, &r);
    current = fromCairo(r);
}

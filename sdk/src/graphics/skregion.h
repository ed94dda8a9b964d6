#pragma once

#include "graphics/skrect.h"

class GraphicsBridge;
class SkPath;

// A set of whole pixels, held as Cairo's banded rectangles.
class SkRegion {
public:
    enum Op { kDifference_Op = 0, kIntersect_Op = 1, kUnion_Op = 2, kXOR_Op = 3, kReplace_Op = 5 };

    SkRegion();
    explicit SkRegion(const SkIRect& rect);
    SkRegion(const SkRegion& other);
    SkRegion(SkRegion&& other) noexcept;
    SkRegion& operator=(const SkRegion& other);
    SkRegion& operator=(SkRegion&& other) noexcept;
    ~SkRegion();

    bool isEmpty() const;
    bool isRect() const;
    bool isComplex() const { return !isEmpty() && !isRect(); }
    SkIRect getBounds() const;

    // The setters and ops return whether the result is non-empty.
    bool setEmpty();
    bool setRect(const SkIRect& rect);
    bool setRegion(const SkRegion& other);
    // The pixels the path covers, within clip. A contour that is an axis-aligned rectangle contributes every pixel
    // it touches (its bounds rounded outward), so a region scaled through its boundary path loses no pixel; other
    // contours contribute the pixels whose centres they cover under the path's fill rule.
    bool setPath(const SkPath& path, const SkRegion& clip);
    bool op(const SkIRect& rect, Op op);
    bool op(const SkRegion& other, Op op);

    bool contains(int32_t x, int32_t y) const;
    bool contains(const SkIRect& rect) const;
    bool intersects(const SkIRect& rect) const;
    bool intersects(const SkRegion& other) const;
    void translate(int32_t dx, int32_t dy);
    // One closed rectangle contour per rectangle of the region; false when the region is empty.
    bool getBoundaryPath(SkPath* path) const;

    friend bool operator==(const SkRegion& a, const SkRegion& b);

    // Visits the region's rectangles, top to bottom and left to right within a band.
    class Iterator {
    public:
        explicit Iterator(const SkRegion& region);
        bool done() const { return index >= count; }
        void next();
        const SkIRect& rect() const { return current; }

    private:
        const SkRegion* region;
        int index = 0;
        int count = 0;
        SkIRect current;
    };

private:
    friend class GraphicsBridge;
    struct Handle; // never defined: a cairo_region_t

    Handle* handle;
};

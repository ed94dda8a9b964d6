#pragma once

// Private to the graphics layer: conversions between its types and Cairo's. Nothing outside sdk/src/graphics
// includes this file.

#include "graphics/skmatrix.h"
#include "graphics/skpath.h"
#include "graphics/skregion.h"
#include <cairo.h>

class GraphicsBridge {
public:
    static cairo_matrix_t toCairo(const SkMatrix& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }
    static SkMatrix fromCairo(const cairo_matrix_t& c) {
        SkMatrix m;
        m.xx = c.xx, m.yx = c.yx, m.xy = c.xy, m.yy = c.yy, m.x0 = c.x0, m.y0 = c.y0;
        return m;
    }

    // Appends the path's contours to the context's current path, in the context's user space.
    static void appendPath(cairo_t* cr, const SkPath& path);
    static cairo_fill_rule_t fillRule(const SkPath& path) {
        return path.fillType == SkPathFillType::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    }

    static cairo_region_t* region(const SkRegion& r) { return reinterpret_cast<cairo_region_t*>(r.handle); }
    static SkRegion::Handle* regionHandle(cairo_region_t* r) { return reinterpret_cast<SkRegion::Handle*>(r); }
};

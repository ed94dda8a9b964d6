#pragma once

// Private to the graphics layer: conversions between its types and Cairo's. Nothing outside sdk/src/graphics
// includes this file.

#include "graphics/skcanvas.h"
#include "graphics/skcolorfilter.h"
#include "graphics/skfont.h"
#include "graphics/skimage.h"
#include "graphics/skmatrix.h"
#include "graphics/skpaint.h"
#include "graphics/skpath.h"
#include "graphics/skregion.h"
#include "graphics/skshader.h"
#include "graphics/sksurface.h"
#include "graphics/sktypeface.h"
#include <cairo-ft.h>
#include <cairo.h>
#include <memory>
#include <string>
#include <vector>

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

    // An image over an ARGB32 image surface, whose reference it takes; null when the surface failed.
    static sk_sp<SkImage> makeImage(cairo_surface_t* surface);
    static cairo_surface_t* surface(const SkImage& image) { return reinterpret_cast<cairo_surface_t*>(image.handle); }
    // A surface with its canvas over an ARGB32 image surface, whose reference it takes; null when it failed.
    static sk_sp<SkSurface> makeSurface(cairo_surface_t* surface, const SkImageInfo& info);
    static cairo_surface_t* surface(const SkSurface& s) { return reinterpret_cast<cairo_surface_t*>(s.handle); }

    // The canvas over a surface; it holds its own reference to the surface.
    static std::unique_ptr<SkCanvas> makeCanvas(cairo_surface_t* surface);

    // A typeface over the face of the bytes or of the file; null when FreeType cannot open it.
    static sk_sp<SkTypeface> makeTypeface(sk_sp<SkData> data, const std::string& path, int faceIndex);
    static FT_Face ftFace(const SkTypeface& typeface);
    // The Cairo face for the font: its typeface's, emboldened when the font says so.
    static cairo_font_face_t* fontFace(const SkFont& font);
    // Unhinted metrics, grey anti-aliasing, outline hinting as the font says. The caller destroys them.
    static cairo_font_options_t* fontOptions(const SkFont& font);
    // The font at its size without any device transform, for measuring. The caller destroys it.
    static cairo_scaled_font_t* scaledFont(const SkFont& font);

    // A new pattern for the paint's colour source: its shader, or its colour; either way times its alpha.
    static cairo_pattern_t* sourcePattern(const SkPaint& paint);
    // Applies the filter's colour matrix to every pixel of an ARGB32 image surface.
    static void filterPixels(cairo_surface_t* image, const SkColorFilter& filter);
};

struct SkCanvas::Impl {
    struct Saved {
        bool layer;
        SkPaint paint; // the layer's
    };

    explicit Impl(cairo_surface_t* target) : cr(cairo_create(target)) {}
    ~Impl() { cairo_destroy(cr); }

    cairo_t* cr;
    std::vector<Saved> saves;
};

// Draws into a group when the paint has a colour filter, and composites the group through the filter when it ends.
class ColorFilterScope {
public:
    ColorFilterScope(cairo_t* cr, const SkPaint& paint);
    ColorFilterScope(const ColorFilterScope&) = delete;
    ColorFilterScope& operator=(const ColorFilterScope&) = delete;
    ~ColorFilterScope();

private:
    cairo_t* cr;
    const SkColorFilter* filter;
};

cairo_operator_t toCairo(SkBlendMode mode);
// Sets the paint's blend mode, anti-aliasing and colour source on the context.
void applyPaint(cairo_t* cr, const SkPaint& paint);

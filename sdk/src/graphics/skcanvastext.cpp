/*
 * Draws a run of text as one row of glyphs through the canvas's Cairo context. Each character
 * becomes one glyph id, and each glyph sits on the baseline y at x plus the sum of the advances
 * before it. Paint, font face, size and font options are set between cairo_save and cairo_restore,
 * so they do not leak into later drawing.
 */
#include "graphics/cairobridge.h"
#include "graphics/skcanvas.h"

#include <vector>

void SkCanvas::drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding, SkScalar x, SkScalar y,
                              const SkFont& font, const SkPaint& paint) {
    int count = font.countText(text, byteLength, encoding);
    // Empty text and a non-positive size draw nothing.
    if (count == 0 || font.getSize() <= 0 || !font.getTypeface())
        return;
    std::vector<SkGlyphID> ids(count);
    std::vector<SkScalar> advances(count);
    font.textToGlyphs(text, byteLength, encoding, ids.data(), count);
    font.getWidths(ids.data(), count, advances.data());
    std::vector<cairo_glyph_t> glyphs(count);
    // Running pen position: with x = 10 and advances 7 and 5, the glyphs start at 10 and 17.
    double pen = x;
    for (int i = 0; i < count; ++i) {
        glyphs[i] = {ids[i], pen, y};
        pen += advances[i];
    }

    cairo_t* cr = impl->cr;
    ColorFilterScope filtered(cr, paint);
    cairo_save(cr);
    applyPaint(cr, paint);
    cairo_set_font_face(cr, GraphicsBridge::fontFace(font));
    cairo_set_font_size(cr, font.getSize());
    cairo_font_options_t* options = GraphicsBridge::fontOptions(font);
    cairo_set_font_options(cr, options);
    // The context keeps its own copy of the options, so the bridge's object can be released at
    // once.
    cairo_font_options_destroy(options);
    cairo_show_glyphs(cr, glyphs.data(), count);
    cairo_restore(cr);
}

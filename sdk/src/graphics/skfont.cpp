/*
 * Measures text and reads font metrics on top of Cairo and FreeType. Text is read as UTF-32 units,
 * and the typeface maps each unit to one glyph id. Each getWidths call builds a fresh Cairo scaled
 * font to get advances and ink bounds. Vertical metrics are scaled straight from the FreeType
 * face's design units. A null typeface is replaced by a single default typeface made on first use.
 * Drawing and measuring both get their hint style from GraphicsBridge::fontOptions.
 */
#include "graphics/skfont.h"
#include "graphics/cairobridge.h"

#include <cmath>
#include FT_TRUETYPE_TABLES_H
#include <vector>

namespace {

sk_sp<SkTypeface> defaultTypeface() {
    // The function-local static is initialised once; each call then returns a new reference to the
    // same typeface.
    static sk_sp<SkTypeface> typeface = SkFontMgr::RefDefault()->legacyMakeTypeface(nullptr, SkFontStyle());
    return typeface;
}

// kFull gives FULL without subpixel positioning and SLIGHT with it.
cairo_hint_style_t hintStyle(SkFontHinting hinting, bool subpixel) {
    switch (hinting) {
    case SkFontHinting::kNone:
        return CAIRO_HINT_STYLE_NONE;
    case SkFontHinting::kSlight:
        return CAIRO_HINT_STYLE_SLIGHT;
    case SkFontHinting::kNormal:
        // Glyphs placed at fractional positions take vertical hinting only, as Skia does on FreeType.
        return subpixel ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_MEDIUM;
    case SkFontHinting::kFull:
        // kFull falls through to the final return, which also catches any value outside the enum.
        break;
    }
    return subpixel ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_FULL;
}

} // namespace

bool SkFontMetrics::hasUnderlineThickness(SkScalar* thickness) const {
    // The out-parameter is written only when the flag is set.
    if (!(fFlags & kUnderlineThicknessIsValid_Flag))
        return false;
    *thickness = fUnderlineThickness;
    return true;
}

bool SkFontMetrics::hasUnderlinePosition(SkScalar* position) const {
    if (!(fFlags & kUnderlinePositionIsValid_Flag))
        return false;
    *position = fUnderlinePosition;
    return true;
}

SkFont::SkFont() : typeface(defaultTypeface()) {}

// A null face falls back to the default typeface. setSize ignores an invalid size, which leaves
// the default of 12.
SkFont::SkFont(sk_sp<SkTypeface> face, SkScalar textSize) : typeface(face ? std::move(face) : defaultTypeface()) {
    setSize(textSize);
}

void SkFont::setSize(SkScalar newSize) {
    // NaN and infinities fail isfinite. Zero is accepted, and then getWidths and drawing do
    // nothing.
    if (newSize >= 0 && std::isfinite(newSize))
        size = newSize;
}

void SkFont::setTypeface(sk_sp<SkTypeface> face) {
    typeface = face ? std::move(face) : defaultTypeface();
}

int SkFont::countText(const void* text, size_t byteLength, SkTextEncoding) const {
    // The encoding is ignored: bytes count as UTF-32 units of 4 bytes each, and a trailing partial
    // unit is dropped, so 10 bytes give 2 characters.
    return text ? int(byteLength / sizeof(char32_t)) : 0;
}

int SkFont::textToGlyphs(const void* text, size_t byteLength, SkTextEncoding encoding, SkGlyphID glyphs[],
                         int maxGlyphCount) const {
    int count = countText(text, byteLength, encoding);
    // A missing or too small buffer gets nothing written, but the needed count is still returned,
    // so callers can size a buffer first.
    if (!glyphs || maxGlyphCount < count || !typeface)
        return count;
    const auto* characters = static_cast<const char32_t*>(text);
    for (int i = 0; i < count; ++i)
        glyphs[i] = typeface->unicharToGlyph(SkUnichar(characters[i]));
    return count;
}

SkScalar SkFont::measureText(const void* text, size_t byteLength, SkTextEncoding encoding, SkRect* bounds) const {
    int count = countText(text, byteLength, encoding);
    std::vector<SkGlyphID> glyphs(count);
    textToGlyphs(text, byteLength, encoding, glyphs.data(), count);
    std::vector<SkScalar> widths(count);
    std::vector<SkRect> glyphBounds(count);
    getWidths(glyphs.data(), count, widths.data(), glyphBounds.data());
    SkScalar x = 0;
    SkRect ink = SkRect::MakeEmpty();
    for (int i = 0; i < count; ++i) {
        // Each glyph's bounds are shifted by the pen before joining: with advances 6 and 4, the
        // second glyph moves right by 6 and the width returned is 10.
        ink.join(glyphBounds[i].makeOffset(x, 0));
        x += widths[i];
    }
    if (bounds)
        *bounds = ink;
    return x;
}

void SkFont::getWidths(const SkGlyphID glyphs[], int count, SkScalar widths[], SkRect bounds[]) const {
    for (int i = 0; i < count; ++i) {
        // Outputs are cleared first, so an early return leaves zeros and empty bounds rather than
        // stale values.
        if (widths)
            widths[i] = 0;
        if (bounds)
            bounds[i].setEmpty();
    }
    if (!typeface || size <= 0 || count <= 0)
        return;
    cairo_scaled_font_t* scaled = GraphicsBridge::scaledFont(*this);
    for (int i = 0; i < count; ++i) {
        // Each glyph is measured alone at the origin, so its extents are relative to its own
        // origin.
        cairo_glyph_t glyph = {glyphs[i], 0, 0};
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &extents);
        if (widths)
            widths[i] = SkScalar(extents.x_advance);
        // Blank glyphs such as a space keep empty bounds but still report their advance.
        if (bounds && extents.width > 0 && extents.height > 0)
            bounds[i] = SkRect::MakeXYWH(extents.x_bearing, extents.y_bearing, extents.width, extents.height);
    }
    // scaledFont hands over a new reference on each call, and it is released here.
    cairo_scaled_font_destroy(scaled);
}

SkScalar SkFont::getMetrics(SkFontMetrics* metrics) const {
    SkFontMetrics m;
    if (typeface) {
        FT_Face face = GraphicsBridge::ftFace(*typeface);
        // Design units to pixels: at size 16 with 2048 units per em, an ascender of 1638 gives
        // fAscent of about -12.8.
        SkScalar s = size / face->units_per_EM;
        // FreeType's y grows upwards and the layer's grows downwards, hence the sign flips.
        m.fTop = -face->bbox.yMax * s;
        m.fBottom = -face->bbox.yMin * s;
        m.fXMin = face->bbox.xMin * s;
        m.fXMax = face->bbox.xMax * s;
        m.fAscent = -face->ascender * s;
        m.fDescent = -face->descender * s;
        // The face height minus the ascent-to-descent span: height 2355, ascender 1638 and
        // descender -410 leave 307 units.
        m.fLeading = (face->height + face->descender - face->ascender) * s;
        m.fUnderlineThickness = face->underline_thickness * s;
        // Position -200 and thickness 100 give 150 units below the baseline.
        m.fUnderlinePosition = -(face->underline_position + face->underline_thickness / 2.0f) * s;
        m.fFlags = SkFontMetrics::kUnderlineThicknessIsValid_Flag | SkFontMetrics::kUnderlinePositionIsValid_Flag;
        if (auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF) {
            m.fAvgCharWidth = os2->xAvgCharWidth * s;
            // sxHeight and sCapHeight exist only from OS/2 version 2 on; with older tables the
            // x-height and cap height stay zero.
            if (os2->version >= 2) {
                m.fXHeight = os2->sxHeight * s;
                m.fCapHeight = os2->sCapHeight * s;
            }
        }
    }
    if (metrics)
        *metrics = m;
    // For example, ascent -12.8, descent 3.2 and leading 2.4 give 18.4.
    return m.fDescent - m.fAscent + m.fLeading;
}

cairo_font_options_t* GraphicsBridge::fontOptions(const SkFont& font) {
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics keep advances fractional, so positions do not snap to whole pixels.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, hintStyle(font.getHinting(), font.isSubpixel()));
    return options;
}

cairo_scaled_font_t* GraphicsBridge::scaledFont(const SkFont& font) {
    cairo_matrix_t size, device;
    cairo_matrix_init_scale(&size, font.getSize(), font.getSize());
    // With an identity device matrix, extents come out in user units at the font size.
    cairo_matrix_init_identity(&device);
    cairo_font_options_t* options = fontOptions(font);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(fontFace(font), &size, &device, options);
    cairo_font_options_destroy(options);
    return scaled;
}

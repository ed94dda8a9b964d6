#pragma once

#include "graphics/skrect.h"
#include "graphics/sktypeface.h"

enum class SkTextEncoding { kUTF32 };
enum class SkFontHinting { kNone, kSlight, kNormal, kFull };

struct SkFontMetrics {
    enum FontMetricsFlags { kUnderlineThicknessIsValid_Flag = 1 << 0, kUnderlinePositionIsValid_Flag = 1 << 1 };

    uint32_t fFlags = 0;
    SkScalar fTop = 0;     // highest extent of any glyph above the baseline (negative)
    SkScalar fAscent = 0;  // distance above the baseline to reserve (negative)
    SkScalar fDescent = 0; // distance below the baseline to reserve (positive)
    SkScalar fBottom = 0;  // lowest extent of any glyph below the baseline (positive)
    SkScalar fLeading = 0; // gap between lines
    SkScalar fAvgCharWidth = 0;
    SkScalar fXMin = 0;
    SkScalar fXMax = 0;
    SkScalar fXHeight = 0;
    SkScalar fCapHeight = 0;
    SkScalar fUnderlineThickness = 0;
    SkScalar fUnderlinePosition = 0; // centre of the underline below the baseline (positive downwards)

    bool hasUnderlineThickness(SkScalar* thickness) const;
    bool hasUnderlinePosition(SkScalar* position) const;
};

// A typeface at a size. Glyph positions are unhinted (fractional advances); hinting shapes only the outlines.
// Text is mapped one glyph per character, without shaping or fallback fonts.
class SkFont {
public:
    // The system's default typeface at size 12.
    SkFont();
    explicit SkFont(sk_sp<SkTypeface> typeface, SkScalar size = 12);

    SkScalar getSize() const { return size; }
    void setSize(SkScalar newSize);
    // Never null: the system's default typeface when none was set.
    SkTypeface* getTypeface() const { return typeface.get(); }
    sk_sp<SkTypeface> refTypeface() const { return typeface; }
    void setTypeface(sk_sp<SkTypeface> face);
    // Synthetic bold: the outlines are thickened, wider advances included.
    bool isEmbolden() const { return embolden; }
    void setEmbolden(bool on) { embolden = on; }
    bool isSubpixel() const { return subpixel; }
    void setSubpixel(bool on) { subpixel = on; }
    SkFontHinting getHinting() const { return hinting; }
    void setHinting(SkFontHinting h) { hinting = h; }

    int countText(const void* text, size_t byteLength, SkTextEncoding encoding) const;
    int textToGlyphs(const void* text, size_t byteLength, SkTextEncoding encoding, SkGlyphID glyphs[],
                     int maxGlyphCount) const;
    SkGlyphID unicharToGlyph(SkUnichar character) const { return typeface->unicharToGlyph(character); }
    // The sum of the advances; bounds (when given) receive the ink bounds of the whole run from its origin.
    SkScalar measureText(const void* text, size_t byteLength, SkTextEncoding encoding, SkRect* bounds = nullptr) const;
    // Advances and ink bounds (each relative to its glyph's origin) of each glyph; either array may be null.
    void getWidths(const SkGlyphID glyphs[], int count, SkScalar widths[], SkRect bounds[] = nullptr) const;
    // Returns the line spacing: descent - ascent + leading.
    SkScalar getMetrics(SkFontMetrics* metrics) const;
    SkScalar getSpacing() const { return getMetrics(nullptr); }

private:
    sk_sp<SkTypeface> typeface;
    SkScalar size = 12;
    bool embolden = false;
    bool subpixel = false;
    SkFontHinting hinting = SkFontHinting::kNormal;
};

/*
 * Declares SkPaint, a value type that holds colour, antialiasing, stroke geometry, blend mode and
 * an optional shared shader and colour filter, all read by drawing code through getters.
 */
#pragma once

#include "graphics/skcolor.h"
#include "graphics/skcolorfilter.h"
#include "graphics/skshader.h"

// How shapes, images and text are drawn: colour or shader, coverage, stroke and blending.
class SkPaint {
public:
    enum Style { kFill_Style, kStroke_Style, kStrokeAndFill_Style };
    enum Cap { kButt_Cap, kRound_Cap, kSquare_Cap };
    enum Join { kMiter_Join, kRound_Join, kBevel_Join };

    SkPaint() = default;
    explicit SkPaint(SkColor c) : color(c) {}

    SkColor getColor() const { return color; }
    void setColor(SkColor c) { color = c; }
    uint8_t getAlpha() const { return uint8_t(SkColorGetA(color)); }
    // Replaces only the alpha byte and keeps red, green and blue.
    void setAlpha(unsigned a) { color = SkColorSetA(color, a); }
    float getAlphaf() const { return getAlpha() / 255.0f; }
    void setAlphaf(float a);
    void setARGB(unsigned a, unsigned r, unsigned g, unsigned b) { color = SkColorSetARGB(a, r, g, b); }

    bool isAntiAlias() const { return antiAlias; }
    void setAntiAlias(bool aa) { antiAlias = aa; }
    Style getStyle() const { return style; }
    void setStyle(Style s) { style = s; }
    // False selects fill, so it also drops a stroke-and-fill style.
    void setStroke(bool stroke) { style = stroke ? kStroke_Style : kFill_Style; }
    // Width 0 is a hairline: exactly one device pixel wide, whatever the canvas's transform.
    SkScalar getStrokeWidth() const { return strokeWidth; }
    void setStrokeWidth(SkScalar width);
    SkScalar getStrokeMiter() const { return strokeMiter; }
    void setStrokeMiter(SkScalar miter);
    Cap getStrokeCap() const { return cap; }
    void setStrokeCap(Cap c) { cap = c; }
    Join getStrokeJoin() const { return join; }
    void setStrokeJoin(Join j) { join = j; }

    // The argument is ignored. The stored mode, source-over by default, is always returned.
    SkBlendMode getBlendMode_or(SkBlendMode) const { return blendMode; }
    void setBlendMode(SkBlendMode mode) { blendMode = mode; }
    // Returns a borrowed pointer that the paint still owns. refShader instead returns a new
    // reference.
    SkShader* getShader() const { return shader.get(); }
    sk_sp<SkShader> refShader() const { return shader; }
    void setShader(sk_sp<SkShader> s) { shader = std::move(s); }
    SkColorFilter* getColorFilter() const { return colorFilter.get(); }
    sk_sp<SkColorFilter> refColorFilter() const { return colorFilter; }
    void setColorFilter(sk_sp<SkColorFilter> filter) { colorFilter = std::move(filter); }

private:
    SkColor color = SK_ColorBLACK;
    bool antiAlias = false;
    Style style = kFill_Style;
    SkScalar strokeWidth = 0;
    // The miter limit starts at 4, and setStrokeMiter keeps the old value when given a negative or
    // non-finite one.
    SkScalar strokeMiter = 4;
    Cap cap = kButt_Cap;
    Join join = kMiter_Join;
    SkBlendMode blendMode = SkBlendMode::kSrcOver;
    // Both are held through sk_sp, so copying a paint shares the same shader and filter objects
    // instead of duplicating them.
    sk_sp<SkShader> shader;
    sk_sp<SkColorFilter> colorFilter;
};

/*
 * Converts SkPaint colour and linear-gradient state into Cairo source patterns, and applies a
 * colour-matrix filter in place to ARGB32 image surfaces. The paint's alpha scales the colour or
 * every gradient stop. The gradient keeps its positions, tile mode and inverted local matrix.
 */
#include "graphics/cairobridge.h"

#include <algorithm>
#include <cmath>

namespace {

// Channels go from 0..255 to 0..1, and the stop's own alpha is multiplied by the paint alpha.
void addStop(cairo_pattern_t* pattern, double offset, SkColor c, double alpha) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, SkColorGetR(c) / 255.0, SkColorGetG(c) / 255.0,
                                      SkColorGetB(c) / 255.0, SkColorGetA(c) / 255.0 * alpha);
}

cairo_pattern_t* solid(SkColor c, double alpha) {
    return cairo_pattern_create_rgba(SkColorGetR(c) / 255.0, SkColorGetG(c) / 255.0, SkColorGetB(c) / 255.0,
                                     SkColorGetA(c) / 255.0 * alpha);
}

// Clamp, and any value not listed, pads with the edge colour.
cairo_extend_t toExtend(SkTileMode mode) {
    switch (mode) {
    case SkTileMode::kRepeat:
        return CAIRO_EXTEND_REPEAT;
    case SkTileMode::kMirror:
        return CAIRO_EXTEND_REFLECT;
    case SkTileMode::kDecal:
        return CAIRO_EXTEND_NONE;
    case SkTileMode::kClamp:
        break;
    }
    return CAIRO_EXTEND_PAD;
}

} // namespace

cairo_pattern_t* GraphicsBridge::sourcePattern(const SkPaint& paint) {
    double alpha = paint.getAlphaf();
    const SkShader* shader = paint.getShader();
    // The colour's own alpha is already in alpha, so it is forced to 255 here so that it applies
    // once. Alpha 128 gives 128/255, not its square.
    if (!shader)
        return solid(SkColorSetA(paint.getColor(), 255), alpha);
    SkMatrix inverse;
    // A local matrix that cannot be inverted yields a fully transparent source, since alpha 0 is
    // passed.
    if (!shader->localMatrix.invert(&inverse))
        return solid(SK_ColorTRANSPARENT, 0);
    if (shader->start == shader->end) // no direction: the last colour everywhere
        return solid(shader->colors.back(), alpha);
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(shader->start.fX, shader->start.fY, shader->end.fX, shader->end.fY);
    for (size_t i = 0; i < shader->colors.size(); ++i)
        addStop(pattern, shader->positions[i], shader->colors[i], alpha);
    cairo_pattern_set_extend(pattern, toExtend(shader->tileMode));
    // Cairo pattern matrices map user space to pattern space, hence the inverse of the local
    // matrix.
    cairo_matrix_t m = toCairo(inverse);
    cairo_pattern_set_matrix(pattern, &m);
    return pattern;
}

void GraphicsBridge::filterPixels(cairo_surface_t* image, const SkColorFilter& filter) {
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    // Only ARGB32 surfaces with pixel data are changed, and all others are left untouched.
    if (!data || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
        return;
    const std::array<float, 20>& m = filter.matrix;
    int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    // Transparent pixels stay transparent unless the matrix adds alpha of its own.
    bool keepTransparent = m[19] <= 0;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t p = row[x];
            uint32_t a8 = p >> 24;
            if (a8 == 0 && keepTransparent)
                continue;
            float a = a8 / 255.0f;
            float in[4] = {0, 0, 0, a};
            // Red, green and blue are stored premultiplied at shifts 16, 8 and 0, and dividing by
            // alpha unpremultiplies them. For 0x80400000, a is about 0.502 and red becomes
            // 64/255/0.502, about 0.5.
            if (a8)
                for (int c = 0; c < 3; ++c)
                    in[c] = ((p >> (16 - 8 * c)) & 0xFF) / 255.0f / a;
            float out[4];
            // Row r uses m[5r] to m[5r+4]. The fifth entry is added as is, so it acts as an offset
            // in the 0..1 range, not 0..255.
            for (int r = 0; r < 4; ++r)
                out[r] = std::clamp(m[r * 5] * in[0] + m[r * 5 + 1] * in[1] + m[r * 5 + 2] * in[2] +
                                        m[r * 5 + 3] * in[3] + m[r * 5 + 4],
                                    0.0f, 1.0f);
            // Results are premultiplied again by the new alpha before packing.
            auto channel = [&](float v) { return uint32_t(std::lround(v * out[3] * 255)); };
            row[x] = uint32_t(std::lround(out[3] * 255)) << 24 | channel(out[0]) << 16 | channel(out[1]) << 8 |
                     channel(out[2]);
        }
    }
    cairo_surface_mark_dirty(image);
}

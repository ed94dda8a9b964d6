/*
 * Decodes encoded image bytes with a gdk-pixbuf loader and turns the result into a premultiplied
 * Cairo ARGB32 surface for an SkImage. The loader gets all the bytes in one write and is then
 * closed. The decoded pixbuf must be 8-bit RGB with at least three channels. It is then copied
 * pixel by pixel, with each colour multiplied by alpha.
 */
#include "graphics/cairobridge.h"
#include "graphics/skimage.h"

#include <cstddef>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

// A failed write closes the loader itself; a successful one is followed by exactly one close.
struct PixbufLoader {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The loader owns the pixbuf it returns, so the copy must finish while the wrapper is still
    // alive.
    ~PixbufLoader() { g_object_unref(loader); }
};

// gdk-pixbuf gives 8-bit R, G, B (and unpremultiplied A) bytes; the layer keeps premultiplied ARGB32.
cairo_surface_t* premultipliedCopy(GdkPixbuf* pixbuf) {
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), srcStride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return surface;
    unsigned char* dst = cairo_image_surface_get_data(surface);
    int dstStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // ptrdiff_t keeps the row offset from overflowing int on large images.
        const guchar* in = src + std::ptrdiff_t(y) * srcStride;
        auto* out = reinterpret_cast<uint32_t*>(dst + std::ptrdiff_t(y) * dstStride);
        for (int x = 0; x < width; ++x, in += channels) {
            // Without an alpha channel every pixel is opaque, and the step of 3 bytes matches.
            uint32_t a = alpha ? in[3] : 255;
            // Rounds to nearest: c = 200 with a = 128 gives (25600 + 127) / 255 = 100.
            auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
            // Stored as a native 32-bit word, so the byte order follows Cairo's ARGB32 on this
            // machine.
            out[x] = a << 24 | premultiply(in[0]) << 16 | premultiply(in[1]) << 8 | premultiply(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace

sk_sp<SkImage> SkImages::DeferredFromEncodedData(sk_sp<SkData> encoded) {
    if (!encoded || encoded->isEmpty())
        return nullptr;
    PixbufLoader decoder;
    // Failing either step means the bytes were not a complete image in a format the loader knows.
    if (!gdk_pixbuf_loader_write(decoder.loader, encoded->bytes(), encoded->size(), nullptr) ||
        !gdk_pixbuf_loader_close(decoder.loader, nullptr))
        return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(decoder.loader);
    // Rejects layouts the copy loop cannot read.
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3)
        return nullptr;
    return GraphicsBridge::makeImage(premultipliedCopy(pixbuf));
}

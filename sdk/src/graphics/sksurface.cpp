/*
 * Wraps Cairo ARGB32 image surfaces as SkSurfaces. The factories check the image description,
 * GraphicsBridge::makeSurface turns a failed Cairo surface into null, and each SkSurface keeps the
 * Cairo surface together with a canvas that draws into it. Snapshots copy the rows into a new
 * image surface instead of sharing pixels.
 */
#include "graphics/sksurface.h"
#include "graphics/cairobridge.h"

#include <cstring>

SkSurface::SkSurface(Handle* surface, const SkImageInfo& imageInfo)
    : handle(surface), info(imageInfo),
      canvas(GraphicsBridge::makeCanvas(reinterpret_cast<cairo_surface_t*>(surface))) {}

SkSurface::~SkSurface() {
    // The canvas is released first, so it is gone before the Cairo surface it draws into is
    // destroyed.
    canvas.reset();
    cairo_surface_destroy(GraphicsBridge::surface(*this));
}

sk_sp<SkSurface> GraphicsBridge::makeSurface(cairo_surface_t* surface, const SkImageInfo& info) {
    // Cairo reports a failed creation through an error surface rather than null, so the status is
    // checked and that error object is released.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return sk_sp<SkSurface>(new SkSurface(reinterpret_cast<SkSurface::Handle*>(surface), info));
}

sk_sp<SkImage> SkSurface::makeImageSnapshot() {
    cairo_surface_t* source = GraphicsBridge::surface(*this);
    // Flushing makes pending Cairo drawing reach the pixel memory before it is read directly.
    cairo_surface_flush(source);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width(), height());
    if (cairo_surface_status(copy) == CAIRO_STATUS_SUCCESS) {
        const unsigned char* src = cairo_image_surface_get_data(source);
        unsigned char* dst = cairo_image_surface_get_data(copy);
        size_t srcStride = cairo_image_surface_get_stride(source), dstStride = cairo_image_surface_get_stride(copy);
        for (int y = 0; y < height(); ++y)
            std::memcpy(dst + dstStride * y, src + srcStride * y, size_t(width()) * 4);
        // Tells Cairo that the pixels were changed outside its own drawing calls.
        cairo_surface_mark_dirty(copy);
    }
    return GraphicsBridge::makeImage(copy);
}

sk_sp<SkSurface> SkSurface::makeSurface(const SkImageInfo& newInfo) const {
    // The new surface has its own pixels and depends only on newInfo, not on this surface.
    return SkSurfaces::Raster(newInfo);
}

sk_sp<SkSurface> SkSurfaces::Raster(const SkImageInfo& info) {
    if (!info.isDrawable(info.minRowBytes()))
        return nullptr;
    return GraphicsBridge::makeSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, info.width(), info.height()),
                                       info);
}

sk_sp<SkSurface> SkSurfaces::WrapPixels(const SkImageInfo& info, void* pixels, size_t rowBytes) {
    // Cairo takes the stride as an int, so a rowBytes above INT32_MAX is rejected before the cast.
    if (!pixels || !info.isDrawable(rowBytes) || rowBytes > size_t(INT32_MAX))
        return nullptr;
    return GraphicsBridge::makeSurface(cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                                           CAIRO_FORMAT_ARGB32, info.width(),
                                                                           info.height(), int(rowBytes)),
                                       info);
}

/*
 * Wraps Cairo ARGB32 image surfaces as SkImage objects and copies pixels into and out of them.
 * GraphicsBridge::makeImage takes over one surface reference, and the image destructor releases
 * it. RasterFromData and readPixels copy rows of 4-byte pixels, each side keeping its own row
 * stride.
 */
#include "graphics/skimage.h"
#include "graphics/cairobridge.h"

#include <algorithm>
#include <cstring>

namespace {

void copyRows(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int rowBytes, int rows) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + dstStride * y, src + srcStride * y, rowBytes);
}

} // namespace

SkImage::SkImage(Handle* surface, SkISize dimensions) : handle(surface), size(dimensions) {}

SkImage::~SkImage() {
    cairo_surface_destroy(GraphicsBridge::surface(*this));
}

sk_sp<SkImage> GraphicsBridge::makeImage(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // Ownership passes even on failure, so callers never destroy a surface after handing it
        // over.
        cairo_surface_destroy(surface);
        return nullptr;
    }
    SkISize size{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    return sk_sp<SkImage>(new SkImage(reinterpret_cast<SkImage::Handle*>(surface), size));
}

bool SkImage::readPixels(const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX, int srcY) const {
    if (!dstPixels || !dstInfo.isDrawable(dstRowBytes) || srcX < 0 || srcY < 0 || srcX >= width() || srcY >= height())
        return false;
    cairo_surface_t* surface = GraphicsBridge::surface(*this);
    // Pending drawing is finished before the memory is read directly.
    cairo_surface_flush(surface);
    // The copy is clipped to what both sides hold: an image 100 wide read from srcX 90 into a
    // destination 20 wide copies 10 columns.
    int columns = std::min(dstInfo.width(), width() - srcX), rows = std::min(dstInfo.height(), height() - srcY);
    size_t stride = cairo_image_surface_get_stride(surface);
    const uint8_t* src = cairo_image_surface_get_data(surface) + stride * srcY + srcX * 4;
    copyRows(src, stride, static_cast<uint8_t*>(dstPixels), dstRowBytes, columns * 4, rows);
    return true;
}

sk_sp<SkImage> SkImages::RasterFromData(const SkImageInfo& info, sk_sp<SkData> pixels, size_t rowBytes) {
    if (!pixels || !info.isDrawable(rowBytes) ||
        pixels->size() < info.computeByteSize(rowBytes) - rowBytes + info.minRowBytes())
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, info.width(), info.height());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        copyRows(pixels->bytes(), rowBytes, cairo_image_surface_get_data(surface),
                 cairo_image_surface_get_stride(surface), int(info.minRowBytes()), info.height());
        // Tells Cairo its memory changed outside its drawing calls. A failed surface skips the
        // copy and makeImage turns it into null.
        cairo_surface_mark_dirty(surface);
    }
    return GraphicsBridge::makeImage(surface);
}

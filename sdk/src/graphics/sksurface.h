#pragma once

#include "graphics/skcanvas.h"
#include "graphics/skimage.h"
#include <memory>

class GraphicsBridge;

// Raster pixels with the canvas that draws into them.
class SkSurface : public SkRefCnt {
public:
    ~SkSurface() override;

    int width() const { return info.width(); }
    int height() const { return info.height(); }
    const SkImageInfo& imageInfo() const { return info; }
    SkCanvas* getCanvas() { return canvas.get(); }
    // A copy of the pixels as they are now; later drawing does not change it.
    sk_sp<SkImage> makeImageSnapshot();
    sk_sp<SkSurface> makeSurface(const SkImageInfo& newInfo) const;

private:
    friend class GraphicsBridge;
    struct Handle; // never defined: a cairo_surface_t

    SkSurface(Handle* surface, const SkImageInfo& info);

    Handle* handle;
    SkImageInfo info;
    std::unique_ptr<SkCanvas> canvas;
};

namespace SkSurfaces {

// Pixels owned by the surface, transparent at first. Null unless the description is N32 premultiplied (or opaque)
// and not empty.
sk_sp<SkSurface> Raster(const SkImageInfo& info);
// Draws into the caller's pixels, which must outlive the surface; rowBytes must be a multiple of 4.
sk_sp<SkSurface> WrapPixels(const SkImageInfo& info, void* pixels, size_t rowBytes);

} // namespace SkSurfaces

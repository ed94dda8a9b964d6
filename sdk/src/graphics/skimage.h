#pragma once

#include "graphics/skdata.h"
#include "graphics/skimageinfo.h"
#include "graphics/skrefcnt.h"

class GraphicsBridge;

// Immutable premultiplied raster pixels, ready to be drawn.
class SkImage : public SkRefCnt {
public:
    ~SkImage() override;

    int width() const { return size.fWidth; }
    int height() const { return size.fHeight; }
    SkISize dimensions() const { return size; }
    SkIRect bounds() const { return SkIRect::MakeSize(size); }
    SkImageInfo imageInfo() const { return SkImageInfo::MakeN32Premul(size); }
    SkAlphaType alphaType() const { return kPremul_SkAlphaType; }

    // Copies the pixels from (srcX, srcY) on into N32 premultiplied memory, as many as both sides hold.
    bool readPixels(const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX, int srcY) const;
    // Images are always raster here: the same image.
    sk_sp<SkImage> makeRasterImage() const { return sk_ref_sp(const_cast<SkImage*>(this)); }

private:
    friend class GraphicsBridge;
    struct Handle; // never defined: a cairo_surface_t

    SkImage(Handle* surface, SkISize size);

    Handle* handle;
    SkISize size;
};

namespace SkImages {

// Copies N32 premultiplied (or opaque) pixels; null when the description or the data do not fit.
sk_sp<SkImage> RasterFromData(const SkImageInfo& info, sk_sp<SkData> pixels, size_t rowBytes);
// Decodes PNG, JPEG, GIF (its first frame) or ICO bytes at once into premultiplied pixels; null when the bytes are
// no image of a known format or are damaged.
sk_sp<SkImage> DeferredFromEncodedData(sk_sp<SkData> encoded);

} // namespace SkImages

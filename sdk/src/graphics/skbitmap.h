#pragma once

#include "graphics/skimageinfo.h"
#include <memory>

// Pixels in memory with their description. Copies share the pixels.
class SkBitmap {
public:
    using ReleaseProc = void (*)(void* pixels, void* context);

    SkBitmap() = default;

    const SkImageInfo& info() const { return pixelInfo; }
    int width() const { return pixelInfo.width(); }
    int height() const { return pixelInfo.height(); }
    SkISize dimensions() const { return pixelInfo.dimensions(); }
    size_t rowBytes() const { return stride; }
    void* getPixels() const;
    bool isNull() const { return !pixels; }
    size_t computeByteSize() const { return pixelInfo.computeByteSize(stride); }
    uint32_t* getAddr32(int x, int y) const;

    // Zeroed pixels; rowBytes 0 means the minimum. False (and an empty bitmap) for an unusable description.
    bool tryAllocPixels(const SkImageInfo& info, size_t rowBytes = 0);
    // As tryAllocPixels, throwing std::bad_alloc on failure.
    void allocPixels(const SkImageInfo& info, size_t rowBytes = 0);
    void allocN32Pixels(int width, int height) { allocPixels(SkImageInfo::MakeN32Premul(width, height)); }
    // Uses the caller's pixels; release (when not null) runs once no bitmap refers to them any more, and also when
    // the description is refused.
    bool installPixels(const SkImageInfo& info, void* pixels, size_t rowBytes, ReleaseProc release = nullptr,
                       void* context = nullptr);
    void reset() { *this = SkBitmap(); }

private:
    struct PixelRef;

    std::shared_ptr<PixelRef> pixels;
    SkImageInfo pixelInfo;
    size_t stride = 0;
};

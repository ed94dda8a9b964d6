/*
 * Keeps a bitmap's pixels in a shared PixelRef whose destructor runs the release callback, so the
 * callback fires when the last copy sharing those pixels goes away. Allocation also goes through
 * installPixels, with a callback that frees calloc'd memory.
 */
#include "graphics/skbitmap.h"

#include <cstdlib>
#include <new>

struct SkBitmap::PixelRef {
    void* address;
    ReleaseProc release;
    void* context;

    ~PixelRef() {
        if (release)
            release(address, context);
    }
};

void* SkBitmap::getPixels() const {
    return pixels ? pixels->address : nullptr;
}

uint32_t* SkBitmap::getAddr32(int x, int y) const {
    if (!pixels || x < 0 || y < 0 || x >= width() || y >= height())
        return nullptr;
    // The row offset is in bytes and the column is in 32-bit words. With a stride of 400, (3, 2)
    // is byte 800 plus 3 words, which is byte 812.
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels->address) + size_t(y) * stride) + x;
}

bool SkBitmap::tryAllocPixels(const SkImageInfo& info, size_t rowBytes) {
    reset();
    if (rowBytes == 0)
        rowBytes = info.minRowBytes();
    if (!info.isDrawable(rowBytes))
        return false;
    // calloc gives the zeroed pixels, and it returns null when the size can't be allocated.
    void* memory = std::calloc(info.computeByteSize(rowBytes), 1);
    if (!memory)
        return false;
    return installPixels(info, memory, rowBytes, [](void* p, void*) { std::free(p); });
}

void SkBitmap::allocPixels(const SkImageInfo& info, size_t rowBytes) {
    if (!tryAllocPixels(info, rowBytes))
        throw std::bad_alloc();
}

bool SkBitmap::installPixels(const SkImageInfo& info, void* address, size_t rowBytes, ReleaseProc release,
                             void* context) {
    reset();
    // The ref is built before the checks so that, on refusal, its destructor still runs release
    // when `ref` leaves scope.
    std::shared_ptr<PixelRef> ref(new PixelRef{address, release, context});
    if (!address || !info.isDrawable(rowBytes))
        return false;
    pixels = std::move(ref);
    pixelInfo = info;
    stride = rowBytes;
    return true;
}

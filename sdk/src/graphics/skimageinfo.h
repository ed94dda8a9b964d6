/*
 * Describes a pixel buffer by its size, colour type and alpha type, and derives the byte counts
 * that the image code checks caller buffers against. isDrawable is the single gate. Only the N32
 * type with premultiplied or opaque alpha, a non-empty size and a stride of whole pixels that
 * covers a row passes it.
 */
#pragma once

#include "graphics/skrect.h"
#include <cstddef>

// The one pixel layout of the layer: 32 bits, B, G, R, A in memory (Cairo's ARGB32 on this machine).
enum SkColorType { kUnknown_SkColorType, kBGRA_8888_SkColorType, kN32_SkColorType = kBGRA_8888_SkColorType };
enum SkAlphaType { kUnknown_SkAlphaType, kOpaque_SkAlphaType, kPremul_SkAlphaType, kUnpremul_SkAlphaType };

class SkImageInfo {
public:
    SkImageInfo() = default;

    static SkImageInfo Make(int width, int height, SkColorType colorType, SkAlphaType alphaType) {
        return SkImageInfo(width, height, colorType, alphaType);
    }
    static SkImageInfo Make(SkISize size, SkColorType colorType, SkAlphaType alphaType) {
        return Make(size.fWidth, size.fHeight, colorType, alphaType);
    }
    static SkImageInfo MakeN32Premul(int width, int height) {
        return Make(width, height, kN32_SkColorType, kPremul_SkAlphaType);
    }
    static SkImageInfo MakeN32Premul(SkISize size) { return MakeN32Premul(size.fWidth, size.fHeight); }

    int width() const { return size.fWidth; }
    int height() const { return size.fHeight; }
    SkISize dimensions() const { return size; }
    SkIRect bounds() const { return SkIRect::MakeSize(size); }
    SkColorType colorType() const { return color; }
    SkAlphaType alphaType() const { return alpha; }
    bool isEmpty() const { return size.isEmpty(); }
    // Every known colour type takes 4 bytes, and an unknown one takes 0, which makes minRowBytes
    // 0.
    int bytesPerPixel() const { return color == kUnknown_SkColorType ? 0 : 4; }
    // A negative width counts as 0 rather than wrapping on the size_t conversion; width 10 gives
    // 40.
    size_t minRowBytes() const { return size_t(width() > 0 ? width() : 0) * bytesPerPixel(); }
    // Counts a full stride for every row, the last included: height 3 with rowBytes 48 gives 144.
    size_t computeByteSize(size_t rowBytes) const { return height() > 0 ? rowBytes * size_t(height()) : 0; }
    // Whether the layer can draw into or from pixels of this description laid out with the given row stride.
    bool isDrawable(size_t rowBytes) const {
        // rowBytes % 4 makes every row start on a whole 4-byte pixel.
        return !isEmpty() && color == kN32_SkColorType &&
               (alpha == kPremul_SkAlphaType || alpha == kOpaque_SkAlphaType) && rowBytes >= minRowBytes() &&
               rowBytes % 4 == 0;
    }
    SkImageInfo makeWH(int width, int height) const { return Make(width, height, color, alpha); }
    SkImageInfo makeDimensions(SkISize newSize) const { return makeWH(newSize.fWidth, newSize.fHeight); }

    friend bool operator==(const SkImageInfo&, const SkImageInfo&) = default;

private:
    // Private, so every description is built through Make. The values are stored without checks
    // and are judged later by isEmpty and isDrawable.
    SkImageInfo(int w, int h, SkColorType c, SkAlphaType a) : size{w, h}, color(c), alpha(a) {}

    SkISize size;
    SkColorType color = kUnknown_SkColorType;
    SkAlphaType alpha = kUnknown_SkAlphaType;
};

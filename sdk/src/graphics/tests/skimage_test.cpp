/*
 * Tests decoding image files to premultiplied pixels, building raster images from caller bytes,
 * drawing into surfaces over caller memory or their own pixels, and allocating bitmaps. Test files
 * are found in a "data" folder beside this source file. Pixels are read back as packed 32-bit
 * premultiplied values in row-major order through pixelsOf and pixelAt. Each test checks a working
 * case and also the descriptions or inputs that must give no object.
 */
#include "golden.h"
#include "graphics/skbitmap.h"
#include "graphics/skimage.h"
#include "graphics/sksurface.h"
#include <gtest/gtest.h>

namespace {

// Resolved against __FILE__, so the data is found wherever the test binary runs, as long as the
// source tree is present.
std::filesystem::path dataFile(const char* name) {
    return std::filesystem::path(__FILE__).parent_path() / "data" / name;
}

// Row-major index y * width + x: in a 4-wide image, (1, 0) is element 1 and (2, 1) is element 6.
// The size_t cast keeps the product out of int arithmetic.
uint32_t pixel(const SkImage& image, int x, int y) {
    return pixelsOf(image)[size_t(y) * image.width() + x];
}

// Compares each 8-bit channel on its own (shifts 0, 8, 16, 24), so a lossy decoder may be off by
// the tolerance in any channel.
void expectChannelsNear(uint32_t actual, uint32_t expected, int tolerance, const char* what) {
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((actual >> shift) & 0xFF), int((expected >> shift) & 0xFF), tolerance)
            << what << std::hex << " actual " << actual << " expected " << expected;
}

} // namespace

TEST(SkImages, DecodesEachSupportedFormatToPremultipliedPixels) {
    struct Case {
        const char* file;
        uint32_t topLeft, second; // pixels (0, 0) and (1, 0), premultiplied ARGB
        int tolerance;
    };
    // Premultiplied half-transparent blue: blue 255 at alpha 0x80 (128) becomes 128 (0x80). JPEG
    // is lossy and has no alpha, so it gets the widest tolerance.
    const Case cases[] = {
        {"sample.png", 0xFFFF0000, 0x80000080, 1}, // half-transparent blue keeps half its colour
        {"sample.ico", 0xFFFF0000, 0x80000080, 1},
        {"sample.gif", 0xFFFF0000, 0xFF0000FF, 0}, // one-bit transparency: the half-transparent pixel is opaque
        {"sample.jpg", 0xFFC82828, 0xFFC82828, 6},
    };
    for (const Case& c : cases) {
        sk_sp<SkImage> image = readImageFile(dataFile(c.file));
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->dimensions(), SkISize::Make(4, 3)) << c.file;
        expectChannelsNear(pixel(*image, 0, 0), c.topLeft, c.tolerance, c.file);
        expectChannelsNear(pixel(*image, 1, 0), c.second, c.tolerance, c.file);
        // JPEG has no alpha channel, so there is no transparent pixel to check.
        if (std::string(c.file) != "sample.jpg") {
            EXPECT_EQ(pixel(*image, 2, 1), 0u) << c.file;
        }
        // An image whose pixels are already in memory returns itself, the same object, from
        // makeRasterImage.
        EXPECT_EQ(image->makeRasterImage(), image);
    }
}

// Unrecognised bytes and a cut-short PNG both fail to decode, and so do empty and null data.
TEST(SkImages, DamagedOrForeignBytesGiveNoImage) {
    for (const char* file : {"notimage.bin", "truncated.png"})
        EXPECT_FALSE(readImageFile(dataFile(file))) << file;
    EXPECT_FALSE(SkImages::DeferredFromEncodedData(SkData::MakeEmpty()));
    EXPECT_FALSE(SkImages::DeferredFromEncodedData(nullptr));
}

TEST(SkImages, RasterFromDataChecksTheDescription) {
    std::vector<uint32_t> pixels = {0xFF102030, 0x80400000, 0, 0, 0x40404040, 0};
    auto data = SkData::MakeWithCopy(pixels.data(), pixels.size() * 4);
    // With 12 row bytes, each 2-pixel row is followed by one 4-byte pad. Row 1 therefore starts at
    // element 3 and reads elements 3 and 4.
    sk_sp<SkImage> image = SkImages::RasterFromData(SkImageInfo::MakeN32Premul(2, 2), data, 12); // padded rows
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(*image), (std::vector<uint32_t>{0xFF102030, 0x80400000, 0, 0x40404040}));
    // Three rows need at least 2 * 12 + 8 = 32 bytes, and only 24 are given.
    EXPECT_FALSE(SkImages::RasterFromData(SkImageInfo::MakeN32Premul(2, 3), data, 12)); // too few bytes
    // Six bytes per row is less than the 8 that two 4-byte pixels need.
    EXPECT_FALSE(SkImages::RasterFromData(SkImageInfo::MakeN32Premul(2, 2), data, 6));  // rows overlap
    // The same bytes are rejected when they are described as unpremultiplied.
    EXPECT_FALSE(SkImages::RasterFromData(SkImageInfo::Make(2, 2, kN32_SkColorType, kUnpremul_SkAlphaType), data, 12));
}

TEST(SkSurface, DrawsIntoCallerPixelsWithTheirRowStride) {
    const int width = 5, height = 3;
    // 5 * 4 = 20 bytes of pixels, and 20 + 12 = 32 with its low four bits cleared stays 32. Each
    // row therefore carries 12 bytes of padding.
    size_t rowBytes = (width * 4 + 12) & ~size_t(15);
    int released = 0;
    {
        SkBitmap bitmap;
        // 32 * 3 = 96 bytes, a multiple of the 16-byte alignment, as aligned_alloc requires.
        void* memory = std::aligned_alloc(16, rowBytes * height);
        ASSERT_TRUE(bitmap.installPixels(
            SkImageInfo::MakeN32Premul(width, height), memory, rowBytes,
            [](void* p, void* count) {
                std::free(p);
                ++*static_cast<int*>(count);
            },
            &released));
        // The copy shares the pixels. The release waits until the last holder lets go.
        SkBitmap shared = bitmap;
        // WrapPixels is given no release callback, so the memory stays owned by the bitmaps.
        sk_sp<SkSurface> surface = SkSurfaces::WrapPixels(bitmap.info(), bitmap.getPixels(), bitmap.rowBytes());
        ASSERT_TRUE(surface);
        surface->getCanvas()->clear(0xFF0000FF);
        SkPaint red(0xFFFF0000);
        // The rectangle x 4..5, y 2..3 covers exactly pixel (4, 2).
        surface->getCanvas()->drawRect(SkRect::MakeXYWH(4, 2, 1, 1), red);
        EXPECT_EQ(*bitmap.getAddr32(0, 0), 0xFF0000FFu);
        EXPECT_EQ(*bitmap.getAddr32(4, 2), 0xFFFF0000u); // the last pixel of the last padded row
        // x 5 is one past the last column of a 5-wide bitmap.
        EXPECT_EQ(bitmap.getAddr32(5, 0), nullptr);
        // Bytes in memory are B, G, R, A.
        EXPECT_EQ(static_cast<uint8_t*>(bitmap.getPixels())[0], 0xFF);
        // 0xFF0000FF stored in that order puts blue 0xFF at byte 0 and red 0x00 at byte 2.
        EXPECT_EQ(static_cast<uint8_t*>(bitmap.getPixels())[2], 0x00);
        bitmap.reset();
        EXPECT_EQ(released, 0); // the copy still holds the pixels
    }
    // Leaving the block destroys shared, the last holder, so the callback runs exactly once.
    EXPECT_EQ(released, 1);
    std::vector<uint32_t> pixels(4);
    // Six row bytes cannot hold a 2-pixel row of 8 bytes.
    EXPECT_FALSE(SkSurfaces::WrapPixels(SkImageInfo::MakeN32Premul(2, 2), pixels.data(), 6));
    // A zero width is not a usable description.
    EXPECT_FALSE(SkSurfaces::Raster(SkImageInfo::MakeN32Premul(0, 5)));
}

TEST(SkSurface, SnapshotKeepsThePixelsOfItsMoment) {
    sk_sp<SkSurface> surface = SkSurfaces::Raster(SkImageInfo::MakeN32Premul(4, 4));
    ASSERT_TRUE(surface);
    EXPECT_EQ(pixelAt(*surface, 1, 1), 0u); // starts transparent
    surface->getCanvas()->clear(0xFF00FF00);
    sk_sp<SkImage> before = surface->makeImageSnapshot();
    surface->getCanvas()->clear(0xFFFF0000);
    // Element 5 is (1, 1) in the 4-wide image. The snapshot keeps green after the surface is
    // cleared to red.
    EXPECT_EQ(pixelsOf(*before)[5], 0xFF00FF00u);
    // The new surface takes the requested 7x2 size, not the 4x4 of the canvas it came from.
    sk_sp<SkSurface> compatible = surface->getCanvas()->makeSurface(SkImageInfo::MakeN32Premul(7, 2));
    ASSERT_TRUE(compatible);
    EXPECT_EQ(compatible->imageInfo(), SkImageInfo::MakeN32Premul(7, 2));
}

TEST(SkBitmap, AllocatesZeroedPixelsOnlyForUsableDescriptions) {
    SkBitmap bitmap;
    EXPECT_TRUE(bitmap.isNull());
    bitmap.allocN32Pixels(3, 2);
    // 3 pixels * 4 bytes = 12 with no padding, and 2 rows make 24 bytes.
    EXPECT_EQ(bitmap.rowBytes(), 12u);
    EXPECT_EQ(bitmap.computeByteSize(), 24u);
    EXPECT_EQ(*bitmap.getAddr32(2, 1), 0u);
    // The failed allocation also drops the pixels allocated before, leaving the bitmap null.
    EXPECT_FALSE(bitmap.tryAllocPixels(SkImageInfo::MakeN32Premul(-1, 2)));
    EXPECT_TRUE(bitmap.isNull());
    // An empty description makes allocPixels throw std::bad_alloc rather than return false.
    EXPECT_THROW(bitmap.allocPixels(SkImageInfo()), std::bad_alloc);
}

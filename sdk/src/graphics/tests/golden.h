/*
 * Helpers that compare what a test drew on a surface with a reference PNG, using Cairo to write
 * PNGs and the graphics layer to decode them. matchesGolden is the entry point: it snapshots the
 * surface, then either rewrites the reference or decodes it and compares it channel by channel
 * through pixelsOf. On a mismatch it saves the drawn image beside the working folder through
 * writePng. pixelAt serves tests that probe single pixels instead.
 */
#pragma once

#include "graphics/skdata.h"
#include "graphics/skimage.h"
#include "graphics/sksurface.h"
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// Reference images live in tests/golden/<name>.png. Running the tests with QVD_UPDATE_GOLDEN=1 rewrites them from
// what is drawn now; a mismatch leaves the drawn image as <name>.actual.png in the working folder.

inline std::filesystem::path goldenFolder() {
    // Resolved from this header's own source path at compile time, so the folder does not depend
    // on the working directory the tests run in.
    return std::filesystem::path(__FILE__).parent_path() / "golden";
}

inline std::vector<uint32_t> pixelsOf(const SkImage& image) {
    // The size_t cast keeps width times height from being computed in int. The buffer holds one
    // 32-bit word per pixel, rows packed with no padding.
    std::vector<uint32_t> pixels(size_t(image.width()) * image.height());
    // Row bytes of width * 4 match the packed buffer; the image's own info is used, so the words
    // keep the image's colour type and alpha type.
    image.readPixels(image.imageInfo(), pixels.data(), size_t(image.width()) * 4, 0, 0);
    return pixels;
}

inline uint32_t pixelAt(SkSurface& surface, int x, int y) {
    uint32_t pixel = 0;
    // Each call takes a fresh snapshot, so it sees everything drawn so far. Only the pixel at (x,
    // y) is read, as one premultiplied N32 word; pixel keeps its 0 if readPixels writes nothing.
    surface.makeImageSnapshot()->readPixels(SkImageInfo::MakeN32Premul(1, 1), &pixel, 4, x, y);
    return pixel;
}

inline void writePng(const SkImage& image, const std::filesystem::path& path) {
    std::vector<uint32_t> pixels = pixelsOf(image);
    // Cairo only wraps the buffer; pixels must outlive the Cairo surface, which is destroyed
    // before the vector goes out of scope. The stride equals the packed row size used by pixelsOf.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32,
                                            image.width(), image.height(), image.width() * 4);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

inline sk_sp<SkImage> readImageFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string here rather than an error; matchesGolden
    // reports a null decoded image as a missing reference.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return SkImages::DeferredFromEncodedData(SkData::MakeWithCopy(bytes.data(), bytes.size()));
}

// Every premultiplied channel within tolerance of the reference.
inline ::testing::AssertionResult matchesGolden(SkSurface& surface, const std::string& name, int tolerance = 2) {
    sk_sp<SkImage> actual = surface.makeImageSnapshot();
    std::filesystem::path reference = goldenFolder() / (name + ".png");
    // Update mode writes the current drawing over the reference and passes without comparing
    // anything.
    if (const char* update = std::getenv("QVD_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        writePng(*actual, reference);
        return ::testing::AssertionSuccess() << "rewrote " << reference;
    }
    sk_sp<SkImage> expected = readImageFile(reference);
    // Every failure path also saves the drawn image as <name>.actual.png, so a mismatch can be
    // inspected next to the reference.
    auto fail = [&](const std::string& why) {
        writePng(*actual, std::filesystem::current_path() / (name + ".actual.png"));
        return ::testing::AssertionFailure() << name << ": " << why;
    };
    if (!expected)
        return fail("no reference image " + reference.string());
    if (expected->dimensions() != actual->dimensions())
        return fail("size differs from the reference");
    std::vector<uint32_t> a = pixelsOf(*actual), e = pixelsOf(*expected);
    int mismatches = 0, worst = 0;
    size_t first = 0;
    // Each pixel is split into its four 8-bit channels (shifts 0, 8, 16, 24) and compared
    // separately; mismatches counts channels, not pixels.
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            int d = std::abs(int((a[i] >> shift) & 0xFF) - int((e[i] >> shift) & 0xFF));
            // The post-increment runs only when d exceeds the tolerance, because &&
            // short-circuits, so first records the pixel index of the first failing channel.
            if (d > tolerance && mismatches++ == 0)
                first = i;
            // worst is the largest difference over all channels, including those within tolerance.
            worst = std::max(worst, d);
        }
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    std::ostringstream why;
    // The flat index becomes (column, row): index 130 on a surface 48 wide reports (34, 2).
    why << mismatches << " channels differ by more than " << tolerance << " (worst " << worst << "), first at ("
        << first % actual->width() << ", " << first / actual->width() << ")";
    return fail(why.str());
}

// Frame cost of a synthetic window-sized scene (1425 x 675 units): 200 rounded rectangles, 60 lines of text,
// 20 gradients, 10 images and one colour-matrix layer, drawn the way the interface draws: each item clipped to its
// own rectangle, the frame clipped to the dirty region, items outside it skipped. Run by hand:
//   qvd_graphics_benchmark --benchmark_counters_tabular=true
#include "graphics/skcanvas.h"
#include "graphics/skfont.h"
#include "graphics/sksurface.h"
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The scene's size in units at scale 1; the surface is this size times the scale in pixels.
constexpr int sceneWidth = 1425, sceneHeight = 675;

// A 4x5 colour matrix in the row-major form SkColorFilters::Matrix takes, applied when the layer
// item is restored.
const float disabledMatrix[20] = {0.113f, 0.38f, 0.038f, 0.152f, 0, 0.113f, 0.38f, 0.038f, 0.148f, 0,
                                  0.113f, 0.38f, 0.038f, 0.145f, 0, 0,      0,     0,      1,      0};

// One drawable element: its kind, its bounds in scene units and an index that picks its colour or
// line of text.
struct Item {
    enum Kind { RoundRect, Text, Gradient, Image, Layer } kind;
    SkRect bounds;
    int index;
};

class Scene {
public:
    // Items are laid out in bands from top to bottom: 200 round rects in a 20-column grid at a 70
    // x 32 pitch, then gradients and images side by side, then 60 lines of text in three columns.
    // The layer item sits over the lower right corner of the text.
    Scene()
        : font(SkFontMgr::RefDefault()->makeFromFile(
                   "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"),
               13) {
        font.setSubpixel(true);
        for (int i = 0; i < 200; ++i)
            items.push_back(
                {Item::RoundRect, SkRect::MakeXYWH(10 + (i % 20) * 70.0f, 10 + (i / 20) * 32.0f, 62, 26), i});
        for (int i = 0; i < 20; ++i)
            items.push_back(
                {Item::Gradient, SkRect::MakeXYWH(10 + (i % 10) * 95.0f, 334 + (i / 10) * 46.0f, 90, 40), i});
        for (int i = 0; i < 10; ++i)
            items.push_back({Item::Image, SkRect::MakeXYWH(1000 + (i % 5) * 80.0f, 334 + (i / 5) * 46.0f, 40, 40), i});
        for (int i = 0; i < 60; ++i)
            items.push_back({Item::Text, SkRect::MakeXYWH(10 + (i % 3) * 470.0f, 430 + (i / 3) * 11.0f, 460, 14), i});
        items.push_back({Item::Layer, SkRect::MakeXYWH(1100, 600, 300, 60), 0});

        // A 96 x 96 opaque image whose red grows with x and green with y; MakeWithCopy copies the
        // pixels, so the vector may go out of scope.
        std::vector<uint32_t> pixels(96 * 96);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                pixels[y * 96 + x] = 0xFF000000 | (x * 2) << 16 | (y * 2) << 8 | 0x80;
        image = SkImages::RasterFromData(SkImageInfo::MakeN32Premul(96, 96),
                                         SkData::MakeWithCopy(pixels.data(), pixels.size() * 4), 96 * 4);
        for (int i = 0; i < 60; ++i) {
            // The letter cycles A to Z by index, so the lines differ slightly.
            std::u32string line = U"Quorvandel plug-in " + std::u32string(1, U'A' + i % 26) +
                                  U" 1.4.2: installed, update available, presets and content";
            lines.push_back(line);
        }
    }

    // As the interface renders: clip to the region, clear it, draw every item whose bounds meet it.
    void render(SkCanvas& canvas, const SkRegion& region, float scale) const {
        // An empty region draws nothing at all, so the EmptyRegion case times only the call
        // itself.
        if (region.isEmpty())
            return;
        canvas.save();
        canvas.clipRegion(region);
        // kSrc writes transparent black over the clipped region before the background colour is
        // painted on top.
        canvas.drawColor(0, SkBlendMode::kSrc);
        // The region is in device pixels, so the clip is set before scaling; items below are in
        // scene units.
        canvas.scale(scale, scale);
        canvas.drawColor(0xFF2B2B2B);
        for (const Item& item : items) {
            // The 2-unit outset matches the clip outset in draw. At scale 1 the small region (288,
            // 72, 354, 102) meets only round rect 44 (column 4, row 2), whose outset bounds are
            // exactly that rectangle.
            SkRect device = SkMatrix::Scale(scale, scale).mapRect(item.bounds.makeOutset(2, 2));
            if (region.intersects(device.roundOut()))
                draw(canvas, item);
        }
        canvas.restore();
    }

private:
    void draw(SkCanvas& canvas, const Item& item) const {
        canvas.save();
        // Each item draws in its own local coordinates starting at 0, 0.
        canvas.translate(item.bounds.fLeft, item.bounds.fTop);
        SkRect local = SkRect::MakeWH(item.bounds.width(), item.bounds.height());
        // The antialiased clip grows by 2 units so antialiased edges are not cut off.
        canvas.clipRect(local.makeOutset(2, 2), true);
        SkPaint paint;
        paint.setAntiAlias(true);
        switch (item.kind) {
        case Item::RoundRect:
            // The fill colour steps through 7 shades of grey by index.
            paint.setColor(0xFF3A3A3A + (item.index % 7) * 0x00101010);
            canvas.drawRRect(SkRRect::MakeRectXY(local, 4, 4), paint);
            paint.setStyle(SkPaint::kStroke_Style);
            paint.setStrokeWidth(1);
            paint.setColor(0xFF606060);
            // The 1-unit stroke is inset by half a unit so it lies wholly inside the fill.
            canvas.drawRRect(SkRRect::MakeRectXY(local.makeInset(0.5f, 0.5f), 4, 4), paint);
            break;
        case Item::Text:
            paint.setColor(0xFFE0E0E0);
            // The length is in bytes, 4 per UTF-32 character; the baseline sits 12 units down.
            canvas.drawSimpleText(lines[item.index].data(), lines[item.index].size() * 4, SkTextEncoding::kUTF32, 0, 12,
                                  font, paint);
            break;
        case Item::Gradient: {
            const SkPoint points[2] = {{0, 0}, {0, local.height()}};
            const SkColor colors[2] = {0xFF1565C0, 0x001565C0};
            paint.setAntiAlias(false);
            // A vertical gradient from opaque blue at the top to fully transparent at the bottom.
            paint.setShader(SkGradientShader::MakeLinear(points, colors, nullptr, 2, SkTileMode::kClamp));
            canvas.drawRect(local, paint);
            break;
        }
        case Item::Image:
            canvas.drawImageRect(image, local, SkSamplingOptions(SkFilterMode::kLinear), &paint);
            break;
        case Item::Layer: {
            SkPaint layer;
            layer.setColorFilter(SkColorFilters::Matrix(disabledMatrix));
            // The layer is bounded by the item, and the colour filter is applied to its whole
            // content when it is restored below.
            canvas.saveLayer(&local, &layer);
            paint.setColor(0xFF2E7D32);
            canvas.drawRRect(SkRRect::MakeRectXY(local, 6, 6), paint);
            paint.setColor(SK_ColorWHITE);
            canvas.drawSimpleText(lines[0].data(), 20 * 4, SkTextEncoding::kUTF32, 12, 36, font, paint);
            canvas.restore();
            break;
        }
        }
        canvas.restore();
    }

    SkFont font;
    sk_sp<SkImage> image;
    std::vector<std::u32string> lines;
    std::vector<Item> items;
};

enum Region { FullFrame, SmallRegion, EmptyRegion };

void renderFrames(benchmark::State& state) {
    // Built once for all runs, so loading the font and making the image are never timed.
    static const Scene scene;
    float scale = float(state.range(0));
    auto which = Region(state.range(1));
    sk_sp<SkSurface> surface =
        SkSurfaces::Raster(SkImageInfo::MakeN32Premul(int(sceneWidth * scale), int(sceneHeight * scale)));
    SkRegion region;
    if (which == FullFrame)
        region.setRect(SkIRect::MakeWH(surface->width(), surface->height()));
    else if (which == SmallRegion) // one hovered button
        region.setRect(SkRect::MakeXYWH(288 * scale, 72 * scale, 66 * scale, 30 * scale).roundOut());
    for (auto _ : state) {
        scene.render(*surface->getCanvas(), region, scale);
        // Keeps the drawing from being treated as unused work.
        benchmark::DoNotOptimize(surface.get());
    }
}

// Both scales are timed for the full and the small region; the empty region is run only at scale
// 1.
BENCHMARK(renderFrames)
    ->ArgNames({"scale", "region"})
    ->Args({1, FullFrame})
    ->Args({2, FullFrame})
    ->Args({1, SmallRegion})
    ->Args({2, SmallRegion})
    ->Args({1, EmptyRegion})
    ->Unit(benchmark::kMillisecond);

} // namespace

// Provides main, which parses the benchmark flags and runs every registered case.
BENCHMARK_MAIN();

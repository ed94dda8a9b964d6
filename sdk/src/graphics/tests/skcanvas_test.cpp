/*
 * Drawing tests for SkCanvas: each starts from an opaque white raster surface, draws shapes,
 * images, gradients, clips or layers, then checks a few exact pixels with pixelAt and the whole
 * result with matchesGolden. Untouched pixels read 0xFFFFFFFF, so a probe that expects white
 * proves nothing was drawn there. The helpers build paints and a 9 x 9 test picture used by the
 * image and nine-patch tests.
 */
#include "golden.h"
#include "graphics/skcanvas.h"
#include "graphics/sksurface.h"
#include <gtest/gtest.h>

namespace {

sk_sp<SkSurface> whiteSurface(int width, int height) {
    // Clearing to opaque white gives blended results a known background.
    sk_sp<SkSurface> surface = SkSurfaces::Raster(SkImageInfo::MakeN32Premul(width, height));
    surface->getCanvas()->clear(SK_ColorWHITE);
    return surface;
}

SkPaint fill(SkColor color, bool antiAlias = true) {
    // Anti-aliasing defaults to on; the hairline and alpha-layer tests turn it off to get exact
    // pixel values.
    SkPaint paint(color);
    paint.setAntiAlias(antiAlias);
    return paint;
}

SkPaint stroke(SkColor color, SkScalar width, bool antiAlias = true) {
    SkPaint paint = fill(color, antiAlias);
    paint.setStyle(SkPaint::kStroke_Style);
    // A width of 0 gives the hairlines checked in HairlinesAreOneDevicePixelAtEveryScale.
    paint.setStrokeWidth(width);
    return paint;
}

// A 9 x 9 picture: red corners 3 x 3, green edges, blue centre.
sk_sp<SkImage> ninePatchImage() {
    std::vector<uint32_t> pixels(81);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            // A pixel is a corner when it lies in the outer three columns and the outer three
            // rows, and an edge when it lies in only one of them. For example x = 1, y = 4 gives
            // edgeX true and edgeY false, which is green. Rows and columns 3 to 5 form the
            // stretchable centre.
            bool edgeX = x < 3 || x >= 6, edgeY = y < 3 || y >= 6;
            pixels[y * 9 + x] = edgeX && edgeY ? 0xFFFF0000 : edgeX || edgeY ? 0xFF00A000 : 0xFF0000FF;
        }
    // Row bytes 36 is 9 pixels of 4 bytes each.
    return SkImages::RasterFromData(SkImageInfo::MakeN32Premul(9, 9),
                                    SkData::MakeWithCopy(pixels.data(), pixels.size() * 4), 36);
}

// The theme's disabled matrix: tint 0x888888 times luminance plus half of 0x4E4C4A by alpha.
const float disabledMatrix[20] = {
    136 * 0.2126f / 256,
    136 * 0.7152f / 256,
    136 * 0.0722f / 256,
    78 / 512.0f,
    0,
    136 * 0.2126f / 256,
    136 * 0.7152f / 256,
    136 * 0.0722f / 256,
    76 / 512.0f,
    0,
    136 * 0.2126f / 256,
    136 * 0.7152f / 256,
    136 * 0.0722f / 256,
    74 / 512.0f,
    0,
    0,
    0,
    0,
    1,
    0,
};

} // namespace

TEST(SkCanvas, HairlinesAreOneDevicePixelAtEveryScale) {
    for (float scale : {1.0f, 2.0f}) {
        sk_sp<SkSurface> surface = whiteSurface(48, 48);
        SkCanvas* canvas = surface->getCanvas();
        canvas->scale(scale, scale);
        SkPaint hairline = stroke(SK_ColorBLACK, 0, false);
        // Drawn without anti-aliasing at y = 2.25, this line falls inside pixel row 2 at scale 1;
        // at scale 2 it maps to y = 4.5, row 4, which is why the else branch probes x = 20, y = 4.
        canvas->drawLine(2, 2.25f, 20, 2.25f, hairline);
        canvas->drawRect(SkRect::MakeLTRB(2.5f, 5.5f, 12.5f, 15.5f), hairline);
        canvas->drawCircle(15, 15, 6, stroke(0xFF0000C0, 0));
        canvas->drawLine(3, 20, 21, 23, stroke(0xFFC00000, 0));
        // At scale 1 the horizontal hairline is exactly the pixel row it runs through, and nothing else.
        if (scale == 1) {
            EXPECT_EQ(pixelAt(*surface, 10, 2), 0xFF000000u);
            EXPECT_EQ(pixelAt(*surface, 10, 1), 0xFFFFFFFFu);
            EXPECT_EQ(pixelAt(*surface, 10, 3), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(pixelAt(*surface, 20, 4), 0xFF000000u);
            EXPECT_EQ(pixelAt(*surface, 20, 5), 0xFFFFFFFFu);
            EXPECT_EQ(pixelAt(*surface, 20, 3), 0xFFFFFFFFu);
        }
        EXPECT_TRUE(matchesGolden(*surface, scale == 1 ? "hairlines_scale1" : "hairlines_scale2"));
    }
}

TEST(SkCanvas, BorderAlongHalfPixelInsetCoversTheOutermostPixels) {
    sk_sp<SkSurface> surface = whiteSurface(12, 12);
    SkCanvas* canvas = surface->getCanvas();
    canvas->translate(1, 1);
    // After the translate, the one-pixel stroke centred on 1.5 and 10.5 covers exactly columns and
    // rows 1 and 10, so even anti-aliased those pixels come out fully black.
    canvas->drawRect(SkRect::MakeLTRB(0.5f, 0.5f, 9.5f, 9.5f), stroke(SK_ColorBLACK, 1));
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(pixelAt(*surface, i, 1), 0xFF000000u) << i;
        EXPECT_EQ(pixelAt(*surface, 10, i), 0xFF000000u) << i;
    }
    EXPECT_EQ(pixelAt(*surface, 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*surface, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*surface, 11, 5), 0xFFFFFFFFu);
}

TEST(SkCanvas, ShapesWithAndWithoutAntiAliasing) {
    sk_sp<SkSurface> surface = whiteSurface(96, 64);
    SkCanvas* canvas = surface->getCanvas();
    canvas->drawCircle(16, 16, 11.5f, fill(0xFF2060C0));
    canvas->drawCircle(16, 44, 11.5f, fill(0xFF2060C0, false));
    SkPath star;
    star.moveTo(48, 4).lineTo(56, 28).lineTo(36, 13).lineTo(60, 13).lineTo(40, 28).close();
    // Even-odd filling leaves the inner pentagon of the five-pointed path unfilled.
    star.setFillType(SkPathFillType::kEvenOdd);
    canvas->drawPath(star, fill(0xFFE08000));
    SkPath curves;
    curves.moveTo(36, 36).quadTo(48, 60, 60, 36).cubicTo(56, 44, 44, 44, 36, 36).close();
    canvas->drawPath(curves, fill(0x8000A000));
    SkPaint thick = stroke(0xFF800080, 5);
    thick.setStrokeCap(SkPaint::kRound_Cap);
    thick.setStrokeJoin(SkPaint::kRound_Join);
    SkPath zigzag;
    zigzag.moveTo(68, 8).lineTo(90, 16).lineTo(70, 28);
    canvas->drawPath(zigzag, thick);
    canvas->save();
    // Rotating about (80, 48) turns the rectangle around a point near its centre rather than
    // around the origin.
    canvas->rotate(30, 80, 48);
    canvas->drawRect(SkRect::MakeXYWH(72, 42, 16, 12), fill(0xFF008080));
    canvas->restore();
    // The centre of the anti-aliased circle is fully covered, so it shows the exact fill colour.
    EXPECT_EQ(pixelAt(*surface, 16, 16), 0xFF2060C0u);
    EXPECT_TRUE(matchesGolden(*surface, "shapes"));
}

TEST(SkCanvas, RoundRectanglesWithPerCornerRadii) {
    sk_sp<SkSurface> surface = whiteSurface(96, 48);
    SkCanvas* canvas = surface->getCanvas();
    // Corners in the order upper-left, upper-right, lower-right, lower-left: the upper-left corner
    // stays square.
    const SkVector radii[4] = {{0, 0}, {12, 12}, {4, 4}, {20, 8}};
    SkRRect rr;
    rr.setRectRadii(SkRect::MakeXYWH(4, 4, 40, 40), radii);
    canvas->drawRRect(rr, fill(0xFF3070B0));
    canvas->drawRRect(SkRRect::MakeRectXY(SkRect::MakeXYWH(52, 4, 40, 40), 6, 6), stroke(0xFF303030, 2));
    // A radius of 40 cannot fit a 28-wide rectangle, so it is scaled down to 14 and the shape
    // becomes a circle.
    canvas->drawRRect(SkRRect::MakeRectXY(SkRect::MakeXYWH(58, 10, 28, 28), 40, 40), fill(0xC0E04040)); // a circle
    EXPECT_EQ(pixelAt(*surface, 5, 5), 0xFF3070B0u); // the square corner is filled
    // (43, 5) lies in the rounded-off part of the 12-radius upper-right corner.
    EXPECT_EQ(pixelAt(*surface, 43, 5), 0xFFFFFFFFu);
    EXPECT_TRUE(matchesGolden(*surface, "rrects"));
}

TEST(SkCanvas, LinearGradientsClampBeyondTheirEnds) {
    sk_sp<SkSurface> surface = whiteSurface(96, 48);
    SkCanvas* canvas = surface->getCanvas();
    const SkPoint vertical[2] = {{0, 12}, {0, 36}};
    const SkColor fade[2] = {0xFF2050D0, 0x002050D0};
    SkPaint paint;
    // The gradient runs from y = 12 to y = 36; with clamping, rows above 12 take the first colour
    // and rows below 36 the last.
    paint.setShader(SkGradientShader::MakeLinear(vertical, fade, nullptr, 2, SkTileMode::kClamp));
    canvas->drawRect(SkRect::MakeXYWH(4, 4, 40, 40), paint);
    const SkPoint diagonal[2] = {{52, 4}, {92, 44}};
    const SkColor colors[3] = {0xFFE04000, 0xFFFFFF00, 0xFF00A040};
    const SkScalar positions[3] = {0, 0.25f, 1};
    // positions puts the middle colour a quarter of the way along the diagonal instead of halfway.
    paint.setShader(SkGradientShader::MakeLinear(diagonal, colors, positions, 3, SkTileMode::kClamp));
    paint.setAntiAlias(true);
    // The paint alpha scales the shaded colours, so the round rectangle blends with the white
    // behind it.
    paint.setAlpha(0xC0);
    canvas->drawRRect(SkRRect::MakeRectXY(SkRect::MakeXYWH(52, 4, 40, 40), 8, 8), paint);
    EXPECT_EQ(pixelAt(*surface, 20, 6), 0xFF2050D0u);  // before the start: the first colour
    EXPECT_EQ(pixelAt(*surface, 20, 40), 0xFFFFFFFFu); // past the end: transparent
    // A gradient with fewer than two colours yields no shader.
    EXPECT_EQ(SkGradientShader::MakeLinear(vertical, fade, nullptr, 1, SkTileMode::kClamp), nullptr);
    EXPECT_TRUE(matchesGolden(*surface, "gradients"));
}

TEST(SkCanvas, ColorMatrixLayerFiltersEverythingDrawnInIt) {
    sk_sp<SkSurface> surface = whiteSurface(96, 40);
    SkCanvas* canvas = surface->getCanvas();
    auto scene = [&](SkScalar x) {
        canvas->drawRRect(SkRRect::MakeRectXY(SkRect::MakeXYWH(x, 4, 40, 32), 6, 6), fill(0xFF2E7D32));
        canvas->drawCircle(x + 28, 20, 10, fill(0xFFF0A000));
        // The half-transparent red rectangle gives the filter a pixel with alpha below one,
        // overlapping the green shape.
        canvas->drawRect(SkRect::MakeXYWH(x + 4, 24, 12, 8), fill(0x80FF0000));
    };
    scene(4);
    SkPaint layer;
    layer.setColorFilter(SkColorFilters::Matrix(disabledMatrix));
    SkRect bounds = SkRect::MakeXYWH(50, 0, 46, 40);
    // saveLayer returns the save count from before the call, so the layer takes the count from 1
    // to 2.
    EXPECT_EQ(canvas->saveLayer(&bounds, &layer), 1);
    EXPECT_EQ(canvas->getSaveCount(), 2);
    // Only the second copy is drawn into the layer; the filter is applied to it once, on restore.
    scene(52);
    canvas->restore();
    EXPECT_EQ(canvas->getSaveCount(), 1);
    // Pure white outside the shapes but inside the layer stays as it was: the layer starts transparent.
    EXPECT_EQ(pixelAt(*surface, 94, 2), 0xFFFFFFFFu);
    // Opaque green 0x2E7D32 becomes tint x luminance + half the background.
    uint32_t grey = pixelAt(*surface, 56, 8);
    // Luminance of the green fill 0x2E7D32 using the weights in disabledMatrix, scaled to 0..1.
    // The expected red channel is then the tint term plus the alpha column, brought back to
    // 0..255.
    float luminance = (0.2126f * 0x2E + 0.7152f * 0x7D + 0.0722f * 0x32) / 255;
    EXPECT_NEAR(int((grey >> 16) & 0xFF), (136 / 256.0f * luminance + 78 / 512.0f) * 255, 1);
    EXPECT_TRUE(matchesGolden(*surface, "colormatrix_layer"));
}

TEST(SkCanvas, AlphaLayerBlendsItsContentAsOneGroup) {
    sk_sp<SkSurface> surface = whiteSurface(64, 32);
    SkCanvas* canvas = surface->getCanvas();
    // The 128 alpha is applied once to the whole layer when it is restored, not to each rectangle.
    canvas->saveLayerAlpha(nullptr, 128);
    canvas->drawRect(SkRect::MakeXYWH(4, 4, 32, 24), fill(SK_ColorBLACK, false));
    canvas->drawRect(SkRect::MakeXYWH(20, 8, 40, 16), fill(SK_ColorBLACK, false));
    canvas->restore();
    // Where the children overlap the result is the same half grey: they do not show through each other.
    EXPECT_EQ(pixelAt(*surface, 10, 10), pixelAt(*surface, 28, 12));
    // Black at alpha 128 over white gives a channel of about 255 * 127 / 255 = 127; the low byte
    // is one colour channel.
    EXPECT_NEAR(int(pixelAt(*surface, 28, 12) & 0xFF), 127, 1);
}

TEST(SkCanvas, ClipsToRegionsAndRectangles) {
    sk_sp<SkSurface> surface = whiteSurface(64, 48);
    SkCanvas* canvas = surface->getCanvas();
    SkRegion region(SkIRect::MakeLTRB(4, 4, 28, 20));
    region.op(SkIRect::MakeLTRB(20, 16, 60, 44), SkRegion::kUnion_Op);
    canvas->save();
    canvas->scale(2, 2); // the region ignores the matrix
    // The region is in device pixels, so the scale of 2 does not enlarge it; the circle, drawn
    // with that scale, ends up centred at (32, 24) with radius 24 and is cut by the region.
    canvas->clipRegion(region);
    canvas->drawColor(0xFFB0C4DE);
    canvas->drawCircle(16, 12, 12, fill(0xFFC03030));
    canvas->restore();
    canvas->save();
    // Passing true anti-aliases the clip edges, which lie on half pixels.
    canvas->clipRect(SkRect::MakeLTRB(40.5f, 2.5f, 60.5f, 12.5f), true);
    canvas->drawColor(0xFF404040);
    canvas->restore();
    canvas->drawColor(0x40000000, SkBlendMode::kSrcOver); // no clip left: everything
    // (2, 2) is outside both clips, so it is white under a quarter-opaque black wash: 255 * (255 -
    // 0x40) / 255 = 191, 0xBF.
    EXPECT_EQ(pixelAt(*surface, 2, 2), 0xFFBFBFBFu);
    EXPECT_TRUE(matchesGolden(*surface, "clip_region"));
}

TEST(SkCanvas, DrawColorWithSourceReplacesPixels) {
    sk_sp<SkSurface> surface = whiteSurface(8, 8);
    SkCanvas* canvas = surface->getCanvas();
    canvas->save();
    canvas->clipRect(SkRect::MakeLTRB(2, 2, 6, 6));
    // With kSrc the transparent colour replaces the pixels inside the clip instead of blending
    // with them, leaving them at 0.
    canvas->drawColor(0, SkBlendMode::kSrc);
    canvas->restore();
    EXPECT_EQ(pixelAt(*surface, 3, 3), 0u);
    EXPECT_EQ(pixelAt(*surface, 1, 3), 0xFFFFFFFFu);
}

TEST(SkCanvas, SaveRestoreAndTheTotalMatrix) {
    sk_sp<SkSurface> surface = whiteSurface(8, 8);
    SkCanvas* canvas = surface->getCanvas();
    canvas->restore(); // nothing saved: no effect
    // save returns the count before saving, 1, and raises it to 2.
    EXPECT_EQ(canvas->save(), 1);
    canvas->translate(10, 20);
    canvas->scale(2, 2);
    // The scale applies first to the point and then the translation: (1, 1) becomes (2, 2), then
    // (12, 22).
    EXPECT_EQ(canvas->getTotalMatrix().mapXY(1, 1), SkPoint::Make(12, 22));
    canvas->save();
    canvas->concat(SkMatrix::RotateDeg(90));
    EXPECT_EQ(canvas->getSaveCount(), 3);
    // restoreToCount(1) unwinds both saves at once, dropping the translate, scale and rotation.
    canvas->restoreToCount(1);
    EXPECT_TRUE(canvas->getTotalMatrix().isIdentity());
    EXPECT_EQ(canvas->imageInfo(), SkImageInfo::MakeN32Premul(8, 8));
}

TEST(SkCanvas, NinePatchKeepsCornersAndStretchesTheRest) {
    sk_sp<SkImage> image = ninePatchImage();
    ASSERT_TRUE(image);
    sk_sp<SkSurface> surface = whiteSurface(80, 40);
    SkCanvas* canvas = surface->getCanvas();
    // The source centre is columns and rows 3 to 5; the three-pixel corners are copied unscaled
    // and the edges and centre stretch to fill the 40 x 24 destination.
    canvas->drawImageNine(image.get(), SkIRect::MakeLTRB(3, 3, 6, 6), SkRect::MakeXYWH(2, 2, 40, 24),
                          SkFilterMode::kNearest);
    canvas->drawImageNine(image.get(), SkIRect::MakeLTRB(3, 3, 6, 6), SkRect::MakeXYWH(46, 2, 30, 16),
                          SkFilterMode::kLinear);
    canvas->drawImageNine(image.get(), SkIRect::MakeLTRB(3, 3, 6, 6), SkRect::MakeXYWH(46, 24, 4, 12),
                          SkFilterMode::kNearest); // narrower than both corners: they shrink
    // The destination starts at 2, so its upper-left corner covers pixels 2 to 4; (5, 4) is
    // already the top edge.
    EXPECT_EQ(pixelAt(*surface, 4, 4), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*surface, 5, 4), 0xFF00A000u); // the corner ends after 3 pixels
    // (39, 23) is inside the lower-right corner, which covers pixels 39 to 41 and 23 to 25.
    EXPECT_EQ(pixelAt(*surface, 39, 23), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*surface, 20, 14), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(*surface, 60, 4), 0xFF00A000u); // linear sampling does not bleed across the seam
    EXPECT_TRUE(matchesGolden(*surface, "ninepatch"));
}

TEST(SkCanvas, ImagesScaleWithNearestOrLinearSampling) {
    sk_sp<SkImage> image = ninePatchImage();
    sk_sp<SkSurface> surface = whiteSurface(80, 40);
    SkCanvas* canvas = surface->getCanvas();
    // Drawn at natural size, the image covers pixels 2 to 10, so (10, 10) is the source's
    // bottom-right pixel and (11, 11) is outside.
    canvas->drawImage(image, 2, 2);
    // 27 is three times 9, so each source pixel becomes a 3 x 3 block under nearest sampling.
    canvas->drawImageRect(image, SkRect::MakeXYWH(14, 2, 27, 27), SkSamplingOptions(SkFilterMode::kNearest));
    canvas->drawImageRect(image, SkRect::MakeXYWH(46, 2, 27, 27), SkSamplingOptions(SkFilterMode::kLinear));
    SkPaint half;
    half.setAlpha(128);
    // The source rectangle 2..7 is part of the picture, scaled to 8 x 8; the paint's alpha halves
    // its opacity.
    canvas->drawImageRect(image.get(), SkRect::MakeLTRB(2, 2, 7, 7), SkRect::MakeXYWH(2, 30, 8, 8), SkSamplingOptions(),
                          &half); // a subset, at half opacity
    EXPECT_EQ(pixelAt(*surface, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*surface, 10, 10), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*surface, 11, 11), 0xFFFFFFFFu);
    EXPECT_TRUE(matchesGolden(*surface, "images"));
}

/*
 * Text tests: SkFont advances, metrics and ink bounds are checked against FreeType reading the
 * same Roboto files, the font manager's family list and typeface creation are checked, and a line
 * of styled, scaled and rotated text is compared with a golden image. The tests need the Roboto
 * TTF files at robotoFolder. FreeTypeFace is the independent reference; width and drawText feed
 * UTF-32 strings to the font code.
 */
#include "golden.h"
#include "graphics/skcanvas.h"
#include "graphics/skfont.h"
#include "graphics/skgraphics.h"
#include "graphics/sksurface.h"
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include <fstream>
#include <string>

// fontconfig keeps its loaded configuration where LeakSanitizer does not see it; only FcFini releases it, and a
// process that also runs GTK must not call that. The report is about fontconfig's own memory, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// Both roboto and FreeTypeFace build their file names from this folder, so the two sides read the
// same font files.
const std::string robotoFolder = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/";

sk_sp<SkTypeface> roboto(const char* style) {
    return SkFontMgr::RefDefault()->makeFromFile((robotoFolder + "Roboto-" + style + ".ttf").c_str());
}

// FreeType's own view of the same file, in font units.
class FreeTypeFace {
public:
    // FreeTypeFace owns one FreeType library and one face; the destructor releases them in reverse
    // order.
    explicit FreeTypeFace(const char* style) {
        FT_Init_FreeType(&library);
        FT_New_Face(library, (robotoFolder + "Roboto-" + style + ".ttf").c_str(), 0, &face);
    }
    ~FreeTypeFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    // Converts font units to pixels at a given size; for example, 1000 units in a 2048-unit em at
    // size 10 is about 4.88 pixels.
    float scale(float size) const { return size / face->units_per_EM; }
    float advance(char32_t c, float size) const {
        FT_Fixed units = 0;
        // FT_LOAD_NO_SCALE gives the advance in unhinted font units; a character with no glyph
        // gets glyph 0's advance.
        FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &units);
        return units * scale(size);
    }
    // Outline bounds in font units, y upwards.
    FT_BBox bounds(char32_t c) const {
        // The control box covers the outline's points, including curve control points, so it can
        // be slightly larger than the ink.
        FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE);
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        return box;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

float width(const SkFont& font, const std::u32string& text, SkRect* bounds = nullptr) {
    // The byte length is four bytes per UTF-32 code point.
    return font.measureText(text.data(), text.size() * 4, SkTextEncoding::kUTF32, bounds);
}

void drawText(SkCanvas* canvas, const std::u32string& text, float x, float y, const SkFont& font, SkColor color) {
    SkPaint paint(color);
    paint.setAntiAlias(true);
    canvas->drawSimpleText(text.data(), text.size() * 4, SkTextEncoding::kUTF32, x, y, font, paint);
}

} // namespace

TEST(SkFont, AdvancesAndMetricsMatchFreeType) {
    for (const char* style : {"Regular", "Bold", "Italic"}) {
        sk_sp<SkTypeface> typeface = roboto(style);
        ASSERT_TRUE(typeface) << style;
        FreeTypeFace ft(style);
        for (float size : {10.0f, 13.0f, 26.5f}) {
            SkFont font(typeface, size);
            // Subpixel positioning keeps the advances fractional, so their sum can match
            // FreeType's unscaled advances within 1e-3.
            font.setSubpixel(true);
            std::u32string text = U"Quorvandel, 1.25 \u2026";
            float expected = 0;
            for (char32_t c : text)
                expected += ft.advance(c, size);
            EXPECT_NEAR(width(font, text), expected, 1e-3) << style << " " << size;

            SkFontMetrics m;
            float spacing = font.getMetrics(&m);
            float s = ft.scale(size);
            // The font code uses y-down coordinates, so FreeType's positive ascender becomes a
            // negative ascent and its negative descender a positive descent.
            EXPECT_NEAR(m.fAscent, -ft.face->ascender * s, 1e-4);
            EXPECT_NEAR(m.fDescent, -ft.face->descender * s, 1e-4);
            EXPECT_NEAR(spacing, ft.face->height * s, 1e-4);
            SkScalar thickness = 0, position = 0;
            ASSERT_TRUE(m.hasUnderlineThickness(&thickness));
            EXPECT_NEAR(thickness, ft.face->underline_thickness * s, 1e-4);
            ASSERT_TRUE(m.hasUnderlinePosition(&position));
            // The expected value adds half the thickness to FreeType's underline position before
            // flipping the sign to y-down.
            EXPECT_NEAR(position, -(ft.face->underline_position + ft.face->underline_thickness / 2.0f) * s, 1e-4);
            EXPECT_GT(m.fCapHeight, 0);
        }
    }
}

TEST(SkFont, InkBoundsFollowTheOutlines) {
    FreeTypeFace ft("Regular");
    SkFont font(roboto("Regular"), 40);
    // Turning hinting off keeps the outlines unmodified, so they can be compared with FreeType's
    // unscaled boxes.
    font.setHinting(SkFontHinting::kNone);
    for (char32_t c : {U'l', U'g', U'W', U'.'}) {
        SkRect bounds;
        width(font, std::u32string(1, c), &bounds);
        FT_BBox box = ft.bounds(c);
        float s = ft.scale(40);
        // Cairo measures rasterised extents: within a pixel of the exact outline box.
        EXPECT_NEAR(bounds.fLeft, box.xMin * s, 1.0) << char(c);
        EXPECT_NEAR(bounds.fRight, box.xMax * s, 1.0) << char(c);
        EXPECT_NEAR(bounds.fTop, -box.yMax * s, 1.0) << char(c);
        EXPECT_NEAR(bounds.fBottom, -box.yMin * s, 1.0) << char(c);
    }
    SkRect none;
    // Asking for bounds does not change the advance; a space has advance but no ink, so its bounds
    // are empty.
    EXPECT_EQ(width(font, U" ", &none), width(font, U" "));
    EXPECT_TRUE(none.isEmpty());
}

TEST(SkFont, WidthsScaleWithSizeAndPerGlyphBoundsAddUp) {
    SkFont small(roboto("Regular"), 12), large(roboto("Regular"), 24);
    std::u32string text = U"Install 3 plug-ins";
    // With hinting left at its default, doubling the size still doubles the width within 1e-3.
    EXPECT_NEAR(width(large, text), 2 * width(small, text), 1e-3);

    std::vector<SkGlyphID> glyphs(text.size());
    EXPECT_EQ(
        small.textToGlyphs(text.data(), text.size() * 4, SkTextEncoding::kUTF32, glyphs.data(), int(glyphs.size())),
        int(text.size()));
    std::vector<SkScalar> widths(text.size());
    std::vector<SkRect> bounds(text.size());
    small.getWidths(glyphs.data(), int(glyphs.size()), widths.data(), bounds.data());
    float sum = 0;
    for (SkScalar w : widths)
        sum += w;
    EXPECT_NEAR(sum, width(small, text), 1e-4);
    // Index 7 is the space after "Install".
    EXPECT_TRUE(bounds[7].isEmpty()); // the blank
    EXPECT_GT(bounds[0].width(), 0);
    // 0x10FFFF is the last code point; the font maps it to glyph 0.
    EXPECT_EQ(small.unicharToGlyph(0x10FFFF), 0); // no glyph
    EXPECT_EQ(width(small, U""), 0);
}

TEST(SkFont, SyntheticBoldIsWiderThanRegular) {
    SkFont regular(roboto("Regular"), 20), bold = regular;
    bold.setEmbolden(true);
    SkRect regularInk, boldInk;
    width(regular, U"Hillside", &regularInk);
    width(bold, U"Hillside", &boldInk);
    // Emboldening thickens the outlines, so the ink is wider; the advance must not shrink.
    EXPECT_GT(boldInk.width(), regularInk.width());
    EXPECT_GE(width(bold, U"Hillside"), width(regular, U"Hillside"));
}

TEST(SkFontMgr, ListsSystemFamiliesWithTheirStyles) {
    SkGraphics::Init();
    sk_sp<SkFontMgr> manager = SkFontMgr::RefDefault();
    int roboto = -1;
    SkString name, previous;
    for (int i = 0; i < manager->countFamilies(); ++i) {
        manager->getFamilyName(i, &name);
        // previous starts empty, so the first name always passes; after that, strictly increasing
        // names rule out duplicates.
        EXPECT_LT(std::string(previous.c_str()), std::string(name.c_str())); // sorted, each once
        previous = name;
        if (name.equals("Roboto"))
            roboto = i;
    }
    ASSERT_GE(roboto, 0);
    sk_sp<SkFontStyleSet> styles = manager->createStyleSet(roboto);
    bool foundBoldItalic = false;
    for (int j = 0; j < styles->count(); ++j) {
        SkFontStyle style;
        styles->getStyle(j, &style, &name);
        if (style.weight() == 700 && style.slant() == SkFontStyle::kItalic_Slant) {
            foundBoldItalic = true;
            sk_sp<SkTypeface> typeface = styles->createTypeface(j);
            ASSERT_TRUE(typeface);
            EXPECT_TRUE(typeface->isBold());
            EXPECT_TRUE(typeface->isItalic());
        }
    }
    EXPECT_TRUE(foundBoldItalic);
    // An out-of-range index gives an empty style set, not a null one, since the call dereferences
    // it.
    EXPECT_EQ(manager->createStyleSet(-1)->count(), 0);
}

TEST(SkFontMgr, MakesTypefacesFromDataAndByMatching) {
    sk_sp<SkFontMgr> manager = SkFontMgr::RefDefault();
    std::ifstream in(robotoFolder + "Roboto-Bold.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole file is read into memory and copied, so the typeface does not depend on the file
    // name.
    sk_sp<SkTypeface> fromData = manager->makeFromData(SkData::MakeWithCopy(bytes.data(), bytes.size()));
    ASSERT_TRUE(fromData);
    SkString family;
    fromData->getFamilyName(&family);
    EXPECT_STREQ(family.c_str(), "Roboto");
    EXPECT_EQ(fromData->fontStyle(), SkFontStyle::Bold());
    EXPECT_GT(fromData->unicharToGlyph(U'A'), 0);
    // Bytes that are not a font, and a path that does not exist, both give a null typeface.
    EXPECT_FALSE(manager->makeFromData(SkData::MakeWithCopy("not a font", 10)));
    EXPECT_FALSE(manager->makeFromFile("/nonexistent.ttf"));

    sk_sp<SkTypeface> fallback = manager->legacyMakeTypeface(nullptr, SkFontStyle());
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(fallback->isBold());
    // A default SkFont uses the same fallback face as legacyMakeTypeface(nullptr, ...), so both
    // map 'a' to the same glyph.
    EXPECT_EQ(SkFont().getTypeface()->unicharToGlyph(U'a'), fallback->unicharToGlyph(U'a'));
    sk_sp<SkTypeface> matched = manager->legacyMakeTypeface("Roboto", SkFontStyle::Bold());
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->fontStyle().weight(), 700);
}

TEST(SkCanvas, DrawsTextInRobotoStylesAndRotated) {
    sk_sp<SkSurface> surface = SkSurfaces::Raster(SkImageInfo::MakeN32Premul(200, 100));
    SkCanvas* canvas = surface->getCanvas();
    canvas->clear(SK_ColorWHITE);
    SkFont regular(roboto("Regular"), 13), bold(roboto("Bold"), 13), italic(roboto("Italic"), 13);
    for (SkFont* f : {&regular, &bold, &italic}) {
        f->setSubpixel(true);
        f->setHinting(SkFontHinting::kNormal);
    }
    drawText(canvas, U"Install \u2026", 4, 16, regular, 0xFF202020);
    drawText(canvas, U"Quorvandel", 4, 34, bold, 0xFF1565C0);
    drawText(canvas, U"Preview", 4, 52, italic, 0xFF202020);
    SkFont synthetic = regular;
    synthetic.setEmbolden(true);
    drawText(canvas, U"Synthetic", 4, 70, synthetic, 0xFF202020);
    canvas->save();
    canvas->scale(2, 2);
    drawText(canvas, U"x2", 2, 46, regular, 0xFFC62828);
    canvas->restore();
    canvas->save();
    canvas->translate(110, 96); // a vertical label: turned -90 degrees, reading upwards
    // After moving the origin to (110, 96), turning by -90 degrees makes the text's x axis point
    // up the surface.
    canvas->rotate(-90);
    drawText(canvas, U"Vertical", 0, 12, regular, 0xFF2E7D32);
    canvas->restore();
    canvas->save();
    // Turning about (150, 50) keeps the text's starting point near that spot.
    canvas->rotate(20, 150, 50);
    drawText(canvas, U"Turned", 130, 50, bold, 0xFF6A1B9A);
    canvas->restore();
    // A tolerance of 8 allows small differences in glyph rasterisation.
    EXPECT_TRUE(matchesGolden(*surface, "text", 8));
}

#pragma once

#include "graphics/skdata.h"
#include "graphics/skrefcnt.h"
#include "graphics/skstring.h"
#include "graphics/sktypes.h"
#include <memory>
#include <vector>

class GraphicsBridge;

class SkFontStyle {
public:
    enum Weight { kLight_Weight = 300, kNormal_Weight = 400, kBold_Weight = 700 };
    enum Width { kNormal_Width = 5 };
    enum Slant { kUpright_Slant, kItalic_Slant, kOblique_Slant };

    constexpr SkFontStyle() = default;
    constexpr SkFontStyle(int weight, int width, Slant slant)
        : fontWeight(weight), fontWidth(width), fontSlant(slant) {}

    static constexpr SkFontStyle Normal() { return {}; }
    static constexpr SkFontStyle Bold() { return {kBold_Weight, kNormal_Width, kUpright_Slant}; }
    static constexpr SkFontStyle Italic() { return {kNormal_Weight, kNormal_Width, kItalic_Slant}; }
    static constexpr SkFontStyle BoldItalic() { return {kBold_Weight, kNormal_Width, kItalic_Slant}; }

    // CSS weights (100 to 1000), widths 1 (ultra-condensed) to 9 (ultra-expanded).
    constexpr int weight() const { return fontWeight; }
    constexpr int width() const { return fontWidth; }
    constexpr Slant slant() const { return fontSlant; }

    friend constexpr bool operator==(const SkFontStyle&, const SkFontStyle&) = default;

private:
    int fontWeight = kNormal_Weight;
    int fontWidth = kNormal_Width;
    Slant fontSlant = kUpright_Slant;
};

// One face of a font file (FreeType), shared by every font that uses it.
class SkTypeface : public SkRefCnt {
public:
    ~SkTypeface() override;

    SkFontStyle fontStyle() const { return style; }
    bool isBold() const { return style.weight() >= 600; }
    bool isItalic() const { return style.slant() != SkFontStyle::kUpright_Slant; }
    void getFamilyName(SkString* name) const { *name = family; }
    int countGlyphs() const;
    int getUnitsPerEm() const;
    // 0 for characters the face has no glyph for.
    SkGlyphID unicharToGlyph(SkUnichar character) const;

private:
    friend class GraphicsBridge;
    struct Faces;

    explicit SkTypeface(std::unique_ptr<Faces> faces);

    std::unique_ptr<Faces> faces;
    SkFontStyle style;
    SkString family;
};

// The faces of one family that the system's font configuration lists.
class SkFontStyleSet : public SkRefCnt {
public:
    int count() const { return int(styles.size()); }
    void getStyle(int index, SkFontStyle* style, SkString* name) const;
    sk_sp<SkTypeface> createTypeface(int index) const;

private:
    friend class SkFontMgr;
    struct Entry {
        std::string file;
        int faceIndex;
        SkFontStyle style;
        SkString name;
    };

    SkFontStyleSet() = default;

    std::vector<Entry> styles;
};

// Typefaces from font data, files and the system's fonts (fontconfig).
class SkFontMgr : public SkRefCnt {
public:
    // The process's manager; its family list is read once.
    static sk_sp<SkFontMgr> RefDefault();

    // Families in alphabetical order, each under its first name.
    int countFamilies() const { return int(families.size()); }
    void getFamilyName(int index, SkString* name) const;
    sk_sp<SkFontStyleSet> createStyleSet(int index) const;
    // The system's best match for the family (its default family for null or ""); null when there is no font.
    sk_sp<SkTypeface> legacyMakeTypeface(const char familyName[], SkFontStyle style) const;
    // Null when the bytes hold no font face with that index.
    sk_sp<SkTypeface> makeFromData(sk_sp<SkData> data, int faceIndex = 0) const;
    sk_sp<SkTypeface> makeFromFile(const char path[], int faceIndex = 0) const;

private:
    struct Family {
        SkString name;
        sk_sp<SkFontStyleSet> styles;
    };

    SkFontMgr();

    std::vector<Family> families;
};

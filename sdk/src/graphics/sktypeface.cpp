/*
 * Opens font faces through FreeType, hands them to Cairo, and lists the system's fonts through
 * fontconfig. A typeface opens one FT_Face from bytes or from a file and face index, then wraps it
 * in a Cairo font face that owns it. It may later open a second copy for synthetic bold. SkFontMgr
 * reads fontconfig's font list once when it is constructed and groups the outline fonts by family.
 * Its style sets keep file and index entries that open a typeface when asked. Weights, widths and
 * slants are converted between the SkFontStyle scales and fontconfig's scales.
 */
#include "graphics/sktypeface.h"
#include "graphics/cairobridge.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H
#include <map>

namespace {

FT_Library freetype() {
    // The FreeType library is set up on first use and kept for the rest of the run. If
    // FT_Init_FreeType fails, this stays null.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return library;
}

// What a Cairo face needs to keep alive: its FreeType face and the bytes that face reads.
struct FaceOwner {
    FT_Face face;
    sk_sp<SkData> data;
};

FT_Face openFace(const sk_sp<SkData>& data, const std::string& path, int faceIndex) {
    FT_Face face = nullptr;
    // In-memory bytes take priority. The path is used only when data is null.
    FT_Error error = data ? FT_New_Memory_Face(freetype(), data->bytes(), FT_Long(data->size()), faceIndex, &face)
                          : FT_New_Face(freetype(), path.c_str(), faceIndex, &face);
    if (error)
        return nullptr;
    // Bitmap-only faces are rejected, so every face that gets through can be scaled to any size.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

cairo_font_face_t* cairoFace(FT_Face face, const sk_sp<SkData>& data, bool emboldened) {
    static cairo_user_data_key_t ownerKey;
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    auto* owner = new FaceOwner{face, data};
    // The FaceOwner is attached as user data, so its FT_Face and the bytes it reads are released
    // only when Cairo destroys the font face. This is why Faces::face is never freed directly.
    if (cairo_font_face_set_user_data(font, &ownerKey, owner, [](void* p) {
            auto* o = static_cast<FaceOwner*>(p);
            FT_Done_Face(o->face);
            delete o;
        }) != CAIRO_STATUS_SUCCESS) {
        FT_Done_Face(face);
        delete owner;
    }
    // Bold is synthesized on this Cairo face only, so a bold face needs its own cairoFace call.
    if (emboldened)
        cairo_ft_font_face_set_synthesize(font, CAIRO_FT_SYNTHESIZE_BOLD);
    return font;
}

SkFontStyle styleOf(FT_Face face) {
    // Starts from FreeType's style flags, 700 when bold and 400 otherwise, with width 5.
    int weight = face->style_flags & FT_STYLE_FLAG_BOLD ? 700 : 400, width = 5;
    // FreeType marks a missing OS/2 table with version 0xFFFF. Values outside the CSS weight range
    // 100 to 1000 or the width range 1 to 9 are ignored, so a weight class of 0 keeps the
    // flag-based 400 or 700.
    if (auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
        if (os2->usWeightClass >= 100 && os2->usWeightClass <= 1000)
            weight = os2->usWeightClass;
        if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9)
            width = os2->usWidthClass;
    }
    auto slant = face->style_flags & FT_STYLE_FLAG_ITALIC ? SkFontStyle::kItalic_Slant : SkFontStyle::kUpright_Slant;
    return {weight, width, slant};
}

int fromFontconfigWidth(int width) {
    static const int widths[] = {50, 62, 75, 87, 100, 113, 125, 150, 200};
    // Picks the nearest of fontconfig's nine width steps and returns it as 1 to 9. For example, 80
    // is 5 from 75 and 7 from 87, which gives 3. A tie keeps the lower step because the test is
    // strict: 56 gives 1.
    int best = 0;
    for (int i = 1; i < 9; ++i)
        if (std::abs(widths[i] - width) < std::abs(widths[best] - width))
            best = i;
    return best + 1;
}

int toFontconfigWidth(int width) {
    static const int widths[] = {50, 62, 75, 87, 100, 113, 125, 150, 200};
    // Widths are clamped before lookup, so 0 maps to 50 and 12 maps to 200.
    return widths[std::clamp(width, 1, 9) - 1];
}

SkFontStyle styleOf(FcPattern* pattern) {
    // These defaults remain when the pattern lacks a property, because the getter is not expected
    // to write on a miss.
    int weight = FC_WEIGHT_REGULAR, width = FC_WIDTH_NORMAL, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(pattern, FC_WIDTH, 0, &width);
    FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
    auto skSlant = slant == FC_SLANT_ITALIC    ? SkFontStyle::kItalic_Slant
                   : slant == FC_SLANT_OBLIQUE ? SkFontStyle::kOblique_Slant
                                               : SkFontStyle::kUpright_Slant;
    return {FcWeightToOpenType(weight), fromFontconfigWidth(width), skSlant};
}

std::string stringOf(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    // The string is copied out here because the returned pointer belongs to the pattern.
    return reinterpret_cast<const char*>(value);
}

} // namespace

struct SkTypeface::Faces {
    ~Faces() {
        cairo_font_face_destroy(regular);
        if (bold)
            cairo_font_face_destroy(bold);
    }

    // Exactly one source is used when reopening: data when it is non-null, otherwise path with
    // faceIndex. path is empty for faces made from data.
    sk_sp<SkData> data; // or the file and the face index
    std::string path;
    int faceIndex;
    FT_Face face; // owned by regular
    cairo_font_face_t* regular;
    cairo_font_face_t* bold = nullptr; // a face of its own, made on first use
};

SkTypeface::SkTypeface(std::unique_ptr<Faces> f) : faces(std::move(f)) {}

SkTypeface::~SkTypeface() = default;

sk_sp<SkTypeface> GraphicsBridge::makeTypeface(sk_sp<SkData> data, const std::string& path, int faceIndex) {
    FT_Face face = openFace(data, path, faceIndex);
    if (!face)
        return nullptr;
    auto faces = std::make_unique<SkTypeface::Faces>();
    faces->data = data;
    faces->path = path;
    faces->faceIndex = faceIndex;
    faces->face = face;
    // The regular Cairo face takes ownership of face through its user data, as cairoFace sets up.
    faces->regular = cairoFace(face, data, false);
    sk_sp<SkTypeface> typeface(new SkTypeface(std::move(faces)));
    typeface->style = styleOf(face);
    // family_name may be null, and SkString::set stores that as "".
    typeface->family.set(face->family_name);
    return typeface;
}

FT_Face GraphicsBridge::ftFace(const SkTypeface& typeface) {
    return typeface.faces->face;
}

cairo_font_face_t* GraphicsBridge::fontFace(const SkFont& font) {
    SkTypeface::Faces& faces = *font.getTypeface()->faces;
    // Non-bold fonts always share the regular face.
    if (!font.isEmbolden())
        return faces.regular;
    if (!faces.bold) {
        // The bold face reopens the same source, and the resulting FT_Face is owned by the new
        // Cairo face. If reopening fails, the regular face is returned and nothing is cached, so
        // the next call tries again.
        FT_Face face = openFace(faces.data, faces.path, faces.faceIndex);
        if (!face)
            return faces.regular;
        // The bold face is cached on the shared Faces, so every font using this typeface reuses
        // it.
        faces.bold = cairoFace(face, faces.data, true);
    }
    return faces.bold;
}

int SkTypeface::countGlyphs() const {
    return int(faces->face->num_glyphs);
}

int SkTypeface::getUnitsPerEm() const {
    return faces->face->units_per_EM;
}

SkGlyphID SkTypeface::unicharToGlyph(SkUnichar character) const {
    return SkGlyphID(FT_Get_Char_Index(faces->face, FT_ULong(character)));
}

void SkFontStyleSet::getStyle(int index, SkFontStyle* style, SkString* name) const {
    // An index out of range leaves both outputs unchanged, and null outputs are skipped.
    if (index < 0 || index >= count())
        return;
    if (style)
        *style = styles[index].style;
    if (name)
        *name = styles[index].name;
}

sk_sp<SkTypeface> SkFontStyleSet::createTypeface(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    // Each call opens the file again and builds a new typeface.
    return GraphicsBridge::makeTypeface(nullptr, styles[index].file, styles[index].faceIndex);
}

sk_sp<SkFontMgr> SkFontMgr::RefDefault() {
    // The static pointer is never released. sk_ref_sp adds one reference for each caller, so the
    // manager outlives them all. The first call runs the font listing.
    static SkFontMgr* manager = new SkFontMgr(); // one reference held for the whole run
    return sk_ref_sp(manager);
}

SkFontMgr::SkFontMgr() {
    // An empty pattern matches every font. The object set limits which properties each listed
    // pattern carries.
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_OUTLINE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, all, objects);
    std::map<std::string, sk_sp<SkFontStyleSet>> byFamily;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcBool outline = FcFalse;
        std::string family = stringOf(font, FC_FAMILY), file = stringOf(font, FC_FILE);
        // Fonts without a family or a file are skipped, as are non-outline fonts, which matches
        // openFace's rejection of faces that cannot be scaled.
        if (family.empty() || file.empty() || FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch ||
            !outline)
            continue;
        int faceIndex = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &faceIndex);
        // Families are keyed by the first family name. Fonts sharing that name join one set, and
        // std::map keeps the families in alphabetical order.
        sk_sp<SkFontStyleSet>& set = byFamily[family];
        if (!set)
            set.reset(new SkFontStyleSet());
        set->styles.push_back({file, faceIndex, styleOf(font), SkString(stringOf(font, FC_STYLE))});
    }
    for (auto& [name, set] : byFamily)
        families.push_back({SkString(name), set});
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
}

void SkFontMgr::getFamilyName(int index, SkString* name) const {
    if (index >= 0 && index < countFamilies())
        *name = families[index].name;
}

sk_sp<SkFontStyleSet> SkFontMgr::createStyleSet(int index) const {
    // An index out of range gives a new empty set rather than null. An index in range gives the
    // shared set, not a copy.
    if (index < 0 || index >= countFamilies())
        return sk_sp<SkFontStyleSet>(new SkFontStyleSet());
    return families[index].styles;
}

sk_sp<SkTypeface> SkFontMgr::legacyMakeTypeface(const char familyName[], SkFontStyle style) const {
    FcPattern* pattern = FcPatternCreate();
    if (familyName && *familyName)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName));
    // Weight and width are converted to fontconfig's scales. For example, weight 700 becomes
    // FC_WEIGHT_BOLD and width 5 becomes 100.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(style.weight()));
    FcPatternAddInteger(pattern, FC_WIDTH, toFontconfigWidth(style.width()));
    FcPatternAddInteger(pattern, FC_SLANT,
                        style.slant() == SkFontStyle::kItalic_Slant    ? FC_SLANT_ITALIC
                        : style.slant() == SkFontStyle::kOblique_Slant ? FC_SLANT_OBLIQUE
                                                                       : FC_SLANT_ROMAN);
    // Asks for outline fonts, in line with openFace, which accepts only scalable faces.
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // Configuration and default substitution fill in the rest of the pattern, including a default
    // family when none was added, before FcFontMatch picks the closest font.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    sk_sp<SkTypeface> typeface;
    if (match) {
        int faceIndex = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
        std::string file = stringOf(match, FC_FILE);
        // A match with no file name yields null. A file that FreeType cannot open as a scalable
        // face also yields null from makeFromFile.
        if (!file.empty())
            typeface = makeFromFile(file.c_str(), faceIndex);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return typeface;
}

sk_sp<SkTypeface> SkFontMgr::makeFromData(sk_sp<SkData> data, int faceIndex) const {
    // Null or empty data is rejected before FreeType is called.
    if (!data || data->isEmpty())
        return nullptr;
    return GraphicsBridge::makeTypeface(std::move(data), {}, faceIndex);
}

sk_sp<SkTypeface> SkFontMgr::makeFromFile(const char path[], int faceIndex) const {
    // A null path is rejected here. A path FreeType cannot open makes makeTypeface return null.
    if (!path)
        return nullptr;
    return GraphicsBridge::makeTypeface(nullptr, path, faceIndex);
}

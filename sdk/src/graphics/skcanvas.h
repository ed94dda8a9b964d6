#pragma once

#include "graphics/skfont.h"
#include "graphics/skimage.h"
#include "graphics/skmatrix.h"
#include "graphics/skpaint.h"
#include "graphics/skpath.h"
#include "graphics/skregion.h"
#include "graphics/skrrect.h"
#include "graphics/sksamplingoptions.h"
#include <memory>

class GraphicsBridge;
class SkSurface;

enum class SkClipOp { kDifference, kIntersect };

// Draws into a surface's pixels. The matrix maps drawing coordinates to device pixels; clips and the matrix are
// saved and restored together; a layer collects drawing and composites it on restore through its paint.
class SkCanvas {
public:
    SkCanvas(const SkCanvas&) = delete;
    SkCanvas& operator=(const SkCanvas&) = delete;
    ~SkCanvas();

    SkImageInfo imageInfo() const;
    sk_sp<SkSurface> makeSurface(const SkImageInfo& info) const;

    int save();
    // Bounds (in drawing coordinates, optional) limit the layer to the device pixels they touch. The paint's alpha,
    // colour filter and blend mode apply to the layer as a whole.
    int saveLayer(const SkRect* bounds, const SkPaint* paint);
    int saveLayer(const SkRect& bounds, const SkPaint* paint) { return saveLayer(&bounds, paint); }
    int saveLayerAlpha(const SkRect* bounds, unsigned alpha);
    // Restoring with nothing saved does nothing.
    void restore();
    // 1 when nothing is saved.
    int getSaveCount() const;
    void restoreToCount(int count);

    void translate(SkScalar dx, SkScalar dy);
    void scale(SkScalar sx, SkScalar sy);
    void rotate(SkScalar degrees);
    void rotate(SkScalar degrees, SkScalar px, SkScalar py);
    void concat(const SkMatrix& matrix);
    void setMatrix(const SkMatrix& matrix);
    void resetMatrix() { setMatrix(SkMatrix::I()); }
    SkMatrix getTotalMatrix() const;

    void clipRect(const SkRect& rect, SkClipOp op, bool doAntiAlias);
    void clipRect(const SkRect& rect, bool doAntiAlias = false) { clipRect(rect, SkClipOp::kIntersect, doAntiAlias); }
    // The region is in device pixels, whatever the matrix.
    void clipRegion(const SkRegion& deviceRegion, SkClipOp op = SkClipOp::kIntersect);

    // Fills the whole clip.
    void drawColor(SkColor color, SkBlendMode mode = SkBlendMode::kSrcOver);
    void clear(SkColor color) { drawColor(color, SkBlendMode::kSrc); }
    void drawPaint(const SkPaint& paint);
    void drawRect(const SkRect& rect, const SkPaint& paint);
    void drawRRect(const SkRRect& rrect, const SkPaint& paint);
    void drawPath(const SkPath& path, const SkPaint& paint);
    void drawCircle(SkScalar cx, SkScalar cy, SkScalar radius, const SkPaint& paint);
    void drawCircle(SkPoint center, SkScalar radius, const SkPaint& paint) {
        drawCircle(center.fX, center.fY, radius, paint);
    }
    // Always stroked, whatever the paint's style.
    void drawLine(SkScalar x0, SkScalar y0, SkScalar x1, SkScalar y1, const SkPaint& paint);
    void drawLine(SkPoint p0, SkPoint p1, const SkPaint& paint) { drawLine(p0.fX, p0.fY, p1.fX, p1.fY, paint); }

    // Image draws use the paint's alpha, anti-aliasing (of the destination's edges), blend mode and colour filter.
    void drawImage(const SkImage* image, SkScalar x, SkScalar y, const SkSamplingOptions& sampling = {},
                   const SkPaint* paint = nullptr);
    void drawImage(const sk_sp<SkImage>& image, SkScalar x, SkScalar y, const SkSamplingOptions& sampling = {},
                   const SkPaint* paint = nullptr) {
        drawImage(image.get(), x, y, sampling, paint);
    }
    // Samples only inside src (clipped to the image; dst shrinks with it), so no neighbouring pixel bleeds in.
    void drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst, const SkSamplingOptions& sampling,
                       const SkPaint* paint);
    void drawImageRect(const SkImage* image, const SkRect& dst, const SkSamplingOptions& sampling,
                       const SkPaint* paint = nullptr);
    void drawImageRect(const sk_sp<SkImage>& image, const SkRect& dst, const SkSamplingOptions& sampling,
                       const SkPaint* paint = nullptr) {
        drawImageRect(image.get(), dst, sampling, paint);
    }
    // Corners at their natural size (scaled down together when dst is too small), edges stretched along one axis
    // and the centre along both.
    void drawImageNine(const SkImage* image, const SkIRect& center, const SkRect& dst, SkFilterMode filter,
                       const SkPaint* paint = nullptr);

    // One glyph per character, no shaping; (x, y) is the start of the baseline. Text is filled with the paint's
    // colour or shader.
    void drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding, SkScalar x, SkScalar y,
                        const SkFont& font, const SkPaint& paint);

private:
    friend class GraphicsBridge;
    struct Impl;

    explicit SkCanvas(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl;
};

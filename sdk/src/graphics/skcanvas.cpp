/*
 * Implements SkCanvas on one Cairo context, which holds the matrix, clip and paint state.
 * Impl::saves has one entry per save so that restore knows whether to composite a group before
 * cairo_restore. Shape draws go through drawShape: an optional colour-filter group, a cairo_save,
 * the paint, the path, then fill or stroke. Layers and colour filters both draw into a pushed
 * group that is filtered in place and painted back when popped. Image draws paint a surface
 * pattern whose matrix maps the destination rectangle onto the source.
 */
#include "graphics/skcanvas.h"
#include "graphics/cairobridge.h"
#include "graphics/sksurface.h"

#include <algorithm>
#include <cmath>

namespace {

// The rectangle is built under the identity matrix so its coordinates are device pixels. Restoring
// the matrix afterwards leaves the clip in place and the user's transform unchanged. A negative
// width or height clamps to 0, which clips everything away.
void clipToDeviceRect(cairo_t* cr, const SkIRect& r) {
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    // Drops any leftover path so that the clip is only this rectangle.
    cairo_new_path(cr);
    cairo_rectangle(cr, r.fLeft, r.fTop, std::max(0, r.width()), std::max(0, r.height()));
    cairo_clip(cr);
    cairo_set_matrix(cr, &matrix);
}

void strokeCurrentPath(cairo_t* cr, const SkPaint& paint) {
    // Both tables are indexed directly by the paint's cap and join values, so their order has to
    // follow those values.
    static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_cap(cr, caps[paint.getStrokeCap()]);
    cairo_set_line_join(cr, joins[paint.getStrokeJoin()]);
    cairo_set_miter_limit(cr, paint.getStrokeMiter());
    // A width of 0 takes the hairline branch. The identity matrix it sets is undone by the
    // caller's cairo_restore.
    if (paint.getStrokeWidth() > 0) {
        cairo_set_line_width(cr, paint.getStrokeWidth());
    } else {
        // Hairline: the path is already in device space, so a width of 1 there is one device pixel.
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, 1);
    }
    cairo_stroke(cr);
}

// Fills and/or strokes the path that addPath builds, as the paint says.
template <typename AddPath> void drawShape(cairo_t* cr, const SkPaint& paint, cairo_fill_rule_t rule, AddPath addPath) {
    // The scope is constructed before cairo_save, so its destructor runs after cairo_restore. The
    // group is then composited with the caller's own state.
    ColorFilterScope filtered(cr, paint);
    cairo_save(cr);
    applyPaint(cr, paint);
    cairo_new_path(cr);
    addPath(cr);
    cairo_set_fill_rule(cr, rule);
    switch (paint.getStyle()) {
    case SkPaint::kFill_Style:
        cairo_fill(cr);
        break;
    case SkPaint::kStroke_Style:
        strokeCurrentPath(cr, paint);
        break;
    case SkPaint::kStrokeAndFill_Style:
        // Preserving the path lets the stroke reuse it.
        cairo_fill_preserve(cr);
        strokeCurrentPath(cr, paint);
        break;
    }
    cairo_restore(cr);
}

// Source positions of a nine-patch's columns (or rows) and where they land; fixed ends shrink together when the
// destination is shorter than both.
void ninePatchStops(int size, int centerStart, int centerEnd, SkScalar dstStart, SkScalar dstEnd, SkScalar src[4],
                    SkScalar dst[4]) {
    // With size 30, a centre of 10..20 and a destination of 0..10, head plus tail is 20 > 10, so
    // scale is 0.5 and the destination stops are 0, 5, 5, 10. With a destination of 0..100 the
    // scale stays 1, giving 0, 10, 90, 100.
    SkScalar head = centerStart, tail = size - centerEnd, length = dstEnd - dstStart;
    SkScalar scale = head + tail > length ? length / (head + tail) : 1;
    src[0] = 0, src[1] = centerStart, src[2] = centerEnd, src[3] = size;
    dst[0] = dstStart, dst[1] = dstStart + head * scale, dst[2] = dstEnd - tail * scale, dst[3] = dstEnd;
}

} // namespace

// Any mode other than kClear and kSrc maps to OVER.
cairo_operator_t toCairo(SkBlendMode mode) {
    switch (mode) {
    case SkBlendMode::kClear:
        return CAIRO_OPERATOR_CLEAR;
    case SkBlendMode::kSrc:
        return CAIRO_OPERATOR_SOURCE;
    case SkBlendMode::kSrcOver:
        break;
    }
    return CAIRO_OPERATOR_OVER;
}

void applyPaint(cairo_t* cr, const SkPaint& paint) {
    cairo_set_operator(cr, toCairo(paint.getBlendMode_or(SkBlendMode::kSrcOver)));
    cairo_set_antialias(cr, paint.isAntiAlias() ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // cairo_set_source takes its own reference, so the pattern can be destroyed straight after.
    cairo_pattern_t* source = GraphicsBridge::sourcePattern(paint);
    cairo_set_source(cr, source);
    cairo_pattern_destroy(source);
}

// A group is pushed only when there is a filter. The destructor tests the same pointer, so push
// and pop stay paired.
ColorFilterScope::ColorFilterScope(cairo_t* context, const SkPaint& paint)
    : cr(context), filter(paint.getColorFilter()) {
    if (filter)
        cairo_push_group(cr);
}

ColorFilterScope::~ColorFilterScope() {
    if (!filter)
        return;
    cairo_pattern_t* group = cairo_pop_group(cr);
    cairo_surface_t* pixels;
    // If the group isn't backed by a surface, it is painted unfiltered.
    if (cairo_pattern_get_surface(group, &pixels) == CAIRO_STATUS_SUCCESS)
        GraphicsBridge::filterPixels(pixels, *filter);
    // The save keeps the caller's source from being replaced by the group.
    cairo_save(cr);
    cairo_set_source(cr, group);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(group);
}

std::unique_ptr<SkCanvas> GraphicsBridge::makeCanvas(cairo_surface_t* surface) {
    return std::unique_ptr<SkCanvas>(new SkCanvas(std::make_unique<SkCanvas::Impl>(surface)));
}

SkCanvas::SkCanvas(std::unique_ptr<Impl> state) : impl(std::move(state)) {}

SkCanvas::~SkCanvas() = default;

// Always reported as N32 premultiplied at the target's pixel size; the target's own format is not
// consulted.
SkImageInfo SkCanvas::imageInfo() const {
    cairo_surface_t* target = cairo_get_target(impl->cr);
    return SkImageInfo::MakeN32Premul(cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
}

sk_sp<SkSurface> SkCanvas::makeSurface(const SkImageInfo& info) const {
    return SkSurfaces::Raster(info);
}

// Returns the count from before the save, so restoreToCount with that value undoes exactly this
// save.
int SkCanvas::save() {
    int count = getSaveCount();
    cairo_save(impl->cr);
    impl->saves.push_back({false, SkPaint()});
    return count;
}

int SkCanvas::saveLayer(const SkRect* bounds, const SkPaint* paint) {
    int count = getSaveCount();
    // The save comes before the bounds clip and the group. restore paints the group under that
    // clip, and its cairo_restore then removes the clip.
    cairo_save(impl->cr);
    if (bounds)
        clipToDeviceRect(impl->cr, getTotalMatrix().mapRect(*bounds).roundOut());
    cairo_push_group(impl->cr);
    // The paint is copied, since restore needs it after the caller's paint may be gone.
    impl->saves.push_back({true, paint ? *paint : SkPaint()});
    return count;
}

int SkCanvas::saveLayerAlpha(const SkRect* bounds, unsigned alpha) {
    SkPaint paint;
    // Alpha is clamped, so 300 becomes 255.
    paint.setAlpha(std::min(alpha, 255u));
    return saveLayer(bounds, &paint);
}

void SkCanvas::restore() {
    if (impl->saves.empty())
        return;
    Impl::Saved saved = std::move(impl->saves.back());
    impl->saves.pop_back();
    cairo_t* cr = impl->cr;
    // The operator set for compositing is undone by the cairo_restore below, which matches the
    // cairo_save taken before the group was pushed.
    if (saved.layer) {
        cairo_pattern_t* layer = cairo_pop_group(cr);
        cairo_surface_t* pixels;
        if (saved.paint.getColorFilter() && cairo_pattern_get_surface(layer, &pixels) == CAIRO_STATUS_SUCCESS)
            GraphicsBridge::filterPixels(pixels, *saved.paint.getColorFilter());
        cairo_set_source(cr, layer);
        cairo_set_operator(cr, toCairo(saved.paint.getBlendMode_or(SkBlendMode::kSrcOver)));
        cairo_paint_with_alpha(cr, saved.paint.getAlphaf());
        cairo_pattern_destroy(layer);
    }
    cairo_restore(cr);
}

int SkCanvas::getSaveCount() const {
    // Counts the base state, so an empty stack gives 1.
    return int(impl->saves.size()) + 1;
}

void SkCanvas::restoreToCount(int count) {
    // Without the floor of 1, a count of 0 would loop forever, since restore does nothing once the
    // stack is empty.
    while (getSaveCount() > std::max(count, 1))
        restore();
}

void SkCanvas::translate(SkScalar dx, SkScalar dy) {
    cairo_translate(impl->cr, dx, dy);
}

void SkCanvas::scale(SkScalar sx, SkScalar sy) {
    cairo_scale(impl->cr, sx, sy);
}

void SkCanvas::rotate(SkScalar degrees) {
    // Goes through concat, so the rotation composes with the current matrix as translate and scale
    // do.
    concat(SkMatrix::RotateDeg(degrees));
}

void SkCanvas::rotate(SkScalar degrees, SkScalar px, SkScalar py) {
    concat(SkMatrix::RotateDeg(degrees, {px, py}));
}

void SkCanvas::concat(const SkMatrix& matrix) {
    cairo_matrix_t m = GraphicsBridge::toCairo(matrix);
    cairo_transform(impl->cr, &m);
}

void SkCanvas::setMatrix(const SkMatrix& matrix) {
    cairo_matrix_t m = GraphicsBridge::toCairo(matrix);
    cairo_set_matrix(impl->cr, &m);
}

SkMatrix SkCanvas::getTotalMatrix() const {
    cairo_matrix_t m;
    cairo_get_matrix(impl->cr, &m);
    return GraphicsBridge::fromCairo(m);
}

void SkCanvas::clipRect(const SkRect& rect, SkClipOp op, bool doAntiAlias) {
    cairo_t* cr = impl->cr;
    SkRect r = rect;
    // Sorting makes an inverted rectangle clip the same as its normal form.
    r.sort();
    // cairo_clip uses the context's antialias and fill rule at clip time, and clipping saves
    // neither, so both are put back afterwards.
    cairo_antialias_t previous = cairo_get_antialias(cr);
    cairo_set_antialias(cr, doAntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr);
    if (op == SkClipOp::kDifference) {
        // Everything but the rectangle: a frame far outside any device, filled even-odd with the rectangle.
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        cairo_identity_matrix(cr);
        // The frame is ±2^24 device pixels and is built under the identity so that a scale can't
        // shrink it. Filled even-odd with the user-space rectangle, it leaves everything outside
        // that rectangle.
        cairo_rectangle(cr, -(1 << 24), -(1 << 24), 1 << 25, 1 << 25);
        cairo_set_matrix(cr, &matrix);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_rectangle(cr, r.fLeft, r.fTop, r.width(), r.height());
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, previous);
}

void SkCanvas::clipRegion(const SkRegion& deviceRegion, SkClipOp op) {
    cairo_t* cr = impl->cr;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // The whole path is built under the identity, so region rectangles stay in device pixels
    // whatever the matrix is.
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    if (op == SkClipOp::kDifference) {
        // In kDifference mode, this frame, filled even-odd together with the region's rectangles,
        // leaves the area outside them.
        cairo_rectangle(cr, -(1 << 24), -(1 << 24), 1 << 25, 1 << 25);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    for (SkRegion::Iterator it(deviceRegion); !it.done(); it.next())
        cairo_rectangle(cr, it.rect().fLeft, it.rect().fTop, it.rect().width(), it.rect().height());
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_matrix(cr, &matrix);
}

void SkCanvas::drawColor(SkColor color, SkBlendMode mode) {
    SkPaint paint(color);
    paint.setBlendMode(mode);
    drawPaint(paint);
}

void SkCanvas::drawPaint(const SkPaint& paint) {
    cairo_t* cr = impl->cr;
    ColorFilterScope filtered(cr, paint);
    cairo_save(cr);
    applyPaint(cr, paint);
    // cairo_paint covers the whole current clip, so no path is needed.
    cairo_paint(cr);
    cairo_restore(cr);
}

void SkCanvas::drawRect(const SkRect& rect, const SkPaint& paint) {
    SkRect r = rect;
    r.sort();
    drawShape(impl->cr, paint, CAIRO_FILL_RULE_WINDING,
              [&](cairo_t* cr) { cairo_rectangle(cr, r.fLeft, r.fTop, r.width(), r.height()); });
}

void SkCanvas::drawRRect(const SkRRect& rrect, const SkPaint& paint) {
    // A plain rectangle skips building a path.
    if (rrect.isRect()) {
        drawRect(rrect.rect(), paint);
        return;
    }
    SkPath path;
    path.addRRect(rrect);
    drawPath(path, paint);
}

void SkCanvas::drawPath(const SkPath& path, const SkPaint& paint) {
    drawShape(impl->cr, paint, GraphicsBridge::fillRule(path),
              [&](cairo_t* cr) { GraphicsBridge::appendPath(cr, path); });
}

void SkCanvas::drawCircle(SkScalar cx, SkScalar cy, SkScalar radius, const SkPaint& paint) {
    // Written this way so that NaN, zero and negative radii are all skipped.
    if (!(radius > 0))
        return;
    drawShape(impl->cr, paint, CAIRO_FILL_RULE_WINDING, [&](cairo_t* cr) {
        cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
        // Closing makes a stroked circle join at its start point instead of ending in two caps.
        cairo_close_path(cr);
    });
}

void SkCanvas::drawLine(SkScalar x0, SkScalar y0, SkScalar x1, SkScalar y1, const SkPaint& paint) {
    // A copy, so that forcing the stroke style leaves the caller's paint untouched.
    SkPaint stroke = paint;
    stroke.setStyle(SkPaint::kStroke_Style);
    drawShape(impl->cr, stroke, CAIRO_FILL_RULE_WINDING, [&](cairo_t* cr) {
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
    });
}

void SkCanvas::drawImage(const SkImage* image, SkScalar x, SkScalar y, const SkSamplingOptions& sampling,
                         const SkPaint* paint) {
    if (image)
        drawImageRect(image, SkRect::MakeXYWH(x, y, image->width(), image->height()), sampling, paint);
}

void SkCanvas::drawImageRect(const SkImage* image, const SkRect& dst, const SkSamplingOptions& sampling,
                             const SkPaint* paint) {
    if (image)
        drawImageRect(image, SkRect::Make(image->bounds()), dst, sampling, paint);
}

void SkCanvas::drawImageRect(const SkImage* image, const SkRect& srcRect, const SkRect& dstRect,
                             const SkSamplingOptions& sampling, const SkPaint* paint) {
    SkRect src = srcRect, dst = dstRect;
    if (!image || src.isEmpty() || dst.isEmpty())
        return;
    // Clip the source to the image and shrink the destination in proportion.
    SkRect clipped = src;
    if (!clipped.intersect(SkRect::Make(image->bounds())))
        return;
    SkScalar sx = dst.width() / src.width(), sy = dst.height() / src.height();
    dst = SkRect::MakeLTRB(dst.fLeft + (clipped.fLeft - src.fLeft) * sx, dst.fTop + (clipped.fTop - src.fTop) * sy,
                           dst.fRight - (src.fRight - clipped.fRight) * sx,
                           dst.fBottom - (src.fBottom - clipped.fBottom) * sy);
    src = clipped;

    cairo_t* cr = impl->cr;
    SkPaint imagePaint = paint ? *paint : SkPaint();
    ColorFilterScope filtered(cr, imagePaint);
    cairo_surface_t* pixels = GraphicsBridge::surface(*image);
    // Sampling a sub-surface cut to the rounded-out source means the PAD extend repeats only its
    // edge pixels, so no neighbour bleeds in. The whole image is referenced instead so that the
    // destroy at the end balances in both cases.
    SkIRect area = src.roundOut();
    bool whole = area == image->bounds();
    cairo_surface_t* source =
        whole ? cairo_surface_reference(pixels)
              : cairo_surface_create_for_rectangle(pixels, area.fLeft, area.fTop, area.width(), area.height());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_matrix_t toSource;
    // Cairo pattern matrices map user space to pattern space. A point p becomes (p −
    // dst.left)·(src/dst scale) + (src.left − area.left). For src left 10.5, area left 10, dst
    // left 100 and scale 0.5, x = 100 maps to 0.5 and x = 200 maps to 50.5.
    cairo_matrix_init_translate(&toSource, src.fLeft - area.fLeft, src.fTop - area.fTop);
    cairo_matrix_scale(&toSource, src.width() / dst.width(), src.height() / dst.height());
    cairo_matrix_translate(&toSource, -dst.fLeft, -dst.fTop);
    cairo_pattern_set_matrix(pattern, &toSource);
    cairo_pattern_set_filter(pattern,
                             sampling.filter == SkFilterMode::kLinear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    // PAD stops bilinear sampling from fading to transparent at the source's edges.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);

    cairo_save(cr);
    cairo_set_operator(cr, toCairo(imagePaint.getBlendMode_or(SkBlendMode::kSrcOver)));
    cairo_set_antialias(cr, imagePaint.isAntiAlias() ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr);
    cairo_rectangle(cr, dst.fLeft, dst.fTop, dst.width(), dst.height());
    // Clipping to dst instead of filling a rectangle lets paint_with_alpha apply the paint's
    // alpha. The antialias mode set above governs the clip's edges.
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, imagePaint.getAlphaf());
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    // The pattern holds its own reference to the source, so both are released here.
    cairo_surface_destroy(source);
}

void SkCanvas::drawImageNine(const SkImage* image, const SkIRect& center, const SkRect& dst, SkFilterMode filter,
                             const SkPaint* paint) {
    if (!image || dst.isEmpty())
        return;
    SkIRect c = center;
    // A centre outside the image becomes a zero-size point at the middle. The image then splits
    // into four corners, and the edge and centre pieces have zero width.
    if (!c.intersect(image->bounds()))
        c = SkIRect::MakeXYWH(image->width() / 2, image->height() / 2, 0, 0);
    SkScalar srcX[4], dstX[4], srcY[4], dstY[4];
    ninePatchStops(image->width(), c.fLeft, c.fRight, dst.fLeft, dst.fRight, srcX, dstX);
    ninePatchStops(image->height(), c.fTop, c.fBottom, dst.fTop, dst.fBottom, srcY, dstY);
    SkSamplingOptions sampling(filter);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            SkRect s = SkRect::MakeLTRB(srcX[column], srcY[row], srcX[column + 1], srcY[row + 1]);
            SkRect d = SkRect::MakeLTRB(dstX[column], dstY[row], dstX[column + 1], dstY[row + 1]);
            // Empty pieces are skipped, such as a zero-width centre column or a middle column
            // squeezed to nothing when the corners shrink.
            if (!s.isEmpty() && !d.isEmpty())
                drawImageRect(image, s, d, sampling, paint);
        }
}

/*
 * Tests SkRegion as a pixel set held in disjoint rectangles grouped in bands, read back through
 * its iterator. It covers union, hit tests, boolean operations, copies and moves, and rasterising
 * paths with setPath. Scaling is tested by turning a region into its boundary path, transforming
 * that path and rasterising it again.
 */
#include "graphics/skpath.h"
#include "graphics/skregion.h"
#include "skprint.h"
#include <gtest/gtest.h>

#include <vector>

namespace {

// The iterator yields the rectangles band by band, top to bottom and left to right within a band.
std::vector<SkIRect> rectsOf(const SkRegion& region) {
    std::vector<SkIRect> rects;
    for (SkRegion::Iterator it(region); !it.done(); it.next())
        rects.push_back(it.rect());
    return rects;
}

// setPath needs a clip. One reaching ±100000 keeps every test shape whole.
SkRegion scaled(const SkRegion& region, float factor) {
    SkPath boundary;
    region.getBoundaryPath(&boundary);
    boundary.transform(SkMatrix::Scale(factor, factor));
    SkRegion result;
    result.setPath(boundary, SkRegion(SkIRect::MakeLTRB(-100000, -100000, 100000, 100000)));
    return result;
}

} // namespace

TEST(SkRegion, UnionOfRectanglesIteratesAsDisjointBands) {
    SkRegion r;
    EXPECT_TRUE(r.isEmpty());
    // op reports a non-empty result as true.
    EXPECT_TRUE(r.op(SkIRect::MakeLTRB(0, 0, 10, 10), SkRegion::kUnion_Op));
    EXPECT_TRUE(r.isRect());
    r.op(SkIRect::MakeLTRB(5, 5, 15, 15), SkRegion::kUnion_Op);
    r.op(SkIRect::MakeLTRB(100, 100, 100, 120), SkRegion::kUnion_Op); // empty: no change
    EXPECT_TRUE(r.isComplex());
    EXPECT_EQ(r.getBounds(), SkIRect::MakeLTRB(0, 0, 15, 15));
    // The overlapping squares split into three bands: y 0-5 holds only the first square, y 5-10
    // merges both into x 0-15, and y 10-15 holds only the second.
    std::vector<SkIRect> expected = {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}};
    EXPECT_EQ(rectsOf(r), expected);
}

TEST(SkRegion, IntersectsAndContains) {
    SkRegion r(SkIRect::MakeLTRB(0, 0, 10, 10));
    r.op(SkIRect::MakeLTRB(20, 0, 30, 10), SkRegion::kUnion_Op);
    struct Case {
        SkIRect rect;
        bool intersects, contains;
    };
    // The region is two 10x10 squares with a gap at x 10-20. A rectangle spanning the gap touches
    // both squares but is not contained. Right and bottom edges are exclusive, so (10, 10, 20, 20)
    // touches nothing.
    const Case cases[] = {
        {{5, 5, 8, 8}, true, true},   {{12, 0, 18, 10}, false, false}, // in the gap between the two parts
        {{8, 0, 22, 5}, true, false}, {{10, 10, 20, 20}, false, false},
        {{3, 3, 3, 3}, false, false}, {{-2147483520, -2147483520, 2147483520, 2147483520}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.intersects(c.rect), c.intersects) << c.rect;
        EXPECT_EQ(r.contains(c.rect), c.contains) << c.rect;
    }
    EXPECT_TRUE(r.contains(25, 9));
    // y 10 is the exclusive bottom edge of the squares.
    EXPECT_FALSE(r.contains(25, 10));
    // (29, 9) is the last pixel of the right square.
    EXPECT_TRUE(r.intersects(SkRegion(SkIRect::MakeLTRB(29, 9, 40, 40))));
    // An empty region intersects nothing.
    EXPECT_FALSE(r.intersects(SkRegion()));
}

TEST(SkRegion, OperationsCopiesAndTranslation) {
    SkRegion a(SkIRect::MakeWH(10, 10));
    SkRegion b = a;
    b.translate(5, 0);
    EXPECT_EQ(b.getBounds(), SkIRect::MakeLTRB(5, 0, 15, 10));
    EXPECT_EQ(a.getBounds(), SkIRect::MakeWH(10, 10)); // copies are independent

    SkRegion i = a;
    EXPECT_TRUE(i.op(b, SkRegion::kIntersect_Op));
    EXPECT_EQ(i, SkRegion(SkIRect::MakeLTRB(5, 0, 10, 10)));
    SkRegion d = a;
    d.op(b, SkRegion::kDifference_Op);
    EXPECT_EQ(d, SkRegion(SkIRect::MakeLTRB(0, 0, 5, 10)));
    SkRegion x = a;
    x.op(b, SkRegion::kXOR_Op);
    EXPECT_EQ(rectsOf(x).size(), 2u);
    SkRegion moved = std::move(x);
    EXPECT_TRUE(x.isEmpty());
    EXPECT_FALSE(moved.isEmpty());
    // setEmpty reports false.
    EXPECT_FALSE(d.setEmpty());
    EXPECT_TRUE(d.isEmpty());
}

TEST(SkRegion, ScalingThroughTheBoundaryPathRoundsOutward) {
    SkRegion device(SkIRect::MakeLTRB(0, 0, 21, 21));
    device.op(SkIRect::MakeLTRB(3, 21, 7, 25), SkRegion::kUnion_Op);
    struct Case {
        float factor;
        std::vector<SkIRect> rects;
    };
    // At 1 / 1.5: 21 maps to 14, 25 maps to 16.67 and rounds to 17, and x 3-7 maps to 2-4.67,
    // giving 2-5.
    const Case cases[] = {
        {0.5f, {{0, 0, 11, 11}, {1, 11, 4, 13}}},     // 21 / 2 = 10.5 -> 11; the band below starts at 10.5 -> 10
        {1 / 1.5f, {{0, 0, 14, 14}, {2, 14, 5, 17}}}, // no pixel of the device region is lost
        {1.0f, {{0, 0, 21, 21}, {3, 21, 7, 25}}},
    };
    for (const Case& c : cases) {
        SkRegion ui = scaled(device, c.factor);
        SkRegion expected;
        for (const SkIRect& r : c.rects)
            expected.op(r, SkRegion::kUnion_Op);
        EXPECT_EQ(ui, expected) << c.factor;
    }
}

TEST(SkRegion, SetPathOfCurvesCoversPixelCentres) {
    SkPath triangle;
    triangle.moveTo(0, 0).lineTo(10, 0).lineTo(0, 10).close();
    SkRegion r;
    EXPECT_TRUE(r.setPath(triangle, SkRegion(SkIRect::MakeWH(100, 100))));
    EXPECT_TRUE(r.contains(0, 0));
    EXPECT_TRUE(r.contains(4, 4));  // centre (4.5, 4.5): x + y = 9, inside
    EXPECT_FALSE(r.contains(5, 5)); // centre (5.5, 5.5) is outside
    // The centre (9.5, 9.5) sums to 19, well outside x + y = 10.
    EXPECT_FALSE(r.contains(9, 9));

    SkRegion clipped;
    // The triangle lies wholly outside the 20-30 clip, so the result is empty and setPath returns
    // false, as it does for an empty path.
    EXPECT_FALSE(clipped.setPath(triangle, SkRegion(SkIRect::MakeLTRB(20, 20, 30, 30))));
    EXPECT_FALSE(clipped.setPath(SkPath(), SkRegion(SkIRect::MakeWH(10, 10))));

    SkPath circle;
    circle.addCircle(50, 50, 10);
    EXPECT_TRUE(r.setPath(circle, SkRegion(SkIRect::MakeLTRB(0, 0, 50, 100)))); // left half only
    // The circle spans 40-60. The clip ends at x 50, so the right edge is 50.
    EXPECT_EQ(r.getBounds(), SkIRect::MakeLTRB(40, 40, 50, 60));
}

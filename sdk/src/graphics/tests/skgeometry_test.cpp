/*
 * Table-driven checks of the rectangle and rounded-rectangle arithmetic: joining, intersecting,
 * containment, rounding to integers, offsets and radius fitting. Each case streams its input
 * rectangles into the failure message, so a broken case shows which input it was.
 */
#include "graphics/skrect.h"
#include "graphics/skrrect.h"
#include "skprint.h"
#include <gtest/gtest.h>

TEST(SkRect, JoinIgnoresEmptyRectangles) {
    struct Case {
        SkRect a, b, joined;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 8}, {0, 0, 20, 10}},
        {{0, 0, 10, 10}, {50, 50, 50, 60}, {0, 0, 10, 10}}, // zero width: ignored
        {{3, 3, 3, 3}, {1, 2, 4, 5}, {1, 2, 4, 5}},         // empty receiver takes the other
        {{0, 0, 10, 10}, {20, 20, 10, 10}, {0, 0, 10, 10}}, // inverted: empty
    };
    for (const Case& c : cases) {
        SkRect r = c.a;
        // A rectangle with zero width or with right before left counts as empty: join leaves the
        // receiver alone, and an empty receiver becomes the other rectangle.
        r.join(c.b);
        EXPECT_EQ(r, c.joined) << c.a << " + " << c.b;
    }
}

TEST(SkRect, IntersectsOnlyWithSharedArea) {
    struct Case {
        SkRect a, b;
        bool meet;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false}, // touching edges share no area
        {{0, 0, 10, 10}, {2, 2, 2, 8}, false},    // empty rectangle
        {{0, 0, 10, 10}, {-5, -5, 0.5f, 0.5f}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.meet) << c.a << " / " << c.b;
        SkRect r = c.a;
        // When there is no shared area intersect returns false and leaves r unchanged, which is
        // why the expected value falls back to c.a.
        EXPECT_EQ(r.intersect(c.b), c.meet) << c.a << " / " << c.b;
        EXPECT_EQ(r, c.meet ? SkRect::MakeLTRB(std::max(c.a.fLeft, c.b.fLeft), std::max(c.a.fTop, c.b.fTop),
                                               std::min(c.a.fRight, c.b.fRight), std::min(c.a.fBottom, c.b.fBottom))
                            : c.a);
    }
}

TEST(SkRect, ContainsIsHalfOpen) {
    SkRect r = SkRect::MakeXYWH(1, 2, 3, 4);
    EXPECT_TRUE(r.contains(1, 2));
    // The right and bottom edges are excluded: r spans x 1 to 4 and y 2 to 6, so (4, 3) and (2, 6)
    // lie just outside.
    EXPECT_FALSE(r.contains(4, 3));
    EXPECT_FALSE(r.contains(2, 6));
    EXPECT_TRUE(r.contains(SkRect::MakeLTRB(1, 2, 4, 6)));
    // An empty rectangle is not contained, even one inside r.
    EXPECT_FALSE(r.contains(SkRect::MakeLTRB(2, 3, 2, 3)));
}

TEST(SkRect, RoundOutCoversEveryTouchedPixel) {
    struct Case {
        SkRect r;
        SkIRect out, nearest;
    };
    // roundOut floors left and top and ceils right and bottom (-1.5 gives -2, 2.5 gives 3); round
    // takes floor(x + 0.5), so -0.5 gives 0 and -1.5 gives -1. Values beyond the int32 range
    // saturate to its limits.
    const Case cases[] = {
        {{0.2f, 0.2f, 10.1f, 10.1f}, {0, 0, 11, 11}, {0, 0, 10, 10}},
        {{-0.5f, -1.5f, 2.5f, 3.0f}, {-1, -2, 3, 3}, {0, -1, 3, 3}},
        {{4, 4, 4, 4}, {4, 4, 4, 4}, {4, 4, 4, 4}},
        {{-1e20f, 0, 1e20f, 1}, {INT32_MIN, 0, INT32_MAX, 1}, {INT32_MIN, 0, INT32_MAX, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.roundOut(), c.out) << c.r;
        EXPECT_EQ(c.r.round(), c.nearest) << c.r;
    }
}

TEST(SkRect, OffsetOutsetAndSizes) {
    SkRect r = SkRect::MakeXYWH(10, 20, 30, 40);
    r.offset(1, -2);
    EXPECT_EQ(r, SkRect::MakeLTRB(11, 18, 41, 58));
    r.outset(2, 3);
    // Outsetting by (2, 3) grows each side: 11..41 becomes 9..43, width 34, and the centre of
    // 15..61 is 38.
    EXPECT_EQ(r, SkRect::MakeLTRB(9, 15, 43, 61));
    EXPECT_EQ(r.width(), 34);
    EXPECT_EQ(r.centerY(), 38);
    // A NaN edge makes the rectangle empty.
    EXPECT_TRUE(SkRect::MakeLTRB(0, 0, NAN, 1).isEmpty());
    EXPECT_EQ(SkSize::Make(2.5f, 3.49f).toRound(), SkISize::Make(3, 3));
    EXPECT_EQ(SkSize::Make(2.1f, 3.0f).toCeil(), SkISize::Make(3, 3));
}

TEST(SkIRect, JoinIntersectAndContain) {
    SkIRect r = SkIRect::MakeXYWH(0, 0, 10, 10);
    r.join(SkIRect::MakeEmpty());
    EXPECT_EQ(r, SkIRect::MakeWH(10, 10));
    r.join(SkIRect::MakeLTRB(5, 5, 15, 12));
    EXPECT_EQ(r, SkIRect::MakeLTRB(0, 0, 15, 12));
    EXPECT_TRUE(r.contains(SkIRect::MakeLTRB(0, 0, 15, 12)));
    // 12 is the bottom edge, which is excluded, so the point lies outside.
    EXPECT_FALSE(r.contains(14, 12));
    SkIRect i = r;
    // The two rectangles only touch at x = 15, so they share no area; the failed intersect leaves
    // i unchanged.
    EXPECT_FALSE(i.intersect(SkIRect::MakeLTRB(15, 0, 20, 5)));
    EXPECT_EQ(i, r);
    EXPECT_TRUE(i.intersect(SkIRect::MakeLTRB(14, 11, 20, 20)));
    EXPECT_EQ(i, SkIRect::MakeLTRB(14, 11, 15, 12));
    EXPECT_EQ(r.makeOutset(1, 2), SkIRect::MakeLTRB(-1, -2, 16, 14));
}

TEST(SkRRect, RadiiThatDoNotFitAreScaledTogether) {
    const SkVector radii[4] = {{30, 30}, {30, 30}, {10, 10}, {-4, 8}};
    SkRRect rr;
    rr.setRectRadii(SkRect::MakeWH(40, 100), radii);
    // The top edge needs 60 of 40: every radius shrinks by 2/3; the negative corner becomes square.
    EXPECT_FLOAT_EQ(rr.radii(SkRRect::kUpperLeft_Corner).fX, 20);
    EXPECT_FLOAT_EQ(rr.radii(SkRRect::kUpperRight_Corner).fY, 20);
    EXPECT_FLOAT_EQ(rr.radii(SkRRect::kLowerRight_Corner).fX, 10 * 2.0f / 3);
    // A negative radius makes that corner square, even though its other radius is positive.
    EXPECT_TRUE(rr.radii(SkRRect::kLowerLeft_Corner).isZero());
    EXPECT_FALSE(rr.isRect());
    // One radius of zero is enough to make a corner square, so the whole shape is a plain
    // rectangle.
    EXPECT_TRUE(SkRRect::MakeRectXY(SkRect::MakeWH(5, 5), 0, 3).isRect());
    // A zero-width rectangle gives an empty rounded rectangle whatever its radii.
    EXPECT_TRUE(SkRRect::MakeRectXY(SkRect::MakeLTRB(5, 5, 5, 9), 2, 2).isEmpty());
}

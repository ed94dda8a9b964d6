/*
 * Tests the 3x3 SkMatrix and the 4x4 SkM44 by mapping points and comparing them with hand-worked
 * results within small tolerances. The cases cover each basic transform, the order in which pre
 * and post operations apply, bounding boxes of mapped rectangles, inversion, the SVG-ordered
 * affine array, and right-handed rotations about each axis.
 */
#include "graphics/skm44.h"
#include "graphics/skmatrix.h"
#include <gtest/gtest.h>

#include <cmath>

namespace {

// An absolute tolerance of 1e-4 absorbs float error from sine and cosine; for example, cos 90° is
// not exactly zero in float.
void expectNear(SkPoint actual, SkPoint expected, const char* what) {
    EXPECT_NEAR(actual.fX, expected.fX, 1e-4) << what;
    EXPECT_NEAR(actual.fY, expected.fY, 1e-4) << what;
}

} // namespace

TEST(SkMatrix, MapsPointsThroughEachKindOfTransform) {
    struct Case {
        const char* name;
        SkMatrix matrix;
        SkPoint in, out;
    };
    // About pivot (5, 5), a 180° turn moves (6, 5), one unit right of the pivot, to one unit left
    // of it at (4, 5).
    const Case cases[] = {
        {"identity", SkMatrix::I(), {3, 4}, {3, 4}},
        {"translate", SkMatrix::Translate(10, -5), {3, 4}, {13, -1}},
        {"scale", SkMatrix::Scale(2, 0.5f), {3, 4}, {6, 2}},
        {"rotate 90 turns x towards y", SkMatrix::RotateDeg(90), {1, 0}, {0, 1}},
        {"rotate -90", SkMatrix::RotateDeg(-90), {1, 0}, {0, -1}},
        {"rotate 180 about a pivot", SkMatrix::RotateDeg(180, {5, 5}), {6, 5}, {4, 5}},
        {"rotate 45", SkMatrix::RotateDeg(45), {1, 0}, {std::sqrt(0.5f), std::sqrt(0.5f)}},
    };
    for (const Case& c : cases)
        expectNear(c.matrix.mapPoint(c.in), c.out, c.name);
}

TEST(SkMatrix, PreActsBeforeAndPostActsAfter) {
    SkMatrix pre = SkMatrix::Scale(2, 2);
    // The result is Scale * Translate: (1, 1) is moved to (11, 1), then scaled to (22, 2).
    pre.preTranslate(10, 0); // translate first, then scale
    expectNear(pre.mapXY(1, 1), {22, 2}, "pre");

    SkMatrix post = SkMatrix::Scale(2, 2);
    // The result is Translate * Scale: (1, 1) is scaled to (2, 2), then moved to (12, 2).
    post.postTranslate(10, 0); // scale first, then translate
    expectNear(post.mapXY(1, 1), {12, 2}, "post");

    // A canvas that translates then rotates holds Translate * Rotate.
    SkMatrix canvas = SkMatrix::Concat(SkMatrix::Translate(0, 20), SkMatrix::RotateDeg(-90));
    // (5, 0) rotated by -90° gives (0, -5), and adding 20 to y gives (0, 15).
    expectNear(canvas.mapXY(5, 0), {0, 15}, "concat");
}

TEST(SkMatrix, MapRectGivesTheBoundingBox) {
    // Corners (±1, ±1) rotated 45° land on the axes at a distance of sqrt 2, so the bounds are
    // ±sqrt 2.
    SkRect r = SkMatrix::RotateDeg(45).mapRect(SkRect::MakeLTRB(-1, -1, 1, 1));
    float h = std::sqrt(2.0f);
    EXPECT_NEAR(r.fLeft, -h, 1e-5);
    EXPECT_NEAR(r.fBottom, h, 1e-5);
    SkRect dst;
    // The return value says whether the mapped rectangle is still axis-aligned. A 30° turn is not;
    // a scale, even a negative one, is. The x range [1, 3] flips to [-3, -1].
    EXPECT_FALSE(SkMatrix::RotateDeg(30).mapRect(&dst, SkRect::MakeWH(1, 1)));
    EXPECT_TRUE(SkMatrix::Scale(-1, 2).mapRect(&dst, SkRect::MakeLTRB(1, 1, 3, 2)));
    EXPECT_EQ(dst, SkRect::MakeLTRB(-3, 2, -1, 4));
}

TEST(SkMatrix, InvertsOnlyInvertibleMatrices) {
    // preScale and preRotate return the matrix, so the chain builds Translate * Scale * Rotate.
    SkMatrix m = SkMatrix::Translate(3, 4).preScale(2, 5).preRotate(30);
    SkMatrix inverse;
    ASSERT_TRUE(m.invert(&inverse));
    expectNear(inverse.mapPoint(m.mapXY(7, -2)), {7, -2}, "round trip");
    SkMatrix untouched = SkMatrix::Translate(1, 1);
    // A zero scale has determinant 0. invert fails and leaves its output as it was.
    EXPECT_FALSE(SkMatrix::Scale(0, 1).invert(&untouched));
    EXPECT_EQ(untouched, SkMatrix::Translate(1, 1));
}

TEST(SkMatrix, AffineValuesFollowTheSvgOrder) {
    const SkScalar affine[6] = {1, 2, 3, 4, 5, 6}; // x' = 1x + 3y + 5, y' = 2x + 4y + 6
    SkMatrix m;
    m.setAffine(affine);
    // (1, 1) gives 1 + 3 + 5 = 9 and 2 + 4 + 6 = 12.
    expectNear(m.mapXY(1, 1), {9, 12}, "affine");
    // Skew X is the coefficient of y in x' (3), and skew Y is that of x in y' (2).
    EXPECT_EQ(m.getSkewX(), 3);
    EXPECT_EQ(m.getSkewY(), 2);
    EXPECT_FALSE(m.isIdentity());
    EXPECT_TRUE(SkMatrix::Translate(2, 3).isTranslate());
}

TEST(SkM44, RotationsAboutTheAxesAreRightHanded) {
    const float quarter = SK_ScalarPI / 2;
    struct Case {
        const char* name;
        SkM44 m;
        SkV4 in, out;
    };
    const Case cases[] = {
        {"z turns x to y", SkM44::Rotate({0, 0, 1}, quarter), {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"x turns y to z", SkM44::Rotate({1, 0, 0}, quarter), {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"y turns z to x", SkM44::Rotate({0, 2, 0}, quarter), {0, 0, 1, 1}, {1, 0, 0, 1}},
        {"product applies the right factor first",
         SkM44::Rotate({0, 1, 0}, quarter) * SkM44::Rotate({0, 0, 1}, quarter),
         {1, 0, 0, 1},
         {0, 1, 0, 1}},
        {"zero axis", SkM44::Rotate({0, 0, 0}, 1), {1, 2, 3, 1}, {1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SkV4 v = c.m.map(c.in.x, c.in.y, c.in.z, c.in.w);
        EXPECT_NEAR(v.x, c.out.x, 1e-6) << c.name;
        EXPECT_NEAR(v.y, c.out.y, 1e-6) << c.name;
        EXPECT_NEAR(v.z, c.out.z, 1e-6) << c.name;
        EXPECT_NEAR(v.w, c.out.w, 1e-6) << c.name;
    }
}

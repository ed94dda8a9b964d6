#pragma once

#include "graphics/sktypes.h"

struct SkV3 {
    SkScalar x = 0, y = 0, z = 0;
};

struct SkV4 {
    SkScalar x = 0, y = 0, z = 0, w = 0;
};

// 4 x 4 matrix for the few 3D rotations the interface draws; it is plain maths and never reaches the canvas.
class SkM44 {
public:
    SkM44() = default;

    // Rotation about the axis (normalised here) by the angle, right-handed; a zero axis gives the identity.
    static SkM44 Rotate(SkV3 axis, SkScalar radians);

    SkScalar rc(int row, int column) const { return m[row][column]; }
    SkV4 map(SkScalar x, SkScalar y, SkScalar z, SkScalar w) const;
    friend SkM44 operator*(const SkM44& a, const SkM44& b);

private:
    SkScalar m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

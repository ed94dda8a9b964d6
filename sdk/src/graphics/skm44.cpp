/*
 * Does the SkM44 arithmetic on the row-major m array: an axis-angle rotation, mapping one
 * four-component vector, and matrix products. Row i of the matrix gives output component i.
 */
#include "graphics/skm44.h"

#include <cmath>

SkM44 SkM44::Rotate(SkV3 axis, SkScalar radians) {
    SkM44 r;
    // Computed in double. A zero-length axis returns r untouched, which is the identity.
    double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    if (length == 0)
        return r;
    double x = axis.x / length, y = axis.y / length, z = axis.z / length;
    double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    // Rodrigues' rotation formula. For axis (0, 0, 1) at 90 degrees, the top-left block is about
    // {0, -1}, {1, 0}, which maps x onto y.
    const double rows[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                               {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                               {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    // Only the 3 x 3 block is written; the fourth row and column stay identity.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = SkScalar(rows[i][j]);
    return r;
}

SkV4 SkM44::map(SkScalar x, SkScalar y, SkScalar z, SkScalar w) const {
    const SkScalar v[4] = {x, y, z, w};
    SkScalar out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] + m[i][3] * v[3];
    return {out[0], out[1], out[2], out[3]};
}

SkM44 operator*(const SkM44& a, const SkM44& b) {
    SkM44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            SkScalar sum = 0;
            // Row i of a is dotted with column j of b, so (a * b).map(v) applies b first and then
            // a.
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

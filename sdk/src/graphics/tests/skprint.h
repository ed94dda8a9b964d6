/*
 * Writes rectangles as (left, top, right, bottom) and points as (x, y). Because they are inline in
 * a header, several test files can include them without clashing definitions.
 */
#pragma once

#include "graphics/skrect.h"
#include <ostream>

// Readable failure messages for the geometry types.
inline std::ostream& operator<<(std::ostream& out, const SkIRect& r) {
    return out << "(" << r.fLeft << ", " << r.fTop << ", " << r.fRight << ", " << r.fBottom << ")";
}

inline std::ostream& operator<<(std::ostream& out, const SkRect& r) {
    return out << "(" << r.fLeft << ", " << r.fTop << ", " << r.fRight << ", " << r.fBottom << ")";
}

inline std::ostream& operator<<(std::ostream& out, const SkPoint& p) {
    return out << "(" << p.fX << ", " << p.fY << ")";
}

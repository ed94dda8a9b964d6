#pragma once

#include "graphics/skcolor.h"
#include "graphics/skmatrix.h"
#include "graphics/skrefcnt.h"
#include <vector>

class GraphicsBridge;

enum class SkTileMode { kClamp, kRepeat, kMirror, kDecal };

// The colour source of a paint other than its plain colour: a linear gradient.
class SkShader : public SkRefCnt {
private:
    friend class GraphicsBridge;
    friend class SkGradientShader;

    SkShader() = default;

    SkPoint start, end;
    std::vector<SkColor> colors;
    std::vector<SkScalar> positions;
    SkTileMode tileMode = SkTileMode::kClamp;
    SkMatrix localMatrix;
};

class SkGradientShader {
public:
    // A gradient along the line from points[0] to points[1]; positions (0 to 1, null for even spacing) place the
    // colours on it. Colours are interpolated unpremultiplied. Null for fewer than two colours.
    static sk_sp<SkShader> MakeLinear(const SkPoint points[2], const SkColor colors[], const SkScalar positions[],
                                      int count, SkTileMode mode, uint32_t flags = 0,
                                      const SkMatrix* localMatrix = nullptr);
};

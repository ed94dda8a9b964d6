#pragma once

#include "graphics/skrefcnt.h"
#include <array>

class GraphicsBridge;

// Changes every colour drawn through it. The only kind is a 4 x 5 colour matrix.
class SkColorFilter : public SkRefCnt {
private:
    friend class GraphicsBridge;
    friend class SkColorFilters;

    SkColorFilter() = default;

    std::array<float, 20> matrix{};
};

class SkColorFilters {
public:
    // Rows give the output red, green, blue and alpha; columns weigh the input red, green, blue and alpha and add a
    // constant. It acts on unpremultiplied values from 0 to 1 (constants too) and the results are clamped to 0..1.
    static sk_sp<SkColorFilter> Matrix(const float rowMajor[20]);
};

#pragma once

enum class SkFilterMode { kNearest, kLinear };

// How images are sampled when drawn: nearest pixel (the default) or bilinear; there are no mipmaps.
struct SkSamplingOptions {
    SkFilterMode filter = SkFilterMode::kNearest;

    SkSamplingOptions() = default;
    explicit SkSamplingOptions(SkFilterMode mode) : filter(mode) {}

    friend bool operator==(const SkSamplingOptions&, const SkSamplingOptions&) = default;
};

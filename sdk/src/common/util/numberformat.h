#pragma once

#include <cstdint>
#include <string>

// How formatNumber writes a number: decimals or significant digits, metric prefix and unit.
struct NumberFormat {
    enum Flags : uint32_t {
        showPlus = 0x01,
        trimZeros = 0x02,
        milli = 0x04,
        kilo = 0x08,
        significant = 0x10,
    };

    uint32_t flags = 0;
    int32_t digits = 0;
    std::wstring unit;
};

// The display text of a number, e.g. "12.345 kHz" (a narrow no-break space before the
// prefix and unit, U+2212 as the minus sign).
std::wstring formatNumber(float value, const NumberFormat& format);

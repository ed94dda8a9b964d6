/*
 * Formats a float into wide text following NumberFormat. The value first takes an optional k or m
 * prefix, then fixed or significant decimals are chosen, with trimming of trailing zeros when
 * asked. The fixed text is made from the exact float and its trailing zeros adjusted. Then come
 * the plus sign, the prefix and unit after a narrow no-break space, and a true minus sign.
 */
#include "util/numberformat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

struct Scaled {
    float value;
    int exponent;
    const char* prefix;
};

int decimalExponent(float value) {
    if (value == 0.0f || std::isnan(value))
        return -10;
    if (std::isinf(value))
        return std::numeric_limits<int>::max() / 2; // above every threshold, without overflow
    // 1234 gives 3, and 0.05 gives -2.
    return static_cast<int>(std::floor(std::log10(std::fabs(value))));
}

Scaled applyPrefix(float value, uint32_t flags) {
    const int e = decimalExponent(value);
    if ((flags & NumberFormat::kilo) && e > 2)
        return {static_cast<float>(static_cast<double>(value) * 0.001), e - 3, "k"};
    if ((flags & NumberFormat::milli) && e < 0)
        return {value * 1000.0f, e + 3, "m"};
    return {value, e, ""};
}

float roundToSignificant(float value, int digits) {
    if (value == 0.0f)
        return value;
    // 1234 to 2 digits: e = 3, unit 100, result 1200.
    const double unit = std::pow(10.0, decimalExponent(value) + 1 - digits);
    return static_cast<float>(std::round(static_cast<double>(value) / unit) * unit);
}

std::string nanText(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits == 0xFFC00000u)
        return "nan(ind)";
    return (bits & 0x00400000u) ? "nan" : "nan(snan)";
}

// Fixed notation with the given decimals, correctly rounded from the exact single-precision value.
std::string fixedText(float value, int decimals) {
    if (decimals > 999999999)
        return {};
    std::string text = std::signbit(value) ? "-" : "";
    const float magnitude = std::fabs(value);
    if (std::isnan(value))
        return text + nanText(value);
    if (std::isinf(value))
        return text + "inf";
    char buffer[100];
    // The buffer end is moved back by the sign's length. A negative decimal count means 6.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - text.size(), magnitude, std::chars_format::fixed,
                                      decimals < 0 ? 6 : decimals);
    if (result.ec != std::errc())
        return {};
    return text.append(buffer, result.ptr);
}

void adjustZeros(std::string& text, int zeros, int decimals) {
    if (zeros < 0) {
        // "1.2000" with zeros -3 becomes "1.2", and a point left at the end is dropped too.
        for (int removed = 0; removed < -zeros && !text.empty() && text.back() == '0'; ++removed)
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    } else if (zeros > 0) {
        // Padding a number printed without decimals needs the point first.
        if (decimals == 0)
            text += '.';
        text.append(static_cast<size_t>(zeros), '0');
    }
}

} // namespace

std::wstring formatNumber(float value, const NumberFormat& format) {
    const int d = std::max(format.digits, 0);
    // A "+" only for a number whose sign is not set, so that negative zero never reads "+-0".
    const bool plus = (format.flags & NumberFormat::showPlus) && !std::isnan(value) && !std::signbit(value);

    Scaled scaled = applyPrefix(value, format.flags);
    const int e = scaled.exponent;
    // Decimals printed before trimming: 4 at e = 0, 1 at e = 3, none from e = 4.
    const int q = std::min(std::max(4 - e, 0), 4);
    const bool trim = format.flags & NumberFormat::trimZeros;
    int p = trim ? q : d;
    // With trimming, 1.5 at d = 2 prints "1.5000", and z = -2 trims it to "1.50".
    int z = trim ? d - q : 0;
    if (format.flags & NumberFormat::significant) {
        // Decimals for d significant digits: 12.34 with d = 3 has e = 1 and gets 1 decimal,
        // "12.3". From e = d - 1 up there are none.
        const int f = std::min(d - 1, std::max(d - 1 - e, 0));
        p = trim ? q : f;
        z = trim ? f - q : 0;
        if (!trim)
            scaled.value = roundToSignificant(scaled.value, d);
    }

    std::string text = fixedText(scaled.value, p);
    adjustZeros(text, z, p);

    std::wstring result(text.begin(), text.end());
    if (plus)
        result.insert(0, 1, L'+');
    const std::wstring prefix(scaled.prefix, scaled.prefix + std::char_traits<char>::length(scaled.prefix));
    if (!prefix.empty() || !format.unit.empty())
        result += L'\u202F' + prefix + format.unit;
    if (!result.empty() && result[0] == L'-')
        result[0] = L'\u2212';
    return result;
}

/*
 * Checks formatNumber, which turns a float, a digits count, NumberFormat flags and a unit into a
 * wide string. The table shows a narrow no-break space U+202F before any prefix or unit and U+2212
 * for minus. It also shows that ties round to even, kilo applies from 1000 upward, milli applies
 * even to zero, and the result is empty when the text would not fit the work buffer.
 */
#include "util/numberformat.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using F = NumberFormat;

// Digits is the number of decimals, or the number of significant digits when the significant flag
// is set; a negative count acts as 0.
struct FormatCase {
    float value;
    uint32_t flags;
    int32_t digits;
    const wchar_t* unit;
    const wchar_t* text;
};

TEST(FormatNumber, WritesTheTableOfCases) {
    const float inf = std::numeric_limits<float>::infinity();
    // With trimZeros, digits is a minimum number of decimals, and more appear when the value needs
    // them, as 123.25 with 0 shows. ShowPlus marks zero and positive values, but negative zero
    // keeps its minus.
    for (const FormatCase& c : std::initializer_list<FormatCase>{
             {12345.0f, F::kilo | F::trimZeros, 2, L"Hz", L"12.345\u202FkHz"},
             {42.4f, 0, 0, L"", L"42"},
             {-3.6f, 0, 0, L"", L"\u22124"},
             {0.5f, 0, 0, L"", L"0"}, // ties to even
             {1.5f, 0, 0, L"", L"2"},
             {2.5f, 0, 0, L"", L"2"},
             {99.0f, 0, 0, L"", L"99"},
             {0.25f, 0, 2, L"%", L"0.25\u202F%"},
             {0.0f, F::milli, 0, L"", L"0\u202Fm"},
             {0.0f, F::milli, 1, L"s", L"0.0\u202Fms"},
             {0.0125f, F::milli, 1, L"s", L"12.5\u202Fms"},
             {999.0f, F::kilo, 0, L"", L"999"},
             {1000.0f, F::kilo | F::milli, 1, L"", L"1.0\u202Fk"},
             {0.0f, F::significant, 3, L"", L"0.00"},
             {1234.5f, F::significant, 3, L"", L"1230"},
             {0.012345f, F::significant, 3, L"", L"0.01"}, // never more than digits - 1 decimals,
             {9.996f, F::significant, 3, L"", L"10.00"},   // decimals chosen before rounding,
             {1.5f, F::trimZeros, 1, L"", L"1.5"},
             {1.5f, F::trimZeros, 2, L"", L"1.50"},
             {2.0f, F::trimZeros, 0, L"", L"2"},
             {123.25f, F::trimZeros, 0, L"", L"123.25"},
             {2.0f, F::significant | F::trimZeros, 3, L"", L"2.00"},
             {5.0f, F::showPlus, 1, L"dB", L"+5.0\u202FdB"},
             {0.0f, F::showPlus, 0, L"", L"+0"},
             {-5.0f, F::showPlus, 1, L"", L"\u22125.0"},
             {-0.0f, F::showPlus, 0, L"", L"\u22120"},
             {1.0f, 0, -3, L"", L"1"},
             {1.0f, 0, 5, L"", L"1.00000"},
             {inf, 0, 0, L"", L"inf"},
             {-inf, 0, 0, L"", L"\u2212inf"},
             {inf, F::showPlus, 0, L"", L"+inf"},
             {inf, F::kilo, 0, L"", L"inf\u202Fk"},
             {1e30f, 0, 80, L"", L""}, // longer than the work buffer
         })
        EXPECT_EQ(formatNumber(c.value, {c.flags, c.digits, c.unit}), c.text) << c.value << " " << c.flags;
}

TEST(FormatNumber, SpellsNotANumberByItsKind) {
    const float quiet = std::bit_cast<float>(0x7FC00000u);
    const float signalling = std::bit_cast<float>(0x7FA00000u);
    const float indefinite = std::bit_cast<float>(0xFFC00000u);
    // The kind of NaN selects the spelling, and the sign of the indefinite pattern gives the
    // minus. ShowPlus adds no plus to a NaN.
    EXPECT_EQ(formatNumber(quiet, {}), L"nan");
    EXPECT_EQ(formatNumber(signalling, {}), L"nan(snan)");
    EXPECT_EQ(formatNumber(indefinite, {}), L"\u2212nan(ind)");
    EXPECT_EQ(formatNumber(quiet, {F::showPlus, 0, L""}), L"nan");
}

} // namespace

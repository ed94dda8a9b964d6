/*
 * Checks that Unix seconds become whole days by rounding toward negative infinity, so -1 second is
 * day -1 and -86401 is day -2, and that each day number is formatted as year-month-day.
 */
#include "common/release.h"
#include <gtest/gtest.h>

TEST(Release, DatesAreWholeDaysRoundedDownAndFormattedAsIsoDates) {
    struct Case {
        int64_t seconds;
        int32_t day;
        const wchar_t* text;
    };
    for (const Case& c : {Case{-1, -1, L"1969-12-31"}, Case{0, 0, L"1970-01-01"}, Case{86399, 0, L"1970-01-01"},
                          Case{86400, 1, L"1970-01-02"}, Case{-86400, -1, L"1969-12-31"},
                          Case{-86401, -2, L"1969-12-30"}, Case{1684281600, 19494, L"2023-05-17"}}) {
        EXPECT_EQ(daysSinceEpoch(c.seconds), c.day) << c.seconds;
        EXPECT_EQ(formatReleaseDate(c.day), c.text) << c.seconds;
    }
}

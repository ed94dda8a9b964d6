/*
 * Holds the release date conversions and the name check used before index names become path
 * pieces.
 */
#include "common/release.h"

#include "util/stringutil.h"
#include <date/date.h>

int32_t daysSinceEpoch(int64_t seconds) {
    // Integer division truncates toward zero, so a negative remainder means the day is one
    // earlier: -1 s gives 0 with remainder -1, hence day -1.
    int64_t days = seconds / 86400;
    if (seconds % 86400 < 0)
        --days;
    return static_cast<int32_t>(days);
}

std::wstring formatReleaseDate(int32_t days) {
    return fromUtf8(date::format("%Y-%m-%d", date::sys_days(date::days(days))));
}

bool isSafeName(const std::wstring& name) {
    // The explicit length of 3 keeps the NUL character in the set; a plain literal would end
    // before it.
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(std::wstring(L"/\\\0", 3)) == name.npos;
}

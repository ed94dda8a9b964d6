#pragma once

#include "util/error.h"

#include <optional>
#include <string>

namespace testsupport {

// The value of the error's first info under the key; none when it has no such info.
inline std::optional<std::wstring> infoOf(const Error& error, const std::wstring& key) {
    for (const auto& [name, value] : error.infos)
        if (name == key)
            return value;
    return std::nullopt;
}

} // namespace testsupport

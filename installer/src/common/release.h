#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// What one release offers for one product.
struct PluginVersionData {
    std::wstring packageMac;
    // Empty when the release has no preset package for the product.
    std::wstring packagePresets;
    std::vector<std::wstring> dependencies;
    std::set<std::wstring> formats;
};

// One release of the release index.
struct Release {
    uint32_t version = 0;
    // Whole days since 1970-01-01 (UTC).
    int32_t date = 0;
    std::wstring notes;
    // Dependency name to package file name.
    std::map<std::wstring, std::wstring> dependencies;
    // Product id to what the release offers for it.
    std::map<std::wstring, PluginVersionData> pluginVersionData;
    bool preview = false;
};

// Whole days since 1970 from seconds, rounding down (-1 s is day -1).
int32_t daysSinceEpoch(int64_t seconds);
// A release date as "%Y-%m-%d".
std::wstring formatReleaseDate(int32_t days);

// Names from the index become pieces of paths: none may climb out of its folder or name a folder itself.
bool isSafeName(const std::wstring& name);

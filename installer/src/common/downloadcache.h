#pragma once

#include "util/error.h"
#include "util/types.h"
#include <string>

// The data folder's "cache": where the loaders keep the server's files under their cache names, so that a later
// run (or an offline one) finds them.
fs::path getCacheFolder();
fs::path getCachePath(const std::wstring& cacheName);

// "Error reading file '" + path + "': [" + code + "] " + the system's text, for a cached file that cannot be read.
Error cacheReadError(const fs::path& path, int code, const std::string& text,
                     SourceLocation location = SourceLocation::current());

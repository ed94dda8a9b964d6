#pragma once

#include "util/types.h"
#include <boost/system/error_code.hpp>
#include <utility>
#include <vector>

// What relaxPermissionsRecursive could not change, in walk order: a folder before its contents.
using PathErrors = std::vector<std::pair<boost::system::error_code, fs::path>>;

// Copies a file or a whole folder tree, also between file systems, following links in the source.
// Never overwrites: an existing file fails the copy with EEXIST, or with skipExisting is left as it
// is while the rest is copied; a link in the target is never written through. The first failure
// is in ec.
void copyDirectory(const fs::path& source, const fs::path& target, boost::system::error_code& ec, bool skipExisting);

// How often the path can be replaced by its parent until that is empty: "/a/b/c" 3, "/" 0.
int countPathComponents(fs::path path);

// path relative to base (both normalised, links resolved as far as they exist); empty on any
// error, and with requireInside also when path lies outside base.
fs::path relativePath(fs::path base, fs::path path, bool requireInside);

// Adds every missing one of the nine access bits (0777), keeping the special bits. A failed change
// is logged as a warning; only a status that cannot be read for a reason other than absence throws.
void relaxPermissions(const fs::path& path);
void relaxPermissions(const fs::path& path, boost::system::error_code& ec);

// Relaxes the path and, below a folder, everything in it. Symbolic links are neither changed nor
// followed, so a link planted in a shared folder cannot lead the walk outside it.
PathErrors relaxPermissionsRecursive(const fs::path& path);

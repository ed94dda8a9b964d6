#pragma once

#include "util/types.h"
#include <string>

struct zip;

// Extracts every file entry whose name starts with prefix into target, the prefix cut off, keeping
// the stored modes without the set-user-id and set-group-id bits (0666 when none are stored).
// Entries with absolute names or ".." elements, and entries whose path would pass through a
// symbolic link, stop the extraction: nothing is ever written or changed through a link.
// Failures throw (std::runtime_error, std::system_error, fs::filesystem_error); what was already
// written stays. removeMetaFiles also deletes a "<file>.meta" lying beside each extracted file.
void unzip(const fs::path& zipPath, const std::wstring& prefix, const fs::path& target, bool removeMetaFiles);

// The same on an archive the caller has opened and closes itself.
void extractArchive(struct zip* archive, const std::wstring& prefix, const fs::path& target, bool removeMetaFiles);

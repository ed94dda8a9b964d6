#pragma once

#include "util/types.h"
#include <string>

// Replaces the file's content as one step: the bytes go to a new file beside it (created exclusively, never through
// a link), which is opened up to all accounts, flushed to disk and renamed over the old one. A crash leaves either the
// old file or the new one, never a truncated file. Throws fs::filesystem_error; the old file then stays as it was.
void writeFileReplacing(const fs::path& path, const std::string& bytes);

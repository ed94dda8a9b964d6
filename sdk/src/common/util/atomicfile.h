#pragma once

#include "util/types.h"
#include <boost/system/error_code.hpp>
#include <string>

// Adds the missing ones of all nine access bits to an open file, so that every account can read and write it. Unlike
// a change by path, it cannot be turned onto another file by a link swapped in after the open. A failure is logged.
void relaxOpenFile(int fd, const fs::path& path);

// Replaces the file at path with the bytes, opened up to all accounts: they are written to a new file in the same
// folder, which is then renamed over the old one, so that readers and a crash see either the old contents or the new,
// never a part. On failure the old file is left as it was and the error is returned.
boost::system::error_code replaceFile(const fs::path& path, const std::string& bytes);

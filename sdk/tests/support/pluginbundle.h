#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

namespace testsupport {

// A bundle folder whose "Contents/Info.plist" gives the version as CFBundleShortVersionString (no such key when
// the version is empty).
void writePluginBundle(const boost::filesystem::path& bundle, const std::string& version);

} // namespace testsupport

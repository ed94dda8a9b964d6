#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

namespace testsupport {

// A bundle folder whose "Contents/Info.plist" gives the version as CFBundleShortVersionString (no such key when
// the version is empty).
void writePluginBundle(const boost::filesystem::path& bundle, const std::string& version);
// The text of such an Info.plist, for a bundle of that name.
std::string pluginInfoPlist(const std::string& name, const std::string& version);

} // namespace testsupport

/*
 * Writes minimal plist files that give a plugin bundle its name and an optional short version
 * string.
 */
#include "support/pluginbundle.h"

#include "support/tempdir.h"

namespace testsupport {

void writePluginBundle(const boost::filesystem::path& bundle, const std::string& version) {
    // The name is the folder's stem, so "Echo.bundle" gives the name "Echo".
    writeFile(bundle / "Contents/Info.plist", pluginInfoPlist(bundle.stem().string(), version));
}

std::string pluginInfoPlist(const std::string& name, const std::string& version) {
    std::string entries = "<key>CFBundleName</key><string>" + name + "</string>";
    if (!version.empty())
        entries += "<key>CFBundleShortVersionString</key><string>" + version + "</string>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

} // namespace testsupport

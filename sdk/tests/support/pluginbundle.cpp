#include "support/pluginbundle.h"

#include "support/tempdir.h"

namespace testsupport {

void writePluginBundle(const boost::filesystem::path& bundle, const std::string& version) {
    std::string entries = "<key>CFBundleName</key><string>" + bundle.stem().string() + "</string>";
    if (!version.empty())
        entries += "<key>CFBundleShortVersionString</key><string>" + version + "</string>";
    writeFile(bundle / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
                  "</dict></plist>\n");
}

} // namespace testsupport

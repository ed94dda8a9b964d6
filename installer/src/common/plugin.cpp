#include "common/plugin.h"

#include "system/platform.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <stdexcept>

namespace {

constexpr uint32_t magenta = 0xFFFF00FF;

} // namespace

uint32_t parseProductColor(const std::string& text) {
    try {
        return static_cast<uint32_t>(std::stoi(text, nullptr, 16)) | 0xFF000000u;
    } catch (const std::logic_error&) {
        return magenta;
    }
}

Plugin::Plugin(const boost::property_tree::ptree& entry, ptr<Configuration> configuration)
    : configuration(std::move(configuration)) {
    id = fromUtf8(entry.get<std::string>("id"));
    displayName = fromUtf8(entry.get<std::string>("displayName"));
    fileName = fromUtf8(entry.get<std::string>("fileName"));
    free = entry.get<std::string>("free", "") == "true";
    tagLine = fromUtf8(entry.get<std::string>("tagLine", ""));
    if (auto text = entry.get_optional<std::string>("color"))
        color = parseProductColor(*text);
}

void Plugin::addVersion(uint32_t version) {
    if (version > newestVersion)
        newestVersion = version;
    versions.insert(version);
}

void Plugin::addFormat(const std::wstring& formatId) {
    formats.insert(formatId);
}

uint32_t Plugin::findInstalledVersion(const PluginFormat& format) const {
    const fs::path path = installedBundlePath(format, fileName);
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && status.type() != fs::file_not_found)
        logWarning(L"Could not look at '", fromUtf8(path.string()), L"': ", fromUtf8(ec.message()));
    if (!fs::exists(status))
        return 0;
    const uint32_t version = format.kind == PluginFormatKind::Sonolet ? newestVersion : readBundleInfo(path).version;
    // A bundle without a readable version still counts as installed.
    return version == 0 ? 1 : version;
}

void Plugin::refreshInstallState() {
    installedVersion = 0;
    installedKinds.clear();
    for (const PluginFormat& format : configuration->formats) {
        if (!format.enabled || !hasFormat(format.id))
            continue;
        const uint32_t version = findInstalledVersion(format);
        if (version == 0)
            continue;
        if (installedVersion == 0 || version < installedVersion)
            installedVersion = version;
        installedKinds.insert(format.kind);
    }
    installStateChanged.emit(*this);
}

/*
 * Works out the fixed locations on this computer. These are the data folder under the system
 * Application Support folder named after makerName, the user's presets folder, the plug-in
 * folders, installer bundles, banks and factory presets, plus the website address. getSystemPaths
 * builds one SystemPaths on its first call and returns that same object afterwards. Wide text is
 * turned into paths through UTF-8 throughout.
 */
#include "system/systempaths.h"

#include "util/stringutil.h"
#include <boost/filesystem/fstream.hpp>

namespace {

const std::wstring defaultWebsiteUrl = L"https://www.quorvandel.com/";

fs::path pathOf(const std::wstring& text) {
    // Converting through UTF-8 keeps names outside ASCII intact in the resulting path.
    return fs::path(toUtf8(text));
}

// The first line of "server.txt" replaces the built-in address, even when it is empty.
std::wstring readWebsiteUrl(const fs::path& dataFolder) {
    std::wstring url = defaultWebsiteUrl;
    fs::ifstream in(dataFolder / "server.txt", std::ios::binary);
    if (in.is_open())
        url = readLine(in);
    // An empty first line stays empty, with no slash added, while "abc" becomes "abc/".
    if (!url.empty() && url.back() != L'/')
        url += L'/';
    return url;
}

} // namespace

SystemPaths::SystemPaths() {
    dataFolder = makeDataFolderPath();
    homeFolder = getUserHomeFolder();
    // Uses homeFolder, so it must follow the line above; websiteUrl below likewise needs
    // dataFolder to be set first.
    userPresetsFolder = fs::path(homeFolder) / "Library/Audio/Presets" / pathOf(std::wstring(makerName));
    appSupportFolder = "/Library/Application Support/";
    websiteUrl = readWebsiteUrl(dataFolder);
    bundlePath = pathOf(getBundlePath());
}

fs::path SystemPaths::getAaxFolder() const {
    return appSupportFolder / "Avid" / "Audio" / "Plug-Ins";
}

fs::path SystemPaths::getVst3Folder() const {
    return "/Library/Audio/Plug-Ins/VST3";
}

fs::path SystemPaths::getBanksFolder() const {
    return dataFolder / "banks";
}

fs::path SystemPaths::getHomeFolder() const {
    return homeFolder;
}

fs::path SystemPaths::getInstallerBundlePath() const {
    return dataFolder / pathOf(std::wstring(makerName) + L" Installer.app");
}

fs::path SystemPaths::getOldInstallerBundlePath() const {
    return dataFolder / "quorVandel Installer.app";
}

fs::path SystemPaths::getAffiliateFilePath() const {
    return dataFolder / "affiliate";
}

fs::path SystemPaths::getFactoryPresetsFolder(const std::wstring& productId) const {
    return dataFolder / "presets" / pathOf(productId) / "Factory Presets";
}

const SystemPaths& getSystemPaths() {
    static const SystemPaths paths;
    return paths;
}

std::string makeDataFolderPath() {
    return "/Library/Application Support/" + toUtf8(std::wstring(makerName)) + "/";
}

std::wstring getBundlePath() {
    return bundlePathOf(fromUtf8(getExecutablePath()));
}

std::wstring bundlePathOf(const std::wstring& executablePath) {
    // The last match wins, and "/Contents/MacOS" also matches: "/A/X.app/Contents/MacOS/X" gives
    // "/A/X.app". Without a match the path is returned whole.
    size_t cut = executablePath.rfind(L"/Contents/Mac");
    return cut == std::wstring::npos ? executablePath : executablePath.substr(0, cut);
}

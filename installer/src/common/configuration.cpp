/*
 * Holds the plugin formats and reads and writes them as flat JSON with <key>_enabled and
 * <key>_path entries, plus startMenu. load starts from the built-in defaults and overrides only
 * configurable formats. A file with component_enabled but no component_path is read as the older
 * layout, whose AU and VST2 folders lie in the home folder. save writes through replaceFile after
 * creating the parent folder.
 */
#include "common/configuration.h"

#include "system/systempaths.h"
#include "util/atomicfile.h"
#include "util/stringutil.h"
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdlib>
#include <sstream>

namespace pt = boost::property_tree;

namespace {

std::vector<PluginFormat> builtInFormats() {
    const SystemPaths& paths = getSystemPaths();
    using K = PluginFormatKind;
    return {
        {K::Au, true, true, L"au", L"AU", L"component", L"component", "/Library/Audio/Plug-Ins/Components", false},
        {K::Vst2, true, true, L"vst2", L"VST", L"vst", L"vst", "/Library/Audio/Plug-Ins/VST/Quorvandel", false},
        {K::Vst3, true, true, L"vst3", L"VST3", L"vst3", L"vst3", paths.getVst3Folder() / "Quorvandel", false},
        {K::Aax, true, true, L"aax", L"AAX", L"aaxplugin", L"aaxplugin", paths.getAaxFolder() / "Quorvandel", false},
        {K::Runtime, false, true, L"tessarine", L"Tessarine", L"core", L"core", paths.dataFolder, true},
        {K::Sonolet, false, true, L"bank", L"Bank", L"bank", L"bank", paths.getBanksFolder(), true},
    };
}

// "true" or "1" is true, "false" or "0" false; anything else, or nothing, gives the fallback.
bool readFlag(const pt::ptree& tree, const std::string& key, bool fallback) {
    const std::string text = tree.get<std::string>(key, "");
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return fallback;
}

// The older layout kept the AU and VST2 folders in the user's home, with an optional sub-folder.
fs::path olderLayoutFolder(const pt::ptree& tree, const std::string& key, const char* inHome) {
    const char* home = std::getenv("HOME");
    // HOME is used when set and non-empty; otherwise the system paths' home folder.
    fs::path folder = (home && *home ? fs::path(home) : getSystemPaths().getHomeFolder()) / inHome;
    // With key "au" and sub-folder "X", the AU folder becomes
    // $HOME/Library/Audio/Plug-Ins/Components/X.
    std::string subFolder = tree.get<std::string>(key + "_subFolder", "");
    if (!subFolder.empty())
        folder /= subFolder;
    return folder;
}

void readFormat(const pt::ptree& tree, bool olderLayout, PluginFormat& format) {
    const std::string key = toUtf8(format.key);
    // A missing or unreadable _enabled entry disables the format.
    format.enabled = readFlag(tree, key + "_enabled", false);
    // AAX keeps its built-in folder even when the file names a path.
    if (format.kind == PluginFormatKind::Aax)
        return;
    if (olderLayout && format.kind == PluginFormatKind::Vst2)
        format.folder = olderLayoutFolder(tree, key, "Library/Audio/Plug-Ins/VST");
    else if (olderLayout && format.kind == PluginFormatKind::Au)
        format.folder = olderLayoutFolder(tree, key, "Library/Audio/Plug-Ins/Components");
    else if (auto path = tree.get_optional<std::string>(key + "_path"))
        format.folder = *path;
}

const char* flagText(bool flag) {
    return flag ? "true" : "false";
}

} // namespace

Configuration::Configuration() : formats(builtInFormats()) {}

Configuration& Configuration::load(const fs::path& path) {
    *this = Configuration();
    if (!fs::exists(path))
        return *this;
    pt::ptree tree;
    // A malformed file throws here, after the reset, so the object holds the defaults.
    pt::read_json(path.string(), tree);
    const bool olderLayout = tree.count("component_enabled") > 0 && tree.count("component_path") == 0;
    setUp = true;
    for (PluginFormat& format : formats)
        if (format.configurable)
            readFormat(tree, olderLayout, format);
    // startMenu is true when the entry is absent or unreadable.
    startMenu = readFlag(tree, "startMenu", true);
    return *this;
}

void Configuration::save(const fs::path& path) const {
    pt::ptree tree;
    for (const PluginFormat& format : formats) {
        if (!format.configurable)
            continue;
        const std::string key = toUtf8(format.key);
        tree.put(key + "_enabled", flagText(format.enabled));
        // The folder is written even for a disabled format, so a later load keeps it.
        tree.put(key + "_path", format.folder.string());
    }
    tree.put("startMenu", flagText(startMenu));

    std::ostringstream text;
    pt::write_json(text, tree, true);
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    // The error from replaceFile becomes a filesystem_error naming the path.
    if (boost::system::error_code ec = replaceFile(path, text.str()))
        throw fs::filesystem_error("Could not save the configuration", path, ec);
}

void Configuration::setFolder(PluginFormatKind kind, const fs::path& path) {
    for (PluginFormat& format : formats) {
        if (format.kind != kind)
            continue;
        // An empty path disables every format of that kind and leaves its folder unchanged.
        format.enabled = !path.empty();
        if (!path.empty())
            format.folder = path;
    }
}

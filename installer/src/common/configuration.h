#pragma once

#include "util/types.h"
#include <cstdint>
#include <string>
#include <vector>

enum class PluginFormatKind : int32_t {
    Vst2 = 0,
    Vst3 = 1,
    Au = 2,
    Aax = 4,
    Runtime = 5,
    Sonolet = 6,
};

// One kind of thing the installer puts on the computer, and where.
struct PluginFormat {
    PluginFormatKind kind;
    // Chosen by the user and stored in the configuration file.
    bool configurable;
    // The configuration screen does not check the folder.
    bool fixedFolder;
    // As the release index names the format.
    std::wstring id;
    std::wstring name;
    // Prefix of the format's keys in the configuration file, and the archive entry of its bundle.
    std::wstring key;
    // How an installed bundle is named: file name + "." + extension.
    std::wstring extension;
    fs::path folder;
    bool enabled;

    bool operator==(const PluginFormat& other) const = default;
};

// Which formats are installed and into which folders: the four plug-in formats the user chooses from, and the
// runtime and the sound-content packs, which always are. Copied by value: the configuration screen edits a copy.
class Configuration {
public:
    Configuration();

    // Replaces the whole content by the built-in one, then reads the file when one exists. A file that is not valid
    // JSON throws the reader's exception, leaving the built-in content.
    Configuration& load(const fs::path& path);
    // Throws when the folder cannot be made or the file cannot be written; an older file stays whole.
    void save(const fs::path& path) const;
    // An empty path turns the kind's formats off; any other turns them on with that folder.
    void setFolder(PluginFormatKind kind, const fs::path& path);

    bool operator==(const Configuration& other) const = default;

    // Read from an existing file, or applied on the configuration screen.
    bool setUp = false;
    std::vector<PluginFormat> formats;
    bool startMenu = true;
};

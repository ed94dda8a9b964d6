#pragma once

#include "util/types.h"
#include <string>
#include <string_view>

inline constexpr std::wstring_view makerName = L"Quorvandel";

// Where things live on this computer. getSystemPaths() builds one per process on first use;
// nothing changes afterwards ("server.txt" is read once per process).
struct SystemPaths {
    // Reads the machine: the user's home, the running bundle and "server.txt" in the data folder.
    SystemPaths();

    fs::path dataFolder;
    fs::path userPresetsFolder;
    fs::path bundlePath;
    fs::path appSupportFolder;
    std::wstring websiteUrl;
    std::string homeFolder;

    fs::path getAaxFolder() const;
    fs::path getVst3Folder() const;
    fs::path getBanksFolder() const;
    fs::path getHomeFolder() const;
    fs::path getInstallerBundlePath() const;
    fs::path getOldInstallerBundlePath() const;
    fs::path getAffiliateFilePath() const;
    fs::path getFactoryPresetsFolder(const std::wstring& productId) const;
};

const SystemPaths& getSystemPaths();

std::string makeDataFolderPath();
// The bundle of the running program: its executable's path cut at the last "/Contents/Mac".
std::wstring getBundlePath();
std::wstring bundlePathOf(const std::wstring& executablePath);

// Implemented per platform.
std::string getExecutablePath();
// The home folder of the user the process runs as; $HOME, then "/", when the system has no entry.
std::string getUserHomeFolder();

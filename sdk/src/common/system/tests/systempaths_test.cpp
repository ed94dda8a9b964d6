/*
 * Tests SystemPaths. Its website address comes from the first line of "server.txt" in the data
 * folder, its folders sit under fixed roots, and its bundle path is cut out of the executable's
 * path. A directly constructed SystemPaths reads server.txt itself, while getSystemPaths() returns
 * the same instance every time within a process. Cases are table driven, and each failure prints
 * the input that caused it.
 */
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>

using testsupport::writeFile;

namespace {

// The fixed data folder, the same path PlacesEveryFolderUnderTheFixedRoots expects for
// paths.dataFolder.
const fs::path dataFolder = "/Library/Application Support/Quorvandel/";

} // namespace

// Each SystemPaths reads "server.txt" when it is made; getSystemPaths() keeps the first for the process.
TEST(SystemPaths, TakesTheWebsiteFromTheFirstLineOfServerTxt) {
    struct Case {
        std::optional<std::string> serverTxt;
        std::wstring websiteUrl;
    };
    // With no file the built-in site is used. Only text before the first "\n" or "\r\n" counts,
    // with the "\r" dropped (unlike cloud.txt), and one "/" is added only when it is missing.
    // UTF-8 is decoded. An empty file or an empty first line gives an empty address, with no slash
    // added and no fallback.
    for (const auto& c : std::initializer_list<Case>{
             {std::nullopt, L"https://www.quorvandel.com/"},
             {"https://staging.example.test/base", L"https://staging.example.test/base/"},
             {"https://staging.example.test/base/", L"https://staging.example.test/base/"},
             {"http://127.0.0.1:8080\r\nsecond line/", L"http://127.0.0.1:8080/"},
             {"http://127.0.0.1:8080\nsecond line/", L"http://127.0.0.1:8080/"},
             {"https://caf\xc3\xa9.test", L"https://caf\u00e9.test/"},
             {"", L""},
             {"\nhttps://second.test/", L""},
         }) {
        fs::remove(dataFolder / "server.txt");
        if (c.serverTxt)
            writeFile(dataFolder / "server.txt", *c.serverTxt);
        // A fresh SystemPaths is made for each case, since only construction reads server.txt.
        EXPECT_EQ(SystemPaths().websiteUrl, c.websiteUrl) << (c.serverTxt ? *c.serverTxt : "(no file)");
    }
}

TEST(SystemPaths, ReadsServerTxtOncePerProcess) {
    fs::remove(dataFolder / "server.txt");
    const std::wstring first = getSystemPaths().websiteUrl;
    writeFile(dataFolder / "server.txt", "https://later.test/");
    EXPECT_EQ(getSystemPaths().websiteUrl, first);
    EXPECT_EQ(&getSystemPaths(), &getSystemPaths());
}

TEST(SystemPaths, PlacesEveryFolderUnderTheFixedRoots) {
    SystemPaths paths;
    // The home folder is whatever the object found, and the user presets folder is expected under
    // it.
    const std::string home = paths.homeFolder;
    struct Case {
        fs::path path;
        std::string expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {paths.dataFolder, "/Library/Application Support/Quorvandel/"},
             {paths.appSupportFolder, "/Library/Application Support/"},
             {paths.userPresetsFolder, (fs::path(home) / "Library/Audio/Presets/Quorvandel").string()},
             {paths.getHomeFolder(), home},
             {paths.getAaxFolder(), "/Library/Application Support/Avid/Audio/Plug-Ins"},
             {paths.getVst3Folder(), "/Library/Audio/Plug-Ins/VST3"},
             {paths.getBanksFolder(), "/Library/Application Support/Quorvandel/banks"},
             {paths.getInstallerBundlePath(), "/Library/Application Support/Quorvandel/Quorvandel Installer.app"},
             {paths.getOldInstallerBundlePath(), "/Library/Application Support/Quorvandel/quorVandel Installer.app"},
             {paths.getAffiliateFilePath(), "/Library/Application Support/Quorvandel/affiliate"},
             {paths.getFactoryPresetsFolder(L"caf\u00e9"),
              "/Library/Application Support/Quorvandel/presets/caf\xc3\xa9/Factory Presets"},
         })
        EXPECT_EQ(c.path.string(), c.expected);
    EXPECT_EQ(makeDataFolderPath(), "/Library/Application Support/Quorvandel/");
    EXPECT_FALSE(home.empty());
}

TEST(SystemPaths, CutsTheExecutablePathAtTheLastBundleContentsFolder) {
    struct Case {
        std::wstring executable, bundle;
    };
    // The path is cut just before the last "/Contents/", so a bundle nested in another keeps the
    // outer part. A path with no bundle, or an empty one, comes back unchanged.
    for (const auto& c : std::initializer_list<Case>{
             {L"/Volumes/X/Quorvandel Installer.app/Contents/MacOS/Quorvandel Installer",
              L"/Volumes/X/Quorvandel Installer.app"},
             {L"/opt/a.app/Contents/MacOS/b.app/Contents/MacOS/b", L"/opt/a.app/Contents/MacOS/b.app"},
             {L"/usr/local/bin/qvd", L"/usr/local/bin/qvd"},
             {L"", L""},
         })
        EXPECT_EQ(bundlePathOf(c.executable), c.bundle) << toUtf8(c.executable);
    // The bundlePath stored in the shared object agrees with getBundlePath().
    EXPECT_EQ(getSystemPaths().bundlePath.string(), toUtf8(getBundlePath()));
}

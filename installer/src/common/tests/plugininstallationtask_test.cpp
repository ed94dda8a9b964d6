/*
 * Tests the task that installs one format of a product from its package. The task waits for the
 * download without touching the disk, then replaces the installed bundle, and fails with a wrapped
 * error when the package cannot be fetched, loaded or unpacked. The fixture publishes a 2.0.0
 * package with bundles for four formats on the test site and enables every format in a local
 * configuration. makeTask builds a task for one format, using the online loader unless another
 * loader is passed. installOlder plants a 1.0.0 bundle with an extra file, so tests can see that
 * the bundle was fully replaced.
 */
#include "common/commandclient.h"
#include "common/configuration.h"
#include "common/offlinedataloader.h"
#include "common/onlinedataloader.h"
#include "common/plugininstallationtask.h"
#include "common/release.h"
#include "common/tests/makersite.h"
#include "support/pluginbundle.h"
#include "support/tempdir.h"
#include "system/platform.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

using testsupport::HttpFault;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class PackageInstallation : public testing::Test {
protected:
    PackageInstallation() {
        setLogLevel(LogLevel::Warning);
        // The package holds bundles for the vst3, component, aaxplugin and core extensions, all at
        // version 2.0.0.
        site.publish("alpha-2.zip", pluginPackage("AlphaFx", {"vst3", "component", "aaxplugin", "core"}, "2.0.0"));
        for (PluginFormat& format : configuration.formats)
            format.enabled = true;
    }

    const PluginFormat& format(PluginFormatKind kind) const {
        // Searches by kind; an absent kind throws instead of returning a reference to nothing.
        for (const PluginFormat& format : configuration.formats)
            if (format.kind == kind)
                return format;
        throw std::logic_error("no such format");
    }

    ptr<PluginInstallationTask> makeTask(PluginFormatKind kind, ptr<DataLoader> dataLoader = nullptr) {
        PluginVersionData versionData;
        // Only the macOS package name is filled in; the rest of the version data keeps its
        // defaults.
        versionData.packageMac = L"alpha-2.zip";
        return boost::make_shared<PluginInstallationTask>(commandClient, dataLoader ? dataLoader : loader, L"alpha",
                                                          L"Alpha", L"AlphaFx", versionData, format(kind));
    }

    // The path where a bundle of this format is installed, for the given bundle file name.
    fs::path bundle(PluginFormatKind kind) const { return installedBundlePath(format(kind), L"AlphaFx"); }

    static uint32_t versionOf(const fs::path& bundle) { return readBundleInfo(bundle).version; }

    // An older installation: the bundle with a file the new package does not bring.
    void installOlder(const fs::path& bundle) {
        testsupport::writePluginBundle(bundle, "1.0.0");
        // The extra file marks the old install; if it is gone after a run, the bundle was replaced
        // rather than copied over.
        writeFile(bundle / "Contents/Resources/old.txt", "old");
    }

    static std::wstring messageOf(const Error& error) { return error.infos.empty() ? L"" : error.infos[0].second; }

    MakerSite& site = MakerSite::instance();
    Configuration configuration;
    ptr<DataLoader> loader = boost::make_shared<OnlineDataLoader>();
    ptr<CommandClient> commandClient = boost::make_shared<CommandClient>();
};

} // namespace

TEST_F(PackageInstallation, WaitsForTheDownloadWithoutTouchingTheDisk) {
    installOlder(bundle(PluginFormatKind::Vst3));
    // Scripts a fault on the package path so its download stays in flight across the two run calls
    // below.
    site.server.script(HttpFault{"files/releases/alpha-2.zip", 1, 0, std::nullopt, 4000});
    ptr<PluginInstallationTask> task = makeTask(PluginFormatKind::Vst3);
    EXPECT_EQ(task->getProgress(), 0.0f);

    task->run();
    EXPECT_EQ(task->getState(), TaskState::Running);
    // A second run while the download is pending neither blocks nor changes the state, and the old
    // bundle is still untouched.
    task->run();
    EXPECT_EQ(task->getState(), TaskState::Running);
    EXPECT_TRUE(fs::exists(bundle(PluginFormatKind::Vst3) / "Contents/Resources/old.txt"));
    // While waiting, progress stays at or below 0.9.
    EXPECT_LE(task->getProgress(), 0.9f);

    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Done) << toUtf8(task->getError().toString());
    EXPECT_EQ(site.requestsFor("alpha-2.zip"), 1u);
    // A finished task reports 0.9, not 1.0.
    EXPECT_FLOAT_EQ(task->getProgress(), 0.9f);
}

TEST_F(PackageInstallation, ReplacesTheBundleOfEachFormatUnderItsInstalledName) {
    const fs::path systemAaxBundle = getSystemPaths().getAaxFolder() / "AlphaFx.aaxplugin";
    for (PluginFormatKind kind :
         {PluginFormatKind::Vst3, PluginFormatKind::Au, PluginFormatKind::Aax, PluginFormatKind::Runtime}) {
        installOlder(bundle(kind));
        if (kind == PluginFormatKind::Aax)
            installOlder(systemAaxBundle);
        ptr<PluginInstallationTask> task = makeTask(kind);
        task->runUntilDone();
        ASSERT_EQ(task->getState(), TaskState::Done) << toUtf8(task->getError().toString());
        EXPECT_EQ(versionOf(bundle(kind)), 0x020000u) << bundle(kind);
        EXPECT_EQ(readFile(bundle(kind) / "Contents/MacOS/AlphaFx"), toUtf8(format(kind).key) + " 2.0.0");
        EXPECT_FALSE(fs::exists(bundle(kind) / "Contents/Resources/old.txt")) << bundle(kind);
        EXPECT_TRUE(task->describeMissing().empty());
    }
    EXPECT_FALSE(fs::exists(systemAaxBundle));
    // The installs leave the user presets folder in place as a directory.
    EXPECT_TRUE(fs::is_directory(getSystemPaths().userPresetsFolder));
    // Every format's task shares the one download.
    EXPECT_EQ(site.requestsFor("alpha-2.zip"), 1u);
}

TEST_F(PackageInstallation, TheRuntimeIsInstalledEvenWhenTheUserPresetsFolderCannotBeMade) {
    // A file placed at the parent path means the presets folder cannot be created. The runtime
    // install logs that folder and still succeeds.
    writeFile(getSystemPaths().userPresetsFolder.parent_path(), "a file where a folder belongs");
    const size_t logged = readLog().size();
    ptr<PluginInstallationTask> task = makeTask(PluginFormatKind::Runtime);
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Done) << toUtf8(task->getError().toString());
    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Runtime)), 0x020000u);
    const std::wstring folder = fromUtf8(getSystemPaths().userPresetsFolder.string());
    EXPECT_NE(readLog().find(folder, logged), std::wstring::npos);
}

TEST_F(PackageInstallation, AFailedDownloadIsRefusedEvenWhenTheCacheHoldsAnOlderPackage) {
    installOlder(bundle(PluginFormatKind::Vst3));
    // An older package sits in the cache, but the task still fails on the server error and leaves
    // the installed 1.0.0 bundle as it was.
    writeFile(getSystemPaths().dataFolder / "cache/alpha-2.zip", pluginPackage("AlphaFx", {"vst3"}, "1.5.0"));
    site.server.script(HttpFault{"", 100, 500});
    ptr<PluginInstallationTask> task = makeTask(PluginFormatKind::Vst3);
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(messageOf(task->getError()), L"Could not fetch Alpha.");
    ASSERT_TRUE(task->getError().cause);
    // The cause carries the server's 500 status.
    EXPECT_NE(task->getError().cause->toString().find(L"500"), std::wstring::npos);
    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Vst3)), 0x010000u);
}

TEST_F(PackageInstallation, APackageThatCannotBeLoadedFailsTheInstallation) {
    // With the package withdrawn and nothing cached, the loader's no-local-copy error becomes the
    // cause.
    site.withdraw("alpha-2.zip");
    ptr<PluginInstallationTask> task = makeTask(PluginFormatKind::Vst3);
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(messageOf(task->getError()), L"Could not install Alpha.");
    ASSERT_TRUE(task->getError().cause);
    EXPECT_EQ(messageOf(*task->getError().cause),
              L"Download failed for file '" + fromUtf8((getSystemPaths().dataFolder / "cache/alpha-2.zip").string()) +
                  L"', and no local copy is available.");
}

TEST_F(PackageInstallation, OfflineTheCachedPackageIsInstalled) {
    writeFile(getSystemPaths().dataFolder / "cache/alpha-2.zip", pluginPackage("AlphaFx", {"vst3"}, "1.5.0"));
    // The offline loader reads the cached 1.5.0 package, and no request reaches the site.
    ptr<PluginInstallationTask> task = makeTask(PluginFormatKind::Vst3, boost::make_shared<OfflineDataLoader>());
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Done) << toUtf8(task->getError().toString());
    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Vst3)), 0x010500u);
    EXPECT_TRUE(site.server.requests().empty());
}

TEST_F(PackageInstallation, ACorruptPackageFailsWithTheUnpackingError) {
    site.publish("alpha-2.zip", "not a zip archive");
    ptr<PluginInstallationTask> task = makeTask(PluginFormatKind::Vst3);
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Failed);
    // The unpacking error's message names the package file.
    EXPECT_NE(messageOf(task->getError()).find(L"alpha-2.zip"), std::wstring::npos) << task->getError().toString();
}

TEST_F(PackageInstallation, SaysWhatItDoesAndWhatIsMissing) {
    EXPECT_EQ(makeTask(PluginFormatKind::Vst3)->getStatusText(), L"Installing Alpha...");
    // The Sonolet kind has its own wording for the status text.
    EXPECT_EQ(makeTask(PluginFormatKind::Sonolet)->getStatusText(), L"Installing Sonolet \"Alpha\"...");
    EXPECT_EQ(makeTask(PluginFormatKind::Vst3)->describeMissing(), L"Alpha is missing VST3 files.");
    EXPECT_EQ(makeTask(PluginFormatKind::Au)->describeMissing(), L"Alpha is missing AU files.");
    // An existing folder at the format's bundle path is enough for describeMissing to report
    // nothing.
    fs::create_directories(bundle(PluginFormatKind::Vst3));
    EXPECT_EQ(makeTask(PluginFormatKind::Vst3)->describeMissing(), L"");
}

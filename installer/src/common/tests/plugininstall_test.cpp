/*
 * Tests a product's operations against a release catalogue read from memory. An immediate executor
 * runs submitted tasks to their end inside the call. The fixture connects a configuration with
 * VST3 and AU enabled, an error handler that collects its reports and requires each to be an
 * error, a memory loader holding releaseIndex, and a repository built from these. Each test first
 * calls loadCatalogue. The tests cover which install tasks are generated and in what order, how
 * generation fails, uninstalling, and whether a product may be installed or needs an update.
 */
#include "common/commandclient.h"
#include "common/configuration.h"
#include "common/dependencyinstallationtask.h"
#include "common/errorhandler.h"
#include "common/immediatetaskexecutor.h"
#include "common/plugin.h"
#include "common/plugininstallationtask.h"
#include "common/pluginrepository.h"
#include "common/presetinstallationtask.h"
#include "common/tests/memorydataloader.h"
#include "support/pluginbundle.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace {

// Release 1.0.0 carries the runtime and Alpha; 2.0.0 carries Alpha (with presets and additional files, one of
// them unknown to the release) and Beta, whose only work is a package the release does not name.
const char* const releaseIndex = R"({"releases": [
  {"version": 131072, "date": 0, "notes": "", "dependencies": {"Common": "common-1.zip"},
   "plugins": [
     {"id": "alpha", "displayName": "Alpha", "fileName": "AlphaFx", "packageMac": "alpha-2.zip",
      "packagePresets": "alpha-presets-2.zip", "formats": ["vst3", "aax", "au"], "dependencies": ["Common", "Gone"]},
     {"id": "beta", "displayName": "Beta", "fileName": "BetaFx", "packageMac": "beta-2.zip", "formats": ["vst2"],
      "dependencies": ["Gone"]}]},
  {"version": 65536, "date": 0, "notes": "",
   "plugins": [
     {"id": "core", "displayName": "Tessarine", "fileName": "Tessarine", "packageMac": "core-1.zip",
      "formats": ["tessarine"]},
     {"id": "alpha", "displayName": "Alpha", "fileName": "AlphaFx", "packageMac": "alpha-1.zip",
      "formats": ["vst3", "aax", "au"]}]}
]})";

constexpr uint32_t first = 0x010000;
constexpr uint32_t second = 0x020000;

// The product's operations with a catalogue read at once from memory and tasks run to their end inside submit.
class ProductOperations : public testing::Test {
protected:
    ProductOperations() {
        setLogLevel(LogLevel::Warning);
        fs::create_directories(getSystemPaths().dataFolder);
        configuration->setFolder(PluginFormatKind::Vst3, getSystemPaths().getVst3Folder() / "Quorvandel");
        configuration->setFolder(PluginFormatKind::Au, "/Library/Audio/Plug-Ins/Components");
        // A report of any other severity fails the test, and each report's text is kept for later
        // checks.
        errorHandler->then(token, [this](Severity severity, const Error& error) {
            EXPECT_EQ(severity, Severity::Error);
            reports.push_back(error.toString());
        });
    }

    void loadCatalogue() {
        repository->reload();
        ASSERT_FALSE(repository->plugins.empty());
    }

    static std::wstring messageOf(const Error& error) { return error.infos.empty() ? L"" : error.infos[0].second; }

    ptr<Configuration> configuration = boost::make_shared<Configuration>();
    ptr<ErrorHandler> errorHandler = boost::make_shared<ErrorHandler>();
    ptr<MemoryDataLoader> loader = boost::make_shared<MemoryDataLoader>(releaseIndex);
    ptr<CommandClient> commandClient = boost::make_shared<CommandClient>();
    ptr<TaskExecutor> executor = boost::make_shared<ImmediateTaskExecutor>();
    ptr<PluginRepository> repository =
        boost::make_shared<PluginRepository>(loader, configuration, nullptr, executor, errorHandler);
    ptr<int> token = boost::make_shared<int>(0);
    std::vector<std::wstring> reports;
};

} // namespace

TEST_F(ProductOperations, GeneratesPresetsThenEnabledFormatsInConfigurationOrderThenAdditionalFiles) {
    loadCatalogue();
    // The log's current length, so that only messages written by generation are searched below.
    const size_t logged = readLog().size();
    auto generated = repository->findPlugin(L"alpha")->generateInstallTasks(second, repository, commandClient, loader);
    ASSERT_FALSE(generated.isError()) << toUtf8(generated.getError().toString());
    const std::vector<ptr<PluginTask>>& tasks = generated.getValue();
    // Four tasks in order: presets, then AU and VST3, which are the enabled ones among the offered
    // vst3, aax and au, in configuration order, and last the additional files.
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_TRUE(boost::dynamic_pointer_cast<PresetInstallationTask>(tasks[0]));
    ASSERT_TRUE(boost::dynamic_pointer_cast<PluginInstallationTask>(tasks[1]));
    EXPECT_EQ(tasks[1]->describeMissing(), L"Alpha is missing AU files.");
    ASSERT_TRUE(boost::dynamic_pointer_cast<PluginInstallationTask>(tasks[2]));
    EXPECT_EQ(tasks[2]->describeMissing(), L"Alpha is missing VST3 files.");
    ASSERT_TRUE(boost::dynamic_pointer_cast<DependencyInstallationTask>(tasks[3]));
    EXPECT_EQ(tasks[3]->describeMissing(), L"Some additional files (Common) are missing.");
    // Gone has no URL; it is logged and left out rather than failing generation, so only Common
    // remains.
    EXPECT_NE(readLog().find(L"URL not found for dependency: Gone", logged), std::wstring::npos);
    // Generating starts nothing.
    EXPECT_EQ(loader->calls.size(), 1u);
}

TEST_F(ProductOperations, GenerationFailsForAnUnknownReleaseOrOneWithoutTheProduct) {
    loadCatalogue();
    // 0x030000 is not in the catalogue, so the repository's own findRelease error becomes the
    // cause.
    auto unknown = repository->findPlugin(L"alpha")->generateInstallTasks(0x030000, repository, commandClient, loader);
    ASSERT_TRUE(unknown.isError());
    EXPECT_EQ(messageOf(unknown.getError()), L"Unable to generate install tasks");
    ASSERT_TRUE(unknown.getError().cause);
    EXPECT_EQ(unknown.getError().cause->toString(), repository->findRelease(0x030000).getError().toString());

    // Beta appears only in release 2.0.0, so asking for 1.0.0 fails with its id and the version in
    // decimal as infos, and with no cause.
    auto missing = repository->findPlugin(L"beta")->generateInstallTasks(first, repository, commandClient, loader);
    ASSERT_TRUE(missing.isError());
    EXPECT_EQ(missing.getError().infos,
              (std::vector<Error::Info>{
                  {L"Message", L"Plugin not found in pluginVersionData"}, {L"id", L"beta"}, {L"version", L"65536"}}));
    EXPECT_FALSE(missing.getError().cause);

    ptr<Plugin> beta = repository->findPlugin(L"beta");
    int taskChanges = 0;
    beta->tasksChanged.then(token, [&taskChanges] { ++taskChanges; });
    // install sends the generation failure to the error handler once and announces no task change.
    beta->install(first, executor, repository, commandClient, loader, errorHandler);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(L"Plugin not found in pluginVersionData"), std::wstring::npos);
    EXPECT_EQ(taskChanges, 0);
}

TEST_F(ProductOperations, AProductWithNothingToInstallStillAnnouncesItsTasks) {
    loadCatalogue();
    ptr<Plugin> beta = repository->findPlugin(L"beta");
    int taskChanges = 0;
    beta->tasksChanged.then(token, [&taskChanges] { ++taskChanges; });
    // Beta's only dependency, Gone, has no URL, so nothing is generated; tasksChanged still fires
    // once, and the product is not left busy.
    beta->install(second, executor, repository, commandClient, loader, errorHandler);
    EXPECT_EQ(taskChanges, 1);
    EXPECT_FALSE(beta->isBusy());
    EXPECT_TRUE(reports.empty());
}

TEST_F(ProductOperations, UninstallRemovesEveryEnabledOfferedFormatAndRefreshesAfterEachImmediateTask) {
    loadCatalogue();
    ptr<Plugin> alpha = repository->findPlugin(L"alpha");
    const fs::path vst3 = getSystemPaths().getVst3Folder() / "Quorvandel/AlphaFx.vst3";
    const fs::path au = "/Library/Audio/Plug-Ins/Components/AlphaFx.component";
    const fs::path aax = getSystemPaths().getAaxFolder() / "Quorvandel/AlphaFx.aaxplugin";
    for (const fs::path& bundle : {vst3, au, aax})
        testsupport::writePluginBundle(bundle, "1.0.0");
    alpha->refreshInstallState();
    ASSERT_EQ(alpha->installedKinds.size(), 2u);

    int stateChanges = 0;
    int taskChanges = 0;
    alpha->installStateChanged.then(token, [&stateChanges] { ++stateChanges; });
    alpha->tasksChanged.then(token, [&taskChanges] { ++taskChanges; });
    alpha->uninstall(executor, commandClient);
    // Two state changes, one after each removal task finishes immediately, and a single task-list
    // change.
    EXPECT_EQ(stateChanges, 2);
    EXPECT_EQ(taskChanges, 1);
    EXPECT_FALSE(alpha->isBusy());
    EXPECT_FALSE(fs::exists(vst3));
    EXPECT_FALSE(fs::exists(au));
    // AAX is offered but not enabled.
    EXPECT_TRUE(fs::exists(aax));
    EXPECT_FALSE(alpha->isInstalled());
}

TEST_F(ProductOperations, MayBeInstalledNextToTheRuntimeOnlyFromItsRelease) {
    struct Case {
        const wchar_t* id;
        bool coreInstalled;
        bool productInstalled;
        bool canInstall;
        bool requiresUpdate;
    };
    // Beta exists only in 2.0.0 and the runtime only in 1.0.0. Beta may be installed while the
    // runtime is absent, but once the runtime is present beta needs an update instead. Alpha may
    // be installed next to the runtime only while it is not yet installed.
    for (const Case& c : {Case{L"beta", false, false, true, false}, Case{L"beta", true, false, false, true},
                          Case{L"alpha", true, false, true, false}, Case{L"alpha", true, true, false, false},
                          Case{L"alpha", false, true, false, false}}) {
        // Clears the runtime and AU bundles left by the previous case.
        fs::remove_all(getSystemPaths().dataFolder / "Tessarine.core");
        fs::remove_all("/Library/Audio/Plug-Ins/Components");
        if (c.coreInstalled)
            testsupport::writePluginBundle(getSystemPaths().dataFolder / "Tessarine.core", "1.0.0");
        if (c.productInstalled)
            testsupport::writePluginBundle("/Library/Audio/Plug-Ins/Components/AlphaFx.component", "2.0.0");
        // A new repository for each case, so install state is read from this case's files.
        repository = boost::make_shared<PluginRepository>(loader, configuration, nullptr, executor, errorHandler);
        loadCatalogue();
        ptr<Plugin> plugin = repository->findPlugin(c.id);
        const std::string label =
            toUtf8(c.id) + " " + std::to_string(c.coreInstalled) + std::to_string(c.productInstalled);
        EXPECT_EQ(plugin->canInstall(repository), c.canInstall) << label;
        EXPECT_EQ(plugin->requiresUpdate(repository), c.requiresUpdate) << label;
    }
}

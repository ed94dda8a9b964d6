/*
 * Tests PluginRepository, which starts loads through a PluginReloadTask on a given executor, keeps
 * the finished lists and answers lookups over them. makeRepository wires up a MemoryDataLoader of
 * scripted replies and counts the repository's reloaded signal, while the fixture records every
 * error the handler reports. Most tests use an ImmediateTaskExecutor, so reload() finishes the
 * load before it returns; one test uses a BackgroundTaskExecutor and turns the main loop instead.
 * withCore holds a preview 2.0.0 release and two regular 1.1.0 releases.
 */
#include "common/backgroundtaskexecutor.h"
#include "common/configuration.h"
#include "common/errorhandler.h"
#include "common/immediatetaskexecutor.h"
#include "common/plugin.h"
#include "common/pluginreloadtask.h"
#include "common/pluginrepository.h"
#include "common/tests/memorydataloader.h"
#include "support/mainloop.h"
#include "support/pluginbundle.h"
#include "system/systempaths.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <stdexcept>

using Reply = MemoryDataLoader::Reply;

namespace {

std::string indexOf(const std::string& releases) {
    return R"({"releases": [)" + releases + "]}";
}

// Builds one release with date 0 and the preview flag as a JSON boolean. Notes and products are
// pasted in as given, so notes must not contain quotes.
std::string releaseOf(uint32_t version, bool preview, const std::string& notes, const std::string& products) {
    return R"({"version": )" + std::to_string(version) + R"(, "date": 0, "notes": ")" + notes + R"(", "preview": )" +
           (preview ? "true" : "false") + R"(, "plugins": [)" + products + "]}";
}

// Every product made here has a display name equal to its id, package <id>.zip, and formats
// tessarine and vst3, so tests differ only in id and file name.
std::string productOf(const std::string& id, const std::string& fileName) {
    return R"({"id": ")" + id + R"(", "displayName": ")" + id + R"(", "fileName": ")" + fileName +
           R"(", "packageMac": ")" + id + R"(.zip", "formats": ["tessarine", "vst3"]})";
}

// The ids alpha and Alpha differ only in case and count as two products, which gives three in all.
// The two 1.1.0 releases share a version so that tests can check lookups take the first in file
// order.
const std::string withCore = indexOf(releaseOf(0x020000, true, "preview", productOf("alpha", "Alpha")) + ", " +
                                     releaseOf(0x010100, false, "first", productOf("core", "Tessarine")) + ", " +
                                     releaseOf(0x010100, false, "second", productOf("Alpha", "Alpha2")));

class Repository : public testing::Test {
protected:
    Repository() {
        fs::create_directories(getSystemPaths().dataFolder);
        // Records the severity and text of every report so tests can check both.
        errorHandler->then(token, [this](Severity severity, const Error& error) {
            reports.push_back(severity);
            reportTexts.push_back(error.toString());
        });
    }

    void makeRepository(std::vector<Reply> replies, ptr<TaskExecutor> executor) {
        loader = boost::make_shared<MemoryDataLoader>(std::move(replies));
        repository = boost::make_shared<PluginRepository>(loader, configuration, nullptr, executor, errorHandler);
        // reloads counts the reloaded signal, which shows how many loads actually finished.
        repository->reloaded.then(token, [this] { ++reloads; });
    }

    void makeRepository(std::vector<Reply> replies) {
        makeRepository(std::move(replies), boost::make_shared<ImmediateTaskExecutor>());
    }

    // Where these tests put the runtime bundle that getInstalledCoreVersion reads through the core
    // product.
    fs::path coreBundle() const { return getSystemPaths().dataFolder / "Tessarine.core"; }

    ptr<Configuration> configuration = boost::make_shared<Configuration>();
    ptr<ErrorHandler> errorHandler = boost::make_shared<ErrorHandler>();
    ptr<MemoryDataLoader> loader;
    ptr<PluginRepository> repository;
    ptr<int> token = boost::make_shared<int>(0);
    std::vector<Severity> reports;
    std::vector<std::wstring> reportTexts;
    int reloads = 0;
};

} // namespace

TEST_F(Repository, LoadsOnceAndKeepsTheFinishedLoad) {
    // A reply that is Done with a Failed second state makes the load succeed while offline.
    makeRepository({Reply{withCore, TaskState::Done, TaskState::Failed}});
    EXPECT_TRUE(repository->plugins.empty());
    ptr<PluginReloadTask> task = repository->reload();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(repository->offline);
    ASSERT_EQ(repository->plugins.size(), 3u);
    EXPECT_EQ(repository->releases.size(), 3u);

    // Once a load has finished, reload returns that same task with no further loader call or
    // signal.
    EXPECT_EQ(repository->reload(), task);
    EXPECT_EQ(loader->calls.size(), 1u) << "neither read nor downloaded again";
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Repository, AFailedLoadIsReportedAsFatalAndTheNextReloadStartsANewOne) {
    // The same loader serves three replies in order: the first load, the failing load and a final
    // good load.
    makeRepository(
        {Reply{withCore}, Reply{"", TaskState::Failed, TaskState::Failed, Error(L"Download failed")}, Reply{withCore}});
    ASSERT_TRUE(repository->reload());
    const ptr<Plugin> alpha = repository->findPlugin(L"alpha");

    // The immediate executor ran the load within reload(): a failed load leaves nothing held.
    repository = boost::make_shared<PluginRepository>(loader, configuration, nullptr,
                                                      boost::make_shared<ImmediateTaskExecutor>(), errorHandler);
    // Seeding plugins by hand shows that a failed load leaves the previous lists in place.
    repository->plugins = {alpha};
    // A failed load makes reload return null and report one Fatal error whose text carries the
    // load's own error as its cause.
    EXPECT_FALSE(repository->reload());
    EXPECT_EQ(reports, std::vector<Severity>{Severity::Fatal});
    EXPECT_NE(reportTexts[0].find(L"Could not load plugin information."), std::wstring::npos);
    EXPECT_NE(reportTexts[0].find(L"Download failed"), std::wstring::npos) << "with the load's error as cause";
    EXPECT_EQ(repository->plugins, std::vector<ptr<Plugin>>{alpha}) << "the lists stay";

    // A failed load is not kept, so the next reload asks the loader again and takes the third
    // reply.
    EXPECT_TRUE(repository->reload());
    EXPECT_EQ(loader->calls.size(), 3u);
    EXPECT_EQ(repository->plugins.size(), 3u);
}

TEST_F(Repository, ASecondReloadWhileLoadingReturnsTheSameTask) {
    // Here reload returns before the load finishes, so the second call finds the load still
    // running and gets the same task back. runLoopUntil turns the main loop until the reloaded
    // signal has arrived.
    makeRepository({Reply{withCore}}, boost::make_shared<BackgroundTaskExecutor>(errorHandler));
    ptr<PluginReloadTask> task = repository->reload();
    EXPECT_EQ(repository->reload(), task);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return reloads == 1; }));
    EXPECT_EQ(loader->calls.size(), 1u);
    EXPECT_EQ(repository->reload(), task);
    EXPECT_EQ(repository->plugins.size(), 3u);
}

// getInstalledCoreVersion follows the core product's install state, so refreshInstallState alone
// updates it: 1.1.0 reads 0x010100, 1.2.0 reads 0x010200 and a removed bundle reads 0.
TEST_F(Repository, FollowsTheInstalledRuntimeWithoutReloading) {
    testsupport::writePluginBundle(coreBundle(), "1.1.0");
    makeRepository({Reply{withCore}});
    repository->reload();
    EXPECT_EQ(repository->getInstalledCoreVersion(), 0x010100u);

    ptr<Plugin> core = repository->findPlugin(L"core");
    testsupport::writePluginBundle(coreBundle(), "1.2.0");
    core->refreshInstallState();
    EXPECT_EQ(repository->getInstalledCoreVersion(), 0x010200u);
    fs::remove_all(coreBundle());
    core->refreshInstallState();
    EXPECT_EQ(repository->getInstalledCoreVersion(), 0u);
}

// This product has the same file name and formats as core but the id Core. The runtime product is
// matched by the id core with its exact case, so the bundle is ignored.
TEST_F(Repository, WithoutARuntimeProductTheInstalledRuntimeIsZero) {
    testsupport::writePluginBundle(coreBundle(), "1.1.0");
    makeRepository({Reply{indexOf(releaseOf(1, false, "n", productOf("Core", "Tessarine")))}});
    repository->reload();
    EXPECT_EQ(repository->getInstalledCoreVersion(), 0u);
    repository->findPlugin(L"Core")->refreshInstallState();
    EXPECT_EQ(repository->getInstalledCoreVersion(), 0u);
}

TEST_F(Repository, FindsProductsAndReleases) {
    makeRepository({Reply{withCore}});
    repository->reload();
    // findPlugin matches ids exactly, case included.
    EXPECT_EQ(repository->findPlugin(L"Alpha")->fileName, L"Alpha2");
    EXPECT_EQ(repository->findPlugin(L"alpha")->fileName, L"Alpha");
    EXPECT_FALSE(repository->findPlugin(L"ALPHA"));

    // Two releases share 0x010100, and the one earlier in file order, "first", is returned.
    Result<const Release*> found = repository->findRelease(0x010100);
    ASSERT_FALSE(found.isError());
    EXPECT_EQ(found.getValue()->notes, L"first") << "the first of equal versions";
    Result<const Release*> missing = repository->findRelease(0x030000);
    ASSERT_TRUE(missing.isError());
    // A missing version gives an error whose infos carry the message and the version in decimal,
    // 196608 for 0x030000.
    EXPECT_EQ(missing.getError().infos,
              (std::vector<Error::Info>{{L"Message", L"Unable to find release in PluginRepository"},
                                        {L"version", L"196608"}}));
    EXPECT_EQ(repository->getLatestRelease().notes, L"first") << "previews are skipped even when newer";
}

TEST_F(Repository, WithOnlyPreviewsThereIsNoLatestRelease) {
    makeRepository({Reply{indexOf(releaseOf(1, true, "n", productOf("a", "A")))}});
    repository->reload();
    // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the
    // runtime_error.
    EXPECT_THROW(
        {
            try {
                repository->getLatestRelease();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "No releases found");
                throw;
            }
        },
        std::runtime_error);
}

/*
 * Runs PluginUninstallationTask for product alpha with file name Alpha, using format entries from
 * a default Configuration and a CommandClient that carries out the removals. The tests cover
 * removing an AAX bundle from both the format's folder and the system AAX folder, and treating an
 * absent bundle as already removed. They also cover stopping, with a wrapped error, at the first
 * removal that fails.
 */
#include "common/commandclient.h"
#include "common/pluginuninstallationtask.h"
#include "support/pluginbundle.h"
#include "system/systempaths.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace {

// Returns a copy of the first format of the given kind from a fresh Configuration, so a test can
// change its folder freely; a kind that is not configured throws.
PluginFormat formatOf(PluginFormatKind kind) {
    for (const PluginFormat& format : Configuration().formats)
        if (format.kind == kind)
            return format;
    throw std::logic_error("no such format");
}

ptr<PluginUninstallationTask> makeTask(PluginFormat format) {
    return boost::make_shared<PluginUninstallationTask>(boost::make_shared<CommandClient>(), L"alpha", L"Alpha",
                                                        L"Alpha", std::move(format));
}

} // namespace

// Only the named bundle goes, and the neighbouring Beta bundle in the same folder stays. Progress
// stays at 0 and nothing is reported missing.
TEST(PluginUninstallationTask, RemovesTheAaxBundleInItsFolderAndInTheSystemFolder) {
    const PluginFormat aax = formatOf(PluginFormatKind::Aax);
    const fs::path configured = aax.folder / "Alpha.aaxplugin";
    const fs::path inSystemFolder = getSystemPaths().getAaxFolder() / "Alpha.aaxplugin";
    testsupport::writePluginBundle(configured, "1.0.0");
    testsupport::writePluginBundle(inSystemFolder, "1.0.0");
    testsupport::writePluginBundle(aax.folder / "Beta.aaxplugin", "1.0.0");

    ptr<PluginUninstallationTask> task = makeTask(aax);
    EXPECT_EQ(task->getStatusText(), L"Uninstalling Alpha...");
    task->runUntilDone();
    EXPECT_EQ(task->getState(), TaskState::Done) << toString(task->getError());
    EXPECT_FALSE(fs::exists(configured));
    EXPECT_FALSE(fs::exists(inSystemFolder));
    EXPECT_TRUE(fs::exists(aax.folder / "Beta.aaxplugin"));
    EXPECT_EQ(task->getProgress(), 0.0f);
    EXPECT_EQ(task->describeMissing(), L"");
}

TEST(PluginUninstallationTask, AMissingBundleCountsAsRemoved) {
    ptr<PluginUninstallationTask> task = makeTask(formatOf(PluginFormatKind::Vst3));
    task->runUntilDone();
    EXPECT_EQ(task->getState(), TaskState::Done) << toString(task->getError());
}

// The configured folder is tried first and fails, so the bundle in the system folder is never
// reached and remains. The top message is the task's own, with the command's refusal as its cause.
TEST(PluginUninstallationTask, AFailedRemovalEndsTheTaskBeforeTheNextPath) {
    PluginFormat aax = formatOf(PluginFormatKind::Aax);
    aax.folder = "/"; // the delete command refuses to remove anything this close to the root
    const fs::path inSystemFolder = getSystemPaths().getAaxFolder() / "Alpha.aaxplugin";
    testsupport::writePluginBundle(inSystemFolder, "1.0.0");

    ptr<PluginUninstallationTask> task = makeTask(aax);
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Failed);
    const Error& error = task->getError();
    EXPECT_EQ(error.infos.at(0).second, L"Could not remove Alpha.\nIf any programs are currently open that may be "
                                        L"using any plugins, please close them and try again.");
    ASSERT_TRUE(error.cause);
    EXPECT_EQ(error.cause->infos.at(0).second.find(L"Cannot remove files from root."), 0u);
    EXPECT_TRUE(fs::exists(inSystemFolder));
}

/*
 * Tests how a zip file named .payload beside the application bundle is found and unpacked into the
 * data folder's cache. Each test body runs twice. The outer run builds a fake bundle in a
 * temporary folder and reruns the current test inside it, then only checks that copy's exit code.
 * The inner run, recognised by insideBundle, does the actual work. Results are checked through the
 * cache files and by counting messages in the log.
 */
#include "common/payload.h"
#include "common/tests/makersite.h"
#include "support/fakebundle.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each test runs its body in a copy of the test program inside a bundle of a fresh folder, where the payload is
// looked for beside the bundle.
class Payload : public testing::Test {
protected:
    // True in the copy inside the bundle; outside, runs that copy and expects it to pass.
    static bool insideBundle() {
        if (testsupport::insideFakeBundle()) {
            // Sets the log level to Info so that the messages counted by count are written to the
            // log in this run.
            setLogLevel(LogLevel::Info);
            return true;
        }
        testsupport::TempDir folder;
        testsupport::FakeBundle bundle(folder.path());
        // Returns false, so the outer run's test body stops after the inner copy's exit code has
        // been checked.
        EXPECT_EQ(bundle.rerunCurrentTest(), 0);
        return false;
    }

    // The payload is a file named .payload in the bundle's parent folder.
    static fs::path payload() { return getSystemPaths().bundlePath.parent_path() / ".payload"; }
    static fs::path cached(const std::string& name) { return getSystemPaths().dataFolder / "cache" / name; }

    static size_t count(const std::wstring& logged) {
        const std::wstring log = readLog();
        size_t found = 0;
        // Searches again from one past each match, so overlapping occurrences are each counted
        // once.
        for (size_t at = log.find(logged); at != log.npos; at = log.find(logged, at + 1))
            ++found;
        return found;
    }

    static void writePayload() {
        writeFile(payload(), zipOf({{"index.json", "{\"releases\": []}"}, {"alpha-1.zip", "alpha package"}}));
    }
};

} // namespace

TEST_F(Payload, AZipBesideTheBundleUnpacksIntoTheCacheEachTime) {
    if (!insideBundle())
        return;
    writePayload();
    EXPECT_TRUE(hasPayload());
    deployPayload();
    EXPECT_EQ(readFile(cached("index.json")), "{\"releases\": []}");
    EXPECT_EQ(readFile(cached("alpha-1.zip")), "alpha package");
    EXPECT_EQ(count(L"Deploying payload from \"" + fromUtf8(payload().string()) + L"\" to \"" +
                    fromUtf8((getSystemPaths().dataFolder / "cache").string()) + L"\""),
              1u);

    // Changing the cached file and deploying again shows that each deploy overwrites what is
    // already in the cache.
    writeFile(cached("index.json"), "changed");
    deployPayload();
    EXPECT_EQ(readFile(cached("index.json")), "{\"releases\": []}");
}

TEST_F(Payload, AFolderOrNothingBesideTheBundleIsNoPayload) {
    if (!insideBundle())
        return;
    EXPECT_FALSE(hasPayload());
    deployPayload();
    // A folder at the payload path, even one holding an index.json, is not taken as a payload.
    fs::create_directories(payload() / "index.json");
    EXPECT_FALSE(hasPayload());
    deployPayload();
    // Two messages result from the two rounds of checking and deploying, and nothing reaches the
    // cache.
    EXPECT_EQ(count(L"No payload found, continuing in online mode."), 2u);
    EXPECT_FALSE(fs::exists(cached("index.json")));
}

TEST_F(Payload, IsNotLookedForWhenRunningTheCopyInTheDataFolder) {
    if (!insideBundle())
        return;
    writePayload();
    fs::create_directories(getSystemPaths().dataFolder);
    // A link from the installer bundle path in the data folder to this bundle makes the running
    // copy count as launched from the data folder.
    fs::create_directory_symlink(getSystemPaths().bundlePath, getSystemPaths().getInstallerBundlePath());
    EXPECT_FALSE(hasPayload());
    deployPayload();
    EXPECT_EQ(count(L"Skipping payload check since launched from quorVandel folder"), 2u);
    EXPECT_FALSE(fs::exists(cached("index.json")));
}

TEST_F(Payload, AnUnreadablePayloadFailsTheDeployTask) {
    if (!insideBundle())
        return;
    writeFile(payload(), "not a zip archive");
    // run is called directly, so the task's state can be read as soon as it returns.
    auto task = boost::make_shared<PayloadDeployTask>();
    task->run();
    EXPECT_EQ(task->getState(), TaskState::Failed);

    // After a valid payload replaces the bad one, a new task succeeds, so the earlier failure
    // leaves nothing that blocks the next deploy.
    writePayload();
    task = boost::make_shared<PayloadDeployTask>();
    task->run();
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_TRUE(fs::exists(cached("alpha-1.zip")));
}

/*
 * Tests that the offline loader answers each load from a file already in the data folder's cache
 * and never from the network. A present file becomes a finished future carrying its bytes, size
 * and path, while a missing or unreadable file becomes a failed future. The fixture's load helper
 * builds the remote path under files/releases and waits until the future has finished, so each
 * test only inspects end states.
 */
#include "common/offlinedataloader.h"
#include "support/capabilities.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "system/httprequesttask.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

class OfflineLoading : public testing::Test {
protected:
    // Passes true for the cached-copy argument. Returns the future even if the wait timed out; the
    // EXPECT then names the file that never finished, and the test's own state checks fail next.
    ptr<FileFuture> load(const std::string& name, bool shared, bool force = false) {
        ptr<FileFuture> future = loader->load(L"files/releases/" + fromUtf8(name), fromUtf8(name), true, shared, force);
        EXPECT_TRUE(waitUntil([&future] { return isFinished(future->getState()); })) << name;
        return future;
    }

    // Offline loads read from this path, so tests write their fixture files here before calling
    // load.
    static fs::path cached(const std::string& name) { return getSystemPaths().dataFolder / "cache" / name; }

    ptr<DataLoader> loader = boost::make_shared<OfflineDataLoader>();
};

} // namespace

TEST_F(OfflineLoading, ReadsTheCachedFileAsADoneDownload) {
    // The second pass uses an empty string, so a zero-byte cached file must still count as a
    // finished download and not as a missing file.
    for (const std::string& bytes : {std::string(25000, 'x'), std::string()}) {
        writeFile(cached("alpha.zip"), bytes);
        ptr<FileFuture> future = load("alpha.zip", false);
        ASSERT_EQ(future->getState(), TaskState::Done) << bytes.size();
        EXPECT_EQ(future->getData(), bytes);
        EXPECT_EQ(future->getSize(), bytes.size());
        EXPECT_EQ(future->getLocalPath(), cached("alpha.zip"));
        EXPECT_EQ(future->getDownloadState(), TaskState::Done);
        EXPECT_TRUE(future->getDownloadTaskError().infos.empty());
        // Complete also for an empty file.
        EXPECT_EQ(future->getProgress(), 1.0f) << bytes.size();
    }
    // The offline loader has no request for web-site data and answers with a null task.
    EXPECT_FALSE(loader->request(L"files/releases/index.json"));
}

TEST_F(OfflineLoading, SharedLoadsKeepTheirFutureWhateverTheForceFlag) {
    writeFile(cached("alpha.zip"), "alpha");
    ptr<FileFuture> shared = load("alpha.zip", true);
    // A forced shared load still returns the shared future already held, while an unshared load
    // always gets a new one.
    EXPECT_EQ(load("alpha.zip", true, true), shared);
    EXPECT_NE(load("alpha.zip", false), shared);
    // Keeps only the raw address, so the check below shows the loader itself still holds the
    // shared future after the caller's pointer is reset.
    const FileFuture* held = shared.get();
    shared.reset();
    EXPECT_EQ(load("alpha.zip", true).get(), held);
}

TEST_F(OfflineLoading, AMissingFileFailsTheFuture) {
    ptr<FileFuture> future = load("missing.zip", false);
    ASSERT_EQ(future->getState(), TaskState::Failed);
    EXPECT_EQ(future->getError().infos.at(0).second, L"Task failed");
}

// The loader's worker, made after the drop, is refused like an ordinary user on another user's file.
TEST(OfflineLoadingWithoutFileAccessRights, AFileThatCannotBeOpenedFailsInsteadOfCountingAsLoaded) {
    const fs::path secret = getSystemPaths().dataFolder / "cache" / "secret.zip";
    writeFile(secret, "secret");
    // Gives the file to another owner and limits it to owner read and write. Once file-access
    // capabilities are dropped, opening it fails with the errno 13 text the test expects.
    ASSERT_EQ(::chown(secret.c_str(), 65534, 65534), 0);
    fs::permissions(secret, fs::owner_read | fs::owner_write);
    testsupport::dropFileAccessCapabilities();

    // Created only after the drop, so its worker runs without the dropped rights.
    auto loader = boost::make_shared<OfflineDataLoader>();
    ptr<FileFuture> future = loader->load(L"files/releases/secret.zip", L"secret.zip", true, false, false);
    ASSERT_TRUE(waitUntil([&future] { return isFinished(future->getState()); }));
    ASSERT_EQ(future->getState(), TaskState::Failed);
    EXPECT_EQ(future->getError().infos.at(0).second,
              L"Error reading file '" + fromUtf8(secret.string()) + L"': [13] Permission denied");
}

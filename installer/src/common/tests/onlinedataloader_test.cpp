/*
 * Tests the online loader against a local test site. Downloads land in the data folder's cache and
 * are read back, shared loads reuse one future, and a failed download falls back to a cached copy
 * only when that is allowed. The fixture publishes two files and moves programStartTime so that
 * cached copies count as belonging to this run or to an earlier one. The site's per-file request
 * counter shows how many downloads actually reached the server, and breakDownloads scripts server
 * errors for the failure paths. Plain requests go to the same site carrying the user agent header.
 */
#include "common/onlinedataloader.h"
#include "common/tests/makersite.h"
#include "support/mainloop.h"
#include "support/wait.h"
#include "system/downloadtask.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <ctime>
#include <gtest/gtest.h>

using testsupport::HttpFault;
using testsupport::readFile;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

class OnlineLoading : public testing::Test {
protected:
    // Runs before every test, so each test starts with alpha.zip and an empty text file on the
    // site.
    OnlineLoading() {
        // Copies fetched earlier than this belong to an earlier run of the program.
        programStartTime = std::time(nullptr) - 10;
        site.publish("alpha.zip", "alpha package");
        site.publish("empty.txt", "");
    }

    // Returns at once, unlike the offline helper, so a test can issue a second load while the
    // first is still in flight.
    ptr<FileFuture> load(const std::string& name, bool allowCachedCopy, bool shared, bool force) {
        return loader->load(L"files/releases/" + fromUtf8(name), fromUtf8(name), allowCachedCopy, shared, force);
    }

    static bool finishes(const ptr<FileFuture>& future) {
        // Gives false if the future has not finished within the wait's limit.
        return waitUntil([&future] { return isFinished(future->getState()); });
    }

    static fs::path cached(const std::string& name) { return getSystemPaths().dataFolder / "cache" / name; }

    // Every attempt of the next downloads is answered with a server error.
    void breakDownloads() { site.server.script(HttpFault{"", 100, 500}); }

    MakerSite& site = MakerSite::instance();
    ptr<DataLoader> loader = boost::make_shared<OnlineDataLoader>();
};

} // namespace

TEST_F(OnlineLoading, DownloadsIntoTheCacheAndReadsTheBytes) {
    // empty.txt checks that a zero-length body still completes and leaves a zero-length file in
    // the cache.
    for (std::string name : {"alpha.zip", "empty.txt"}) {
        ptr<FileFuture> future = load(name, false, false, false);
        ASSERT_TRUE(finishes(future)) << name;
        ASSERT_EQ(future->getState(), TaskState::Done) << name << toUtf8(future->getError().toString());
        // Compares with the published file on disk rather than a literal, so both names share one
        // set of expectations.
        const std::string expected = readFile(site.folder / ("files/releases/" + name));
        EXPECT_EQ(future->getData(), expected) << name;
        EXPECT_EQ(future->getSize(), expected.size()) << name;
        EXPECT_EQ(future->getLocalPath(), cached(name)) << name;
        EXPECT_EQ(readFile(cached(name)), expected) << name;
        EXPECT_EQ(future->getDownloadState(), TaskState::Done) << name;
        EXPECT_TRUE(future->getDownloadTaskError().infos.empty()) << name;
    }
}

TEST_F(OnlineLoading, SharedLoadsShareOneDownloadUntilAForcedLoadReplacesIt) {
    ptr<FileFuture> first = load("alpha.zip", true, true, false);
    // Asked again before the first load finishes, the shared load returns the same future, and the
    // site sees a single request.
    EXPECT_EQ(load("alpha.zip", true, true, false), first);
    ASSERT_TRUE(finishes(first));
    EXPECT_EQ(site.requestsFor("alpha.zip"), 1u);

    // force replaces the shared future: a second request reaches the site, and later unforced
    // shared loads get the replacement.
    ptr<FileFuture> forced = load("alpha.zip", true, true, true);
    EXPECT_NE(forced, first);
    ASSERT_TRUE(finishes(forced));
    EXPECT_EQ(forced->getState(), TaskState::Done);
    EXPECT_EQ(site.requestsFor("alpha.zip"), 2u);
    EXPECT_EQ(load("alpha.zip", true, true, false), forced);
}

TEST_F(OnlineLoading, AnUnsharedLoadDownloadsAgainBehindTheSharedOneAndKeepsThisRunsCopy) {
    ptr<FileFuture> shared = load("alpha.zip", true, true, false);
    ptr<FileFuture> unshared = load("alpha.zip", true, false, false);
    EXPECT_NE(shared, unshared);
    ASSERT_TRUE(finishes(unshared));
    EXPECT_EQ(shared->getState(), TaskState::Done);
    EXPECT_EQ(unshared->getState(), TaskState::Done);
    EXPECT_EQ(unshared->getData(), "alpha package");
    // Only one request reaches the server even though the unshared load has its own future, so it
    // ends with the copy fetched in this run rather than asking again.
    EXPECT_EQ(site.requestsFor("alpha.zip"), 1u);
}

TEST_F(OnlineLoading, ASharedFutureNobodyHoldsIsNotReused) {
    // Every download asks the server again, so that each one shows in its log.
    programStartTime = std::time(nullptr) + 3600;
    ptr<FileFuture> first = load("alpha.zip", true, true, false);
    ASSERT_TRUE(finishes(first));
    // A weak reference shows when the loader's queue has dropped its last hold on the future.
    weak<FileFuture> released = first;
    first.reset();
    // The queue lets go of the future once it has delivered it on the main thread.
    ASSERT_TRUE(testsupport::runLoopUntil([&released] { return released.expired(); }));

    // With nobody holding the old future, a new shared load starts a fresh download, which is the
    // second request.
    ptr<FileFuture> second = load("alpha.zip", true, true, false);
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second->getState(), TaskState::Done);
    EXPECT_EQ(site.requestsFor("alpha.zip"), 2u);
}

TEST_F(OnlineLoading, AFailedDownloadFallsBackToTheCachedCopyOnlyWhenAllowedAndPresent) {
    struct Case {
        bool allowCachedCopy;
        bool cachedCopy;
        TaskState state;
        std::wstring message; // after "Download failed for file '" + path
    };
    const std::wstring path = fromUtf8(cached("alpha.zip").string());
    breakDownloads();
    // Only the first case succeeds, with the older bytes. Both failing cases name the cache path,
    // and only their message suffix tells the missing copy from the disallowed one.
    for (const Case& c : {Case{true, true, TaskState::Done, L""},
                          Case{true, false, TaskState::Failed, L"', and no local copy is available."},
                          Case{false, true, TaskState::Failed, L"'."}}) {
        // Clears the previous case's copy, so the cachedCopy flag alone decides whether one
        // exists.
        fs::remove(cached("alpha.zip"));
        if (c.cachedCopy)
            writeFile(cached("alpha.zip"), "older package");
        // Forced, so every case makes a download attempt, and the scripted fault fails it.
        ptr<FileFuture> future = load("alpha.zip", c.allowCachedCopy, false, true);
        ASSERT_TRUE(finishes(future));
        const std::string label = std::to_string(c.allowCachedCopy) + std::to_string(c.cachedCopy);
        ASSERT_EQ(future->getState(), c.state) << label;
        // Even when the fallback succeeds, the download's own state and error still record the
        // failure.
        EXPECT_EQ(future->getDownloadState(), TaskState::Failed) << label;
        EXPECT_FALSE(future->getDownloadTaskError().infos.empty()) << label;
        if (c.state == TaskState::Done) {
            EXPECT_EQ(future->getData(), "older package");
            continue;
        }
        const Error& error = future->getError();
        EXPECT_EQ(error.infos.at(0).second, L"Download failed for file '" + path + c.message) << label;
        // The download's error is chained as the cause of the future's error.
        ASSERT_TRUE(error.cause) << label;
        EXPECT_EQ(error.cause->toString(), future->getDownloadTaskError().toString()) << label;
    }
}

TEST_F(OnlineLoading, ACachedCopyThatCannotBeReadFailsWithTheSystemsReason) {
    // A directory at the cache path exists but cannot be read as a file, so the fallback reports a
    // system error.
    fs::create_directories(cached("alpha.zip"));
    breakDownloads();
    ptr<FileFuture> future = load("alpha.zip", true, false, false);
    ASSERT_TRUE(finishes(future));
    ASSERT_EQ(future->getState(), TaskState::Failed);
    const std::wstring message = future->getError().infos.at(0).second;
    const std::wstring prefix = L"Error reading file '" + fromUtf8(cached("alpha.zip").string()) + L"': [";
    // Only the prefix is compared, because the code and text after the bracket come from the
    // system.
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
}

TEST_F(OnlineLoading, RequestsAskTheWebSiteWithTheUserAgent) {
    // Writing into the site's folder is enough for the server to answer this path.
    writeFile(site.folder / "api/hello", "hello");
    ptr<HTTPRequestTask> request = loader->request(L"api/hello");
    ASSERT_TRUE(waitUntil([&request] { return isFinished(request->getState()); }));
    ASSERT_EQ(request->getState(), TaskState::Done);
    EXPECT_EQ(request->getResponse(), "hello");
    const std::vector<testsupport::LoggedRequest> log = site.server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "api/hello");
    // The server log shows the header the loader sent; if the header is absent, it compares as an
    // empty string.
    EXPECT_EQ(fromUtf8(log[0].header("User-Agent").value_or("")), httpUserAgent());
}

/*
 * Tests the preset service helpers. readApiUrl and readDownloadUrl take their addresses from
 * "cloud.txt" in the data folder and fall back to built-in ones. A SocialPresetsApi object's token
 * follows the session id until the API is shut down. Each test starts with no cloud.txt and no
 * session file, and ends by shutting down the API and the session, so no state carries from one
 * test to the next.
 */
#include "support/tempdir.h"
#include "system/session.h"
#include "system/socialpresetsapi.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>

using namespace socialapi;
using testsupport::writeFile;

namespace {

class PresetsApi : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(getSystemPaths().dataFolder);
        fs::remove(cloudTxt);
        Session::deleteFile();
    }
    void TearDown() override {
        shutdownSocialPresetsApi();
        shutdownSession();
    }

    const fs::path cloudTxt = getSystemPaths().dataFolder / "cloud.txt";
};

} // namespace

TEST_F(PresetsApi, TakesEachAddressFromTheFirstLineThatBeginsWithItsKey) {
    const std::wstring builtInApi = readApiUrl();
    const std::wstring builtInDownload = readDownloadUrl();
    EXPECT_TRUE(startsWith(builtInApi, L"https://"));
    EXPECT_TRUE(startsWith(builtInDownload, L"https://"));
    // Neither built-in address ends in a slash.
    EXPECT_FALSE(endsWith(builtInApi, L"/") || endsWith(builtInDownload, L"/"));

    struct Case {
        std::string file;
        std::wstring api;
        std::wstring download;
    };
    // A line counts only if it begins exactly with "api=" or "download=", so a leading space or
    // "#" hides it, and the first matching line wins. The rest of the line is kept as it stands,
    // "\r" and trailing "/" included. An empty value gives an empty address, not the built-in one.
    // UTF-8 bytes are decoded, and an empty file gives both built-ins.
    for (const auto& c : std::initializer_list<Case>{
             {"download=https://dl.test/files\n", builtInApi, L"https://dl.test/files"},
             {"api=https://one.test\napi=https://two.test\n", L"https://one.test", builtInDownload},
             {" api=https://blank.test\n#download=x\n", builtInApi, builtInDownload},
             {"api=https://crlf.test/\r\ndownload=", L"https://crlf.test/\r", L""},
             {"x\ndownload=https://caf\xc3\xa9.test\napi=", L"", L"https://caf\u00e9.test"},
             {"", builtInApi, builtInDownload},
         }) {
        writeFile(cloudTxt, c.file);
        EXPECT_EQ(readApiUrl(), c.api) << c.file;
        EXPECT_EQ(readDownloadUrl(), c.download) << c.file;
    }
}

TEST_F(PresetsApi, TheTokenFollowsTheSessionIdUntilShutdown) {
    writeFile(sessionFilePath, R"({"id": "first"})");
    writeFile(cloudTxt, "api=https://api.test\n");
    // The session is set up before the API, whose token is expected to start as the session id
    // "first".
    initSession();
    initSocialPresetsApi();
    ptr<SocialPresetsApi> api = getSocialPresetsApi();
    ASSERT_TRUE(api);
    EXPECT_EQ(api->apiUrl, L"https://api.test");
    EXPECT_EQ(api->boundaryDelimiter, L"--fc19e45f-2080-47f4-8e43-0a59b5c5fe8d");
    EXPECT_EQ(api->token, L"first");

    Session reply;
    reply.id = L"second";
    getSession()->assign(reply);
    EXPECT_EQ(api->token, L"second");
    // Resetting the session clears the token to an empty string.
    resetSession();
    EXPECT_EQ(api->token, L"");

    shutdownSocialPresetsApi();
    EXPECT_FALSE(getSocialPresetsApi());
    reply.id = L"third";
    getSession()->assign(reply);
    // After shutdown, the object still held here keeps an empty token and no longer follows
    // session changes.
    EXPECT_EQ(api->token, L"");
}

/*
 * Tests AffiliateManager against the affiliate file in the real data folder. That file holds a
 * four-byte little-endian length followed by that many bytes of UTF-8. The cases cover taking the
 * code from the arguments, keeping a stored code, truncated files and a save that fails. SetUp
 * removes the file and the log before each test.
 */
#include "support/tempdir.h"
#include "system/affiliatemanager.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class Affiliate : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(getSystemPaths().dataFolder);
        fs::remove(file);
        deleteLogFile();
    }

    static std::string record(const std::string& utf8) {
        const uint32_t n = static_cast<uint32_t>(utf8.size());
        // Least significant byte first: "xyz" gives the bytes 3, 0, 0, 0 followed by "xyz".
        const char length[4] = {char(n & 0xff), char(n >> 8 & 0xff), char(n >> 16 & 0xff), char(n >> 24 & 0xff)};
        return std::string(length, 4) + utf8;
    }

    const fs::path file = getSystemPaths().getAffiliateFilePath();
};

} // namespace

TEST_F(Affiliate, TakesTheFirstArgumentInParenthesesAndSavesIt) {
    struct Case {
        std::vector<std::wstring> arguments;
        std::wstring code;
    };
    // An argument counts only when it alone starts with "(" and ends with ")". So "(open" and
    // "close)" are not joined, "()" gives an empty code, and every case replaces the stored
    // "older".
    for (const auto& c : std::initializer_list<Case>{
             {{L"x", L"(abc)", L"(def)"}, L"abc"},
             {{L"()"}, L""},
             {{L"(open", L"close)", L"(ok)"}, L"ok"},
             {{L"(caf\u00e9 \u266b)"}, L"caf\u00e9 \u266b"},
         }) {
        writeFile(file, record("older"));
        AffiliateManager manager;
        manager.init(c.arguments);
        EXPECT_EQ(manager.code, c.code);
        EXPECT_EQ(readFile(file), record(toUtf8(c.code))) << toUtf8(c.code);
    }
    EXPECT_EQ(fs::status(file).permissions(), fs::all_all);
}

TEST_F(Affiliate, WithoutAnArgumentCreatesAnEmptyFileOrKeepsTheStoredCode) {
    AffiliateManager first;
    first.code = L"left over";
    first.init({L"(open", L"close)"});
    EXPECT_EQ(first.code, L"");
    EXPECT_EQ(readFile(file), std::string(4, '\0'));

    writeFile(file, record("xyz"));
    // A known time lets the last check show that the stored code was read but the file was not
    // rewritten.
    fs::last_write_time(file, 1000000);
    AffiliateManager second;
    second.init({L"--quiet"});
    EXPECT_EQ(second.code, L"xyz");
    EXPECT_EQ(fs::last_write_time(file), 1000000);
}

TEST_F(Affiliate, AFileShorterThanItsLengthGivesAnEmptyCodeAndAWarning) {
    // Three short files: a length field cut to two bytes, a length of 6 with only 3 bytes after
    // it, and a length of 0xfffffff0 with 3 bytes. In each case the file must be left unchanged.
    for (const std::string& bytes :
         {std::string("\x02\x00", 2), record("abcdef").substr(0, 7), std::string("\xf0\xff\xff\xff", 4) + "abc"}) {
        deleteLogFile();
        writeFile(file, bytes);
        AffiliateManager manager;
        manager.code = L"before";
        manager.load();
        EXPECT_EQ(manager.code, L"");
        EXPECT_NE(readLog().find(L"Could not load affiliate file: "), std::wstring::npos);
        EXPECT_EQ(readFile(file), bytes);
    }
}

TEST_F(Affiliate, AFailedSaveIsLoggedAndKeepsTheCode) {
    // A folder at the file's path makes the save fail while the code stays in memory; the folder
    // is removed at the end.
    fs::create_directory(file);
    AffiliateManager manager;
    manager.init({L"(abc)"});
    EXPECT_EQ(manager.code, L"abc");
    EXPECT_NE(readLog().find(L"Could not save affiliate file: "), std::wstring::npos);
    fs::remove(file);
}

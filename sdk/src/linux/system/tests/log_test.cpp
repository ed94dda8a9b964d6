/*
 * Checks the log writer end to end by reading back the file it produces: line layout, level
 * filtering, argument formatting, emptying of a large file when it is opened, folder and
 * permission creation, refusal to write through anything but a regular file, whole lines under
 * concurrency, and the exception helpers. The fixture resets the level to Info and deletes the
 * file before each test, so every test reads only its own lines; tests that loop over cases delete
 * the file again for each case. Each line is expected as "[", a 19-character local time, ":", the
 * header built below, then the text and a line feed.
 */
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// SetUp and TearDown both restore Info because the level is global state shared across tests, and
// some tests lower it.
class Log : public testing::Test {
protected:
    void SetUp() override {
        setLogLevel(LogLevel::Info);
        deleteLogFile();
    }
    void TearDown() override { setLogLevel(LogLevel::Info); }

    // Reads the log as wide text and encodes it to UTF-8 so tests can search with narrow literals;
    // once deleteLogFile has run, readLog gives an empty string, so this gives "" too.
    static std::string logText() { return toUtf8(readLog()); }

    // What follows the header of every line this thread writes.
    static std::string header(const std::string& tag) {
        // Built from the bundle stem, the process id and the kernel thread id, so it matches only
        // lines written by the calling thread; the tag is INFO or WARN, and the text follows the
        // trailing "] ".
        return getSystemPaths().bundlePath.stem().string() + " " + std::to_string(getpid()) + "~" +
               std::to_string(gettid()) + ":" + tag + "] ";
    }

    static std::string localTime() {
        std::time_t now = std::time(nullptr);
        char text[32];
        std::tm local{};
        localtime_r(&now, &local);
        // strftime returns the number of characters written, which becomes the string's length;
        // "%F %T" gives the same fixed 19-character form the log uses, so plain string comparison
        // orders these times correctly.
        return std::string(text, std::strftime(text, sizeof text, "%F %T", &local));
    }
};

} // namespace

TEST_F(Log, WritesOneLineWithLocalTimeIdentThreadAndTag) {
    // Times are taken before the first call and after the last one, so the logged seconds must
    // fall inside that window even if a second boundary passes in between.
    std::string before = localTime();
    logInfo(L"hello");
    logWarning(L"careful");
    std::string after = localTime();

    std::smatch match;
    std::string text = logText();
    // Groups 1 and 3 are the timestamps; groups 2 and 4 are everything between the ":" after the
    // time and the text, which must equal the header exactly.
    ASSERT_TRUE(std::regex_match(text, match,
                                 std::regex(R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d):(.*)hello\n)"
                                            R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d):(.*)careful\n)")))
        << text;
    EXPECT_EQ(match[2].str(), header("INFO"));
    EXPECT_EQ(match[4].str(), header("WARN"));
    EXPECT_GE(match[1].str(), before);
    EXPECT_LE(match[3].str(), after);
}

TEST_F(Log, HonoursTheLevelThreshold) {
    struct Case {
        LogLevel level;
        bool info, warning;
    };
    // Info lets both kinds through, Warning only warnings, and Nothing neither; each case starts
    // from a deleted file so lines from earlier cases cannot satisfy it.
    for (auto c : std::initializer_list<Case>{
             {LogLevel::Info, true, true}, {LogLevel::Warning, false, true}, {LogLevel::Nothing, false, false}}) {
        deleteLogFile();
        setLogLevel(c.level);
        logInfo(L"plain info");
        logInfo("formatted info ", 1);
        logWarning(L"plain warning");
        logWarning(L"formatted warning ", 2);
        std::string text = logText();
        // Printed on failure to show which case failed.
        int level = static_cast<int>(c.level);
        EXPECT_EQ(text.find("INFO] plain info\n") != std::string::npos, c.info) << level;
        EXPECT_EQ(text.find("INFO] formatted info 1\n") != std::string::npos, c.info) << level;
        EXPECT_EQ(text.find("WARN] plain warning\n") != std::string::npos, c.warning) << level;
        EXPECT_EQ(text.find("WARN] formatted warning 2\n") != std::string::npos, c.warning) << level;
    }
}

TEST_F(Log, FormatsArgumentsInOrderWideningNarrowTextsByteByByte) {
    logInfo("Command line:", L" --quiet caf\u00e9");
    logInfo("narrow caf\xc3\xa9");
    // Expected: integers as written, 2.5 as "2.5" and 1.0 / 3 as "0.333333", the six significant
    // digits of default stream formatting, with no separators added between arguments.
    logInfo("resize ", 1234567, " x ", 2.5, " by ", 1.0 / 3, " ", -7);
    std::string text = logText();
    EXPECT_NE(text.find("INFO] Command line: --quiet caf\xc3\xa9\n"), std::string::npos) << text;
    // A narrow argument is widened one byte to one character, so its two high bytes become two
    // characters and are re-encoded as four UTF-8 bytes; the wide argument on the first line keeps
    // its two-byte form.
    EXPECT_NE(text.find("INFO] narrow caf\xc3\x83\xc2\xa9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO] resize 1234567 x 2.5 by 0.333333 -7\n"), std::string::npos) << text;
}

TEST_F(Log, WritesLineFeedsInsideATextUnchanged) {
    logInfo(L"first\nsecond");
    std::string text = logText();
    EXPECT_TRUE(endsWith(text, std::string(":INFO] first\nsecond\n"))) << text;
    // A single "[" shows that the embedded line feed did not start a second header.
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1);
}

TEST_F(Log, EmptiesAFileAboveTenMillionBytesWhenOpeningIt) {
    struct Case {
        uintmax_t size;
        bool emptied;
    };
    // A file of exactly ten million bytes is kept and one byte more is emptied, so the threshold
    // is strictly above.
    for (auto c : std::initializer_list<Case>{{10'000'000, false}, {10'000'001, true}}) {
        deleteLogFile();
        writeFile(logFilePath(), "");
        fs::resize_file(logFilePath(), c.size);
        logInfo(L"after");
        logInfo(L"more"); // the file is open now: no second truncation
        // Subtracting the prefilled size leaves only the logged bytes; in the kept case the
        // prefill stays in front of them.
        uintmax_t lines = fs::file_size(logFilePath()) - (c.emptied ? 0 : c.size);
        // Each line is "[" (1), the time (19), ":" (1), the header and the text; "after\n" adds 6
        // and "more\n" adds 5. In the emptied case the whole file must be these two lines, so a
        // second truncation at "more" would leave fewer bytes.
        EXPECT_EQ(lines, 2 * (header("INFO").size() + 1 + 19 + 1) + 6 + 5) << c.size;
    }
}

TEST_F(Log, CreatesAndOpensUpAMissingDataFolder) {
    fs::remove_all(getSystemPaths().dataFolder);
    logWarning(L"first line");
    EXPECT_NE(logText().find("WARN] first line\n"), std::string::npos);
    // all_all is 0777, so both the recreated folder and the new file must end with every
    // permission bit set.
    EXPECT_EQ(fs::status(getSystemPaths().dataFolder).permissions() & fs::all_all, fs::all_all);
    EXPECT_EQ(fs::status(logFilePath()).permissions() & fs::all_all, fs::all_all);
}

TEST_F(Log, StartsANewFileAfterDeletingIt) {
    logInfo(L"old");
    deleteLogFile();
    EXPECT_FALSE(fs::exists(logFilePath()));
    // Reading a missing log gives an empty string rather than failing.
    EXPECT_EQ(readLog(), L"");
    logInfo(L"new");
    std::string text = logText();
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_NE(text.find("INFO] new\n"), std::string::npos);
}

// The data folder is writable by every account while the helper logs as root: whatever another
// account puts in the log file's place is neither followed nor written, and the next line
// after it is gone creates the file again.
TEST_F(Log, NeverWritesThroughSomethingOtherThanARegularFile) {
    TempDir temp;
    const fs::path target = temp / "target";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Each case puts something other than a regular file at the log path after the file is deleted
    // and the folder recreated; the target file and the absent "missing" path reveal whether the
    // log followed a link.
    for (const auto& c : std::initializer_list<Case>{
             {"symbolic link to a file", [&] { fs::create_symlink(target, logFilePath()); }},
             {"dangling symbolic link", [&] { fs::create_symlink(temp / "missing", logFilePath()); }},
             {"folder", [&] { fs::create_directory(logFilePath()); }},
             {"named pipe", [&] { ASSERT_EQ(mkfifo(logFilePath().c_str(), 0666), 0); }},
         }) {
        writeFile(target, "untouched");
        deleteLogFile();
        fs::create_directories(getSystemPaths().dataFolder);
        c.make();
        logWarning(L"not here");
        logInfo(L"nor here");
        // Checked per case: the link target keeps its text, the dangling link's target was not
        // created, and neither line can be read at the log path.
        EXPECT_EQ(readFile(target), "untouched") << c.name;
        EXPECT_FALSE(fs::exists(temp / "missing")) << c.name;
        EXPECT_EQ(logText().find("here"), std::string::npos) << c.name;

        // fs::remove deletes the link, the empty folder or the FIFO itself, not what a link points
        // at.
        fs::remove(logFilePath());
        logInfo(L"back");
        // symlink_status does not follow links, so this proves a real regular file was created
        // again rather than a link being left in place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logFilePath()))) << c.name;
        EXPECT_NE(logText().find("INFO] back\n"), std::string::npos) << c.name;
    }
}

TEST_F(Log, KeepsLinesOfConcurrentThreadsWhole) {
    constexpr int threads = 4, lines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                logInfo("thread ", t, " line ", i, " ", std::string(100, 'x'));
        });
    for (auto& w : writers)
        w.join();

    std::istringstream in(logText());
    // The regex must match each whole line: bracket, 19 time characters, then a header with
    // pid~tid and the text; a mix of two lines fails it.
    std::regex whole(R"(\[[-0-9: ]{19}:.* \d+~\d+:INFO\] thread \d line \d+ x{100})");
    int count = 0;
    for (std::string line; std::getline(in, line); ++count)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    // 4 threads × 200 lines = 800; fewer lines would mean lost lines, and more would mean a line
    // was split.
    EXPECT_EQ(count, threads * lines);
}

TEST_F(Log, GuardedCallbacksLogWhatTheyThrowAndReturn) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* line;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"standard exception", [] { throw std::runtime_error("disk on fire"); },
              "WARN] Exception caught: disk on fire\n"},
             {"any other value", [] { throw 42; }, "WARN] Unknown exception caught!\n"},
         }) {
        deleteLogFile();
        // guardCallback runs the body and turns what it throws into exactly one warning line, so
        // the exception does not escape into the test.
        guardCallback(c.body);
        std::string text = logText();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.name;
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << ": " << text;
    }

    deleteLogFile();
    bool ran = false;
    // A callback that returns normally runs once and writes nothing.
    guardCallback([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(readLog(), L"");
}

TEST_F(Log, CatchAllCallsWriteTheirWarnings) {
    // what() is widened byte by byte as in the formatting test, so its two high bytes come out as
    // four in the UTF-8 text.
    logException(std::logic_error("caf\xc3\xa9"));
    logUnknownException();
    logUnknownObjcException();
    std::string text = logText();
    EXPECT_NE(text.find("WARN] Exception caught: caf\xc3\x83\xc2\xa9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WARN] Unknown exception caught!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WARN] Unknown obj-c exception caught!\n"), std::string::npos) << text;
}

TEST_F(Log, LivesInTheDataFolder) {
    EXPECT_EQ(logFilePath().string(), "/Library/Application Support/Quorvandel/quorVandel.log");
}

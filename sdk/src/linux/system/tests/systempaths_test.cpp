/*
 * Tests getExecutablePath and getUserHomeFolder. The home-folder cases run in forked children
 * because they change HOME and the user ids.
 */
#include "support/child.h"
#include "system/systempaths.h"
#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

using testsupport::runInChild;

TEST(ExecutablePath, IsTheRunningProgram) {
    // Compares against the running program through /proc/self/exe and requires an absolute path.
    EXPECT_TRUE(fs::equivalent(getExecutablePath(), "/proc/self/exe"));
    EXPECT_TRUE(fs::path(getExecutablePath()).is_absolute());
}

TEST(UserHomeFolder, ComesFromThePasswordDatabaseBeforeHome) {
    passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    std::string expected = entry->pw_dir;
    // HOME is changed only in the child; the password database entry must still win.
    EXPECT_EQ(runInChild([] {
                  setenv("HOME", "/somewhere/else", 1);
                  return getUserHomeFolder();
              }),
              expected);
}

TEST(UserHomeFolder, FallsBackToHomeThenRootForAUserWithoutAnEntry) {
    constexpr uid_t unknownUser = 54321;
    // 54321 is asserted to have no entry, so the fallback path is taken.
    ASSERT_EQ(getpwuid(unknownUser), nullptr);
    struct Case {
        std::optional<std::string> home;
        std::string folder;
    };
    for (const auto& c :
         std::initializer_list<Case>{{"/home/nobody-known", "/home/nobody-known"}, {"", "/"}, {std::nullopt, "/"}}) {
        std::string folder = runInChild([&] {
            if (c.home)
                setenv("HOME", c.home->c_str(), 1);
            else
                unsetenv("HOME");
            // Real, effective and saved ids are all changed, which cannot be undone, so this runs
            // in the child. A failure throws instead of testing as the wrong user.
            if (setresuid(unknownUser, unknownUser, unknownUser) != 0)
                throw std::runtime_error("setresuid");
            return getUserHomeFolder();
        });
        EXPECT_EQ(folder, c.folder) << (c.home ? *c.home : "(unset)");
    }
}

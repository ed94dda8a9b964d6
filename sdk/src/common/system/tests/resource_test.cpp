/*
 * Checks Resource loading from the Resources folder of a fake application bundle. Each test runs
 * twice. Outside the bundle it writes files into Resources and reruns itself inside the bundle,
 * where SetUp calls initResourceFolder, TearDown calls cleanupResources, and the assertions run.
 * The cases cover one cached object per name until cleanup, empty data for missing and zero-size
 * files, case-sensitive names, and exists returning true only for regular files.
 */
#include "system/resource.h"

#include "support/fakebundle.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "util/log.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace {

using testsupport::FakeBundle;
using testsupport::insideFakeBundle;
using testsupport::TempDir;
using testsupport::writeFile;

// Each test fills the resources of a fake bundle and checks them from a run inside it.
class ResourceTest : public testing::Test {
protected:
    TempDir dir;
    FakeBundle bundle{dir.path()};
    fs::path resources = bundle.contents() / "Resources";

    void SetUp() override {
        if (insideFakeBundle())
            initResourceFolder();
    }
    void TearDown() override {
        if (insideFakeBundle())
            cleanupResources();
    }
};

TEST_F(ResourceTest, LoadsOnceAndKeepsTheSameObject) {
    if (!insideFakeBundle()) {
        writeFile(resources / "EULA.txt", "agreement");
        writeFile(resources / "fonts/Roboto-Regular.ttf", "font");
        // The inner run's exit code is 0 only if all its assertions passed.
        ASSERT_EQ(bundle.rerunCurrentTest(), 0);
        return;
    }
    Resource* eula = Resource::get(L"EULA.txt");
    EXPECT_EQ(eula->data, "agreement");
    EXPECT_EQ(eula->name, L"EULA.txt");
    EXPECT_EQ(Resource::get(L"fonts/Roboto-Regular.ttf")->data, "font");

    // Two levels above the executable, then Resources: the same file the outer run wrote.
    const fs::path file = fs::path(getExecutablePath()).parent_path().parent_path() / "Resources/EULA.txt";
    writeFile(file, "changed");
    // Once loaded, a resource is not read again: the same object comes back with the old data
    // until cleanupResources clears the cache.
    EXPECT_EQ(Resource::get(L"EULA.txt"), eula);
    EXPECT_EQ(eula->data, "agreement");

    cleanupResources();
    EXPECT_EQ(Resource::get(L"EULA.txt")->data, "changed");
}

TEST_F(ResourceTest, MissingAndEmptyFilesGiveEmptyData) {
    if (!insideFakeBundle()) {
        writeFile(resources / "empty.png", "");
        writeFile(resources / "Case.txt", "upper");
        ASSERT_EQ(bundle.rerunCurrentTest(), 0);
        return;
    }
    EXPECT_EQ(Resource::get(L"missing.vec")->data, "");
    // A missing file logs nothing, while a zero-size file logs a warning.
    EXPECT_EQ(readLog(), L"");
    EXPECT_EQ(Resource::get(L"empty.png")->data, "");
    EXPECT_NE(readLog().find(L":WARN] Trying to load zero size resource: 'empty.png'\n"), std::wstring::npos);
    // Names differing only in case are separate resources; the lower-case name finds no file.
    EXPECT_NE(Resource::get(L"case.txt"), Resource::get(L"Case.txt"));
    EXPECT_EQ(Resource::get(L"case.txt")->data, "");
    EXPECT_EQ(Resource::get(L"Case.txt")->data, "upper");
}

TEST_F(ResourceTest, ExistsOnlyForRegularFiles) {
    if (!insideFakeBundle()) {
        writeFile(resources / "fonts/Roboto-Regular.ttf", "font");
        ASSERT_EQ(bundle.rerunCurrentTest(), 0);
        return;
    }
    EXPECT_TRUE(Resource::exists(L"fonts/Roboto-Regular.ttf"));
    // A directory is not counted as an existing resource.
    EXPECT_FALSE(Resource::exists(L"fonts"));
    EXPECT_FALSE(Resource::exists(L"missing"));
}

} // namespace

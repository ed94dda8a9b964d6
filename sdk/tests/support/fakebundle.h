#pragma once

#include <boost/filesystem/path.hpp>

namespace testsupport {

// An application bundle "<folder>/Test.app" whose "Contents" the test fills, for code that finds
// its files from the running executable. rerunCurrentTest() runs the calling test again in a copy
// of this test executable placed in "Contents/MacOS"; inside that run, insideFakeBundle() is true.
class FakeBundle {
public:
    explicit FakeBundle(const boost::filesystem::path& folder);

    const boost::filesystem::path& path() const { return bundle; }
    boost::filesystem::path contents() const { return bundle / "Contents"; }
    // The copy's exit status (0 when every check passed), -1 when it could not run.
    int rerunCurrentTest() const;

private:
    boost::filesystem::path bundle;
};

bool insideFakeBundle();

} // namespace testsupport

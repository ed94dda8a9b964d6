/*
 * Tests listProcessesUsingFile and getProcessName with forked peers that each hold one file, open
 * or mapped, under a name set by prctl. The main test waits until all three peers are seen, then
 * releases them one by one and checks that each drops out of the list once it has exited.
 */
#include "system/fileusers.h"

#include "support/peer.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include <algorithm>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testsupport::Peer;
using testsupport::TempDir;
using testsupport::waitUntil;
using testsupport::writeFile;

enum class Use { Map, Open };

// The body of a peer that uses the file as asked under the given name until the test lets it go.
std::function<int(Peer&)> useFile(const fs::path& path, Use use, const char* name) {
    // Exit codes 2 and 3 tell which step failed; the test expects 0.
    return [path, use, name](Peer& self) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return 2;
        if (use == Use::Map) {
            if (mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED)
                return 3;
            // Closing the descriptor leaves only the mapping, so the mapper must be found through
            // its mapped memory.
            close(fd);
        }
        prctl(PR_SET_NAME, name);
        self.waitForGo();
        return 0;
    };
}

std::vector<std::wstring> namesUsing(const fs::path& path) {
    std::vector<std::wstring> names;
    for (int pid : listProcessesUsingFile(path))
        names.push_back(getProcessName(pid));
    return names;
}

bool contains(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(FileUsers, ListsProcessesThatMapOrHoldTheFileUntilTheyEnd) {
    TempDir dir;
    const fs::path runtime = dir / "Runtime Folder/Contents/MacOS/Runtime";
    const fs::path other = dir / "other";
    // 8192 bytes, so the 4096-byte mapping lies fully within the file.
    writeFile(runtime, std::string(8192, 'x'));
    writeFile(other, "other");

    Peer mapper(useFile(runtime, Use::Map, "mapper"));
    Peer opener(useFile(runtime, Use::Open, "opener"));
    Peer bystander(useFile(other, Use::Open, "bystander"));
    // The peers need time to reach their files, so the test waits until all three are listed.
    ASSERT_TRUE(waitUntil([&] {
        const auto users = namesUsing(runtime);
        return contains(users, L"mapper") && contains(users, L"opener") && contains(namesUsing(other), L"bystander");
    }));
    EXPECT_THAT(namesUsing(runtime), Not(Contains(L"bystander")));

    // Let go in the reverse order of forking: a later peer inherited the go pipes of the earlier ones.
    bystander.go();
    EXPECT_EQ(bystander.wait(), 0);
    opener.go();
    EXPECT_EQ(opener.wait(), 0);
    // Once the opener has exited, only the mapper still uses the runtime file.
    EXPECT_THAT(namesUsing(runtime), ElementsAre(L"mapper"));
    mapper.go();
    EXPECT_EQ(mapper.wait(), 0);
    EXPECT_THAT(namesUsing(runtime), ElementsAre());
}

TEST(FileUsers, AMissingFileHasNoUsers) {
    TempDir dir;
    EXPECT_TRUE(listProcessesUsingFile(dir / "missing").empty());
}

TEST(FileUsers, NamesProcessesByTheirShortName) {
    prctl(PR_SET_NAME, "short name");
    EXPECT_EQ(getProcessName(getpid()), L"short name");
}

} // namespace

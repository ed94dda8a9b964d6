#include "common/tests/commandtesting.h"
#include "support/democatalogue.h"
#include "support/httpserver.h"
#include "support/tempdir.h"
#include "system/platform.h"
#include "system/systempaths.h"
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace commandtesting;
using testsupport::HttpServer;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

constexpr uid_t nobody = 65534;
const fs::path pkexec = "/usr/bin/pkexec";

// The real program run by a user without rights on the system folders, who gets them only through the privileged
// helper the program starts through pkexec. /usr/bin/pkexec is, in this test's namespace alone, a set-user-id root
// stand-in that lets the user through without asking.
class ElevatedInstall : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        testsupport::writeDemoCatalogue(siteFolder.path());
        writeFile(getSystemPaths().dataFolder / "server.txt", site.baseUrl() + "\n");
        ASSERT_EQ(chmod("/Library", 0755), 0);
        for (const fs::path& folder :
             {fs::path("/Library/Audio/Plug-Ins/Components"), fs::path("/Library/Audio/Plug-Ins/VST"),
              getSystemPaths().getVst3Folder(), getSystemPaths().getAaxFolder()})
            fs::create_directories(folder);
        ASSERT_EQ(chown(home.path().c_str(), nobody, nobody), 0);
        installFakePkexec();
    }

    void TearDown() override { umount2(pkexec.c_str(), MNT_DETACH); }

    void installFakePkexec() {
        const fs::path fake = pkexecFolder / "pkexec";
        writeFile(fake, testsupport::readFile(QVD_FAKEPKEXEC));
        ASSERT_EQ(chmod(pkexecFolder.path().c_str(), 0755), 0);
        ASSERT_EQ(chown(fake.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(fake.c_str(), 04755), 0);
        ASSERT_EQ(mount(fake.c_str(), pkexec.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    }

    // Runs the program as nobody, with a home folder of its own; its outputs are this test's. Returns the exit
    // status, or -1 when it ended by a signal or had to be killed at the deadline.
    int runProgramAsNobody(const std::vector<std::string>& args) {
        std::vector<std::string> words{QVD_INSTALLER_EXE};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        setenv("HOME", home.path().c_str(), 1);

        client = fork();
        if (client == 0) {
            if (setgroups(0, nullptr) == 0 && setresgid(nobody, nobody, nobody) == 0 &&
                setresuid(nobody, nobody, nobody) == 0)
                execv(QVD_INSTALLER_EXE, argv.data());
            _exit(126);
        }
        int status = 0;
        if (!waitUntil([&] { return waitpid(client, &status, WNOHANG) == client; }, std::chrono::seconds(180))) {
            kill(client, SIGKILL);
            waitpid(client, &status, 0);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static uid_t ownerOf(const fs::path& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? info.st_uid : uid_t(-1);
    }

    TempDir siteFolder;
    HttpServer site{siteFolder.path()};
    TempDir home;
    TempDir pkexecFolder;
    pid_t client = 0;
};

// The bundle paths the helper's log says it unzipped into ("Received message: [id, unzip, zip, prefix, target]").
std::vector<fs::path> unzippedBy(pid_t helper) {
    std::vector<fs::path> targets;
    for (const std::wstring& line : logLines(L"] Received message: "))
        if (processOfLine(line) == helper && line.find(L", unzip, ") != std::wstring::npos)
            targets.push_back(toUtf8(line.substr(line.rfind(L", ") + 2, line.size() - line.rfind(L", ") - 3)));
    return targets;
}

TEST_F(ElevatedInstall, AUserWithoutRightsInstallsThroughTheHelperTheProgramStarts) {
    ASSERT_EQ(runProgramAsNobody({"--quiet", "install", "--plugins", "brightverb,tapedelay"}), 0) << toUtf8(readLog());

    const fs::path makerFolder = getSystemPaths().getVst3Folder() / "Quorvandel";
    for (const char* bundle : {"BrightVerb.vst3", "TapeDelay.vst3"})
        EXPECT_EQ(readBundleInfo(makerFolder / bundle).version, 0x010200u) << bundle;
    EXPECT_EQ(ownerOf(makerFolder), 0u) << "only the helper could make it";

    const std::vector<std::wstring> starts = logLines(L"] Starting command client.");
    ASSERT_EQ(starts.size(), 1u) << toUtf8(readLog());
    EXPECT_EQ(starts[0].substr(starts[0].rfind(L" parent pid:")), L" parent pid:" + std::to_wstring(client));
    const pid_t helper = processOfLine(starts[0]);
    EXPECT_NE(helper, client);

    const std::vector<std::wstring> refused = logLines(L"] Command needs elevation: ");
    EXPECT_FALSE(refused.empty());
    for (const std::wstring& line : refused)
        EXPECT_EQ(processOfLine(line), client) << toUtf8(line);
    // The first bundle opens the maker folder to everyone (the parent of an unzipped bundle is relaxed), so the
    // program itself may write the later ones.
    const std::vector<fs::path> byHelper = unzippedBy(helper);
    ASSERT_FALSE(byHelper.empty()) << toUtf8(readLog());
    for (const fs::path& bundle : byHelper) {
        EXPECT_EQ(bundle.parent_path(), makerFolder);
        EXPECT_EQ(ownerOf(bundle), 0u) << bundle;
    }

    EXPECT_TRUE(waitUntil([&] { return hasEnded(helper); })) << "the helper ends with the program";
    EXPECT_TRUE(logged(L"] Termination requested. Closing.")) << toUtf8(readLog());
}

} // namespace

/*
 * Runs the unattended installer end to end in a sandbox. Each test starts it with a command line,
 * lets it fetch the demo catalogue from the maker's test site, then checks the exit status, the
 * reported errors and the files left in the system folders. The installer gets an immediate
 * executor, so every task has ended when run returns and file checks need no waiting. The site and
 * session persist across runs within a test, so bundles and logged requests from an earlier run
 * stay visible. reports gathers every run's errors as text until a test clears it.
 */
#include "common/unattendedinstaller.h"

#include "common/commandclient.h"
#include "common/errorhandler.h"
#include "common/immediatetaskexecutor.h"
#include "common/onlinedataloader.h"
#include "common/serverapi.h"
#include "common/startupinfo.h"
#include "common/tests/makersite.h"
#include "support/democatalogue.h"
#include "support/tempdir.h"
#include "system/affiliatemanager.h"
#include "system/platform.h"
#include "system/session.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <algorithm>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <initializer_list>

using testsupport::HttpFault;
using testsupport::HttpReply;

namespace {

// The version every bundle installed by these runs is expected to report.
constexpr uint32_t newestRegular = 0x010200;

fs::path vst3Bundle(const std::string& name) {
    return getSystemPaths().getVst3Folder() / "Quorvandel" / (name + ".vst3");
}

fs::path runtimeBundle() {
    // Where the runtime product lands; a non-empty install adds it, and uninstall leaves it.
    return getSystemPaths().dataFolder / "Tessarine.core";
}

// Unattended runs against the demo catalogue on the maker's test site, installing into the sandbox's system folders
// with the services the application main gives a "--quiet" start.
class UnattendedRun : public testing::Test {
protected:
    UnattendedRun() {
        testsupport::writeDemoCatalogue(site.folder.path());
        initSession();
    }
    ~UnattendedRun() override { shutdownSession(); }

    int run(const std::vector<std::wstring>& args) {
        // Each run gets a new error hub, but its handler appends to the fixture's reports, so
        // errors from successive runs accumulate unless a test clears them.
        auto errorHandler = boost::make_shared<ErrorHandler>();
        errorHandler->then(token, [this](Severity, const Error& error) { reports.push_back(error.toString()); });
        auto startupInfo = boost::make_shared<StartupInfo>();
        startupInfo->args = args;
        // The executor is immediate, so each install or removal task has ended, and any failure
        // has been reported, before run returns.
        UnattendedInstaller installer(errorHandler, boost::make_shared<ImmediateTaskExecutor>(), serverApi,
                                      boost::make_shared<AffiliateManager>(), startupInfo, commandClient, loader);
        return installer.run();
    }

    // The order in which the packages were first asked for.
    std::vector<std::string> packageRequests() const {
        std::vector<std::string> packages;
        // The site's log spans every run of the test; keeping only the first request per path
        // gives the order in which packages were first used.
        for (const testsupport::LoggedRequest& request : site.server.requests())
            if (std::find(packages.begin(), packages.end(), request.path) == packages.end())
                packages.push_back(request.path);
        return packages;
    }

    bool reported(const std::wstring& text) const {
        // Matches by substring, so a report passes when the expected text appears anywhere in its
        // string form.
        return std::any_of(reports.begin(), reports.end(),
                           [&text](const std::wstring& report) { return report.find(text) != report.npos; });
    }

    MakerSite& site = MakerSite::instance();
    ptr<ServerApi> serverApi = boost::make_shared<ServerApi>();
    ptr<CommandClient> commandClient = boost::make_shared<CommandClient>();
    ptr<DataLoader> loader = boost::make_shared<OnlineDataLoader>();
    ptr<int> token = boost::make_shared<int>(0);
    std::vector<std::wstring> reports;
};

TEST_F(UnattendedRun, InstallsTheNamedProductsFromTheNewestRegularReleaseAndTheRuntimeLast) {
    testsupport::TempDir auFolder, vst2Folder;
    // The plugin list has spaces around a name and an empty entry between commas, yet the run must
    // succeed without reports. Only the AU and VST2 folders are given, both temporary.
    EXPECT_EQ(run({L"--quiet", L"install", L"--plugins", L" Bright Verb, ,TapeDelay", L"--auPath",
                   fromUtf8(auFolder.path().string()), L"--vst2Path", fromUtf8(vst2Folder.path().string())}),
              0);
    EXPECT_TRUE(reports.empty()) << toUtf8(reports.front());

    for (const fs::path& bundle : {vst3Bundle("BrightVerb"), vst3Bundle("TapeDelay"), auFolder / "BrightVerb.component",
                                   auFolder / "TapeDelay.component", runtimeBundle()})
        EXPECT_EQ(readBundleInfo(bundle).version, newestRegular) << bundle;
    EXPECT_EQ(readBundleInfo(vst2Folder / "BrightVerb.vst").version, newestRegular);
    // The VST2 bundle holds its own contents only, not the VST3 bundle whose name it begins.
    EXPECT_EQ(std::distance(fs::directory_iterator(vst2Folder / "BrightVerb.vst"), fs::directory_iterator()), 1);
    // None of these is expected: no AAX folder was given, VST2 went only to the folder named by
    // --vst2Path, and the bank was not installed.
    for (const fs::path& absent : {fs::path("/Library/Audio/Plug-Ins/VST/Quorvandel/BrightVerb.vst"),
                                   getSystemPaths().getAaxFolder() / "Quorvandel/BrightVerb.aaxplugin",
                                   getSystemPaths().getBanksFolder() / "WarmStrings.bank"})
        EXPECT_FALSE(fs::exists(absent)) << absent;
    EXPECT_TRUE(fs::exists(getSystemPaths().getFactoryPresetsFolder(L"brightverb") / "Hall.qvdpreset"));
    EXPECT_TRUE(fs::exists(getSystemPaths().dataFolder / "dependencies/impulses/Hall.wav"));

    const std::vector<std::string> packages = packageRequests();
    // Index of the first request for a package; a package never requested gives packages.size().
    const auto position = [&packages](const std::string& name) {
        return std::find(packages.begin(), packages.end(), "files/releases/" + name) - packages.begin();
    };
    EXPECT_LT(position("BrightVerb-1.2.0.zip"), position("TapeDelay-1.2.0.zip"));
    EXPECT_LT(position("TapeDelay-1.2.0.zip"), position("Tessarine-1.2.0.zip"));
    // Being below the size means the runtime package was requested at all; with the two checks
    // above, it came after both named products.
    EXPECT_LT(position("Tessarine-1.2.0.zip"), std::ssize(packages));
}

TEST_F(UnattendedRun, UninstallRemovesTheNamedProductsAndLeavesTheRuntime) {
    // Installs both first, so the removal can be seen to spare TapeDelay and the runtime.
    ASSERT_EQ(run({L"--quiet", L"install", L"--plugins", L"brightverb,tapedelay"}), 0);
    ASSERT_TRUE(fs::exists(vst3Bundle("BrightVerb")));

    EXPECT_EQ(run({L"--quiet", L"uninstall", L"--plugins", L"BrightVerb"}), 0);
    EXPECT_TRUE(reports.empty()) << toUtf8(reports.front());
    EXPECT_FALSE(fs::exists(vst3Bundle("BrightVerb")));
    EXPECT_TRUE(fs::exists(vst3Bundle("TapeDelay")));
    EXPECT_TRUE(fs::exists(runtimeBundle()));
}

// A name that matches no product and a package that cannot be fetched are both reported, so that the exit status
// tells the administrator's script; the other products and the runtime are installed all the same.
TEST_F(UnattendedRun, ErrorsOnTheWayGiveExitStatusOneAndTheOtherProductsStillInstall) {
    struct Case {
        std::string failingPackage;
        std::wstring plugins;
        std::vector<std::wstring> reports;
    };
    // Case one names two products that match nothing: matching is exact, so "tape delay" is
    // unknown although the product displays as "Tape Delay". Case two makes the site fail the
    // TapeDelay package, so that install task fails.
    for (const Case& c : std::initializer_list<Case>{
             {"",
              L"Nonesuch,brightverb,tape delay",
              {L"Unknown plugin: \"Nonesuch\"", L"Unknown plugin: \"tape delay\""}},
             {"TapeDelay-1.2.0.zip", L"tapedelay,brightverb", {L"Could not install Tape Delay."}}}) {
        reports.clear();
        // Clears bundles left by the previous case, so the existence checks below see only this
        // run's work.
        fs::remove_all(getSystemPaths().getVst3Folder());
        fs::remove_all(runtimeBundle());
        if (!c.failingPackage.empty())
            site.server.script(HttpFault{"files/releases/" + c.failingPackage, 100, 404});

        // Both kinds of report are Error severity, so the run goes on, installs BrightVerb and the
        // runtime, and only the exit status turns to 1.
        EXPECT_EQ(run({L"--quiet", L"install", L"--plugins", c.plugins}), 1) << toUtf8(c.plugins);
        EXPECT_EQ(reports.size(), c.reports.size()) << toUtf8(c.plugins);
        for (const std::wstring& report : c.reports)
            EXPECT_TRUE(reported(report)) << toUtf8(report);
        EXPECT_TRUE(fs::exists(vst3Bundle("BrightVerb"))) << toUtf8(c.plugins);
        // TapeDelay is absent in both cases: never resolved in the first, and its package
        // unavailable in the second.
        EXPECT_FALSE(fs::exists(vst3Bundle("TapeDelay"))) << toUtf8(c.plugins);
        EXPECT_TRUE(fs::exists(runtimeBundle())) << toUtf8(c.plugins);
    }
}

TEST_F(UnattendedRun, AnIndexThatCannotBeLoadedEndsTheRunBeforeItsMode) {
    // A failed index makes the repository reload report a fatal error, so run returns before
    // reading the mode.
    site.server.script(HttpFault{"files/releases/index.json", 100, 404});
    EXPECT_EQ(run({L"--quiet", L"install", L"--plugins", L"brightverb"}), 1);
    EXPECT_TRUE(reported(L"Could not load plugin information."));
    EXPECT_FALSE(fs::exists(vst3Bundle("BrightVerb")));
}

TEST_F(UnattendedRun, ModesWithoutWorkEndAtOnce) {
    struct Case {
        std::vector<std::wstring> args;
        int status;
        std::wstring report;
    };
    const std::wstring noMode = L"One of \"install\" or \"uninstall\" should follow --quiet";
    // An install without --plugins has nothing to do and succeeds. A --quiet in last place leaves
    // the mode empty, and an unknown mode gets the same fatal message.
    for (const Case& c :
         std::initializer_list<Case>{{{L"--quiet", L"install"}, 0, L""},
                                     {{L"--plugins", L"brightverb", L"--quiet"}, 1, noMode},
                                     {{L"--quiet", L"reinstall", L"--plugins", L"brightverb"}, 1, noMode}}) {
        reports.clear();
        EXPECT_EQ(run(c.args), c.status) << toUtf8(join(c.args, L" "));
        EXPECT_EQ(reports.size(), c.report.empty() ? 0u : 1u) << toUtf8(join(c.args, L" "));
        EXPECT_TRUE(c.report.empty() || reported(c.report)) << toUtf8(join(c.args, L" "));
    }
    // No case reached the step that adds the runtime, which install takes only when some product
    // was named.
    EXPECT_FALSE(fs::exists(runtimeBundle()));
}

TEST_F(UnattendedRun, SyncAsksTheAccountServerForTheSession) {
    struct Case {
        int replyStatus;
        std::wstring plugins;
        int status;
        std::wstring report;
    };
    const std::string sessionReply = R"({"session": {"id": "s-42", "users": []}})";
    // The second case shows --plugins is resolved even for sync: the unknown name turns a
    // successful sync into exit status 1.
    for (const Case& c : std::initializer_list<Case>{{200, L"", 0, L""},
                                                     {200, L"Nonesuch", 1, L"Unknown plugin: \"Nonesuch\""},
                                                     {400, L"", 1, L"Failed to sync session."}}) {
        reports.clear();
        site.server.handle("data/getSession", HttpReply{c.replyStatus, sessionReply});
        EXPECT_EQ(run({L"--quiet", L"sync", L"--plugins", c.plugins}), c.status) << c.replyStatus;
        EXPECT_EQ(reports.size(), c.report.empty() ? 0u : 1u) << c.replyStatus;
        EXPECT_TRUE(c.report.empty() || reported(c.report)) << c.replyStatus;
    }
    const std::vector<testsupport::LoggedRequest> requests = site.server.requests();
    const auto sessionRequests = std::count_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.path == "data/getSession" && request.query.find("quicksync=true") != std::string::npos;
    });
    // One session request per case, each sent with quicksync=true.
    EXPECT_EQ(sessionRequests, 3);
}

} // namespace

/*
 * Runs the application once and releases what it built. ApplicationRun::run builds each service in
 * a fixed order. The instance lock comes first. The offline flag is fixed before the loader is
 * chosen. The SDK starts before the command client. The data folder is created, merged from the
 * legacy location and loosened before the server API, loader, startup info and affiliates are
 * made. "--quiet" selects the unattended installer; otherwise the run stops with status 1.
 * runApplication turns any exception into a logged warning and the fatal alert.
 */
#include "common/application.h"

#include "common/commandclient.h"
#include "common/errorhandler.h"
#include "common/immediatetaskexecutor.h"
#include "common/offlinedataloader.h"
#include "common/onlinedataloader.h"
#include "common/payload.h"
#include "common/sdkinit.h"
#include "common/serverapi.h"
#include "common/startupinfo.h"
#include "common/unattendedinstaller.h"
#include "system/affiliatemanager.h"
#include "system/platform.h"
#include "system/processmutex.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include "util/types.h"
#include <algorithm>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace {

// Name of the process mutex that every instance of the application tries to take; the process that
// wins it is the first instance.
const wchar_t instanceLockName[] = L"401d1334-f2fe-4f6b-846d-5ff36d58f1f8";

// A task counts as failed when its error holds any info entry or a cause, whatever the task's
// state says.
bool hasError(const ptr<CommandTask>& task) {
    const Error& error = task->getError();
    return !error.infos.empty() || error.cause;
}

// Quotes each argument so empty or spaced arguments stay visible in the log: {a, "b c"} gives
// ["a", "b c"].
std::wstring quotedList(const std::vector<std::wstring>& args) {
    std::vector<std::wstring> quoted;
    for (const auto& arg : args)
        quoted.push_back(L"\"" + arg + L"\"");
    return L"[" + join(quoted, L", ") + L"]";
}

// One run of the application main. The destructor is the release sequence, so that a fatal error releases
// everything made so far, in the same order, before it is reported.
class ApplicationRun {
public:
    // Keeps a reference to the caller's vector, so the arguments must outlive the run;
    // runApplication holds them for the whole call.
    explicit ApplicationRun(const std::vector<std::wstring>& args) : args(args) {}
    ~ApplicationRun();
    ApplicationRun(const ApplicationRun&) = delete;
    ApplicationRun& operator=(const ApplicationRun&) = delete;

    int run();

private:
    void takeInstanceLock();
    void startRuntime();
    void prepareDataFolder();
    void mergeLegacyDataFolder();
    void relaxDataFolder();
    ptr<DataLoader> makeDataLoader() const;
    void logStart() const;
    int runUnattended();
    int runWindow();

    const std::vector<std::wstring>& args;
    ptr<ErrorHandler> errorHandler;
    ptr<ProcessMutex> instanceLock;
    bool firstInstance = false;
    bool offline = false;
    // Set only after initSdk returns, so the destructor calls shutdownSdk only for a runtime that
    // really started.
    bool sdkStarted = false;
    ptr<CommandClient> commandClient;
    ptr<ServerApi> serverApi;
    ptr<DataLoader> dataLoader;
    ptr<StartupInfo> startupInfo;
    ptr<AffiliateManager> affiliates;
    ptr<TaskExecutor> executor;
};

// Resets in the reverse of the order run creates them, with the error handler last, so every
// service that was given the handler is gone before it.
ApplicationRun::~ApplicationRun() {
    executor.reset();
    affiliates.reset();
    startupInfo.reset();
    dataLoader.reset();
    serverApi.reset();
    commandClient.reset();
    if (sdkStarted)
        shutdownSdk();
    instanceLock.reset();
    errorHandler.reset();
}

// Any step may throw; the members made so far are then released by the destructor. The command
// client must exist before the three data-folder steps, which all go through it, and offline must
// be set before makeDataLoader reads it.
int ApplicationRun::run() {
    errorHandler = boost::make_shared<ErrorHandler>();
    takeInstanceLock();
    // The run is offline when hasPayload reports a payload or when --offlineMode is given.
    offline = hasPayload() || hasOption(args, L"--offlineMode");
    startRuntime();
    commandClient = boost::make_shared<CommandClient>();
    prepareDataFolder();
    mergeLegacyDataFolder();
    if (!hasOption(args, L"--skipRelax"))
        relaxDataFolder();
    serverApi = boost::make_shared<ServerApi>();
    dataLoader = makeDataLoader();
    startupInfo = boost::make_shared<StartupInfo>(StartupInfo{firstInstance, args});
    affiliates = boost::make_shared<AffiliateManager>();
    logStart();
    // init comes after logStart, so the start lines are logged before anything init does.
    affiliates->init(args);
    if (hasOption(args, L"--quiet"))
        return runUnattended();
    return runWindow();
}

void ApplicationRun::takeInstanceLock() {
    instanceLock = boost::make_shared<ProcessMutex>(instanceLockName);
    // Whether the lock was won is kept in firstInstance; the run is aborted only when the mutex
    // reports an error with a non-empty message.
    firstInstance = instanceLock->tryLock();
    const Error error = instanceLock->getError();
    if (!error.describe().message.empty())
        throw std::runtime_error(toUtf8(error.toString()));
}

void ApplicationRun::startRuntime() {
    initSdk();
    sdkStarted = true;
}

void ApplicationRun::prepareDataFolder() {
    // The command may be carried to the privileged helper when this process lacks permission;
    // failure is fatal because every later step uses the folder.
    const ptr<CommandTask> task = commandClient->create(getSystemPaths().dataFolder);
    task->runUntilDone();
    if (hasError(task))
        throw std::runtime_error(toUtf8(L"Could not create Quorvandel folder\n" + task->getError().toString()));
}

void ApplicationRun::mergeLegacyDataFolder() {
    const fs::path legacy = legacyUserDataFolder();
    boost::system::error_code ignored;
    // symlink_status makes a dangling symlink count as present; a status error counts as absent
    // and skips the merge.
    if (!fs::exists(fs::symlink_status(legacy, ignored)))
        return;
    const ptr<CommandTask> task = commandClient->merge(legacy, getSystemPaths().dataFolder);
    task->runUntilDone();
    // A failed merge is only logged, and the run goes on with the folder as created.
    if (hasError(task))
        logWarning(L"Could not migrate old data folder\n", task->getError().toString());
}

// Every entry of the data folder but the installed application bundles: the privileged helper is started from
// the installed copy, so no other account may change it.
void ApplicationRun::relaxDataFolder() {
    const SystemPaths& paths = getSystemPaths();
    boost::system::error_code error;
    // The error code is passed to both construction and increment, so an unreadable folder ends
    // the loop instead of throwing, and it is reported once after the loop.
    for (fs::directory_iterator entry(paths.dataFolder, error), end; !error && entry != end; entry.increment(error)) {
        // Both the current and the older bundle path are skipped; every other entry gets its own
        // relax command, and one failure does not stop the rest.
        if (entry->path() == paths.getInstallerBundlePath() || entry->path() == paths.getOldInstallerBundlePath())
            continue;
        const ptr<CommandTask> task = commandClient->relax(entry->path());
        task->runUntilDone();
        if (hasError(task))
            logWarning(L"Could not set permissions on data folder: ", task->getError().toString());
    }
    if (error)
        logWarning(L"Could not set permissions on data folder: ", fromUtf8(error.message()));
}

ptr<DataLoader> ApplicationRun::makeDataLoader() const {
    if (offline)
        return boost::make_shared<OfflineDataLoader>();
    return boost::make_shared<OnlineDataLoader>();
}

void ApplicationRun::logStart() const {
    // Reads startupInfo, so it must run after that member is made.
    logInfo(startupInfo->firstInstance ? L"First instance" : L"Another instance is already running");
    logInfo(L"Command line: ", quotedList(args));
}

int ApplicationRun::runUnattended() {
    // Stored in the run, so the destructor releases the executor before the services the installer
    // was given.
    executor = boost::make_shared<ImmediateTaskExecutor>();
    UnattendedInstaller installer(errorHandler, executor, serverApi, affiliates, startupInfo, commandClient,
                                  dataLoader);
    return installer.run();
}

int ApplicationRun::runWindow() {
    // Without --quiet the run ends here with status 1, after every service was already made.
    std::cerr
        << "Quorvandel Installer cannot open its window in this build: run it with --quiet sync, install or uninstall."
        << std::endl;
    return 1;
}

// Shows the alert with the detail appended and returns -1 as the process exit status.
int reportFatalError(const std::wstring& detail) {
    showAlert(L"Fatal error", std::wstring(L"Quorvandel Installer cannot continue, we are very sorry for the "
                                           L"inconvenience.\nPlease contact ") +
                                  supportEmail + L" with the following information:\n\n" + detail);
    return -1;
}

} // namespace

std::string legacyUserDataFolder() {
    return getUserHomeFolder() + "/Library/Application Support/quorVandel/";
}

bool hasOption(const std::vector<std::wstring>& args, const std::wstring& option) {
    // Exact whole-argument match: "--quiet=1" does not count as "--quiet".
    return std::find(args.begin(), args.end(), option) != args.end();
}

int runApplication(const std::vector<std::wstring>& args) {
    // Chosen before the run starts, so even a fatal error raised in the first step is shown in the
    // mode --quiet selects.
    setConsoleAlerts(hasOption(args, L"--quiet"));
    try {
        // The run object lives inside the try, so its destructor has released everything before
        // either handler reports the error.
        ApplicationRun run(args);
        return run.run();
    } catch (const std::exception& e) {
        logWarning(L"Fatal error: std::exception: '", fromUtf8(e.what()), L"'");
        return reportFatalError(fromUtf8(e.what()));
    } catch (...) {
        logWarning(L"Fatal Unknown Error.");
        return reportFatalError(L"Unknown error.");
    }
}

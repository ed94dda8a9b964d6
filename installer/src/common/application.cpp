#include "common/application.h"

#include "common/sdkinit.h"
#include "system/platform.h"
#include "util/log.h"
#include "util/stringutil.h"
#include "util/types.h"
#include <algorithm>
#include <exception>
#include <iostream>

namespace {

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
    explicit ApplicationRun(const std::vector<std::wstring>& args) : args(args) {}
    ~ApplicationRun();
    ApplicationRun(const ApplicationRun&) = delete;
    ApplicationRun& operator=(const ApplicationRun&) = delete;

    int run();

private:
    void startRuntime();
    void logStart() const;
    int runWindow();

    const std::vector<std::wstring>& args;
    bool sdkStarted = false;
};

ApplicationRun::~ApplicationRun() {
    if (sdkStarted)
        shutdownSdk();
}

int ApplicationRun::run() {
    startRuntime();
    logStart();
    return runWindow();
}

void ApplicationRun::startRuntime() {
    initSdk();
    sdkStarted = true;
}

void ApplicationRun::logStart() const {
    logInfo(L"Command line: ", quotedList(args));
}

int ApplicationRun::runWindow() {
    std::cerr << "Quorvandel Installer cannot open its window in this build." << std::endl;
    return 1;
}

int reportFatalError(const std::wstring& detail) {
    showAlert(L"Fatal error", std::wstring(L"Quorvandel Installer cannot continue, we are very sorry for the "
                                           L"inconvenience.\nPlease contact ") +
                                  supportEmail + L" with the following information:\n\n" + detail);
    return -1;
}

} // namespace

bool hasOption(const std::vector<std::wstring>& args, const std::wstring& option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

int runApplication(const std::vector<std::wstring>& args) {
    try {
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

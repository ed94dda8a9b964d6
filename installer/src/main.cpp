/*
 * Entry point of the installer. A "--commandClient" word anywhere on the command line turns the
 * process into the helper. Otherwise the program arguments, extended with the words from
 * getDiskImageArguments, are logged and passed to runApplication, and finishFullUninstall runs
 * after it returns.
 */
#include "common/application.h"
#include "common/commandhelper.h"
#include "common/programentry.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <cstdlib>
#include <cstring>

namespace {

std::wstring listText(const std::vector<std::wstring>& args) {
    return L"[" + join(args, L", ") + L"]";
}

// The privileged helper for the parent process and pipes named by the two words after "--commandClient".
int runHelper(int count, char** values) {
    // A missing, zero or unparsable parent id, or an empty pipe name, ends the helper with status
    // 1; atoi yields 0 for text that is not a number, so "--commandClient abc pipe" is rejected.
    if (count < 2)
        return 1;
    const int parentPid = std::atoi(values[0]);
    if (parentPid == 0)
        return 1;
    const std::wstring pipeBaseName = fromUtf8(values[1]);
    if (pipeBaseName.empty())
        return 1;
    runCommandClient(pipeBaseName, parentPid);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    usePathsInUtf8();
    setLogLevel(LogLevel::Info);
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--commandClient") == 0)
            return runHelper(argc - i - 1, argv + i + 1);

    std::vector<std::wstring> args = programArguments(argc, argv);
    logInfo(L"Raw command line arguments: ", listText(args));
    // The disk image words are appended after the raw arguments, so the second log line shows what
    // runApplication actually receives.
    for (auto& word : getDiskImageArguments())
        args.push_back(word);
    logInfo(L"Full command line arguments: ", listText(args));

    const int status = runApplication(args);
    finishFullUninstall();
    return status;
}

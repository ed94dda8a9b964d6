#include "common/application.h"
#include "common/programentry.h"
#include "util/log.h"
#include "util/stringutil.h"

namespace {

std::wstring listText(const std::vector<std::wstring>& args) {
    return L"[" + join(args, L", ") + L"]";
}

} // namespace

int main(int argc, char** argv) {
    usePathsInUtf8();
    setLogLevel(LogLevel::Info);

    std::vector<std::wstring> args = programArguments(argc, argv);
    logInfo(L"Raw command line arguments: ", listText(args));
    for (auto& word : getDiskImageArguments())
        args.push_back(word);
    logInfo(L"Full command line arguments: ", listText(args));

    const int status = runApplication(args);
    finishFullUninstall();
    return status;
}

#include "common/programentry.h"

#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>

bool fullUninstallCompleted = false;

std::vector<std::wstring> programArguments(int argc, char** argv) {
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(fromUtf8(argv[i]));
    return args;
}

void finishFullUninstall() {
    if (!fullUninstallCompleted)
        return;
    const SystemPaths& paths = getSystemPaths();
    boost::system::error_code ignored;
    fs::remove_all(paths.getInstallerBundlePath(), ignored);
    deleteLogFile();
    fs::remove(paths.dataFolder, ignored);
}

#pragma once

#include "support/httpserver.h"
#include "support/pluginbundle.h"
#include "support/tempdir.h"
#include "support/zipbuilder.h"
#include "system/systempaths.h"
#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <string>
#include <vector>

// The maker's web site for the engine's tests: an HTTP server on a folder of its own. The program reads the site's
// address once per process, from the data folder's "server.txt", so one site serves the whole test program; it is
// named there on first use, which must come before anything reads the system paths (the first log line does).
class MakerSite {
public:
    static MakerSite& instance() {
        static MakerSite site;
        return site;
    }

    // Serves the bytes as "files/releases/" + name.
    void publish(const std::string& name, const std::string& bytes) {
        testsupport::writeFile(folder / ("files/releases/" + name), bytes);
    }

    void withdraw(const std::string& name) { fs::remove(folder / ("files/releases/" + name)); }

    // How many requests for "files/releases/" + name the server has answered.
    size_t requestsFor(const std::string& name) const {
        const std::vector<testsupport::LoggedRequest> log = server.requests();
        return std::count_if(log.begin(), log.end(), [&name](const testsupport::LoggedRequest& request) {
            return request.path == "files/releases/" + name;
        });
    }

    testsupport::TempDir folder;
    testsupport::HttpServer server{folder.path()};

private:
    MakerSite() {
        const fs::path dataFolder = makeDataFolderPath();
        fs::create_directories(dataFolder);
        testsupport::writeFile(dataFolder / "server.txt", server.baseUrl());
    }
};

// A package as the maker builds it: one bundle per key ("AlphaFx.vst3/", "AlphaFx.component/", ...), each with an
// Info.plist giving the version and an executable naming key and version.
inline std::string pluginPackage(const std::string& fileName, const std::vector<std::string>& keys,
                                 const std::string& version) {
    testsupport::ZipBuilder zip;
    for (const std::string& key : keys) {
        const std::string bundle = fileName + "." + key + "/Contents/";
        zip.folder(bundle);
        zip.file(bundle + "Info.plist", testsupport::pluginInfoPlist(fileName, version));
        zip.file(bundle + "MacOS/" + fileName, key + " " + version, 0100755);
    }
    testsupport::TempDir scratch;
    zip.write(scratch / "package.zip");
    return testsupport::readFile(scratch / "package.zip");
}

// A zip of the given files (name, bytes), folders made from the names.
inline std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) {
    testsupport::ZipBuilder zip;
    for (const auto& [name, bytes] : files)
        zip.file(name, bytes);
    testsupport::TempDir scratch;
    zip.write(scratch / "files.zip");
    return testsupport::readFile(scratch / "files.zip");
}

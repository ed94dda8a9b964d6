#pragma once

#include "common/installertask.h"
#include "common/release.h"
#include "util/types.h"
#include <boost/property_tree/ptree_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

class Configuration;
class DataLoader;
class FileFuture;
class Plugin;

// One load of the release index: fetches "files/releases/index.json" through the loader, reads it into releases
// (newest first) and products (made and refreshed from disk on the worker), and leaves the newest regular release's
// product list in the data folder. A malformed fresh download is fetched once more, forced.
class PluginReloadTask : public InstallerTask {
public:
    PluginReloadTask(ptr<DataLoader> loader, ptr<Configuration> configuration);

    float getProgress() override { return 0; }
    std::wstring getStatusText() override { return {}; }

    // Read only after the task has finished done. The catalogue moves the lists out.
    std::vector<Release>& getReleases() { return releases; }
    std::vector<ptr<Plugin>>& getPlugins() { return plugins; }
    // The index came from the loader's cached copy, not from a completed download.
    bool isOffline() const { return offline; }

protected:
    TaskState doRun() override;

private:
    // Nothing when the bytes are malformed and a forced download was asked for instead.
    std::optional<boost::property_tree::ptree> parseIndex();
    void writeProductIndex(const boost::property_tree::ptree& products);
    TaskState fail(Error error);

    ptr<DataLoader> loader;
    ptr<Configuration> configuration;
    ptr<FileFuture> indexFuture;
    std::vector<Release> releases;
    std::vector<ptr<Plugin>> plugins;
    bool offline = true;
    bool redownloadTried = false;
};

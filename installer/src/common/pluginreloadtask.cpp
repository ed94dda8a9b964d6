/*
 * Loads the release index, parses it into Release records and Plugin objects and publishes them in
 * the task's releases and plugins. doRun is polled: the first run starts the load, runs return
 * Running until the future has ended, and a parse failure of a fresh download drops the future so
 * that a later run starts one forced redownload. Entries whose names fail isSafeName are skipped
 * with a warning, and the product list of the newest regular release is written out as the product
 * index before each product looks at the disk.
 */
#include "common/pluginreloadtask.h"

#include "common/dataloader.h"
#include "common/plugin.h"
#include "common/productindex.h"
#include "util/atomicfile.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <algorithm>
#include <boost/filesystem/exception.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>
#include <unordered_map>

namespace pt = boost::property_tree;

namespace {

void warnUnsafe(const wchar_t* what, const std::wstring& name, uint32_t version) {
    logWarning(L"Skipping ", what, L" '", name, L"' of release ", versionToString(version), L": unsafe name");
}

bool readPreviewFlag(const pt::ptree& release) {
    const std::string text = release.get<std::string>("preview", "");
    return text == "true" || text == "1";
}

std::wstring text(const pt::ptree& node) {
    return fromUtf8(node.data());
}

// Reads the releases of one index into new products and Release records.
class IndexReader {
public:
    explicit IndexReader(ptr<Configuration> configuration) : configuration(std::move(configuration)) {}

    void readRelease(const pt::ptree& node) {
        Release release;
        // version, date and notes are required: a missing or unreadable one throws the property
        // tree's error out of readRelease and doRun.
        release.version = node.get<uint32_t>("version");
        release.date = daysSinceEpoch(node.get<int64_t>("date"));
        release.notes = fromUtf8(node.get<std::string>("notes"));
        release.preview = readPreviewFlag(node);
        if (auto products = node.get_child_optional("plugins")) {
            // The pointer refers to the raw subtree, so entries skipped below are still in the
            // written product index.
            rememberNewestRegular(release, *products);
            for (const auto& [key, entry] : *products)
                readProductEntry(entry, release);
        }
        if (auto dependencies = node.get_child_optional("dependencies"))
            readDependencies(*dependencies, release);
        releases.push_back(std::move(release));
    }

    std::vector<Release> releases;
    std::vector<ptr<Plugin>> plugins;
    // The "plugins" of the regular release with the highest version (the first of equal ones).
    const pt::ptree* newestRegularProducts = nullptr;

private:
    void rememberNewestRegular(const Release& release, const pt::ptree& products) {
        // Preview releases never count, and the strict comparison keeps the first of equal
        // versions; version 0 never counts either, since the starting value is 0.
        if (release.preview || release.version <= newestRegularVersion)
            return;
        newestRegularVersion = release.version;
        newestRegularProducts = &products;
    }

    // A missing or unreadable key ends this entry only; what was done for it stays.
    void readProductEntry(const pt::ptree& entry, Release& release) {
        try {
            const std::wstring id = fromUtf8(entry.get<std::string>("id"));
            if (!isSafeName(id))
                return warnUnsafe(L"product", id, release.version);
            // A product is made from its first entry; later releases only add versions and
            // formats, so its display name and colour come from whichever release the index lists
            // first.
            ptr<Plugin> plugin = findOrMakePlugin(id, entry, release.version);
            if (!plugin)
                return;
            plugin->addVersion(release.version);
            // The version is added before the data is checked, so a release with an unsafe package
            // still counts as offering the product, only without install data.
            if (auto data = readVersionData(entry, *plugin, release.version))
                release.pluginVersionData[id] = std::move(*data);
        } catch (const pt::ptree_error&) {
        }
    }

    ptr<Plugin> findOrMakePlugin(const std::wstring& id, const pt::ptree& entry, uint32_t version) {
        auto found = pluginsById.find(id);
        if (found != pluginsById.end())
            return found->second;
        auto plugin = boost::make_shared<Plugin>(entry, configuration);
        // A rejected product is not stored, so each later entry with its id builds it, rejects it
        // and warns again.
        if (!isSafeName(plugin->fileName)) {
            warnUnsafe(L"product file name", plugin->fileName, version);
            return nullptr;
        }
        pluginsById.emplace(id, plugin);
        plugins.push_back(plugin);
        return plugin;
    }

    std::optional<PluginVersionData> readVersionData(const pt::ptree& entry, Plugin& plugin, uint32_t version) {
        PluginVersionData data;
        data.packageMac = fromUtf8(entry.get<std::string>("packageMac"));
        data.packagePresets = fromUtf8(entry.get<std::string>("packagePresets", ""));
        if (!isSafeName(data.packageMac) || (!data.packagePresets.empty() && !isSafeName(data.packagePresets))) {
            warnUnsafe(L"package of product", plugin.id, version);
            return std::nullopt;
        }
        // One unsafe dependency drops the whole version data, and the formats below are then not
        // added to the product.
        for (const auto& [key, name] : entry.get_child("dependencies", emptyTree)) {
            if (!isSafeName(text(name))) {
                warnUnsafe(L"dependency", text(name), version);
                return std::nullopt;
            }
            data.dependencies.push_back(text(name));
        }
        // Formats are not checked by isSafeName; they are only ids that are compared with the
        // configuration's formats.
        for (const auto& [key, format] : entry.get_child("formats", emptyTree)) {
            data.formats.insert(text(format));
            plugin.addFormat(text(format));
        }
        return data;
    }

    void readDependencies(const pt::ptree& dependencies, Release& release) {
        for (const auto& [key, package] : dependencies) {
            const std::wstring name = fromUtf8(key);
            if (!isSafeName(name) || !isSafeName(text(package))) {
                warnUnsafe(L"dependency", name, release.version);
                continue;
            }
            release.dependencies[name] = text(package);
        }
    }

    const ptr<Configuration> configuration;
    // get_child returns this for a missing "dependencies" or "formats" child, so those loops run
    // zero times.
    const pt::ptree emptyTree;
    std::unordered_map<std::wstring, ptr<Plugin>> pluginsById;
    uint32_t newestRegularVersion = 0;
};

} // namespace

PluginReloadTask::PluginReloadTask(ptr<DataLoader> loader, ptr<Configuration> configuration)
    : loader(std::move(loader)), configuration(std::move(configuration)) {}

TaskState PluginReloadTask::doRun() {
    if (!indexFuture)
        indexFuture = loader->load(L"files/releases/index.json", L"index.json", true, false, redownloadTried);
    const TaskState state = indexFuture->getState();
    if (state == TaskState::Failed || state == TaskState::Cancelled)
        return fail(indexFuture->getError());
    if (state != TaskState::Done)
        return TaskState::Running;
    // offline means the data is an earlier cached copy because the download did not succeed; a
    // parse failure is then not retried.
    offline = indexFuture->getDownloadState() != TaskState::Done;

    std::optional<pt::ptree> document = parseIndex();
    // nullopt means a redownload has been set up, and the next run starts it.
    if (!document)
        return TaskState::Running;
    IndexReader reader(configuration);
    if (auto releaseNodes = document->get_child_optional("releases"))
        for (const auto& [key, node] : *releaseNodes)
            reader.readRelease(node);
    std::stable_sort(reader.releases.begin(), reader.releases.end(),
                     [](const Release& a, const Release& b) { return a.version > b.version; });
    // An index that parsed but has no readable release fails the task, as does the empty tree that
    // parseIndex returns when it gives up.
    if (reader.releases.empty())
        return fail(Error(L"Could not load release information."));
    indexFuture.reset();

    // A failed write throws filesystem_error, which leaves releases and plugins unset and skips
    // the refreshes.
    if (reader.newestRegularProducts)
        writeProductIndex(*reader.newestRegularProducts);
    for (const ptr<Plugin>& plugin : reader.plugins)
        plugin->refreshInstallState();
    releases = std::move(reader.releases);
    plugins = std::move(reader.plugins);
    return TaskState::Done;
}

std::optional<pt::ptree> PluginReloadTask::parseIndex() {
    pt::ptree document;
    try {
        std::istringstream in(indexFuture->getData());
        pt::read_json(in, document);
    } catch (const pt::json_parser_error& e) {
        // An empty tree has no "releases", so doRun fails the task with its own error.
        if (redownloadTried || offline)
            return pt::ptree();
        // The parser error is rebuilt with the cache file's path, so that the warning names the
        // file and the line.
        const pt::json_parser_error located(e.message(), indexFuture->getLocalPath().string(), e.line());
        logWarning(L"Failed to parse index.json. Trying to redownload. Error: '", fromUtf8(located.what()), L"'");
        redownloadTried = true;
        indexFuture.reset();
        return std::nullopt;
    }
    return document;
}

// The document {"plugins": [...]} as the index holds it, every value a JSON string, on one line.
void PluginReloadTask::writeProductIndex(const pt::ptree& products) {
    pt::ptree document;
    document.add_child("plugins", products);
    std::ostringstream out;
    // false turns off pretty printing, so the JSON is written on one line.
    pt::write_json(out, document, false);
    const fs::path path = ProductIndex().getPath();
    if (boost::system::error_code ec = replaceFile(path, out.str()))
        throw fs::filesystem_error("Could not write the product index", path, ec);
}

TaskState PluginReloadTask::fail(Error error) {
    logWarning(error.toString());
    setError(std::move(error));
    return TaskState::Failed;
}

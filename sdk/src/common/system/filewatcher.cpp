#include "system/filewatcher.h"

#include "system/timer.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Whole seconds; 0 when the path cannot be examined or its time is not positive.
int64_t modificationTime(const fs::path& path) {
    boost::system::error_code error;
    std::time_t time = fs::last_write_time(path, error);
    return error || time <= 0 ? 0 : static_cast<int64_t>(time);
}

} // namespace

// The watch table of the process. A watcher registers in the pending list and joins the table at the next poll;
// an unregistered watcher leaves an empty slot that the poll removes, so that a poll in progress is not disturbed.
class WatchRegistry {
public:
    // Never destroyed: a watcher in static storage (the process's session) may unregister while the process exits.
    static WatchRegistry& instance() {
        static WatchRegistry* registry = new WatchRegistry;
        return *registry;
    }

    void watch(FileWatcher& watcher, const fs::path& path) {
        std::lock_guard lock(mutex);
        unregister(watcher);
        watcher.path = path;
        pending.emplace_back(&watcher, modificationTime(path));
    }

    void unregister(FileWatcher& watcher) {
        std::lock_guard lock(mutex);
        for (auto& [path, entry] : table) {
            auto slot = std::find(entry.watchers.begin(), entry.watchers.end(), &watcher);
            if (slot != entry.watchers.end()) {
                *slot = nullptr;
                return;
            }
        }
        std::erase_if(pending, [&watcher](const Registration& r) { return r.first == &watcher; });
    }

    void start() {
        stop();
        pollToken = boost::make_shared<int>(0);
        timer.tick.then(pollToken, this, &WatchRegistry::poll);
        timer.start(500, true);
    }

    void stop() {
        timer.stop();
        if (pollToken)
            timer.tick.disconnect(pollToken);
        pollToken.reset();
    }

private:
    using Registration = std::pair<FileWatcher*, int64_t>;

    struct Entry {
        int64_t time;
        std::vector<FileWatcher*> watchers;
    };

    void poll() {
        std::lock_guard lock(mutex);
        // A listener that runs a nested main loop must not start a second walk over the table.
        if (polling)
            return;
        polling = true;
        struct PollingGuard {
            bool& polling;
            ~PollingGuard() { polling = false; }
        } guard{polling};

        mergePending();
        for (auto it = table.begin(); it != table.end();) {
            examine(it->first, it->second);
            std::erase(it->second.watchers, nullptr);
            it = it->second.watchers.empty() ? table.erase(it) : std::next(it);
        }
    }

    // An existing entry keeps its own time: a later watcher hears only of changes after it.
    void mergePending() {
        for (const auto& [watcher, time] : pending)
            table.try_emplace(watcher->path, Entry{time, {}}).first->second.watchers.push_back(watcher);
        pending.clear();
    }

    void examine(const fs::path& path, Entry& entry) {
        int64_t time = modificationTime(path);
        if (time == entry.time)
            return;
        entry.time = time;
        // Listeners may empty slots but never add to the table, so the walk by index stays valid.
        for (size_t i = 0; i < entry.watchers.size(); ++i)
            if (FileWatcher* watcher = entry.watchers[i])
                watcher->changed.emit(path);
    }

    std::recursive_mutex mutex;
    std::map<fs::path, Entry> table;
    std::vector<Registration> pending;
    Timer timer;
    ptr<void const> pollToken;
    bool polling = false;
};

FileWatcher::~FileWatcher() {
    WatchRegistry::instance().unregister(*this);
}

void FileWatcher::watch(const fs::path& path) {
    WatchRegistry::instance().watch(*this, path);
}

void startFileWatching() {
    WatchRegistry::instance().start();
}

void stopFileWatching() {
    WatchRegistry::instance().stop();
}

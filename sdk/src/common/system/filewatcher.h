#pragma once

#include "util/event.h"
#include "util/types.h"

// Tells its listeners, on the main thread, that the watched file's modification time (in whole seconds; 0 for a
// missing file) is not what it was. All watchers share one table, polled every 500 ms while file watching runs; a
// path watched by several watchers is examined once per poll.
//
// Listeners run while the table's (recursive) lock is held: they may watch and destroy other watchers, but must not
// destroy the watcher being emitted, nor wait for a thread that is watching or destroying a watcher.
class FileWatcher {
public:
    FileWatcher() = default;
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Watches `path` from now on, in place of an earlier path. Callable from any thread.
    void watch(const fs::path& path);

    Event<fs::path const&> changed;

private:
    friend class WatchRegistry;

    fs::path path;
};

// Starts and stops the 500 ms poll on the calling (main) thread's loop. While it is stopped watchers stay
// registered and nothing is reported; the first poll after a restart reports each file whose time has changed.
void startFileWatching();
void stopFileWatching();

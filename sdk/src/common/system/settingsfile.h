#pragma once

#include "system/filewatcher.h"
#include "util/event.h"
#include "util/eventtokenprovider.h"
#include "util/types.h"
#include <string>

// One group of user-adjustable switches: the JSON file data folder / (group + ".conf"). Nothing is kept in memory:
// every get reads the file and every set rewrites it, so all objects, processes and accounts see one another's
// changes at once. Reading never fails visibly: whatever cannot be read gives the caller's default.
class SettingsFile : public EventTokenProvider {
public:
    explicit SettingsFile(const std::wstring& name);
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    int getInt(const std::wstring& key, int defaultValue) const;
    bool getBool(const std::wstring& key, bool defaultValue) const;
    void setInt(const std::wstring& key, int value);
    void setBool(const std::wstring& key, bool value);

    // Emitted on the main thread after the file's modification time changed, whoever changed it.
    Event<SettingsFile&> changed;

private:
    template <class T> T get(const std::wstring& key, T defaultValue) const;
    template <class T> void set(const std::wstring& key, T value);

    fs::path path;
    FileWatcher watcher;
};

// A new object for the group "tweak" on every call; it watches the file while it lives.
ptr<SettingsFile> getTweakSettings();

/*
 * Reads and writes single keys of a JSON settings file in the data folder: every get rereads and
 * parses the whole file, every set rereads it, changes one key and rewrites it, and a watcher on
 * the file turns changes to it into the changed event.
 */
#include "system/settingsfile.h"
#include "system/systempaths.h"
#include "util/atomicfile.h"
#include "util/stringutil.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>

namespace pt = boost::property_tree;

// For the name "tweak" the file is dataFolder/tweak.conf.
SettingsFile::SettingsFile(const std::wstring& name) : path(getSystemPaths().dataFolder / toUtf8(name + L".conf")) {
    watcher.changed.then(getToken(), [this] { changed.emit(*this); });
    watcher.watch(path);
}

int SettingsFile::getInt(const std::wstring& key, int defaultValue) const {
    return get(key, defaultValue);
}

bool SettingsFile::getBool(const std::wstring& key, bool defaultValue) const {
    return get(key, defaultValue);
}

void SettingsFile::setInt(const std::wstring& key, int value) {
    set(key, value);
}

void SettingsFile::setBool(const std::wstring& key, bool value) {
    set(key, value);
}

// A missing, unreadable or malformed file, an absent key, or a value that does not convert to T
// all give defaultValue.
template <class T> T SettingsFile::get(const std::wstring& key, T defaultValue) const {
    fs::ifstream in(path);
    if (!in)
        return defaultValue;
    pt::ptree tree;
    try {
        pt::read_json(in, tree);
    } catch (const pt::ptree_error&) {
        return defaultValue;
    }
    return tree.get_optional<T>(toUtf8(key)).value_or(defaultValue);
}

// The file is replaced through a new file renamed over it, so that a crash never leaves it cut short.
template <class T> void SettingsFile::set(const std::wstring& key, T value) {
    // An existing file that cannot be opened stops the write; a malformed one is dropped, so the
    // new file holds only this key.
    pt::ptree tree;
    boost::system::error_code ec;
    if (fs::exists(path, ec)) {
        fs::ifstream in(path);
        if (!in)
            return;
        try {
            pt::read_json(in, tree);
        } catch (const pt::ptree_error&) {
            tree.clear();
        }
    }
    tree.put(toUtf8(key), value);
    std::ostringstream text;
    pt::write_json(text, tree, true);
    replaceFile(path, text.str());
}

// Each call makes a new object with its own watcher.
ptr<SettingsFile> getTweakSettings() {
    return boost::make_shared<SettingsFile>(L"tweak");
}

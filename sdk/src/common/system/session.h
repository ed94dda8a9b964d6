#pragma once

#include "system/filewatcher.h"
#include "util/error.h"
#include "util/event.h"
#include "util/types.h"
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/smart_ptr/enable_shared_from_raw.hpp>
#include <functional>
#include <string>
#include <vector>

struct SessionUser {
    std::wstring name;
    std::wstring email;
    std::wstring id;
};

// The data folder's "session" file, shared by every process of the maker on the computer.
extern const fs::path sessionFilePath;

// The user's log-in session: the session id the account server issued and the accounts logged in under it. Every
// process reads and writes the session file only under the session lock; a loaded session watches the file and takes
// over what other processes write. Not synchronised: one thread uses a session object at a time.
class Session : public boost::enable_shared_from_raw {
public:
    Session() = default;
    // A copy holds the same data but neither listeners nor a watched file.
    Session(const Session& other);
    Session& operator=(const Session&) = delete;

    // Throws the property tree's bad-path error when "id", or a user's "email" or "name", is missing.
    static Session fromTree(const boost::property_tree::ptree& tree);

    Result<> load();
    Result<> reload();
    // Throws when the lock cannot be had or the file cannot be written.
    void save();
    void assign(const Session& other);
    void merge(const Session& other);
    void notifyChanged();

    // Runs fn while this process holds the session lock and no other thread of the process runs a locked function.
    Result<> runMutexed(const std::function<void()>& fn);
    Result<> readFile(boost::property_tree::ptree& tree);
    void onFileChanged();

    static void deleteFile();

    Event<Session&> changed;
    std::vector<SessionUser> users;
    std::wstring id;

private:
    void takeOver(const Session& other);
    void writeFile() const;

    FileWatcher fileWatcher;
};

// The process's session, from initSession to shutdownSession. initSession throws std::runtime_error when the file
// cannot be loaded, and lets the reader's exceptions through; the previous session then stays.
void initSession();
void shutdownSession();
// Writes an empty session in place of the file and announces it. Needs the session of initSession.
void resetSession();
ptr<Session> getSession();
